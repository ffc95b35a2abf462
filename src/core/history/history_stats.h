// The counters of a set of results: tested, OK, NG, yield, first-pass yield and NG per item;
// for the whole set, per station and per day (the station's local date).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/history/history_record.h"

namespace rx350::history {

struct Counters {
    int64_t tested = 0;
    int64_t ok = 0;
    // Results that were the first test of their cable (attempt 1; every result without a
    // serial), and how many of those passed.
    int64_t firstTested = 0;
    int64_t firstOk = 0;
    // NG results that show a cross on each item (kItemKeys order); one result may count on
    // several items.
    std::array<int64_t, kItemCount> ngPerItem{};

    int64_t Ng() const { return tested - ok; }
    // OK / tested, and first-pass OK / first tests; none when nothing was tested.
    std::optional<double> Yield() const;
    std::optional<double> FirstPassYield() const;

    void Add(const Counters& other);
    bool operator==(const Counters&) const = default;
};

// What one result adds.
Counters CountersOf(const HistoryRecord& record);
// What `results` results with this verdict, attempt and set of NG items (NgItems) add.
Counters CountersOf(bool pass, int64_t attempt, uint16_t ngItems, int64_t results = 1);
// The part of `counters` that a verdict filter keeps (none: all of it).
Counters KeepVerdict(const Counters& counters, std::optional<bool> pass);

struct StatsReport {
    Counters total;
    std::map<std::string, Counters> perStation;
    std::map<std::string, Counters> perDay;  // "YYYY-MM-DD"
    // "PART@REV" of the results tested as a product; results without one are not in it.
    std::map<std::string, Counters> perProduct;

    void Add(const std::string& day, const std::string& station, const Counters& counters);
};

// "97.50%", or "-" when there is no figure.
std::string PercentText(std::optional<double> ratio);

}  // namespace rx350::history

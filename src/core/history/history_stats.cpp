/*
 * Builds and combines the counters of sets of results: CountersOf turns one result, or a group of
 * identical ones, into counters, and Add sums them. KeepVerdict narrows a sum to one verdict, and
 * StatsReport::Add files a sum under the total, its station and its day. Yields are ratios of
 * those sums, and PercentText writes them.
 */
#include "core/history/history_stats.h"

#include <cstdio>

namespace rx350::history {

std::optional<double> Counters::Yield() const {
    if (tested <= 0) return std::nullopt;
    return static_cast<double>(ok) / static_cast<double>(tested);
}

std::optional<double> Counters::FirstPassYield() const {
    if (firstTested <= 0) return std::nullopt;
    return static_cast<double>(firstOk) / static_cast<double>(firstTested);
}

void Counters::Add(const Counters& other) {
    tested += other.tested;
    ok += other.ok;
    firstTested += other.firstTested;
    firstOk += other.firstOk;
    for (size_t i = 0; i < ngPerItem.size(); ++i) ngPerItem[i] += other.ngPerItem[i];
}

Counters CountersOf(const HistoryRecord& record) {
    return CountersOf(record.pass, record.attempt, record.NgItems());
}

// With results 3, pass false and ngItems 0b101, tested is 3, ok is 0, and items 0 and 2 get 3
// each. A passing result adds nothing per item.
Counters CountersOf(bool pass, int64_t attempt, uint16_t ngItems, int64_t results) {
    Counters c;
    c.tested = results;
    c.ok = pass ? results : 0;
    const bool first = attempt <= 1;
    c.firstTested = first ? results : 0;
    c.firstOk = first && pass ? results : 0;
    if (!pass)
        for (int i = 0; i < kItemCount; ++i)
            c.ngPerItem[static_cast<size_t>(i)] = ((ngItems >> i) & 1) != 0 ? results : 0;
    return c;
}

// Every ngPerItem entry comes from an NG result. So keeping OK only leaves them at zero, and
// keeping NG only copies them. For example, tested 10 and ok 7 become 3 tested and 0 ok.
Counters KeepVerdict(const Counters& counters, std::optional<bool> pass) {
    if (!pass) return counters;
    Counters kept;
    if (*pass) {
        kept.tested = counters.ok;
        kept.ok = counters.ok;
        kept.firstTested = counters.firstOk;
        kept.firstOk = counters.firstOk;
    } else {
        kept.tested = counters.tested - counters.ok;
        kept.firstTested = counters.firstTested - counters.firstOk;
        kept.ngPerItem = counters.ngPerItem;
    }
    return kept;
}

void StatsReport::Add(const std::string& day, const std::string& station,
                      const Counters& counters) {
    // Skipping empty counters keeps stations and days with no results out of the maps.
    if (counters.tested == 0) return;
    total.Add(counters);
    perStation[station].Add(counters);
    perDay[day].Add(counters);
}

std::string PercentText(std::optional<double> ratio) {
    if (!ratio) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f%%", *ratio * 100.0);
    return text;
}

}  // namespace rx350::history

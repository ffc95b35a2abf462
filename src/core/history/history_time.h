// Times of the history: instants in milliseconds since 1970 (UTC) with the station's offset from
// UTC, written and read as ISO 8601 texts. Pure arithmetic on the civil calendar, no time zone
// data: where a local time must become an instant, the caller supplies the offset.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace rx350::history {

struct CivilTime {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

inline constexpr int64_t kMsPerDay = 86'400'000;
inline constexpr int64_t kMsPerHour = 3'600'000;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and back.
int64_t DaysFromCivil(int year, int month, int day);
CivilTime CivilFromEpochMs(int64_t epochMs);
// The instant of a civil time read at `offsetMinutes` east of UTC.
int64_t EpochMsFromCivil(const CivilTime& civil, int offsetMinutes);

// "2024-05-01T08:30:00.250+08:00" (offset 0: "+00:00"), the instant as seen at the offset.
std::string FormatIso8601(int64_t utcMs, int offsetMinutes);
// "2024-05-01T00:30:00.250Z".
std::string FormatIso8601Utc(int64_t utcMs);
// "2024-05-01": the date of the instant at the offset.
std::string LocalDay(int64_t utcMs, int offsetMinutes);

// An ISO 8601 text as written: the civil time and its offset when it names one.
struct IsoTime {
    CivilTime civil;
    std::optional<int> offsetMinutes;  // none: local time of the reader
    bool dateOnly = false;
};

// Reads "YYYY-MM-DD", optionally followed by "T" (or one blank) and "HH:MM", "HH:MM:SS" or
// "HH:MM:SS.fff" (1 to 9 fraction digits, kept to the millisecond), optionally followed by "Z",
// "±HH:MM", "±HHMM" or "±HH". Anything else, or a field out of its range (month 13, 30
// February, 24:00), is no time.
std::optional<IsoTime> ParseIso8601(std::string_view text);

// The offset east of UTC, in minutes, that the reader's local time has at an instant.
using LocalOffsetAt = std::function<int(int64_t utcMs)>;

// The instant a local civil time stands for where the local offset is `localOffset`. Around a
// change of the offset a local time may not exist (the clocks were put forward over it): it
// then stands for the end of that gap, the instant of the change. Or it may exist twice (the
// clocks were put back): `later` picks the second instant, else the first.
int64_t InstantOfLocal(const CivilTime& civil, bool later, const LocalOffsetAt& localOffset);

// The instant a filter bound stands for. A date alone is the start of that day; as an upper
// bound (`until`) it is the end of that day, so "--until 2024-05-01" includes all of May 1st.
// A text without an offset is read in the reader's local time: a lower bound in an hour that
// happens twice is its first instant, an upper bound its last, so the bounds keep all of it.
int64_t FilterBoundMs(const IsoTime& time, bool until, const LocalOffsetAt& localOffset);

}  // namespace rx350::history

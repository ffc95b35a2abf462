/*
 * Converts between epoch milliseconds and civil dates on the proleptic Gregorian calendar, writes
 * and reads ISO 8601 texts, and turns filter bounds into instants. Formatting shifts the instant
 * by the offset, splits it with CivilFromEpochMs and writes fixed-width fields. Parsing fills an
 * IsoTime field by field with the Digits and Expect cursor helpers. Local times without an offset
 * go through InstantOfLocal, which only asks the caller's offset function and settles gaps and
 * repeated hours by itself.
 */
#include "core/history/history_time.h"

#include <algorithm>
#include <cstdio>

namespace rx350::history {

namespace {

// Rounds toward negative infinity where / truncates toward zero. FloorDiv(-1, kMsPerDay) is -1, so
// an instant just before 1970 lands on 1969-12-31.
int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

bool IsLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Reads exactly `count` digits at `pos`.
bool Digits(std::string_view text, size_t& pos, size_t count, int& value) {
    if (pos + count > text.size()) return false;
    value = 0;
    for (size_t i = 0; i < count; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    pos += count;
    return true;
}

bool Expect(std::string_view text, size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

// Zero-pads to `width` digits and keeps only the low ones: value 7 with width 3 gives "007".
void PutDigits(std::string& out, int value, int width) {
    char digits[12];
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(digits, static_cast<size_t>(width));
}

// Offset -330 gives "-05:30": the sign comes first, then 330 / 60 = 5 hours and 330 % 60 = 30
// minutes.
void AppendOffset(std::string& out, int offsetMinutes) {
    const int magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    out.push_back(offsetMinutes < 0 ? '-' : '+');
    PutDigits(out, magnitude / 60 % 100, 2);
    out.push_back(':');
    PutDigits(out, magnitude % 60, 2);
}

// "YYYY-MM-DDTHH:MM:SS.mmm"; years outside 0..9999 are clamped (no record lies there).
std::string CivilText(const CivilTime& c) {
    std::string text;
    text.reserve(32);
    PutDigits(text, c.year < 0 ? 0 : c.year > 9999 ? 9999 : c.year, 4);
    text.push_back('-');
    PutDigits(text, c.month, 2);
    text.push_back('-');
    PutDigits(text, c.day, 2);
    text.push_back('T');
    PutDigits(text, c.hour, 2);
    text.push_back(':');
    PutDigits(text, c.minute, 2);
    text.push_back(':');
    PutDigits(text, c.second, 2);
    text.push_back('.');
    PutDigits(text, c.millisecond, 3);
    return text;
}

}  // namespace

// The days-from-civil algorithm on 400-year eras (exact for every Gregorian date).
int64_t DaysFromCivil(int year, int month, int day) {
    // Counts years from March so that the leap day ends the year. For 1970-01-01, y = 1969, era 4,
    // yearOfEra 369, dayOfYear 306 and dayOfEra 135080, and 4 * 146097 + 135080 - 719468 = 0.
    const int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0);
    const int64_t era = FloorDiv(y, 400);
    const int64_t yearOfEra = y - era * 400;
    const int64_t monthFromMarch = month > 2 ? month - 3 : month + 9;
    const int64_t dayOfYear = (153 * monthFromMarch + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

CivilTime CivilFromEpochMs(int64_t epochMs) {
    // The day is floored so the remainder is never negative. epochMs -1 gives day -1 and rest
    // 86399999, which is 23:59:59.999 on 1969-12-31.
    const int64_t days = FloorDiv(epochMs, kMsPerDay);
    int64_t rest = epochMs - days * kMsPerDay;
    CivilTime c;
    // Reverses DaysFromCivil, for which 0000-03-01 gives -719468. Adding 719468 therefore makes
    // that date day 0, the start of an era.
    const int64_t z = days + 719468;
    const int64_t era = FloorDiv(z, 146097);
    const int64_t dayOfEra = z - era * 146097;
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    c.day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    c.month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    c.year = static_cast<int>(yearOfEra + era * 400 + (c.month <= 2 ? 1 : 0));
    c.hour = static_cast<int>(rest / kMsPerHour);
    rest %= kMsPerHour;
    c.minute = static_cast<int>(rest / 60000);
    rest %= 60000;
    c.second = static_cast<int>(rest / 1000);
    c.millisecond = static_cast<int>(rest % 1000);
    return c;
}

int64_t EpochMsFromCivil(const CivilTime& c, int offsetMinutes) {
    return DaysFromCivil(c.year, c.month, c.day) * kMsPerDay + int64_t{c.hour} * kMsPerHour +
           int64_t{c.minute} * 60000 + int64_t{c.second} * 1000 + c.millisecond -
           int64_t{offsetMinutes} * 60000;
}

std::string FormatIso8601(int64_t utcMs, int offsetMinutes) {
    // Adding the offset first makes the civil fields the local ones: utcMs 0 at offset 480 gives
    // "1970-01-01T08:00:00.000+08:00".
    std::string text = CivilText(CivilFromEpochMs(utcMs + int64_t{offsetMinutes} * 60000));
    AppendOffset(text, offsetMinutes);
    return text;
}

std::string FormatIso8601Utc(int64_t utcMs) {
    return CivilText(CivilFromEpochMs(utcMs)) + "Z";
}

std::string LocalDay(int64_t utcMs, int offsetMinutes) {
    // The first ten characters of CivilText are the date, "YYYY-MM-DD".
    return CivilText(CivilFromEpochMs(utcMs + int64_t{offsetMinutes} * 60000)).substr(0, 10);
}

std::optional<IsoTime> ParseIso8601(std::string_view text) {
    IsoTime t;
    CivilTime& c = t.civil;
    size_t pos = 0;
    if (!Digits(text, pos, 4, c.year) || !Expect(text, pos, '-') ||
        !Digits(text, pos, 2, c.month) || !Expect(text, pos, '-') || !Digits(text, pos, 2, c.day))
        return std::nullopt;
    // Checked before any time is read, so 2023-02-29 fails while 2024-02-29 passes.
    if (c.month < 1 || c.month > 12 || c.day < 1 || c.day > DaysInMonth(c.year, c.month))
        return std::nullopt;
    if (pos == text.size()) {
        t.dateOnly = true;
        return t;
    }
    if (text[pos] != 'T' && text[pos] != 't' && text[pos] != ' ') return std::nullopt;
    ++pos;
    if (!Digits(text, pos, 2, c.hour) || !Expect(text, pos, ':') || !Digits(text, pos, 2, c.minute))
        return std::nullopt;
    if (pos < text.size() && text[pos] == ':') {
        ++pos;
        if (!Digits(text, pos, 2, c.second)) return std::nullopt;
        if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
            ++pos;
            size_t digits = 0;
            int scale = 100;
            // Each digit is worth a tenth of the one before, starting at 100 ms, so ".25" gives
            // 250. Digits after the third are read but add nothing.
            while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
                if (digits < 3) c.millisecond += (text[pos] - '0') * scale;
                scale /= 10;
                ++digits;
                ++pos;
            }
            if (digits == 0 || digits > 9) return std::nullopt;
        }
    }
    // Seconds that are left out stay 0, and 24:00 fails here.
    if (c.hour > 23 || c.minute > 59 || c.second > 59) return std::nullopt;
    if (pos == text.size()) return t;
    if (text[pos] == 'Z' || text[pos] == 'z') {
        t.offsetMinutes = 0;
        return pos + 1 == text.size() ? std::optional<IsoTime>(t) : std::nullopt;
    }
    if (text[pos] != '+' && text[pos] != '-') return std::nullopt;
    const int sign = text[pos] == '-' ? -1 : 1;
    ++pos;
    int hours = 0;
    int minutes = 0;
    if (!Digits(text, pos, 2, hours)) return std::nullopt;
    // The colon is optional because Expect's result is ignored, so "+0800" and "+08:00" both read
    // as 480. "+08" skips this block, leaving minutes at 0.
    if (pos < text.size()) {
        Expect(text, pos, ':');
        if (!Digits(text, pos, 2, minutes)) return std::nullopt;
    }
    if (pos != text.size() || hours > 23 || minutes > 59) return std::nullopt;
    t.offsetMinutes = sign * (hours * 60 + minutes);
    return t;
}

int64_t InstantOfLocal(const CivilTime& civil, bool later, const LocalOffsetAt& localOffset) {
    // The civil time read as UTC; each candidate instant is this minus one offset.
    const int64_t asUtc = EpochMsFromCivil(civil, 0);
    if (!localOffset) return asUtc;
    // No place changes its offset twice within a day: the offsets a day before and after are
    // the only ones that can hold at this local time.
    const int before = localOffset(asUtc - kMsPerDay);
    const int after = localOffset(asUtc + kMsPerDay);
    std::optional<int64_t> first;
    std::optional<int64_t> last;
    // A candidate counts only if the offset function agrees with the offset it was made with. Two
    // such candidates mean a repeated hour, where `later` picks the bigger one.
    for (const int offset : {before, after}) {
        const int64_t instant = asUtc - int64_t{offset} * 60000;
        if (localOffset(instant) != offset) continue;
        if (!first || instant < *first) first = instant;
        if (!last || instant > *last) last = instant;
    }
    if (first) return later ? *last : *first;
    // In a gap: read with the offset before the change the time lies after it, read with the
    // one after the change it lies before it. The change is found between the two.
    int64_t low = std::min(asUtc - int64_t{before} * 60000, asUtc - int64_t{after} * 60000);
    int64_t high = std::max(asUtc - int64_t{before} * 60000, asUtc - int64_t{after} * 60000);
    const int startOffset = localOffset(low);
    // Halving keeps low at the old offset and high at a new one until they are 1 ms apart. High is
    // then the first millisecond of the change, 01:00 UTC in that example.
    while (high - low > 1) {
        const int64_t middle = low + (high - low) / 2;
        if (localOffset(middle) == startOffset)
            low = middle;
        else
            high = middle;
    }
    return high;
}

int64_t FilterBoundMs(const IsoTime& time, bool until, const LocalOffsetAt& localOffset) {
    CivilTime civil = time.civil;
    if (time.dateOnly && until) {
        // The start of the next day.
        const int64_t next = DaysFromCivil(civil.year, civil.month, civil.day) + 1;
        const CivilTime start = CivilFromEpochMs(next * kMsPerDay);
        civil = CivilTime{start.year, start.month, start.day};
    }
    // An explicit offset needs no local lookup; otherwise `until` asks InstantOfLocal for the
    // later instant.
    if (time.offsetMinutes) return EpochMsFromCivil(civil, *time.offsetMinutes);
    return InstantOfLocal(civil, until, localOffset);
}

}  // namespace rx350::history

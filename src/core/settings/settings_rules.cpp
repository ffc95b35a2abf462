/*
 * Converts between the instrument's settings record and the dialog's control values, and checks
 * those values before they are written back. EntriesFromSettings turns stored codes and scaled
 * integers into list items and decimal texts. CheckEntries walks kChecks in order and reports the
 * first failure with its 1-based step. SettingsFromEntries parses the texts back onto a copy of
 * the received record, and needs that record again: lists without a selection and text boxes left
 * as shown take their values from it.
 */
#include "core/settings/settings_rules.h"

#include <optional>

#include "core/base/decimal_text.h"
#include "core/base/number_format.h"
#include "core/base/translatable.h"

namespace rx350::settings {
namespace {

// Any nonzero code selects the second radio item, so a received 5 shows as item 1 and is written
// back as 1.
int RadioItemFromValue(int32_t value) {
    return value != 0 ? 1 : 0;
}

// A code is its own list index; a code outside 0..N-1 gives -1, which leaves the list without a
// selection.
template <size_t N>
int ListItemFromCode(int32_t code, const std::array<const char*, N>&) {
    return code >= 0 && code < static_cast<int32_t>(N) ? code : -1;
}

// The inverse of ListItemFromCode: a valid item is the code, and -1 or any other off-list item
// returns the received code, so an unselected list writes back what the instrument sent.
template <size_t N>
int32_t CodeFromListItem(int item, int32_t received, const std::array<const char*, N>&) {
    return item >= 0 && item < static_cast<int>(N) ? item : received;
}

// text × 100 (resistances) or text × 1000 (volts), truncated.
std::optional<int64_t> Hundredths(const std::string& text, std::string_view separator) {
    return core::ParseDecimalScaled(text, 2, separator);
}

std::optional<int64_t> StandbyMillivolts(const std::string& text) {
    // The not-tested text maps to 0 mV, the one value CheckEntries accepts outside 2000..5000 and
    // the value StandbyItemFromMillivolts shows as item 0.
    if (text == kStandbyNotTested) return 0;
    return core::ParseDecimalScaled(text, 3);
}

// A try count that is no integer counts as -1, which every range refuses.
int64_t TryCount(const std::string& text) {
    return core::ParseDecimalInteger(text).value_or(-1);
}

enum class Kind { Resistance, Standby, TryCount };

// One row of the OK checks: which field to parse, how to parse it, the accepted inclusive range in
// parsed units, and the message shown when the value falls outside it.
struct Check {
    Kind kind;
    const std::string SettingsEntries::*text;  // null for the standby list
    // Bounds are in hundredths of an ohm for resistances, millivolts for standby and plain counts
    // for tries; for example, 0..1000 allows 0.00 to 10.00 Ω.
    int64_t min, max;
    const char* message;
};

// The array order fixes both the order the checks run in and the step CheckEntries reports: the
// first entry is step 1, the standby check step 4 and the last step 9.
constexpr Check kChecks[] = {
    {Kind::Resistance, &SettingsEntries::AppleImp, 0, 1000,
     QT_TRANSLATE_NOOP("Settings", "苹果电源线电阻上限错误,请设成0-10.0Ω")},
    {Kind::Resistance, &SettingsEntries::AppleDpDmResMin, 0, 10000,
     QT_TRANSLATE_NOOP("Settings", "苹果D+,D-电阻下限错误,请设成0-100.0Ω")},
    {Kind::Resistance, &SettingsEntries::AppleDpDmResMax, 0, 10000,
     QT_TRANSLATE_NOOP("Settings", "苹果D+,D-电阻上限错误,请设成0-100.0Ω")},
    {Kind::Standby, nullptr, 2000, 5000,
     QT_TRANSLATE_NOOP("Settings", "待机电压下限错误,请设成免测或者2.0-5.0V")},
    {Kind::TryCount, &SettingsEntries::AppleTryCount, 0, 10,
     QT_TRANSLATE_NOOP("Settings", "苹果出错尝试次数错误,请设成0-10")},
    {Kind::Resistance, &SettingsEntries::GeneralImp, 0, 1000,
     QT_TRANSLATE_NOOP("Settings", "普通电源线电阻上限错误,请设成0-10.0Ω")},
    {Kind::Resistance, &SettingsEntries::GeneralDpDmResMin, 0, 10000,
     QT_TRANSLATE_NOOP("Settings", "普通D+,D-电阻下限错误,请设成0-100.0Ω")},
    {Kind::Resistance, &SettingsEntries::GeneralDpDmResMax, 0, 10000,
     QT_TRANSLATE_NOOP("Settings", "普通D+,D-电阻上限错误,请设成0-100.0Ω")},
    {Kind::TryCount, &SettingsEntries::GeneralTryCount, 0, 10,
     QT_TRANSLATE_NOOP("Settings", "普通出错尝试次数错误,请设成0-10")},
};

}  // namespace

// Item 0 is the not-tested text; items 1..31 are (item + 19) × 100 mV shown with one decimal, so
// item 1 is 2000 mV, "2.0", and item 31 is 5000 mV, "5.0".
std::string StandbyItemText(int item) {
    if (item == 0) return kStandbyNotTested;
    if (item < 1 || item >= kStandbyItemCount) return {};
    return core::FormatScaled((item + 19) * 100, 3, 1);
}

int StandbyItemFromMillivolts(int32_t millivolts) {
    // Truncates to a tenth of a volt: 2350 mV gives 23 − 19 = item 4, shown as "2.3". Values below
    // 2000 or above 5000, including 0, give item 0.
    return millivolts >= 2000 && millivolts <= 5000 ? millivolts / 100 - 19 : 0;
}

SettingsEntries EntriesFromSettings(const TInstrumentSettings& r, std::string_view separator) {
    const std::string sep(separator);
    SettingsEntries e;
    e.Language = RadioItemFromValue(r.Language);
    e.CableType = RadioItemFromValue(r.CableType);
    e.AppleShield = ListItemFromCode(r.AppleShield, kShieldItems);
    // Supply-line resistances are shown with two decimals and the D+/D- limits with one, which is
    // why SettingsFromEntries compares texts before writing them back.
    e.AppleImp = core::FormatScaled(r.AppleImp, 2, 2, sep);
    e.AppleDpDmResMin = core::FormatScaled(r.AppleDpDmResMin, 2, 1, sep);
    e.AppleDpDmResMax = core::FormatScaled(r.AppleDpDmResMax, 2, 1, sep);
    e.AppleStandbyVoltage = StandbyItemFromMillivolts(r.AppleStandbyVoltage);
    e.ChipVersion = ListItemFromCode(r.ChipVersion, kChipVersionItems);
    e.ChipCode = ListItemFromCode(r.ChipCode, kProgramItems);
    e.Msn = ListItemFromCode(r.Msn, kProgramItems);
    e.Asn = ListItemFromCode(r.Asn, kProgramItems);
    e.AppleTryCount = std::to_string(r.AppleTryCount);
    e.GeneralShield = ListItemFromCode(r.GeneralShield, kShieldItems);
    e.GeneralImp = core::FormatScaled(r.GeneralImp, 2, 2, sep);
    e.GeneralDpDmResMin = core::FormatScaled(r.GeneralDpDmResMin, 2, 1, sep);
    e.GeneralDpDmResMax = core::FormatScaled(r.GeneralDpDmResMax, 2, 1, sep);
    e.GeneralTryCount = std::to_string(r.GeneralTryCount);
    return e;
}

EntryCheck CheckEntries(const SettingsEntries& entries, std::string_view separator) {
    // Counted before each check runs, so a failure reports its 1-based position in kChecks.
    int step = 0;
    for (const Check& check : kChecks) {
        ++step;
        std::optional<int64_t> value;
        std::string text;
        switch (check.kind) {
            case Kind::Resistance:
                // text is kept for the NotANumber message. Try counts leave it empty, but TryCount
                // never returns nullopt, so they can only fail as out of range.
                text = entries.*check.text;
                value = Hundredths(text, separator);
                break;
            case Kind::Standby:
                // The list item goes through its display text, so item 0 parses as 0 and items
                // 1..31 parse as their millivolts.
                text = StandbyItemText(entries.AppleStandbyVoltage);
                value = StandbyMillivolts(text);
                break;
            case Kind::TryCount:
                value = TryCount(entries.*check.text);
                break;
        }
        if (!value) return {EntryCheck::Result::NotANumber, step, core::NotAFloatText(text)};
        // Zero is allowed only for standby, where it means not tested; every other kind must lie
        // within [min, max].
        const bool accepted = (check.kind == Kind::Standby && *value == 0) ||
                              (*value >= check.min && *value <= check.max);
        if (!accepted) return {EntryCheck::Result::OutOfRange, step, check.message};
    }
    return {};
}

TInstrumentSettings SettingsFromEntries(const TInstrumentSettings& received,
                                        const SettingsEntries& e, std::string_view separator) {
    // Starting from the received copy keeps the fields the dialog does not show, such as Reserved.
    TInstrumentSettings r = received;
    const auto resistance = [separator](const std::string& text, int32_t kept) {
        const std::optional<int64_t> value = Hundredths(text, separator);
        // A text that does not parse, or that parses outside the int32 range, leaves the received
        // value.
        return value && *value >= INT32_MIN && *value <= INT32_MAX ? static_cast<int32_t>(*value)
                                                                   : kept;
    };
    const auto tryCount = [](const std::string& text) {
        // Unlike in CheckEntries, a try count that is not an integer becomes 0 here.
        return core::ParseDecimalInteger(text).value_or(0);
    };
    r.Language = e.Language;
    r.CableType = e.CableType;
    r.AppleShield = CodeFromListItem(e.AppleShield, received.AppleShield, kShieldItems);
    r.AppleImp = resistance(e.AppleImp, received.AppleImp);
    r.AppleDpDmResMin = resistance(e.AppleDpDmResMin, received.AppleDpDmResMin);
    r.AppleDpDmResMax = resistance(e.AppleDpDmResMax, received.AppleDpDmResMax);
    const std::optional<int64_t> standby =
        StandbyMillivolts(StandbyItemText(e.AppleStandbyVoltage));
    // Writes the millivolts of the selected item, so the standby voltage goes back in the list's
    // 100 mV steps; item 0 gives 0.
    r.AppleStandbyVoltage = standby ? static_cast<int32_t>(*standby) : received.AppleStandbyVoltage;
    r.ChipVersion = CodeFromListItem(e.ChipVersion, received.ChipVersion, kChipVersionItems);
    r.ChipCode = CodeFromListItem(e.ChipCode, received.ChipCode, kProgramItems);
    r.Msn = CodeFromListItem(e.Msn, received.Msn, kProgramItems);
    r.Asn = CodeFromListItem(e.Asn, received.Asn, kProgramItems);
    r.AppleTryCount = tryCount(e.AppleTryCount);
    r.GeneralShield = CodeFromListItem(e.GeneralShield, received.GeneralShield, kShieldItems);
    r.GeneralImp = resistance(e.GeneralImp, received.GeneralImp);
    r.GeneralDpDmResMin = resistance(e.GeneralDpDmResMin, received.GeneralDpDmResMin);
    r.GeneralDpDmResMax = resistance(e.GeneralDpDmResMax, received.GeneralDpDmResMax);
    r.GeneralTryCount = tryCount(e.GeneralTryCount);

    // A text box the operator left as it was shown writes back what was read: the dialog shows
    // the D+/D- limits rounded to a tenth, and OK alone must not change the instrument's limits.
    // (Lists keep their own rule: an off-list value is written back as the item that shows it.)
    const SettingsEntries shown = EntriesFromSettings(received, separator);
    const auto keep = [&](std::string SettingsEntries::*entry,
                          int32_t TInstrumentSettings::*field) {
        // Example: a received AppleDpDmResMin of 1234 shows as "12.3", which parses to 1230; if
        // the text is still "12.3", 1234 is restored.
        if (e.*entry == shown.*entry) r.*field = received.*field;
    };
    keep(&SettingsEntries::AppleImp, &TInstrumentSettings::AppleImp);
    keep(&SettingsEntries::AppleDpDmResMin, &TInstrumentSettings::AppleDpDmResMin);
    keep(&SettingsEntries::AppleDpDmResMax, &TInstrumentSettings::AppleDpDmResMax);
    keep(&SettingsEntries::AppleTryCount, &TInstrumentSettings::AppleTryCount);
    keep(&SettingsEntries::GeneralImp, &TInstrumentSettings::GeneralImp);
    keep(&SettingsEntries::GeneralDpDmResMin, &TInstrumentSettings::GeneralDpDmResMin);
    keep(&SettingsEntries::GeneralDpDmResMax, &TInstrumentSettings::GeneralDpDmResMax);
    keep(&SettingsEntries::GeneralTryCount, &TInstrumentSettings::GeneralTryCount);
    return r;
}

}  // namespace rx350::settings

// How the settings record is shown in the dialog, checked and written back. The dialog only
// moves these values in and out of its controls; every rule lives here.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/base/translatable.h"
#include "core/settings/instrument_settings.h"

namespace rx350::settings {

// List items in coding order: an item's index is the code the instrument stores. The result grid
// shows the reference of a coded test item with the same texts.
inline constexpr std::array<const char*, 2> kLanguageItems = {
    QT_TRANSLATE_NOOP("Settings", "中文(Chinese)"), QT_TRANSLATE_NOOP("Settings", "英文(English)")};
inline constexpr std::array<const char*, 2> kCableTypeItems = {
    QT_TRANSLATE_NOOP("Settings", "苹果数据线"), QT_TRANSLATE_NOOP("Settings", "普通数据线")};
inline constexpr std::array<const char*, 3> kShieldItems = {QT_TRANSLATE_NOOP("Settings", "无"),
                                                            QT_TRANSLATE_NOOP("Settings", "有"),
                                                            QT_TRANSLATE_NOOP("Settings", "连GND")};
inline constexpr std::array<const char*, 3> kProgramItems = {QT_TRANSLATE_NOOP("Settings", "任意"),
                                                             QT_TRANSLATE_NOOP("Settings", "已写"),
                                                             QT_TRANSLATE_NOOP("Settings", "未写")};
inline constexpr std::array<const char*, 2> kChipVersionItems = {"iOS6,7,8,9", "iOS7,8,9"};

// The standby-voltage list: "免测", then "2.0" … "5.0" volts in steps of 0.1.
inline constexpr int kStandbyItemCount = 32;
inline constexpr const char* kStandbyNotTested = QT_TRANSLATE_NOOP("Settings", "免测");
// The text of standby item `item`; empty outside the list.
std::string StandbyItemText(int item);
// The item that shows `millivolts`: (mV div 100) − 19 inside 2000..5000, else "免测".
int StandbyItemFromMillivolts(int32_t millivolts);

// What the dialog shows, control by control. A list item of -1 means no item is selected: the
// instrument sent a code outside the list, and that code goes back unchanged unless the operator
// picks an item.
struct SettingsEntries {
    int Language = 0;   // radio item
    int CableType = 0;  // radio item
    int AppleShield = 0;
    int ChipVersion = 0;
    int ChipCode = 0;
    int Msn = 0;
    int Asn = 0;
    int AppleStandbyVoltage = 0;  // standby list item
    int GeneralShield = 0;
    std::string AppleImp, AppleDpDmResMin, AppleDpDmResMax, AppleTryCount;
    std::string GeneralImp, GeneralDpDmResMin, GeneralDpDmResMax, GeneralTryCount;

    bool operator==(const SettingsEntries&) const = default;
};

// The dialog's contents for a record read from the instrument. `separator` is the decimal
// separator of the resistance texts.
SettingsEntries EntriesFromSettings(const TInstrumentSettings& record,
                                    std::string_view separator = ".");

// The outcome of the OK button's checks, which run in a fixed order and stop at the first fault.
struct EntryCheck {
    enum class Result { Passed, OutOfRange, NotANumber };
    Result result = Result::Passed;
    int step = 0;         // 1..9, the failed check; 0 when all passed
    std::string message;  // the text to show the operator; empty when all passed
};
EntryCheck CheckEntries(const SettingsEntries& entries, std::string_view separator = ".");

// The record to write back: `received` with every shown field replaced by the dialog's value.
// Reserved and the codes of lists left without a selection come back as received. Call it on
// entries that passed CheckEntries; a resistance text that is no number keeps the received value.
TInstrumentSettings SettingsFromEntries(const TInstrumentSettings& received,
                                        const SettingsEntries& entries,
                                        std::string_view separator = ".");

}  // namespace rx350::settings

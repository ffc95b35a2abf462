// The settings exchange from both of its outside ends: any bytes as the instrument's answer, and
// any texts as what the operator typed into the dialog.
//
// First byte even: the rest is an answer. Only one of exactly 88 bytes is a record; shown and
// confirmed unchanged it comes back with its reserved words intact, and a second round changes
// nothing more.
// First byte odd: the rest is eight texts (split at 0x00) and nine list items for the dialog's
// entries. What passes the checks is written with the very values that were checked.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/base/decimal_text.h"
#include "core/settings/instrument_settings.h"
#include "core/settings/settings_rules.h"
#include "fuzz/settings_checks.h"

namespace {

using namespace rx350::settings;
using rx350::fuzz::Check;
using rx350::fuzz::CheckWritable;

void Answer(const uint8_t* data, size_t size) {
    const auto record = TInstrumentSettings::FromBytes(data, size);
    Check(record.has_value() == (size == TInstrumentSettings::kSize));
    if (!record) return;
    const auto bytes = record->ToBytes();
    Check(std::equal(bytes.begin(), bytes.end(), data));
    for (const char* separator : {".", ","}) {
        const SettingsEntries entries = EntriesFromSettings(*record, separator);
        const TInstrumentSettings written = SettingsFromEntries(*record, entries, separator);
        Check(written.Reserved == record->Reserved);
        Check(EntriesFromSettings(written, separator) == entries);
        Check(SettingsFromEntries(written, entries, separator) == written);
        const EntryCheck check = CheckEntries(entries, separator);
        // Texts the program wrote itself are always numbers.
        Check(check.result != EntryCheck::Result::NotANumber);
    }
}

void Typed(const uint8_t* data, size_t size) {
    std::vector<std::string> texts(8);
    size_t field = 0, pos = 0;
    for (; pos < size && field < texts.size(); ++pos) {
        if (data[pos] == 0) {
            ++field;
            continue;
        }
        texts[field] += static_cast<char>(data[pos]);
    }
    auto item = [&](int range) {
        const int value = pos < size ? static_cast<int>(data[pos++]) : 0;
        return value % (range + 2) - 1;  // -1 (no item) up to one past the list's end
    };
    SettingsEntries e;
    e.AppleImp = texts[0];
    e.AppleDpDmResMin = texts[1];
    e.AppleDpDmResMax = texts[2];
    e.AppleTryCount = texts[3];
    e.GeneralImp = texts[4];
    e.GeneralDpDmResMin = texts[5];
    e.GeneralDpDmResMax = texts[6];
    e.GeneralTryCount = texts[7];
    e.Language = item(2);
    e.CableType = item(2);
    e.AppleShield = item(3);
    e.ChipVersion = item(2);
    e.ChipCode = item(3);
    e.Msn = item(3);
    e.Asn = item(3);
    e.AppleStandbyVoltage = item(kStandbyItemCount);
    e.GeneralShield = item(3);

    for (const char* separator : {".", ","}) {
        const EntryCheck check = CheckEntries(e, separator);
        Check((check.result == EntryCheck::Result::Passed) == (check.step == 0));
        Check(check.message.empty() == (check.step == 0));
        if (check.result != EntryCheck::Result::Passed) continue;
        TInstrumentSettings received;
        received.Reserved.fill(0xA5);
        CheckWritable(SettingsFromEntries(received, e, separator), received);
    }
    for (const auto& text : texts) {
        (void)rx350::core::ParseDecimalScaled(text, 3);
        (void)rx350::core::NotAFloatText(text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] % 2 == 0)
        Answer(data + 1, size - 1);
    else
        Typed(data + 1, size - 1);
    return 0;
}

// The settings form that scripts hand to rx350-tool (any text), and the form the tool writes for
// any record read from an instrument.
//
// First byte even: the rest is a form given back. What passes is written with values inside the
// dialog's ranges, and the reserved words are never taken from it.
// First byte odd: the next 88 bytes are a record; its own form, given back unchanged, either is
// refused or writes the same record to the hundredth, except where the dialog's own controls
// cannot hold a value: the radio groups write their item (any non-zero value is item 1) and the
// standby limit its list item (2050 mV is 2.0 V, 150 mV is 免测). It names exactly those fields.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings/settings_form.h"
#include "fuzz/settings_checks.h"

namespace {

using namespace rx350::settings;
using rx350::fuzz::Check;
using rx350::fuzz::CheckWritable;

TInstrumentSettings Received() {
    TInstrumentSettings r;
    r.AppleShield = 1;
    r.AppleImp = 100;
    r.AppleDpDmResMax = 300;
    r.AppleStandbyVoltage = 4500;
    r.AppleTryCount = 3;
    r.GeneralImp = 150;
    r.GeneralDpDmResMax = 500;
    r.GeneralTryCount = 2;
    for (size_t i = 0; i < r.Reserved.size(); ++i) r.Reserved[i] = static_cast<uint8_t>(0xA0 + i);
    return r;
}

void GivenBack(std::string_view text) {
    std::vector<SettingsFormLine> lines;
    std::string error;
    if (!ReadSettingsForm(text, &lines, &error)) {
        Check(!error.empty());
        return;
    }
    const TInstrumentSettings received = Received();
    const SettingsFormOutcome outcome = ApplySettingsForm(received, lines);
    Check((outcome.result == SettingsFormOutcome::Result::Refused) == (outcome.step != 0));
    if (outcome.result != SettingsFormOutcome::Result::Passed) {
        Check(!outcome.message.empty());
        return;
    }
    CheckWritable(outcome.record, received);
}

void OwnForm(const uint8_t* data, size_t size) {
    const auto record = TInstrumentSettings::FromBytes(data, size);
    if (!record) return;
    const std::string form = FormatSettingsForm(*record);
    std::vector<SettingsFormLine> lines;
    std::string error;
    Check(ReadSettingsForm(form, &lines, &error));
    const SettingsFormOutcome outcome = ApplySettingsForm(*record, lines);
    if (outcome.result != SettingsFormOutcome::Result::Passed) return;
    TInstrumentSettings expected = *record;
    expected.Language = record->Language != 0 ? 1 : 0;
    expected.CableType = record->CableType != 0 ? 1 : 0;
    const int standbyItem = StandbyItemFromMillivolts(record->AppleStandbyVoltage);
    expected.AppleStandbyVoltage = standbyItem == 0 ? 0 : (standbyItem + 19) * 100;
    // The text boxes were given back as shown, so they are written back as read.
    Check(outcome.record == expected);
    std::vector<std::string> changed;
    if (expected.Language != record->Language) changed.push_back("Language");
    if (expected.CableType != record->CableType) changed.push_back("CableType");
    if (expected.AppleStandbyVoltage != record->AppleStandbyVoltage)
        changed.push_back("AppleStandbyVoltage");
    Check(outcome.changed == changed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] % 2 == 0)
        GivenBack(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    else
        OwnForm(data + 1, std::min<size_t>(size - 1, TInstrumentSettings::kSize));
    return 0;
}

/*
 * These tests cover the dialog's rules layer. TInstrumentSettings converts to and from an 88-byte
 * wire record, and EntriesFromSettings turns a record into SettingsEntries: text for numeric
 * boxes, item numbers for lists and radio groups. CheckEntries runs numbered checks in a fixed
 * order and stops at the first fault, returning its result, step and text. SettingsFromEntries
 * takes the received record together with the entries. It keeps a received value when a box's text
 * is unchanged or a list shows no item (-1), and writes the entry value otherwise. An optional
 * separator argument sets the decimal mark used for showing and reading.
 */
#include "core/settings/settings_rules.h"

#include <gtest/gtest.h>

#include <numeric>

#include "core/base/le_bytes.h"
#include "core/settings/instrument_settings.h"
#include "support/sample_settings.h"

using namespace rx350::settings;
using Result = EntryCheck::Result;

namespace {

// A record as an instrument might hold it, every word distinct and Reserved not zero.
TInstrumentSettings SampleRecord() {
    return rx350::testing::SampleSettingsRecord();
}

// The sample record's own entries pass every check, so each case below changes one field and sees
// only that field's fault.
SettingsEntries ValidEntries() {
    return EntriesFromSettings(SampleRecord());
}

}  // namespace

// The record is 22 little-endian 32-bit words. Bytes 64 to 83 hold the 20 Reserved bytes, between
// GeneralDpDmResMax at 60 and GeneralTryCount at 84. ToBytes must give back the same 88 bytes.
TEST(InstrumentSettings, RecordIsTwentyTwoLittleEndianWordsWithReservedBytesCarried) {
    std::array<uint8_t, 88> wire{};
    // i*7+1 gives 88 distinct bytes, since 7 shares no factor with 256, so a field read at the
    // wrong offset cannot match by chance.
    for (size_t i = 0; i < wire.size(); ++i) wire[i] = static_cast<uint8_t>(i * 7 + 1);
    const auto record = TInstrumentSettings::FromBytes(wire.data(), wire.size());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Language, rx350::core::ReadI32LE(&wire[0]));
    EXPECT_EQ(record->AppleShield, rx350::core::ReadI32LE(&wire[8]));
    EXPECT_EQ(record->AppleTryCount, rx350::core::ReadI32LE(&wire[44]));
    EXPECT_EQ(record->GeneralShield, rx350::core::ReadI32LE(&wire[48]));
    EXPECT_EQ(record->GeneralDpDmResMax, rx350::core::ReadI32LE(&wire[60]));
    EXPECT_EQ(record->GeneralTryCount, rx350::core::ReadI32LE(&wire[84]));
    EXPECT_EQ(record->Reserved[0], wire[64]);
    EXPECT_EQ(record->Reserved[19], wire[83]);
    EXPECT_EQ(record->ToBytes(), wire);
}

TEST(InstrumentSettings, AnAnswerOfAnyOtherLengthIsNoRecord) {
    std::array<uint8_t, 100> wire{};
    // Any length but exactly 88 gives no record, and so does a null buffer even with the right
    // length.
    for (size_t length : {0u, 4u, 87u, 89u, 100u})
        EXPECT_FALSE(TInstrumentSettings::FromBytes(wire.data(), length)) << length;
    EXPECT_FALSE(TInstrumentSettings::FromBytes(nullptr, 88));
}

// Values are stored in hundredths. DpDm boxes show tenths rounded half up (1235 as 12.4, 5 as
// 0.1), while Imp shows hundredths. An untouched box writes back the stored value and not its
// shown text, which would turn 1234 into 1230.
TEST(SettingsRules, AnUntouchedBoxWritesBackWhatWasReadThoughShownRounded) {
    struct Case {
        int32_t stored;
        const char* shownMax;
        const char* shownImp;
    };
    const Case cases[] = {
        {150, "1.5", "1.50"},    {1234, "12.3", "12.34"},    {1235, "12.4", "12.35"},
        {0, "0.0", "0.00"},      {10000, "100.0", "100.00"}, {5, "0.1", "0.05"},
        {2050, "20.5", "20.50"},
    };
    for (const Case& c : cases) {
        TInstrumentSettings r = SampleRecord();
        r.AppleDpDmResMax = c.stored;
        r.GeneralDpDmResMin = c.stored;
        r.AppleImp = c.stored;
        const SettingsEntries e = EntriesFromSettings(r);
        EXPECT_EQ(e.AppleDpDmResMax, c.shownMax);
        EXPECT_EQ(e.GeneralDpDmResMin, c.shownMax);
        EXPECT_EQ(e.AppleImp, c.shownImp);
        const TInstrumentSettings back = SettingsFromEntries(r, e);
        EXPECT_EQ(back.AppleDpDmResMax, c.stored);
        EXPECT_EQ(back.GeneralDpDmResMin, c.stored);
        EXPECT_EQ(back.AppleImp, c.stored);
    }
}

// A box counts as edited when its text differs from the shown text. "12.30" differs from "12.3"
// even though the number is the same, so it writes 1230.
TEST(SettingsRules, AnEditedBoxWritesWhatItHolds) {
    TInstrumentSettings r = SampleRecord();
    r.AppleDpDmResMax = 1234;  // shown as 12.3
    SettingsEntries e = EntriesFromSettings(r);
    e.AppleDpDmResMax = "12.5";
    EXPECT_EQ(SettingsFromEntries(r, e).AppleDpDmResMax, 1250);
    e.AppleDpDmResMax = "12.30";  // typed again, to the tenth the box shows: the operator's value
    EXPECT_EQ(SettingsFromEntries(r, e).AppleDpDmResMax, 1230);
}

// Item 0 is 免测, and items 1 to 31 are 2.0 V to 5.0 V in 0.1 V steps. The item is (mV - 2000) / 100
// + 1, truncated: 2050 gives 1 and 4999 gives 30. Anything outside 2000 to 5000 gives item 0.
// Unlike numeric boxes, the list always writes its item's value: 2050 becomes 2000, 4999 becomes
// 4900 and 免测 writes 0. StandbyItemText gives "" outside items 0 to 31.
TEST(SettingsRules, StandbyVoltageListShowsNotTestedOutsideTwoToFiveVolts) {
    struct Case {
        int32_t stored;
        int item;
        const char* text;
        int32_t written;
    };
    const Case cases[] = {
        {0, 0, "免测", 0},       {1500, 0, "免测", 0},    {6000, 0, "免测", 0},
        {-2000, 0, "免测", 0},   {1999, 0, "免测", 0},    {2000, 1, "2.0", 2000},
        {2050, 1, "2.0", 2000},  {2099, 1, "2.0", 2000},  {2100, 2, "2.1", 2100},
        {4999, 30, "4.9", 4900}, {5000, 31, "5.0", 5000}, {5001, 0, "免测", 0},
    };
    for (const Case& c : cases) {
        TInstrumentSettings r = SampleRecord();
        r.AppleStandbyVoltage = c.stored;
        const SettingsEntries e = EntriesFromSettings(r);
        EXPECT_EQ(e.AppleStandbyVoltage, c.item) << c.stored;
        EXPECT_EQ(StandbyItemText(e.AppleStandbyVoltage), c.text);
        EXPECT_EQ(CheckEntries(e).result, Result::Passed);
        EXPECT_EQ(SettingsFromEntries(r, e).AppleStandbyVoltage, c.written) << c.stored;
    }
    EXPECT_EQ(StandbyItemText(32), "");
    EXPECT_EQ(StandbyItemText(-1), "");
}

// A radio group shows any non-zero value as item 1 and writes it back as 1, so Language 7 becomes
// 1, while 0 stays 0.
TEST(SettingsRules, RadioGroupsShowAnyNonZeroValueAsTheSecondItem) {
    TInstrumentSettings r = SampleRecord();
    r.Language = 7;
    r.CableType = -1;
    const SettingsEntries e = EntriesFromSettings(r);
    EXPECT_EQ(e.Language, 1);
    EXPECT_EQ(e.CableType, 1);
    const TInstrumentSettings back = SettingsFromEntries(r, e);
    EXPECT_EQ(back.Language, 1);
    EXPECT_EQ(back.CableType, 1);
    r.CableType = 0;
    EXPECT_EQ(SettingsFromEntries(r, EntriesFromSettings(r)).CableType, 0);
}

// A code not on its list shows item -1, passes the checks and is written back unchanged, even
// INT32_MIN. Only a list the operator sets to an item writes that item.
TEST(SettingsRules, CodesOutsideTheirListShowNoItemAndGoBackUnchanged) {
    TInstrumentSettings r = SampleRecord();
    r.AppleShield = 5;
    r.GeneralShield = -1;
    r.ChipVersion = 2;
    r.ChipCode = 3;
    r.Msn = INT32_MIN;
    r.Asn = 100;
    SettingsEntries e = EntriesFromSettings(r);
    for (int item : {e.AppleShield, e.GeneralShield, e.ChipVersion, e.ChipCode, e.Msn, e.Asn})
        EXPECT_EQ(item, -1);
    EXPECT_EQ(CheckEntries(e).result, Result::Passed);
    const TInstrumentSettings kept = SettingsFromEntries(r, e);
    EXPECT_EQ(kept.AppleShield, 5);
    EXPECT_EQ(kept.GeneralShield, -1);
    EXPECT_EQ(kept.ChipVersion, 2);
    EXPECT_EQ(kept.ChipCode, 3);
    EXPECT_EQ(kept.Msn, INT32_MIN);
    EXPECT_EQ(kept.Asn, 100);
    // An item the operator picks replaces the unknown code.
    e.AppleShield = 2;
    e.Asn = 0;
    const TInstrumentSettings back = SettingsFromEntries(r, e);
    EXPECT_EQ(back.AppleShield, 2);
    EXPECT_EQ(back.Asn, 0);
    EXPECT_EQ(back.Msn, INT32_MIN);
}

// Only the standby limit differs after an untouched round trip, and bytes 64 to 83 of the wire
// record match the received ones exactly.
TEST(SettingsRules, UntouchedDialogWritesTheRecordBackWithReservedByteForByte) {
    const TInstrumentSettings r = SampleRecord();
    TInstrumentSettings expected = r;
    expected.AppleStandbyVoltage = 2000;  // the list has no item for 2050 mV
    const TInstrumentSettings back = SettingsFromEntries(r, EntriesFromSettings(r));
    EXPECT_EQ(back, expected);
    const auto sent = back.ToBytes(), received = r.ToBytes();
    EXPECT_TRUE(std::equal(sent.begin() + 64, sent.begin() + 84, received.begin() + 64));
}

// The steps are 1 AppleImp, 2 and 3 the Apple DpDm limits, 5 AppleTryCount, and 6 to 9 the General
// fields, with 4 being standby. Decimal boxes are truncated toward zero to hundredths before the
// range test. "10.009" gives 1000 and passes, "10.01" gives 1001 and fails, "-0.001" gives 0 and
// passes, "-0.01" gives -1 and fails, and "1e99" fails. Try counts take whole numbers only, and
// any other text ("abc", "", "2.0") is OutOfRange with the range text rather than NotANumber.
// Passed carries step 0 and an empty message.
TEST(SettingsRules, ChecksRunInOrderAndStopAtTheFirstFault) {
    using Field = std::string SettingsEntries::*;
    struct Case {
        Field field;
        const char* text;
        Result result;
        int step;
        const char* message;
    };
    const Case cases[] = {
        {&SettingsEntries::AppleImp, "10", Result::Passed, 0, ""},
        {&SettingsEntries::AppleImp, "10.5", Result::OutOfRange, 1,
         "苹果电源线电阻上限错误,请设成0-10.0Ω"},
        {&SettingsEntries::AppleImp, "10.009", Result::Passed, 0, ""},  // truncated to 1000
        {&SettingsEntries::AppleImp, "10.01", Result::OutOfRange, 1,
         "苹果电源线电阻上限错误,请设成0-10.0Ω"},
        {&SettingsEntries::AppleImp, "1.239", Result::Passed, 0, ""},
        {&SettingsEntries::AppleImp, "-0.001", Result::Passed, 0, ""},  // truncated to 0
        {&SettingsEntries::AppleImp, "-0.01", Result::OutOfRange, 1,
         "苹果电源线电阻上限错误,请设成0-10.0Ω"},
        {&SettingsEntries::AppleImp, "1e99", Result::OutOfRange, 1,
         "苹果电源线电阻上限错误,请设成0-10.0Ω"},
        {&SettingsEntries::AppleImp, "", Result::NotANumber, 1,
         "'' is not a valid floating point value"},
        {&SettingsEntries::AppleDpDmResMin, "100.0", Result::Passed, 0, ""},
        {&SettingsEntries::AppleDpDmResMin, "100.01", Result::OutOfRange, 2,
         "苹果D+,D-电阻下限错误,请设成0-100.0Ω"},
        {&SettingsEntries::AppleDpDmResMax, "abc", Result::NotANumber, 3,
         "'abc' is not a valid floating point value"},
        {&SettingsEntries::AppleDpDmResMax, "101", Result::OutOfRange, 3,
         "苹果D+,D-电阻上限错误,请设成0-100.0Ω"},
        {&SettingsEntries::AppleTryCount, "0", Result::Passed, 0, ""},
        {&SettingsEntries::AppleTryCount, "10", Result::Passed, 0, ""},
        {&SettingsEntries::AppleTryCount, "11", Result::OutOfRange, 5,
         "苹果出错尝试次数错误,请设成0-10"},
        {&SettingsEntries::AppleTryCount, "abc", Result::OutOfRange, 5,
         "苹果出错尝试次数错误,请设成0-10"},
        {&SettingsEntries::AppleTryCount, "", Result::OutOfRange, 5,
         "苹果出错尝试次数错误,请设成0-10"},
        {&SettingsEntries::AppleTryCount, "2.0", Result::OutOfRange, 5,
         "苹果出错尝试次数错误,请设成0-10"},
        {&SettingsEntries::GeneralImp, "10.1", Result::OutOfRange, 6,
         "普通电源线电阻上限错误,请设成0-10.0Ω"},
        {&SettingsEntries::GeneralDpDmResMin, "x", Result::NotANumber, 7,
         "'x' is not a valid floating point value"},
        {&SettingsEntries::GeneralDpDmResMin, "-1", Result::OutOfRange, 7,
         "普通D+,D-电阻下限错误,请设成0-100.0Ω"},
        {&SettingsEntries::GeneralDpDmResMax, "200", Result::OutOfRange, 8,
         "普通D+,D-电阻上限错误,请设成0-100.0Ω"},
        {&SettingsEntries::GeneralTryCount, "-1", Result::OutOfRange, 9,
         "普通出错尝试次数错误,请设成0-10"},
        {&SettingsEntries::GeneralTryCount, "abc", Result::OutOfRange, 9,
         "普通出错尝试次数错误,请设成0-10"},
    };
    for (const Case& c : cases) {
        SettingsEntries e = ValidEntries();
        // Each case sets one box through a member pointer on fresh valid entries.
        e.*c.field = c.text;
        const EntryCheck check = CheckEntries(e);
        EXPECT_EQ(check.result, c.result) << c.text;
        EXPECT_EQ(check.step, c.step) << c.text;
        EXPECT_EQ(check.message, c.message) << c.text;
    }
    // Two faults: the earlier check speaks.
    SettingsEntries e = ValidEntries();
    e.GeneralTryCount = "99";
    e.AppleDpDmResMax = "";
    EXPECT_EQ(CheckEntries(e).step, 3);
}

// Written values come from the same truncation the checks use, so 1.239 gives 123 and "2.1" gives
// exactly 210. Lower and upper limits are never compared with each other, spaces around a try
// count are accepted, and standby item 31 writes 5000.
TEST(SettingsRules, ConfirmedTextsAreWrittenWithTheValuesThatWereChecked) {
    SettingsEntries e = ValidEntries();
    e.AppleImp = "1.239";
    e.AppleDpDmResMin = "2.1";  // exactly 210, not 209
    e.AppleDpDmResMax = "0.29";
    e.GeneralDpDmResMin = "50";  // lower limit above its upper limit is accepted
    e.GeneralDpDmResMax = "10";
    e.AppleTryCount = "0";
    e.GeneralTryCount = " 7 ";
    e.AppleStandbyVoltage = 31;
    ASSERT_EQ(CheckEntries(e).result, Result::Passed);
    const TInstrumentSettings back = SettingsFromEntries(SampleRecord(), e);
    EXPECT_EQ(back.AppleImp, 123);
    EXPECT_EQ(back.AppleDpDmResMin, 210);
    EXPECT_EQ(back.AppleDpDmResMax, 29);
    EXPECT_EQ(back.GeneralDpDmResMin, 5000);
    EXPECT_EQ(back.GeneralDpDmResMax, 1000);
    EXPECT_EQ(back.AppleTryCount, 0);
    EXPECT_EQ(back.GeneralTryCount, 7);
    EXPECT_EQ(back.AppleStandbyVoltage, 5000);
}

TEST(SettingsRules, LocaleSeparatorIsShownAndRead) {
    // The separator applies both ways: 150 shows as "1,50", the check accepts it, and writing it
    // back gives 150 again.
    const SettingsEntries e = EntriesFromSettings(SampleRecord(), ",");
    EXPECT_EQ(e.AppleImp, "1,50");
    EXPECT_EQ(e.AppleDpDmResMin, "12,3");
    EXPECT_EQ(CheckEntries(e, ",").result, Result::Passed);
    EXPECT_EQ(SettingsFromEntries(SampleRecord(), e, ",").AppleImp, 150);
}

// Out-of-range values from the instrument are shown as stored (-5 as "-0.05", and 42). AppleImp is
// the first check to fail, so the refusal reports step 1 even though the try count is also bad.
TEST(SettingsRules, ValuesOutsideTheRangesFromTheInstrumentAreShownAndRefused) {
    TInstrumentSettings r = SampleRecord();
    r.AppleImp = -5;
    r.AppleTryCount = 42;
    const SettingsEntries e = EntriesFromSettings(r);
    EXPECT_EQ(e.AppleImp, "-0.05");
    EXPECT_EQ(e.AppleTryCount, "42");
    EXPECT_EQ(CheckEntries(e).step, 1);
}

/*
 * These tests cover the settings text form. FormatSettingsForm renders a record as "Name = value"
 * lines, ReadSettingsForm parses text into lines or returns an error naming the line, and
 * ApplySettingsForm applies those lines to the record as it was received. The outcome carries a
 * result (Passed, Refused or BadField), the refusing check's step and text, the record to write,
 * the fields that changed, and whether a Reserved line was ignored. Fields the form leaves out
 * keep their received values, while given fields go through the same checks and order the dialog
 * uses.
 */
#include "core/settings/settings_form.h"

#include <gtest/gtest.h>

#include <numeric>

#include "support/sample_settings.h"

using namespace rx350::settings;
using Result = SettingsFormOutcome::Result;

namespace {

// Starts from the shared sample and sets the radio groups to 1 and 0 and the standby limit to 4500
// mV, a value on the standby list. The shared sample holds 2050 mV there, which the dialog would
// turn into 2000, so this override lets the unchanged form round-trip exactly.
TInstrumentSettings SampleRecord() {
    TInstrumentSettings r = rx350::testing::SampleSettingsRecord();
    r.Language = 1;
    r.CableType = 0;
    r.AppleStandbyVoltage = 4500;
    return r;
}

// A parse failure fails the test but still applies whatever lines were read, so a later assertion
// reports the effect as well.
SettingsFormOutcome Apply(const TInstrumentSettings& received, const std::string& form) {
    std::vector<SettingsFormLine> lines;
    std::string error;
    EXPECT_TRUE(ReadSettingsForm(form, &lines, &error)) << error;
    return ApplySettingsForm(received, lines);
}

}  // namespace

// The form shows DpDm limits to the hundredth (1234 as 12.34), not to the tenth the dialog box
// uses. Reserved appears only as a "#" comment line, so reading the form back leaves Reserved
// alone and the changed list stays empty.
TEST(SettingsForm, TheFormGivenBackUnchangedWritesTheSameRecordToTheHundredth) {
    const TInstrumentSettings r = SampleRecord();
    const std::string form = FormatSettingsForm(r);
    EXPECT_NE(form.find("AppleDpDmResMin = 12.34"), std::string::npos) << form;
    EXPECT_NE(form.find("AppleStandbyVoltage = 4.5"), std::string::npos) << form;
    EXPECT_NE(form.find("AppleShield = 2"), std::string::npos) << form;
    EXPECT_NE(form.find("# Reserved = a0 a1 a2"), std::string::npos) << form;
    const SettingsFormOutcome outcome = Apply(r, form);
    ASSERT_EQ(outcome.result, Result::Passed) << outcome.message;
    EXPECT_EQ(outcome.record, r);
    EXPECT_TRUE(outcome.changed.empty());
}

// "2.1" must give 210 through exact decimal reading, where binary floating point would truncate to
// 209. The changed list follows a fixed field order, not the order of the form: AppleImp comes
// first in the text but after AppleShield in the list. A Reserved line that is not a comment is
// ignored and flagged through reservedIgnored.
TEST(SettingsForm, GivenFieldsChangeAsTheDialogWouldAndTheRestIsKept) {
    TInstrumentSettings r = SampleRecord();
    r.Language = 7;  // outside its list: the dialog would write 1
    const SettingsFormOutcome outcome = Apply(r,
                                              "AppleImp = 2.1   # comment\n"
                                              "\n"
                                              "AppleShield = 有\n"
                                              "AppleStandbyVoltage = 免测\n"
                                              "GeneralTryCount=0\n"
                                              "Reserved = 00 00\n");
    ASSERT_EQ(outcome.result, Result::Passed) << outcome.message;
    EXPECT_EQ(outcome.record.AppleImp, 210);  // exact decimal, not 209
    EXPECT_EQ(outcome.record.AppleShield, 1);
    EXPECT_EQ(outcome.record.AppleStandbyVoltage, 0);
    EXPECT_EQ(outcome.record.GeneralTryCount, 0);
    // Fields the form leaves out are written back exactly as read.
    EXPECT_EQ(outcome.record.Language, 7);
    EXPECT_EQ(outcome.record.AppleDpDmResMin, 1234);
    EXPECT_EQ(outcome.record.Reserved, r.Reserved);
    EXPECT_TRUE(outcome.reservedIgnored);
    EXPECT_EQ(outcome.changed,
              (std::vector<std::string>{"AppleShield", "AppleImp", "AppleStandbyVoltage",
                                        "GeneralTryCount"}));
}

TEST(SettingsForm, TheDialogsChecksRefuseInTheirOrderWithTheirTexts) {
    struct Case {
        const char* form;
        int step;
        const char* message;
    };
    const Case cases[] = {
        {"AppleImp = 10.5\n", 1, "苹果电源线电阻上限错误,请设成0-10.0Ω"},
        {"AppleImp = abc\n", 1, "'abc' is not a valid floating point value"},
        {"AppleDpDmResMax = 100.01\n", 3, "苹果D+,D-电阻上限错误,请设成0-100.0Ω"},
        {"AppleStandbyVoltage = 1.9\n", 4, "待机电压下限错误,请设成免测或者2.0-5.0V"},
        {"AppleStandbyVoltage = 4.55\n", 4, "待机电压下限错误,请设成免测或者2.0-5.0V"},
        // An earlier check still comes first.
        {"AppleStandbyVoltage = 9\nAppleDpDmResMin = -1\n", 2,
         "苹果D+,D-电阻下限错误,请设成0-100.0Ω"},
        {"AppleStandbyVoltage = 9\nGeneralTryCount = 11\n", 4,
         "待机电压下限错误,请设成免测或者2.0-5.0V"},
        {"AppleTryCount = 3.0\n", 5, "苹果出错尝试次数错误,请设成0-10"},
        {"GeneralImp = \n", 6, "'' is not a valid floating point value"},
        {"GeneralTryCount = 11\n", 9, "普通出错尝试次数错误,请设成0-10"},
    };
    for (const Case& c : cases) {
        const SettingsFormOutcome outcome = Apply(SampleRecord(), c.form);
        EXPECT_EQ(outcome.result, Result::Refused) << c.form;
        EXPECT_EQ(outcome.step, c.step) << c.form;
        EXPECT_EQ(outcome.message, c.message) << c.form;
    }
}

TEST(SettingsForm, ListValuesOutsideTheListAreRefusedUnlessKeptAsRead) {
    TInstrumentSettings r = SampleRecord();
    r.GeneralShield = 5;  // not an item: shown and kept as read
    const std::string form = FormatSettingsForm(r);
    EXPECT_NE(form.find("GeneralShield = 5"), std::string::npos) << form;
    const SettingsFormOutcome kept = Apply(r, form);
    ASSERT_EQ(kept.result, Result::Passed) << kept.message;
    EXPECT_EQ(kept.record.GeneralShield, 5);

    for (const char* form :
         {"GeneralShield = 6\n", "ChipVersion = 2\n", "Language = 2\n", "Msn = maybe\n"}) {
        const SettingsFormOutcome bad = Apply(r, form);
        EXPECT_EQ(bad.result, Result::BadField) << form;
        EXPECT_NE(bad.message.find("line 1: "), std::string::npos) << bad.message;
    }
}

// Leaving the standby line out keeps 2050 mV as read, unlike the dialog, and only AppleImp counts
// as changed.
TEST(SettingsForm, AnOffListStandbyLimitTheFormLeavesOutIsKeptAsRead) {
    TInstrumentSettings r = SampleRecord();
    r.AppleStandbyVoltage = 2050;  // between the list's steps: the dialog would write 2000
    const SettingsFormOutcome outcome = Apply(r, "AppleImp = 2.1\n");
    ASSERT_EQ(outcome.result, Result::Passed) << outcome.message;
    EXPECT_EQ(outcome.record.AppleStandbyVoltage, 2050);
    EXPECT_EQ(outcome.changed, std::vector<std::string>{"AppleImp"});
}

TEST(SettingsForm, AnOffListStandbyLimitIsShownAsTheDialogShowsItWithANote) {
    TInstrumentSettings r = SampleRecord();
    r.AppleStandbyVoltage = 2050;
    // SettingsFormFields gives each field's name, shown value and note. An off-list standby limit
    // is shown as the dialog's list item "2.0", and the note keeps the real 2050 mV.
    const auto fields = SettingsFormFields(r);
    const auto standby = std::find_if(fields.begin(), fields.end(), [](const auto& f) {
        return f.name == "AppleStandbyVoltage";
    });
    ASSERT_NE(standby, fields.end());
    EXPECT_EQ(standby->value, "2.0");
    EXPECT_NE(standby->note.find("2050 mV"), std::string::npos);
}

TEST(SettingsForm, MalformedFormsNameTheirLine) {
    struct Case {
        const char* form;
        const char* error;
    };
    const Case cases[] = {
        {"AppleImp 1.0\n", "line 1: expected Name = value"},
        {"# head\nColour = red\n", "line 2: unknown field 'Colour'"},
        {"Msn = 1\nMsn = 2\n", "line 2: Msn is given twice (first on line 1)"},
    };
    for (const Case& c : cases) {
        std::vector<SettingsFormLine> lines;
        std::string error;
        EXPECT_FALSE(ReadSettingsForm(c.form, &lines, &error)) << c.form;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

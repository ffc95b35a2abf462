// The history's pure rules: times, free text, the record taken from a result, the export
// formats, the counters and how a filter is counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/history/history_export.h"
#include "core/history/history_record.h"
#include "core/history/history_sql.h"
#include "core/history/history_stats.h"
#include "core/history/history_time.h"
#include "unit/result_record_builder.h"

namespace rx350::history {
namespace {

using testing::RecordBuilder;

// Milliseconds in one hour; the expected instants below are sums of it, so 2 * kHour undoes a
// +02:00 local time.
constexpr int64_t kHour = kMsPerHour;

// A passing Apple cable with MSN and ASN answers.
results::TTestResult PassingRecord() {
    RecordBuilder b;
    // Values are in the record's units, as the tests below read them: 23 shows as 0.23Ω against
    // the limit 100 shown as 1.0Ω, 118 as 1.2Ω against 300 as 3.0Ω, 4960 as 4.960 and -50 as
    // -0.050.
    b.I32(RecordBuilder::kLimitImp, 100)
        .I32(RecordBuilder::kLimitDpDmMax, 300)
        .I32(RecordBuilder::kLimitStandby, 4500)
        .U8(RecordBuilder::kHasResult, 1)
        .U8(RecordBuilder::kPass, 1)
        .I32(RecordBuilder::kChipIos, 2)
        .I32(RecordBuilder::kVbusRes, 23)
        .I32(RecordBuilder::kDpRes, 118)
        .I32(RecordBuilder::kStandbyMv, 4960)
        .I32(RecordBuilder::kGndDrop, -50)
        .U8(RecordBuilder::kMsnTag, 0x79)
        .Text(RecordBuilder::kMsnText, "\xB2\xE2")  // "测" in code page 936
        .U8(RecordBuilder::kAsnTag, 0x7B);
    return b.r;
}

HistoryRecord MakeRecord(const results::TTestResult& result, int64_t timeMs = 0) {
    HistoryRecord r;
    r.uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
    r.timeUtcMs = timeMs;
    // 480 minutes is +08:00, so the exported local_time is eight hours after time_utc.
    r.utcOffsetMinutes = 480;
    r.station = "line-1";
    // Turns only the two bytes PassingRecord stores into 测 and anything else into ?, so a row
    // showing 测 proves the chip's text was decoded through this function.
    TakeTestResult(r, result, [](std::string_view gbk) {
        return gbk == "\xB2\xE2" ? std::string("测") : std::string("?");
    });
    return r;
}

// Splits one CSV line (CR LF at the end) by RFC 4180.
std::vector<std::string> SplitCsv(const std::string& line) {
    // Starts with one empty field, so an empty line yields one field and each comma outside quotes
    // adds the next: a,"b,c" then CR LF gives a and b,c.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // Inside quotes a doubled quote is one literal quote and a single quote closes
            // quoting, so commas, CR and LF there stay in the field.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back().push_back('"');
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back().push_back(c);
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c == '\r' && i + 2 == line.size() && line[i + 1] == '\n') {
            break;
        } else {
            fields.back().push_back(c);
        }
    }
    return fields;
}

TEST(HistoryTime, ParsesIso8601AndRejectsWhatIsNotATime) {
    struct Case {
        const char* text;
        bool valid;
        int64_t utcMs;  // with the local offset taken as +02:00
    };
    // Midnight UTC of 2024-05-01 in ms since 1970-01-01; each expected value adds the time of day
    // and subtracts the zone's offset.
    const int64_t may1 = DaysFromCivil(2024, 5, 1) * kMsPerDay;
    // Texts without a zone take plusTwo's +02:00 and the others keep their own: 08:30:15.25+08:00
    // is 00:30:15.250Z, and 08:30:15.123456789-0130 is 10:00:15.123Z, keeping three fraction
    // digits.
    const Case cases[] = {
        {"2024-05-01", true, may1 - 2 * kHour},
        {"2024-05-01T08:30", true, may1 + 8 * kHour + 30 * 60000 - 2 * kHour},
        {"2024-05-01 08:30:15Z", true, may1 + 8 * kHour + 30 * 60000 + 15000},
        {"2024-05-01T08:30:15.25+08:00", true, may1 + 250 + 15000 + 30 * 60000},
        {"2024-05-01T08:30:15.123456789-0130", true,
         may1 + 8 * kHour + 30 * 60000 + 15123 + 90 * 60000},
        {"2024-05-01T00:00:00+05", true, may1 - 5 * kHour},
        {"2024-02-29", true, DaysFromCivil(2024, 2, 29) * kMsPerDay - 2 * kHour},
        {"2023-02-29", false, 0},
        {"2024-13-01", false, 0},
        {"2024-05-01T24:00", false, 0},
        {"2024-05-01T08:60", false, 0},
        {"2024-05-01T08:30:15.", false, 0},
        {"2024-05-01T08:30Zjunk", false, 0},
        {"2024-05-01T08:30+8", false, 0},
        {"24-05-01", false, 0},
        {"", false, 0},
        {"yesterday", false, 0},
    };
    const LocalOffsetAt plusTwo = [](int64_t) { return 120; };
    for (const Case& c : cases) {
        const auto parsed = ParseIso8601(c.text);
        ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(FilterBoundMs(*parsed, false, plusTwo), c.utcMs) << c.text;
        }
    }
}

TEST(HistoryTime, UntilADateIncludesTheWholeDay) {
    const auto day = ParseIso8601("2024-12-31");
    ASSERT_TRUE(day);
    // As an until bound a date alone becomes the next midnight, so all of 12-31 lies before it;
    // with no offset function both bounds are plain UTC midnights.
    EXPECT_EQ(FilterBoundMs(*day, true, nullptr), DaysFromCivil(2025, 1, 1) * kMsPerDay);
    EXPECT_EQ(FilterBoundMs(*day, false, nullptr), DaysFromCivil(2024, 12, 31) * kMsPerDay);
}

// Local times around a change of the offset, with the two changes written out as a zone rule:
// Berlin puts its clocks forward at 2024-03-31T01:00Z (02:00 -> 03:00) and back at
// 2024-10-27T01:00Z (03:00 -> 02:00); Sao Paulo forward at 2018-11-04T03:00Z (00:00 -> 01:00).
TEST(HistoryTime, LocalTimesInAGapOrTwiceOverLandWhereTheirHoursAre) {
    const int64_t berlinSpring = DaysFromCivil(2024, 3, 31) * kMsPerDay + kHour;
    const int64_t berlinAutumn = DaysFromCivil(2024, 10, 27) * kMsPerDay + kHour;
    const LocalOffsetAt berlin = [&](int64_t utcMs) {
        return utcMs >= berlinSpring && utcMs < berlinAutumn ? 120 : 60;
    };
    const int64_t saoPauloSpring = DaysFromCivil(2018, 11, 4) * kMsPerDay + 3 * kHour;
    const LocalOffsetAt saoPaulo = [&](int64_t utcMs) {
        return utcMs >= saoPauloSpring ? -120 : -180;
    };
    struct Case {
        const char* text;
        bool until;
        const LocalOffsetAt* zone;
        int64_t utcMs;
    };
    // Worked: 2024-10-27T02:30 is 00:30Z at +02:00 and 01:30Z at +01:00, so since gets
    // berlinAutumn minus 30 minutes and until gets it plus 30 minutes; 2018-11-04 begins at 01:00
    // at -02:00, which is 03:00Z.
    const Case cases[] = {
        // The gap's times are the end of the gap: 02:00 and 02:30 both stand for 03:00 (01:00Z),
        // and 03:00 does too, so a later time is never an earlier instant.
        {"2024-03-31T02:00", false, &berlin, berlinSpring},
        {"2024-03-31T02:30", true, &berlin, berlinSpring},
        {"2024-03-31T03:00", false, &berlin, berlinSpring},
        {"2024-03-31T01:59", false, &berlin, berlinSpring - 60000},
        {"2024-03-31T03:01", false, &berlin, berlinSpring + 60000},
        // The hour that happens twice: from its first instant, until its last.
        {"2024-10-27T02:30", false, &berlin, berlinAutumn - 30 * 60000},
        {"2024-10-27T02:30", true, &berlin, berlinAutumn + 30 * 60000},
        {"2024-10-27T03:00", false, &berlin, berlinAutumn + kHour},
        // A date alone is the whole local day, also the one whose midnight does not exist.
        {"2018-11-03", true, &saoPaulo, saoPauloSpring},
        {"2018-11-04", false, &saoPaulo, saoPauloSpring},
        {"2018-11-03", false, &saoPaulo, DaysFromCivil(2018, 11, 3) * kMsPerDay + 3 * kHour},
        {"2018-11-04", true, &saoPaulo, DaysFromCivil(2018, 11, 5) * kMsPerDay + 2 * kHour},
    };
    for (const Case& c : cases) {
        const auto parsed = ParseIso8601(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(FilterBoundMs(*parsed, c.until, *c.zone), c.utcMs)
            << c.text << (c.until ? " as --until" : " as --since");
    }
}

TEST(HistoryTime, FormatsAndRoundTripsTheCalendar) {
    const int64_t t = DaysFromCivil(2024, 5, 1) * kMsPerDay + 30 * 60000 + 250;
    EXPECT_EQ(FormatIso8601Utc(t), "2024-05-01T00:30:00.250Z");
    EXPECT_EQ(FormatIso8601(t, 480), "2024-05-01T08:30:00.250+08:00");
    EXPECT_EQ(FormatIso8601(t, -90), "2024-04-30T23:00:00.250-01:30");
    EXPECT_EQ(LocalDay(t, -90), "2024-04-30");
    // One ms before the epoch is the last ms of the previous day, so negative times are split by
    // flooring, not toward zero.
    EXPECT_EQ(FormatIso8601Utc(-1), "1969-12-31T23:59:59.999Z");
    // Sends 1605 sampled day numbers, about 2190 years either side of 1970, to a calendar date and
    // back; each must return unchanged.
    for (int64_t day = -800000; day <= 800000; day += 997) {
        const CivilTime c = CivilFromEpochMs(day * kMsPerDay);
        ASSERT_EQ(DaysFromCivil(c.year, c.month, c.day), day);
    }
}

TEST(HistoryRecordRules, FreeTextIsTrimmedCleanedAndCutAtACharacter) {
    EXPECT_EQ(CleanFreeText("  SN-001\r\n"), "SN-001");
    // The literal is split so \x01 and B are not read as one hex escape; the tab, \x01 and \x7F
    // all go, leaving AB.
    EXPECT_EQ(CleanFreeText("\tA\x01"
                            "B\x7F"),
              "AB");
    EXPECT_EQ(CleanFreeText("   "), "");
    EXPECT_EQ(CleanFreeText("张三丰", 7), "张三");  // 3 bytes each: the third does not fit
    EXPECT_EQ(CleanFreeText(std::string(300, 'x')).size(), kFreeTextMaxBytes);
}

TEST(HistoryRecordRules, AttemptsCountPerSerial) {
    EXPECT_EQ(NextAttempt("SN1", 0), 1);
    EXPECT_EQ(NextAttempt("SN1", 2), 3);
    EXPECT_EQ(NextAttempt("", 5), 1);  // no serial: every test is a first one
}

TEST(HistoryRecordRules, TakesTheRowsAsTheGridShowsThem) {
    const HistoryRecord r = MakeRecord(PassingRecord());
    EXPECT_TRUE(r.pass);
    EXPECT_EQ(r.rows[0], (ItemRow{"Vcc", "0.23Ω", "0 - 1.0Ω", "OK"}));
    EXPECT_EQ(r.rows[2], (ItemRow{"D+", "1.2Ω", "0.0 - 3.0Ω", "OK"}));
    EXPECT_EQ(r.rows[9].verdict, "");      // the 76 row never has an icon
    EXPECT_EQ(r.rows[10].measured, "测");  // the chip's text, decoded
    EXPECT_EQ(r.rows[11].measured, "空白");
    EXPECT_EQ(r.NgItems(), 0);

    RecordBuilder failing;
    failing.r = PassingRecord();
    failing.U8(RecordBuilder::kPass, 0)
        .U8(RecordBuilder::kDpCode, 3)
        .U8(RecordBuilder::kMosCode, 4);
    const HistoryRecord ng = MakeRecord(failing.r);
    EXPECT_EQ(ng.rows[2].verdict, "NG");
    // kDpCode fails row 2, the D+ row, and kMosCode fails row 7, giving 4 + 128 = 132.
    EXPECT_EQ(ng.NgItems(), (1 << 2) | (1 << 7));
    // MeasuredTexts rereads the stored raw result and gives bare numbers, 0.23 where the row shows
    // 0.23Ω; gnd_drop_v in the CSV shows the same -0.050.
    const auto measured = MeasuredTexts(ng.Result());
    EXPECT_EQ(measured[0], "0.23");
    EXPECT_EQ(measured[4], "4.960");
    EXPECT_EQ(measured[6], "-0.050");
}

// Fields with a comma, quote or line break are quoted, with inner quotes doubled; a field starting
// with =, +, -, @ or a tab gets a leading apostrophe so a spreadsheet takes it as text.
TEST(HistoryExport, CsvTextQuotesAndNeutralises) {
    // Only the first character decides the apostrophe, so a=b is unchanged while -0.05V is
    // prefixed; the HYPERLINK case gets both the apostrophe and quoting.
    const std::pair<const char*, const char*> cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"=1+2", "'=1+2"},
        {"+41", "'+41"},
        {"-0.05V", "'-0.05V"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "'\tx"},
        {"=HYPERLINK(\"x\",\"y\")", "\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\""},
        {"a=b", "a=b"},
        {"测试", "测试"},
    };
    for (const auto& [text, csv] : cases) EXPECT_EQ(CsvText(text), csv) << text;
}

TEST(HistoryExport, EveryCsvLineHasTheHeadersColumnsAndReadsBack) {
    // 1714523400000 ms is 2024-05-01T00:30:00Z.
    HistoryRecord r = MakeRecord(PassingRecord(), 1714523400000);
    r.operatorName = "O'Brien, \"Bob\"";
    r.serial = "=cmd|' /C calc'!A0";
    r.lot = "lot\r\n7";
    r.attempt = 3;
    RawSettings limits{};
    limits[0] = 0xAB;
    r.limits = limits;
    // Header and line use the same splitter; equal field counts show that no comma, quote or line
    // break in the free text escaped its field.
    const std::vector<std::string> header = SplitCsv(CsvHeader());
    const std::vector<std::string> fields = SplitCsv(CsvLine(r));
    ASSERT_EQ(fields.size(), header.size());
    const auto field = [&](const char* name) {
        for (size_t i = 0; i < header.size(); ++i)
            if (header[i] == name) return fields[i];
        return std::string("<no column>");
    };
    EXPECT_EQ(header.size(), 22u + 36u + 2u);
    EXPECT_EQ(field("operator"), "O'Brien, \"Bob\"");
    // The serial starts with = and gains the apostrophe; the operator starts with a letter and
    // only needs quoting.
    EXPECT_EQ(field("serial"), "'=cmd|' /C calc'!A0");
    EXPECT_EQ(field("lot"), "lot\r\n7");
    EXPECT_EQ(field("time_utc"), "2024-05-01T00:30:00.000Z");
    EXPECT_EQ(field("local_time"), "2024-05-01T08:30:00.000+08:00");
    EXPECT_EQ(field("attempt"), "3");
    EXPECT_EQ(field("verdict"), "OK");
    EXPECT_EQ(field("gnd_drop_v"), "-0.050");  // a number column stays a number
    EXPECT_EQ(field("vcc_measured"), "0.23Ω");
    EXPECT_EQ(field("msn_measured"), "测");
    // Two hex digits for each of the 172 bytes of the raw record.
    EXPECT_EQ(field("record_hex").size(), 344u);
    EXPECT_EQ(field("limits_hex").substr(0, 4), "ab00");
    EXPECT_EQ(std::string(kUtf8Bom), "\xEF\xBB\xBF");
}

TEST(HistoryExport, JsonEscapesEveryControlCharacter) {
    EXPECT_EQ(JsonString("a\"b\\c\n\x01测"), "\"a\\\"b\\\\c\\n\\u0001测\"");
    HistoryRecord r = MakeRecord(PassingRecord());
    r.serial = "x\"y";
    const std::string json = RecordJson(r);
    // No raw newline appears in a record's JSON, so each record is exactly one line.
    EXPECT_EQ(json.find('\n'), std::string::npos);
    EXPECT_NE(json.find("\"serial\":\"x\\\"y\""), std::string::npos);
    EXPECT_NE(json.find("\"limitsHex\":null"), std::string::npos);
    EXPECT_NE(json.find("\"gndDropV\":-0.050"), std::string::npos);
    EXPECT_NE(json.find("{\"item\":\"76数据\","), std::string::npos);
}

TEST(HistoryStats, CountsYieldsAndVerdictFilters) {
    HistoryRecord ok = MakeRecord(PassingRecord());
    RecordBuilder failing;
    failing.r = PassingRecord();
    // The VBUS code fails row 0, the Vcc row, as ngPerItem[0] below shows.
    failing.U8(RecordBuilder::kPass, 0).U8(RecordBuilder::kVbusCode, 3);
    HistoryRecord ng = MakeRecord(failing.r);
    // ok and ng keep MakeRecord's attempt and count as first tests; retest is ok with attempt 2,
    // so it counts as tested and OK but not as a first test.
    HistoryRecord retest = ok;
    retest.attempt = 2;

    StatsReport report;
    for (const HistoryRecord* r : {&ok, &ng, &retest})
        report.Add(r->station == "line-1" ? "2024-05-01" : "?", r->station, CountersOf(*r));
    const Counters& t = report.total;
    EXPECT_EQ(t.tested, 3);
    EXPECT_EQ(t.ok, 2);
    EXPECT_EQ(t.Ng(), 1);
    EXPECT_EQ(t.firstTested, 2);
    EXPECT_EQ(t.firstOk, 1);
    EXPECT_EQ(t.ngPerItem[0], 1);
    // Yield is OK over tested, 2/3 = 66.67%; first-pass yield is first OK over first tested, 1/2 =
    // 50.00%; nothing tested prints -.
    EXPECT_EQ(PercentText(t.Yield()), "66.67%");
    EXPECT_EQ(PercentText(t.FirstPassYield()), "50.00%");
    EXPECT_EQ(PercentText(Counters{}.Yield()), "-");
    EXPECT_EQ(report.perStation.at("line-1"), t);

    // KeepVerdict works on counters alone; keeping OK leaves the two OK tests, one of them a first
    // test, and zeroes the per-item NG counts.
    const Counters onlyOk = KeepVerdict(t, true);
    EXPECT_EQ(onlyOk.tested, 2);
    EXPECT_EQ(onlyOk.firstTested, 1);
    EXPECT_EQ(onlyOk.ngPerItem[0], 0);
    const Counters onlyNg = KeepVerdict(t, false);
    EXPECT_EQ(onlyNg.tested, 1);
    EXPECT_EQ(onlyNg.ok, 0);
    EXPECT_EQ(onlyNg.firstTested, 1);
    EXPECT_EQ(onlyNg.ngPerItem[0], 1);
}

// Whole hours inside the filter come from the summary and partial hours from scans: since
// h*kHour+1 and until (h+24)*kHour-1 give summary hours h+1 to h+23 and two scans.
TEST(HistoryQuery, StatsTakeWholeHoursFromTheSummaryAndTheRestFromTheResults) {
    struct Case {
        std::optional<int64_t> since, until;
        bool summary;
        std::optional<int64_t> fromHour, toHour;
        size_t scans;
    };
    const int64_t h = 1000;  // an hour number
    // The last two filters hold no whole hour, even the one ending on an hour boundary, so they
    // use no summary and one scan.
    const Case cases[] = {
        {std::nullopt, std::nullopt, true, std::nullopt, std::nullopt, 0},
        {h * kHour, (h + 24) * kHour, true, h, h + 24, 0},
        {h * kHour + 1, (h + 24) * kHour - 1, true, h + 1, h + 23, 2},
        {h * kHour + 5, std::nullopt, true, h + 1, std::nullopt, 1},
        {h * kHour + 5, h * kHour + 9, false, std::nullopt, std::nullopt, 1},
        {h * kHour + 5, (h + 1) * kHour, false, std::nullopt, std::nullopt, 1},
    };
    for (const Case& c : cases) {
        HistoryFilter f;
        f.sinceMs = c.since;
        f.untilMs = c.until;
        const StatsPlan plan = PlanStats(f);
        EXPECT_EQ(plan.useSummary, c.summary);
        EXPECT_EQ(plan.fromHour, c.fromHour);
        EXPECT_EQ(plan.toHour, c.toHour);
        ASSERT_EQ(plan.scans.size(), c.scans);
        // The summary hours and the scans together take every instant of the filter once.
        const auto inFilter = [](const HistoryFilter& g, int64_t t) {
            return (!g.sinceMs || t >= *g.sinceMs) && (!g.untilMs || t < *g.untilMs);
        };
        // Steps of a quarter hour plus 1 ms, so the sample's place within the hour shifts from
        // step to step.
        for (int64_t t = (h - 2) * kHour; t < (h + 27) * kHour; t += kHour / 4 + 1) {
            int taken = 0;
            const int64_t hour = t >= 0 ? t / kHour : -1;
            if (plan.useSummary && (!plan.fromHour || hour >= *plan.fromHour) &&
                (!plan.toHour || hour < *plan.toHour))
                ++taken;
            for (const HistoryFilter& scan : plan.scans) taken += inFilter(scan, t) ? 1 : 0;
            // Each instant in the filter is taken exactly once, by a summary hour or by one scan,
            // and no instant outside it is taken.
            ASSERT_EQ(taken, inFilter(f, t) ? 1 : 0) << t;
        }
    }
    HistoryFilter bySerial;
    bySerial.serial = "SN1";
    EXPECT_FALSE(PlanStats(bySerial).useSummary);
}

TEST(HistoryQuery, ValuesAreBoundNeverWrittenIntoTheSql) {
    HistoryFilter f;
    f.serial = "x' OR '1'='1";
    f.serialContains = "50%_!";
    f.station = "s";
    f.lot = "l";
    f.pass = false;
    f.sinceMs = 5;
    const SqlStatement sqlite = ListSql(SqlDialect::Sqlite, f, PageCursor{7, "u"}, 10);
    EXPECT_EQ(sqlite.sql.find("OR '1'"), std::string::npos);
    // One ? per bound value, so no value is written into the SQL text.
    EXPECT_EQ(std::count(sqlite.sql.begin(), sqlite.sql.end(), '?'),
              static_cast<long>(sqlite.values.size()));
    EXPECT_EQ(std::get<std::string>(sqlite.values[1]), "x' OR '1'='1");
    // The contains pattern is wrapped in % and gets ! before each %, _ and !: 50%_! becomes
    // %50!%!_!!%.
    EXPECT_EQ(std::get<std::string>(sqlite.values[2]), "%50!%!_!!%");
    const SqlStatement postgres = ListSql(SqlDialect::Postgres, f, std::nullopt, 0);
    // Postgres numbers its placeholders; with no cursor and a page size of 0, this filter goes up
    // to $6 and no further.
    EXPECT_NE(postgres.sql.find("$6"), std::string::npos);
    EXPECT_EQ(postgres.sql.find("$7"), std::string::npos);
}

TEST(HistoryQuery, RecordRoundTripsThroughItsColumns) {
    HistoryRecord r = MakeRecord(PassingRecord(), 1714523400123);
    r.serial = "SN-7";
    r.attempt = 4;
    r.source = Source::Tool;
    r.instrumentSerial = 0x12345678;
    r.productId = 0x1608;
    r.firmwareChecksum = 0xFFFFFFFF;
    r.limits = RawSettings{};
    const std::vector<SqlValue> values = RecordValues(r);
    ASSERT_EQ(values.size(), ResultColumns().size());
    const auto back = RecordFromValues(values);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, r);

    // With a product, and a revision that means nothing without its part.
    HistoryRecord tested = r;
    tested.productPart = "USB-C";
    tested.productRevision = 3;
    EXPECT_EQ(*RecordFromValues(RecordValues(tested)), tested);
    HistoryRecord orphan = r;
    // A revision without a part is dropped on reading back, so the result equals r.
    orphan.productRevision = 3;
    EXPECT_EQ(*RecordFromValues(RecordValues(orphan)), r);

    const auto record = std::find_if(ResultColumns().begin(), ResultColumns().end(),
                                     [](const ColumnSpec& c) { return c.name == "record"; });
    std::vector<SqlValue> shortRecord = values;
    // A record blob shorter than a raw result makes the whole row unreadable.
    shortRecord[static_cast<size_t>(record - ResultColumns().begin())] = Blob{"too short"};
    EXPECT_FALSE(RecordFromValues(shortRecord));
}

}  // namespace
}  // namespace rx350::history

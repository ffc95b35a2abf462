// rx350-tool instrument test: starts a test as the test button does and waits for its record;
// prints the twelve rows as the result grid shows them and the overall verdict.
#include <QEventLoop>
#include <QJsonArray>
#include <QStringDecoder>
#include <QTimer>
#include <chrono>
#include <optional>

#include "core/base/decimal_text.h"
#include "core/base/number_format.h"
#include "core/base/text_columns.h"
#include "core/history/history_export.h"
#include "core/protocol/protocol.h"
#include "core/results/instrument_messages.h"
#include "core/results/result_grid.h"
#include "core/results/test_result.h"
#include "history_commands/history_options.h"
#include "instrument/instrument_link.h"
#include "instrument/instrument_operations.h"
#include "instrument_commands/instrument_bodies.h"
#include "product_commands/product_options.h"
#include "store/history_writer.h"

namespace rx350::tool {

namespace {

// Default wait for the test record when --timeout is not given: 30000 ms.
constexpr int64_t kDefaultTimeoutMs = 30000;
// Upper bound for --timeout in milliseconds; the usage message gives the same bound as 86400
// seconds.
constexpr int64_t kLongestTimeoutMs = 86400000;

// The chip's answers are 8-bit text of code page 936.
std::string FromGbk(const std::string& bytes) {
    // When Qt has no GBK decoder, the bytes are read as Latin-1 instead, which maps each byte to
    // one character, so the command still prints something and does not fail.
    QStringDecoder decoder("GBK");
    if (!decoder.isValid())
        return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()))
            .toStdString();
    return QString(
               decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size()))))
        .toStdString();
}

// Only cells marked textIsGbk are decoded; other cell texts are passed on unchanged.
std::string CellText(const results::ResultCell& cell) {
    return cell.textIsGbk ? FromGbk(cell.text) : cell.text;
}

// Maps a cell icon to the verdict word. None gives an empty string: the terminal table then shows
// a blank cell, while DescribeGrid puts null in the JSON instead.
const char* VerdictText(results::CellIcon icon) {
    switch (icon) {
        case results::CellIcon::Tick:
            return "OK";
        case results::CellIcon::Cross:
            return "NG";
        case results::CellIcon::None:
            break;
    }
    return "";
}

// Converts hundredths of an ohm to ohms as a double: 1234 gives 12.34.
QJsonValue Ohm(int32_t hundredths) {
    return hundredths / 100.0;
}
// Converts millivolts to volts: 5100 gives 5.1.
QJsonValue Volt(int32_t millivolts) {
    return millivolts / 1000.0;
}

// The chip text is reported only when its tag byte equals the expected tag. Otherwise the field is
// null, so an absent text never appears as decoded leftover bytes.
QJsonValue ChipText(uint8_t tag, uint8_t presentTag, std::string_view text) {
    if (tag != presentTag) return QJsonValue::Null;
    return QString::fromStdString(FromGbk(std::string(text)));
}

// Builds the report's "record" object in four groups. Per-item codes go in unchanged. Measurements
// and limits are converted to ohms and volts with Ohm and Volt. Chip identity fields go in with
// data76, msn and asn set to null when their tags do not match.
QJsonObject RecordJson(const results::TTestResult& r) {
    QJsonObject codes;
    codes.insert(QStringLiteral("vbus"), r.VbusCode());
    codes.insert(QStringLiteral("gnd"), r.GndCode());
    codes.insert(QStringLiteral("dp"), r.DpCode());
    codes.insert(QStringLiteral("dm"), r.DmCode());
    codes.insert(QStringLiteral("shield"), r.ShieldCode());
    codes.insert(QStringLiteral("chipProtocol"), r.ChipProtocolCode());
    codes.insert(QStringLiteral("chipProgram"), r.ChipProgramCode());
    codes.insert(QStringLiteral("msn"), r.MsnCode());
    codes.insert(QStringLiteral("asn"), r.AsnCode());
    codes.insert(QStringLiteral("mos"), r.MosCode());
    codes.insert(QStringLiteral("standby"), r.StandbyCode());

    QJsonObject measured;
    measured.insert(QStringLiteral("vbusResistanceOhm"), Ohm(r.VbusRes()));
    measured.insert(QStringLiteral("gndResistanceOhm"), Ohm(r.GndRes()));
    measured.insert(QStringLiteral("dpResistanceOhm"), Ohm(r.DpRes()));
    measured.insert(QStringLiteral("dmResistanceOhm"), Ohm(r.DmRes()));
    measured.insert(QStringLiteral("standbyVoltageV"), Volt(r.StandbyMv()));
    measured.insert(QStringLiteral("vbusDropV"), Volt(r.VbusDropMv()));
    measured.insert(QStringLiteral("gndDropV"), Volt(r.GndDropMv()));

    QJsonObject limits;
    limits.insert(QStringLiteral("shield"), r.LimitShield());
    limits.insert(QStringLiteral("impOhm"), Ohm(r.LimitImp()));
    limits.insert(QStringLiteral("dpDmResMinOhm"), Ohm(r.LimitDpDmResMin()));
    limits.insert(QStringLiteral("dpDmResMaxOhm"), Ohm(r.LimitDpDmResMax()));
    limits.insert(QStringLiteral("standbyVoltageV"), Volt(r.LimitStandbyVoltage()));
    limits.insert(QStringLiteral("chipVersion"), r.LimitChipVersion());
    limits.insert(QStringLiteral("chipCode"), r.LimitChipCode());
    limits.insert(QStringLiteral("msn"), r.LimitMsn());
    limits.insert(QStringLiteral("asn"), r.LimitAsn());
    limits.insert(QStringLiteral("tryCount"), r.LimitTryCount());

    QJsonObject chip;
    chip.insert(QStringLiteral("ios"), r.ChipIos());
    chip.insert(QStringLiteral("variant"), r.ChipVariant());
    chip.insert(QStringLiteral("program"), r.ChipProgram());
    // data76 is written as hex of kData76Size bytes only when its tag equals kData76Tag.
    chip.insert(QStringLiteral("data76"),
                r.Data76Tag() == results::kData76Tag
                    ? QJsonValue(HexText(r.Data76(), results::kData76Size))
                    : QJsonValue(QJsonValue::Null));
    chip.insert(QStringLiteral("msn"), ChipText(r.MsnTag(), results::kMsnTag, r.MsnText()));
    chip.insert(QStringLiteral("asn"), ChipText(r.AsnTag(), results::kAsnTag, r.AsnText()));

    QJsonObject json;
    json.insert(QStringLiteral("codes"), codes);
    json.insert(QStringLiteral("measured"), measured);
    json.insert(QStringLiteral("limits"), limits);
    json.insert(QStringLiteral("chip"), chip);
    return json;
}

// What `instrument test` is asked to do, from its command line.
struct TestRequest {
    // Milliseconds; TakeTestRequest guarantees a value above 0 and at most kLongestTimeoutMs.
    int64_t timeoutMs = kDefaultTimeoutMs;
    std::string productText;  // --product PART[@REV]; empty: judged by what the instrument holds
    RecordingOptions recording;
};

// Every option is taken before RejectUnknownOptions and ExpectCount run, so a stray option or
// argument is reported even when --timeout is also bad. The timeout text is read as decimal
// seconds scaled by three digits into milliseconds, so "2.5" gives 2500.
TestRequest TakeTestRequest(Args& args) {
    TestRequest request;
    const std::string timeoutText = TakeValue(args, "--timeout", {});
    request.productText = TakeValue(args, "--product", {});
    request.recording = TakeRecordingOptions(args);
    RejectUnknownOptions(args);
    ExpectCount(args, 0);
    if (!timeoutText.empty()) {
        const std::optional<int64_t> ms = core::ParseDecimalScaled(timeoutText, 3);
        // Rejects text that does not parse, zero, negative values and anything above 86400 s, with
        // one usage message for all of these cases.
        if (!ms || *ms <= 0 || *ms > kLongestTimeoutMs)
            throw UsageError("--timeout takes seconds, more than 0 and at most 86400, not '" +
                             timeoutText + "'");
        request.timeoutMs = *ms;
    }
    return request;
}

// The product the cable is to be judged as, from the station's store, before the instrument is
// touched.
std::optional<history::Product> FindProduct(const TestRequest& request, Report& report) {
    // Without --product this returns an empty optional and no store is opened.
    std::optional<history::Product> product;
    if (request.productText.empty()) return product;
    const history::ProductRef ref = TakeProductRef(request.productText);
    // The store is opened from the --db path in the recording options. ResolveProduct is given
    // kExitUnavailable as the exit code to use when the reference does not resolve.
    OpenedStore store = OpenForWriting({request.recording.db, {}});
    history::ProductCatalog catalog(*store.queries);
    product = ResolveProduct(catalog, ref, kExitUnavailable);
    // A retired product stops the command before any test starts; the message names it as
    // part@revision.
    if (product->Retired())
        throw CommandError("retired", kExitUnavailable,
                           history::ProductRefText(product->part, product->revision) +
                               " is retired; no test was started");
    // The product is added to the report only after it has passed the retired check.
    report.Fields().insert(QStringLiteral("product"), ProductJson(*product));
    return product;
}

// A test with other limits than the product's would judge the cable by the wrong program: the
// instrument must hold the product's settings, read now.
void CheckProductSettings(CommandSession& session, const history::Product& product) {
    // The settings read from the instrument are copied into a zero-initialised RawSettings, filled
    // from the start, so they can be compared with the stored product settings.
    const auto held = session.ReadSettings().ToBytes();
    history::RawSettings bytes{};
    std::copy(held.begin(), held.end(), bytes.begin());
    // Only limits are compared, via SameLimits. A mismatch throws "wrong-settings" before any test
    // starts, and the product name is passed through TerminalText before it is printed.
    if (!history::SameLimits(bytes, product.settings))
        throw CommandError(
            "wrong-settings", kExitUnavailable,
            "仪器设置与产品不符: the instrument does not hold the settings of " +
                history::TerminalText(history::ProductRefText(product.part, product.revision)) +
                " (rx350-tool instrument apply puts them on it); no test was started");
}

// One test on the instrument in hand: started, then the instrument's messages until its record
// came, the instrument left or the time ran out. The object outlives the wait: the link keeps
// calling its handlers until the command ends.
class TestRun {
public:
    // Holds references only: the session and report must outlive the run, because the link keeps
    // calling the handlers.
    TestRun(CommandSession& session, Report& report) : session_(session), report_(report) {}
    void Run(int64_t timeoutMs);
    // Tells how the wait ended; throws unless a whole record came.
    void ReportEnd(int64_t timeoutMs);
    const results::TTestResult& Record() const { return record_; }

private:
    // Waiting lasts until Finish sets one of the other values; the first one set is kept.
    enum class End { Waiting, Result, WrongSize, Departed, TimedOut };
    void Finish(End how);
    void TakeMessage(uint32_t type, const uint8_t* payload, uint32_t length);

    CommandSession& session_;
    Report& report_;
    End end_ = End::Waiting;
    // Set by the first MSG_TEST_STARTED. It also selects which timeout message ReportEnd gives.
    bool started_ = false;
    // The last output voltage received; it stays empty when no voltage message came.
    std::optional<int32_t> outputMv_;
    // Length and first little-endian 16-bit word of a result message that TakeResultRecord
    // rejected; both are quoted in the wrong-size error.
    uint32_t wrongLength_ = 0;
    uint16_t wrongWord_ = 0;
    results::TTestResult record_;
    // The loop is also the context of the timeout timer, so the timer's callback is dropped once
    // the run is destroyed.
    QEventLoop loop_;
};

void TestRun::Run(int64_t timeoutMs) {
    link::InstrumentLink& link = session_.Link();
    // The message handler and departure watch are installed and posting is enabled before
    // StartTest sends the command, so a started or result message that arrives at once reaches
    // TakeMessage.
    link.SetMessageHandler([this](uint32_t type, const uint8_t* payload, uint32_t length) {
        TakeMessage(type, payload, length);
    });
    session_.WatchDeparture([this] { Finish(End::Departed); });
    link.EnablePosting();
    // If the start command cannot be sent, the command fails as "departed" before any wait.
    if (!link::StartTest(link))
        throw CommandError("departed", kExitUnavailable, "仪器未连接! (the instrument went away)");
    // The deadline starts only after the command was sent; exec then blocks until Finish quits the
    // loop.
    QTimer::singleShot(std::chrono::milliseconds(timeoutMs), &loop_,
                       [this] { Finish(End::TimedOut); });
    loop_.exec();
}

void TestRun::Finish(End how) {
    // Later endings are ignored, such as a timer firing after the record came or a departure after
    // a timeout. This keeps end_ and the loop as the first ending left them.
    if (end_ != End::Waiting) return;
    end_ = how;
    loop_.quit();
}

void TestRun::TakeMessage(uint32_t type, const uint8_t* payload, uint32_t length) {
    // Messages that arrive after the ending are dropped, so a second result cannot overwrite
    // record_.
    if (end_ != End::Waiting) return;
    switch (type) {
        case link::MSG_TEST_STARTED:
            // Told at once, so a person (or a driving script) sees the instrument took the
            // command.
            if (!started_) report_.Note("测试中 (the test started)");
            started_ = true;
            break;
        case link::MSG_OUTPUT_VOLTAGE:
            // Each voltage message replaces the previous value, so the report holds the last one
            // seen.
            outputMv_ = results::OutputVoltageMv(payload, length);
            break;
        case link::MSG_TEST_RESULT:
            // A record that TakeResultRecord accepts ends the wait as Result. Any other result
            // message ends it as WrongSize. The message length is kept, along with the payload's
            // first two bytes read little-endian through PaddedPayload<2>.
            if (const link::Outcome<results::TTestResult> taken =
                    link::TakeResultRecord(payload, length)) {
                record_ = *taken;
                Finish(End::Result);
            } else {
                wrongLength_ = length;
                wrongWord_ = core::ReadU16LE(results::PaddedPayload<2>(payload, length).data());
                Finish(End::WrongSize);
            }
            break;
        default:
            break;
    }
}

// started and outputVoltageV go into the report whatever the ending. Departure, timeout and wrong
// size then throw; Waiting and Result return normally.
void TestRun::ReportEnd(int64_t timeoutMs) {
    report_.Fields().insert(QStringLiteral("started"), started_);
    report_.Fields().insert(QStringLiteral("outputVoltageV"),
                            outputMv_ ? Volt(*outputMv_) : QJsonValue(QJsonValue::Null));
    const QString seconds =
        QString::fromStdString(core::FormatScaled(timeoutMs, 3, timeoutMs % 1000 ? 3 : 0));
    switch (end_) {
        case End::Waiting:
        case End::Result:
            break;
        case End::Departed:
            throw CommandError("departed", kExitUnavailable,
                               "仪器未连接! (the instrument went away during the test)");
        case End::TimedOut:
            throw CommandError("no-answer", kExitUnavailable,
                               started_ ? "the test started but no result came within " +
                                              seconds.toStdString() + " s"
                                        : "the instrument did not answer the test command within " +
                                              seconds.toStdString() + " s");
        case End::WrongSize:
            // recordLength is added to the report fields before the throw, so it sits beside the
            // error.
            report_.Fields().insert(QStringLiteral("recordLength"),
                                    static_cast<qint64>(wrongLength_));
            throw CommandError(
                "wrong-size", kExitUnavailable,
                "必须更新固件才能正常工作！ (the instrument sent a result record of " +
                    std::to_string(wrongLength_) + " bytes with size word " +
                    std::to_string(wrongWord_) +
                    "; this program reads 172; update the "
                    "instrument's firmware)");
    }
}

// The grid's twelve rows, cell by cell as the window paints them: the terminal's table and the
// report's rows (the heading row is only in the table).
struct GridRows {
    // One object per data row, rows 1 onward; the heading row is left out.
    QJsonArray json;
    // All rows including the heading row 0, four cells each, in the printed form.
    std::vector<std::array<std::string, 4>> table;
};

GridRows DescribeGrid(const results::TTestResult& record) {
    GridRows grid;
    // In data rows, column 3 shows the verdict word from the cell's icon rather than the cell
    // text. The heading row keeps the text of every column.
    for (int row = 0; row < results::kGridRows; ++row) {
        std::array<std::string, 4> cells;
        for (int col = 0; col < results::kGridColumns; ++col) {
            const results::ResultCell cell = results::DescribeResultCell(record, col, row);
            cells[static_cast<size_t>(col)] =
                col == 3 && row > 0 ? VerdictText(cell.icon) : CellText(cell);
        }
        grid.table.push_back(cells);
        if (row == 0) continue;
        // Columns 3 and 1 are described again because their icon and background are not kept in
        // cells.
        const results::ResultCell verdict = results::DescribeResultCell(record, 3, row);
        const results::ResultCell measured = results::DescribeResultCell(record, 1, row);
        QJsonObject entry;
        entry.insert(QStringLiteral("item"), QString::fromStdString(cells[0]));
        entry.insert(QStringLiteral("measured"), QString::fromStdString(cells[1]));
        entry.insert(QStringLiteral("reference"), QString::fromStdString(cells[2]));
        entry.insert(QStringLiteral("verdict"),
                     verdict.icon == results::CellIcon::None
                         ? QJsonValue(QJsonValue::Null)
                         : QJsonValue(QString::fromLatin1(VerdictText(verdict.icon))));
        // A row counts as exempt when its measured cell is filled with a background other than
        // 0xFFFFFF.
        entry.insert(QStringLiteral("exempt"), measured.filled && measured.background != 0xFFFFFF);
        grid.json.append(entry);
    }
    return grid;
}

void ReportRecord(const results::TTestResult& record, const std::string& verdict,
                  const QJsonArray& rows, Report& report) {
    // pass and hasResult are nonzero tests on the record's fields. recordHex holds the raw
    // kTestResultSize bytes.
    report.Fields().insert(QStringLiteral("result"), QString::fromStdString(verdict));
    report.Fields().insert(QStringLiteral("pass"), record.Pass() != 0);
    report.Fields().insert(QStringLiteral("hasResult"), record.HasResult() != 0);
    report.Fields().insert(QStringLiteral("cableType"), record.CableType());
    report.Fields().insert(QStringLiteral("cableTypeText"),
                           QString::fromUtf8(results::CableTypeCaption(record)));
    report.Fields().insert(QStringLiteral("rows"), rows);
    report.Fields().insert(QStringLiteral("record"), RecordJson(record));
    report.Fields().insert(QStringLiteral("recordHex"),
                           HexText(record.Bytes, results::kTestResultSize));
}

// The table in columns, then the cable type, the data window's lines and the verdict.
void PrintGrid(const std::vector<std::array<std::string, 4>>& table,
               const results::TTestResult& record, const std::string& verdict, Report& report) {
    // Widths are counted in terminal columns rather than bytes, so GBK-decoded multibyte text
    // lines up.
    std::array<int, 4> width{};
    for (const auto& cells : table)
        for (size_t c = 0; c < cells.size(); ++c)
            width[c] = std::max(width[c], core::TerminalColumns(cells[c]));
    for (const auto& cells : table) {
        std::string line;
        // The first three columns are padded to their widest cell plus two columns.
        for (size_t c = 0; c < 3; ++c) line += core::PadToColumns(cells[c], width[c] + 2);
        // The verdict column is appended without padding. Trailing spaces are then trimmed, so a
        // row with an empty verdict ends at its last text.
        line += cells[3];
        while (!line.empty() && line.back() == ' ') line.pop_back();
        // The chip's texts are the cable's to choose: shown, never obeyed by the terminal.
        report.Line(history::TerminalText(line));
    }
    report.Line("");
    // The cable type caption is printed as is, while data window lines go through TerminalText
    // like the table.
    report.Line(results::CableTypeCaption(record));
    for (const std::string& line : results::DataWindowLines(record))
        report.Line(history::TerminalText(line));
    report.Line(verdict);
}

// Keeps the test in the station's history unless told not to, and ends the report.
int RecordAndFinish(CommandSession& session, const RecordingOptions& recording,
                    const std::optional<history::Product>& product,
                    const results::TTestResult& record, Report& report) {
    // The pass value is computed once here and used both for the lost-record exit and for the
    // ok/ng exit.
    const bool pass = record.Pass() != 0;
    if (recording.enabled) {
        // The instrument answered: its identity and the limits in force are read now, so a
        // silent instrument costs no extra wait before the test.
        const InstrumentContext context = ReadInstrumentContext(session, report);
        // The product part and revision are attached only when --product named one.
        history::HistoryRecord entry = BuildRecord(record, recording, context);
        if (product) {
            entry.productPart = product->part;
            entry.productRevision = product->revision;
        }
        // The history writer opens the same store path that the recording options name.
        history::HistoryWriter writer(StorePath({recording.db, {}}));
        const Recording written = WriteRecord(writer, entry, report);
        report.Fields().insert(QStringLiteral("history"), written.json);
        // The verdict stands, but the caller must know that no trace of it is kept.
        if (written.lost) {
            report.Fields().insert(QStringLiteral("pass"), pass);
            // A record that was not written overrides the ok/ng exit with kExitNotRecorded,
            // whatever the verdict.
            return report.Finish("not-recorded", kExitNotRecorded, written.message);
        }
    } else {
        // With recording disabled, history is an explicit null rather than absent.
        report.Fields().insert(QStringLiteral("history"), QJsonValue(QJsonValue::Null));
    }
    // Exit code kExitOk for a pass, kExitNegative for a fail.
    return report.Finish(pass ? "ok" : "ng", pass ? kExitOk : kExitNegative);
}

}  // namespace

// Steps run in a fixed order, and any throw skips the rest. The order is: options, product lookup
// in the store, opening the instrument, checking settings, the test, the ending check, the grid,
// then recording. A bad option or retired product never opens the instrument, and wrong settings
// never start a test.
int InstrumentTest(Args& args, const InstrumentOptions& options, Report& report) {
    const TestRequest request = TakeTestRequest(args);
    const std::optional<history::Product> product = FindProduct(request, report);

    CommandSession session(options);
    report.Fields().insert(QStringLiteral("device"), session.DeviceJson());
    if (product) CheckProductSettings(session, *product);

    TestRun run(session, report);
    run.Run(request.timeoutMs);
    // This throws unless a whole record came, so Record() below is read only after a Result
    // ending.
    run.ReportEnd(request.timeoutMs);

    const results::TTestResult& record = run.Record();
    const std::string verdict = results::VerdictCaption(record);
    const GridRows grid = DescribeGrid(record);
    ReportRecord(record, verdict, grid.json, report);
    PrintGrid(grid.table, record, verdict, report);
    return RecordAndFinish(session, request.recording, product, record, report);
}

}  // namespace rx350::tool

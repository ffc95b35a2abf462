// Any stream of input reports through the frame assembler, and every complete message through
// what the main window makes of it for its type: the texts of the engineering log, the result
// record and all of its grid cells, the console line, the calibration page, the settings record
// and the identity, as the synchronous exchanges would take them.
//
// The input is a run of records of 65 bytes: a repeat byte, then one 64-byte report body. A
// repeat byte of 0xF0 + k sends that body 2^k times (k ≤ 15, at most 4096 reports in all), so a
// short input can declare an oversize length and flood the assembler to its 200000-byte end.
//
// The window itself (widgets, the notice box) is not built here: the fuzzer needs microseconds
// per input to reach millions of runs, and the window adds only the setting of texts that these
// functions produce. tests/windows/dispatcher_replay_test.cpp feeds this corpus to a real window.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/firmware/device_info.h"
#include "core/protocol/calibration.h"
#include "core/protocol/console.h"
#include "core/protocol/framing.h"
#include "core/results/instrument_messages.h"
#include "core/results/result_grid.h"
#include "core/settings/instrument_settings.h"
#include "core/settings/settings_rules.h"

namespace {

using namespace rx350;

constexpr size_t kRecord = 1 + link::kReportBodySize;
// Enough for an oversize message to reach the end of the buffer (3125 reports) and go on.
constexpr uint32_t kMaxReportsPerInput = 4096;

void Check(bool condition) {
    if (!condition) std::abort();
}

void CheckUtf8Length(const std::string& text, size_t max) {
    Check(text.size() <= max);
}

void TakeAsync(uint32_t type, const uint8_t* payload, uint32_t length) {
    switch (type) {
        case link::MSG_TEXT: {
            const auto text = results::TextMessageBytes(payload, length);
            Check(text.size() <= length);
            Check(text.empty() || std::memchr(text.data(), 0, text.size()) == nullptr);
            break;
        }
        case link::MSG_TEST_RESULT: {
            if (!results::IsCurrentResultRecord(payload, length)) break;
            const auto record = results::TTestResult::FromPayload(payload, length);
            Check(record.Size() == results::kTestResultSize);
            for (int row = -1; row <= results::kGridRows; ++row)
                for (int col = -1; col <= results::kGridColumns; ++col) {
                    const auto cell = results::DescribeResultCell(record, col, row);
                    CheckUtf8Length(cell.text, 256);
                    if (col < 0 || row < 0 || col >= results::kGridColumns ||
                        row >= results::kGridRows)
                        Check(cell.text.empty());
                }
            for (const auto& line : results::DataWindowLines(record, ","))
                CheckUtf8Length(line, 64);
            Check(results::CableTypeCaption(record) != nullptr &&
                  results::VerdictCaption(record) != nullptr);
            break;
        }
        case link::MSG_PROTOCOL_BYTES: {
            const auto line = protocol::DescribeConsoleAnswer(payload, length);
            Check(line.hex.size() == std::strlen("收到: ") + 3 * static_cast<size_t>(length));
            Check(line.hasText == (length == protocol::kTextAnswerLength));
            Check(line.textBytes.size() < protocol::kTextAnswerLength);
            break;
        }
        case link::MSG_OUTPUT_VOLTAGE: {
            int32_t expected = 0;
            std::array<uint8_t, 4> bytes{};
            std::memcpy(bytes.data(), payload, std::min<uint32_t>(length, 4));
            expected = core::ReadI32LE(bytes.data());
            Check(results::OutputVoltageMv(payload, length) == expected);
            break;
        }
        case link::MSG_DIAGNOSTICS:
            for (const auto& line : results::DiagnosticsLines(payload, length))
                CheckUtf8Length(line, 64);
            break;
        case link::MSG_CALIBRATION: {
            const auto shown = protocol::DescribeCalibration(payload, length);
            // Bytes the payload does not carry read as zero: a cut-off answer is never a success.
            if (length <= 59) Check(!shown.succeeded);
            for (const auto* text : {&shown.vbus, &shown.gnd, &shown.dp, &shown.dm})
                CheckUtf8Length(*text, 64);
            break;
        }
        case link::MSG_RAW_BYTES:
            Check(results::RawBytesLine(payload, length).size() ==
                  std::strlen("收到:") + 3 * static_cast<size_t>(length));
            break;
        default:
            break;
    }
}

// What the synchronous exchanges keep of an answer: a destination of the record's size, an
// answer longer than it refused, a short one not taken as a record.
void TakeSync(uint32_t type, const uint8_t* payload, uint32_t length) {
    if (type == link::MSG_SETTINGS && length <= settings::TInstrumentSettings::kSize) {
        std::array<uint8_t, settings::TInstrumentSettings::kSize> answer{};
        std::memcpy(answer.data(), payload, length);
        const auto record = settings::TInstrumentSettings::FromBytes(answer.data(), length);
        Check(record.has_value() == (length == settings::TInstrumentSettings::kSize));
        if (!record) return;
        Check(record->ToBytes() == answer);
        // Shown and confirmed unchanged, twice: the second round changes nothing more, and the
        // reserved words always go back as they came.
        const auto entries = settings::EntriesFromSettings(*record);
        const auto written = settings::SettingsFromEntries(*record, entries);
        Check(written.Reserved == record->Reserved);
        Check(settings::EntriesFromSettings(written) == entries);
        Check(settings::SettingsFromEntries(written, entries) == written);
        (void)settings::CheckEntries(entries);
    }
    if (type == link::MSG_DEVICE_INFO && length == firmware::TDeviceInfo::kSize) {
        std::array<uint8_t, firmware::TDeviceInfo::kSize> answer{};
        std::memcpy(answer.data(), payload, length);
        const uint32_t challenge = core::ReadU32LE(answer.data() + 4) ^ 0x9E3779B9u;
        const auto info = firmware::DescrambleDeviceInfo(answer, challenge);
        Check(firmware::ScrambleDeviceInfo(info, challenge) == answer);
        for (int language = -1; language <= 3; ++language) {
            const std::string text = firmware::FormatDeviceInfo(info, language);
            Check(text.empty() == (language < 0 || language > 2));
            Check(text.size() < 255);  // never cut by the formatting buffer
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The 200000-byte assembler is made once; each input starts it looking for a header, so a
    // finding replays from its input alone.
    static auto* assembler = new link::TFrameAssembler();
    assembler->State = 0;
    assembler->Complete.store(false);
    uint32_t reports = 0;
    for (size_t pos = 0; pos + kRecord <= size && reports < kMaxReportsPerInput; pos += kRecord) {
        const uint8_t repeat = data[pos];
        const uint32_t count = repeat >= 0xF0 ? 1u << (repeat - 0xF0) : 1u;
        const uint8_t* body = data + pos + 1;
        for (uint32_t i = 0; i < count && reports < kMaxReportsPerInput; ++i, ++reports) {
            assembler->FeedReport(body);
            Check(assembler->State == 0 || assembler->State == 1);
            Check(assembler->Received >= 0 && assembler->Received % link::kReportBodySize == 0);
            Check(static_cast<uint32_t>(assembler->Received) <= link::kMaxMessagePayload);
            if (!assembler->Complete.load(std::memory_order_acquire)) continue;
            assembler->Complete.store(false, std::memory_order_release);
            Check(assembler->Length <= link::kMaxMessagePayload);
            Check(link::MessageChecksum(assembler->Data, assembler->Length) == assembler->Checksum);
            TakeAsync(assembler->Type, assembler->Data, assembler->Length);
            TakeSync(assembler->Type, assembler->Data, assembler->Length);
        }
    }
    return 0;
}

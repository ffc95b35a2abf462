/*
 * Writes the instrument's text messages, raw bytes and diagnostics into the engineering page's log
 * box, one line each, decoding GBK text and formatting numbers with the current decimal separator.
 */
#include "ui/pages/engineering_view.h"

#include <QPlainTextEdit>

#include "core/results/instrument_messages.h"
#include "ui/widgets/instrument_text.h"
#include "ui/widgets/memo_lines.h"

namespace rx350::results {

namespace {
constexpr int kEngineeringLogKeptLines = 500;
}

void EngineeringView::AppendLine(const QString& line) {
    // Trimming the lines beyond kEngineeringLogKeptLines before each add holds the log near 500
    // lines however long the page runs.
    MemoDeleteFirstLines(log_, MemoLineCount(log_) - kEngineeringLogKeptLines);
    MemoAddLine(log_, line);
}

void EngineeringView::ShowText(const uint8_t* payload, uint32_t length) {
    MemoAddLine(log_, OneLine(DecodeGbk(TextMessageBytes(payload, length))));
}

void EngineeringView::ShowRawBytes(const uint8_t* payload, uint32_t length) {
    AppendLine(FromUtf8(RawBytesLine(payload, length)));
}

void EngineeringView::ShowDiagnostics(const uint8_t* payload, uint32_t length) {
    log_->clear();
    for (const std::string& line : DiagnosticsLines(payload, length, DecimalSeparator()))
        MemoAddLine(log_, FromUtf8(line));
}

}  // namespace rx350::results

// The engineering page's log: the instrument's texts, raw bytes and diagnostics, one line each.
#pragma once

#include <QString>
#include <cstdint>

class QPlainTextEdit;

namespace rx350::results {

class EngineeringView {
public:
    explicit EngineeringView(QPlainTextEdit* log) : log_(log) {}

    // Adds a line, keeping the last 500.
    void AppendLine(const QString& line);
    void ShowText(const uint8_t* payload, uint32_t length);
    void ShowRawBytes(const uint8_t* payload, uint32_t length);
    // Diagnostics replace the whole log.
    void ShowDiagnostics(const uint8_t* payload, uint32_t length);

private:
    QPlainTextEdit* log_;
};

}  // namespace rx350::results

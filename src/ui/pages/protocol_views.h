// The protocol console page and the calibration page shown from the instrument's answers.
#pragma once

#include <cstdint>
#include <optional>

#include "core/protocol/calibration.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace rx350::protocol {

class ConsoleView {
public:
    explicit ConsoleView(QPlainTextEdit* console) : console_(console) {}

    // Empties the console down to its hint line.
    void ShowHint();
    // One line per MSG_PROTOCOL_BYTES answer.
    void ShowAnswer(const uint8_t* payload, uint32_t length);
    // The line after an operation that got no answer within the wait.
    void ShowNoAnswer();
    // Answers shown so far: an operation's wait looks whether one came.
    uint64_t AnswersShown() const { return answersShown_; }

private:
    QPlainTextEdit* console_;
    uint64_t answersShown_ = 0;
};

struct CalibrationControls {
    QLineEdit* vbus = nullptr;
    QLineEdit* gnd = nullptr;
    QLineEdit* dp = nullptr;
    QLineEdit* dm = nullptr;
    QLabel* verdict = nullptr;
};

class CalibrationView {
public:
    explicit CalibrationView(const CalibrationControls& controls) : controls_(controls) {}

    // A MSG_CALIBRATION answer: the four line resistances and the verdict.
    void ShowAnswer(const uint8_t* payload, uint32_t length);
    // Shows the verdict and the values again in the current language.
    void Retranslate();

private:
    CalibrationControls controls_;
    std::optional<CalibrationDisplay> shown_;
};

}  // namespace rx350::protocol

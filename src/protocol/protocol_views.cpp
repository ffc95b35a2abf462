/*
 * ConsoleView and ConsoleView-like CalibrationView write answers into the widgets each holds: the
 * console memo, and the calibration edits and verdict label. ConsoleView folds the decoded text to
 * one line and counts the answers it shows. CalibrationView fills the four readings, then colours
 * and resizes the verdict.
 */
#include "protocol/protocol_views.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "platform/text_colours.h"
#include "protocol/calibration.h"
#include "protocol/console.h"
#include "results/ui_text.h"

namespace rx350::protocol {

void ConsoleView::ShowHint() {
    console_->clear();
    results::MemoAddLine(console_, QString::fromUtf8(kConsoleHint));
}

void ConsoleView::ShowAnswer(const uint8_t* payload, uint32_t length) {
    const ConsoleAnswerLine answer = DescribeConsoleAnswer(payload, length);
    QString line = results::FromUtf8(answer.hex);
    if (answer.hasText)
        line += QLatin1Char('(') + results::OneLine(results::DecodeGbk(answer.textBytes)) +
                QLatin1Char(')');
    results::MemoAddLine(console_, line);
    // Counts answers only; the hint and no-answer lines are not counted.
    ++answersShown_;
}

void ConsoleView::ShowNoAnswer() {
    results::MemoAddLine(console_, QString::fromUtf8(kConsoleNoAnswer));
}

void CalibrationView::ShowAnswer(const uint8_t* payload, uint32_t length) {
    const CalibrationDisplay d = DescribeCalibration(payload, length, results::DecimalSeparator());
    controls_.vbus->setText(results::FromUtf8(d.vbus));
    controls_.gnd->setText(results::FromUtf8(d.gnd));
    controls_.dp->setText(results::FromUtf8(d.dp));
    controls_.dm->setText(results::FromUtf8(d.dm));
    controls_.verdict->setText(results::FromUtf8(d.verdict));
    platform::SetTextColour(controls_.verdict, QColor::fromRgb(d.verdictColour));
    // Resizes the label to fit the new verdict text.
    controls_.verdict->adjustSize();
}

}  // namespace rx350::protocol

/*
 * Turns instrument answers into the protocol console's lines and the calibration page's fields.
 * ConsoleView appends one line per answer and counts the answers, so an operation's wait can tell
 * whether one came. CalibrationView keeps the last described answer, so Retranslate can show it
 * again in a new language without a new answer.
 */
#include "ui/pages/protocol_views.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "core/protocol/calibration.h"
#include "core/protocol/console.h"
#include "ui/widgets/instrument_text.h"
#include "ui/widgets/memo_lines.h"
#include "ui/widgets/text_colours.h"

namespace rx350::protocol {
namespace {

QString Translated(const std::string& text) {
    // Texts without a translation come back unchanged, so numbers pass through as they are.
    return QCoreApplication::translate("Protocol", text.c_str());
}

}  // namespace

void ConsoleView::ShowHint() {
    console_->clear();
    results::MemoAddLine(console_, Translated(kConsoleHint));
}

void ConsoleView::ShowAnswer(const uint8_t* payload, uint32_t length) {
    const ConsoleAnswerLine answer = DescribeConsoleAnswer(payload, length);
    QString line = results::FromUtf8(answer.hex);
    if (answer.hasText)
        line += QLatin1Char('(') + results::OneLine(results::DecodeGbk(answer.textBytes)) +
                QLatin1Char(')');
    results::MemoAddLine(console_, line);
    // The count only grows. A waiter compares it before and after, so it sees any answer that came
    // in between.
    ++answersShown_;
}

void ConsoleView::ShowNoAnswer() {
    results::MemoAddLine(console_, Translated(kConsoleNoAnswer));
}

void CalibrationView::ShowAnswer(const uint8_t* payload, uint32_t length) {
    // Each answer replaces the last one. The locale's separator is passed in so that the numbers
    // are written the way the operator's locale writes them.
    shown_ = DescribeCalibration(payload, length, results::DecimalSeparator());
    // The colour is set here and not in Retranslate, since a language change does not alter it.
    platform::SetTextColour(controls_.verdict, QColor::fromRgb(shown_->verdictColour));
    Retranslate();
}

void CalibrationView::Retranslate() {
    if (!shown_) {
        // Before any answer, only the verdict's placeholder is shown and the four fields are left
        // as they are.
        controls_.verdict->setText(QCoreApplication::translate("Protocol", "校准结果"));
        controls_.verdict->adjustSize();
        return;
    }
    // A value is a number or a word ("开路"); only the words have a translation.
    controls_.vbus->setText(Translated(shown_->vbus));
    controls_.gnd->setText(Translated(shown_->gnd));
    controls_.dp->setText(Translated(shown_->dp));
    controls_.dm->setText(Translated(shown_->dm));
    controls_.verdict->setText(Translated(shown_->verdict));
    // The label is resized to its new text, whose length differs from one language to another.
    controls_.verdict->adjustSize();
}

}  // namespace rx350::protocol

#include "ui/widgets/memo_lines.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace rx350::results {

int MemoLineCount(const QPlainTextEdit* memo) {
    const QTextDocument* doc = memo->document();
    return doc->isEmpty() ? 0 : doc->blockCount();
}

void MemoAddLine(QPlainTextEdit* memo, const QString& line) {
    // Keeps a memo scrolled to its end there, as a log should.
    memo->appendPlainText(line);
}

void MemoDeleteFirstLines(QPlainTextEdit* memo, int count) {
    if (count <= 0) return;
    QTextCursor cursor(memo->document());
    // As one edit, the cursor's moves lay out none of the lines they pass over.
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::Start);
    if (!cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, count))
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.endEditBlock();
}

}  // namespace rx350::results

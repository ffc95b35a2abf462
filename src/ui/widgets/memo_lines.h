// Line access to a memo as the instrument pages use it: an empty memo has no lines.
#pragma once

#include <QString>

class QPlainTextEdit;

namespace rx350::results {

int MemoLineCount(const QPlainTextEdit* memo);
void MemoAddLine(QPlainTextEdit* memo, const QString& line);
void MemoDeleteFirstLines(QPlainTextEdit* memo, int count);

}  // namespace rx350::results

#include "ui/widgets/ui_text.h"

#include <QLocale>
#include <QPlainTextEdit>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace rx350::results {

// When no GBK codec is available, each byte becomes one character of the same code (Latin-1).
QString DecodeGbk(std::string_view bytes) {
    QStringDecoder decoder("GBK");
    if (!decoder.isValid())
        return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::string DecimalSeparator() {
    return QLocale().decimalPoint().toStdString();
}

int MemoLineCount(const QPlainTextEdit* memo) {
    const QTextDocument* doc = memo->document();
    // An empty document still holds one block, so this reports 0 instead.
    return doc->isEmpty() ? 0 : doc->blockCount();
}

void MemoAddLine(QPlainTextEdit* memo, const QString& line) {
    // Keeps a memo scrolled to its end there, as a log should.
    memo->appendPlainText(line);
}

// Non-printing characters become escapes, so the result never breaks a line. For example "a\x01\n"
// gives "a\x01\n" written out as a, backslash, x, 01, backslash, n. Codes above 0xFF get four hex
// digits, such as U+2028 becoming \x2028.
QString OneLine(const QString& text) {
    QString line;
    line.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x20 && u != 0x7F && u != 0x2028 && u != 0x2029) {
            line += c;
            continue;
        }
        switch (u) {
            case u'\r':
                line += QLatin1String("\\r");
                break;
            case u'\n':
                line += QLatin1String("\\n");
                break;
            case u'\t':
                line += QLatin1String("\\t");
                break;
            default:
                line += QStringLiteral("\\x%1").arg(static_cast<int>(u), u > 0xFF ? 4 : 2, 16,
                                                    QLatin1Char('0'));
        }
    }
    return line;
}

void MemoDeleteFirstLines(QPlainTextEdit* memo, int count) {
    if (count <= 0) return;
    QTextCursor cursor(memo->document());
    // As one edit, the cursor's moves lay out none of the lines they pass over.
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::Start);
    // The move fails when there are fewer than `count` blocks after the start; the whole document
    // is then selected and cleared.
    if (!cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, count))
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    // The selection ends at the start of block `count`, so the remaining text begins with that
    // line.
    cursor.removeSelectedText();
    cursor.endEditBlock();
}

}  // namespace rx350::results

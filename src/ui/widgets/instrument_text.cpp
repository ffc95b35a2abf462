/*
 * Turns instrument text into QStrings: it decodes GBK bytes, reports the locale's decimal
 * separator, and escapes control characters so that each message stays on a single line.
 */
#include "ui/widgets/instrument_text.h"

#include <QLocale>
#include <QStringDecoder>

namespace rx350::results {

QString DecodeGbk(std::string_view bytes) {
    QStringDecoder decoder("GBK");
    if (!decoder.isValid())
        return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::string DecimalSeparator() {
    return QLocale().decimalPoint().toStdString();
}

QString OneLine(const QString& text) {
    QString line;
    line.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Line and paragraph separators (U+2028, U+2029) are printable, yet they would still break
        // a line, so they are escaped too.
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
                // Escapes use two hex digits, or four above 0xFF, in lower case: ESC gives \x1b,
                // and U+2028 gives \x2028.
                line += QStringLiteral("\\x%1").arg(static_cast<int>(u), u > 0xFF ? 4 : 2, 16,
                                                    QLatin1Char('0'));
        }
    }
    return line;
}

}  // namespace rx350::results

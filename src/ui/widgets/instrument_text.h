// Texts of the instrument and of the pure logic as the windows show them.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace rx350::results {

// Texts of the instrument and of the cable's chip are 8-bit text of code page 936.
QString DecodeGbk(std::string_view bytes);
inline QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
// The locale's decimal separator, as the pure logic takes it.
std::string DecimalSeparator();
// A text from the instrument as one line: control characters (CR, LF, tab, the rest below
// U+0020, DEL) become escapes such as \r, \n, \t and \x1B, so one message never looks like
// several.
QString OneLine(const QString& text);

}  // namespace rx350::results

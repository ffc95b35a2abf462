/*
 * Rewrites the digits of a fixed default date with the year, day and month read from a compiler
 * date string, and keeps the default digits wherever a part cannot be read.
 */
#include "core/app/build_date.h"

#include <cstring>

namespace rx350::shell {

std::string BuildDateText(const char* compilerDate) {
    std::string text = "2011.01.01";
    if (compilerDate == nullptr || std::strlen(compilerDate) < 11) return text;
    const std::string date(compilerDate, 11);
    text.replace(0, 4, date.substr(7, 4));
    // The day sits at offsets 4 and 5, and a single-digit day has a blank at 4 that becomes '0':
    // "Sep  2 2016" gives day "02".
    text[8] = date[4] == ' ' ? '0' : date[4];
    text[9] = date[5];
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int m = 0; m < 12; ++m) {
        if (date.compare(0, 3, kMonths[m]) == 0) {
            // The month is written as two digits: September is m = 8, so m + 1 = 9 gives '0' and
            // '9'.
            text[5] = static_cast<char>('0' + (m + 1) / 10);
            text[6] = static_cast<char>('0' + (m + 1) % 10);
            break;
        }
    }
    return text;
}

}  // namespace rx350::shell

// The build-date text shown in the status bar.
#pragma once

#include <string>

namespace rx350::shell {

// Turns a date in the compiler's __DATE__ form ("Sep 12 2016", "Sep  2 2016") into yyyy.mm.dd.
// Parts that are missing or unrecognised keep the digits of "2011.01.01".
std::string BuildDateText(const char* compilerDate = __DATE__);

}  // namespace rx350::shell

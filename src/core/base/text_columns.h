// How many terminal columns a UTF-8 text takes, so tables of Chinese and Latin text line up.
#pragma once

#include <string>
#include <string_view>

namespace rx350::core {

// Columns of `utf8` on a terminal: two for each East Asian wide or full-width character (Chinese,
// Japanese, Korean, full-width forms), none for combining marks, one for everything else. A
// broken UTF-8 sequence counts one column per byte.
int TerminalColumns(std::string_view utf8);

// `utf8` followed by blanks up to `columns` terminal columns (nothing added when it is wider).
std::string PadToColumns(std::string_view utf8, int columns);

}  // namespace rx350::core

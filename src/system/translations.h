// The program's translations read for one language, whatever language the windows speak: the
// charts and the printed report are drawn in the language they are asked for.
#pragma once

#include <QString>

namespace rx350::platform {

// `source` (a Simplified Chinese text of `context`) in the language `languageIndex` (0
// Simplified Chinese, 1 Traditional Chinese, 2 English) from the translations the program
// carries (:/i18n). The source itself for Simplified Chinese, for an index outside 1..2 and
// where no translation is carried.
QString TranslateFor(int languageIndex, const char* context, const char* source);

}  // namespace rx350::platform

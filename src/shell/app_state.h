// Process-wide state of the user interface.
#pragma once

#include <QString>

namespace rx350 {

// User-interface language: 0 Simplified Chinese, 1 Traditional Chinese, 2 English. 0 at every
// start, never stored.
extern int LanguageIndex;

// The text of the current LanguageIndex; empty for an index outside 0..2.
QString PickLanguageText(const QString& simplified, const QString& traditional,
                         const QString& english);

}  // namespace rx350

// Process-wide state of the user interface.
#pragma once

#include <QString>

namespace rx350 {

// User-interface language: 0 Simplified Chinese, 1 Traditional Chinese, 2 English. Set by
// shell::ApplyUiLanguage (shell/ui_language.h), which also installs the translations of the
// windows' texts; kept in Options.ini.
extern int LanguageIndex;

// The text of the current LanguageIndex; empty for an index outside 0..2. For the documents
// the program writes in a chosen language; the windows' texts go through Qt's translations.
QString PickLanguageText(const QString& simplified, const QString& traditional,
                         const QString& english);

}  // namespace rx350

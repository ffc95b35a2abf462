// Process-wide state of the user interface.
#pragma once

namespace rx350 {

// User-interface language: 0 Simplified Chinese, 1 Traditional Chinese, 2 English. Set by
// shell::ApplyUiLanguage (ui/preferences/ui_language.h), which also installs the translations of
// the windows' texts; kept in Options.ini.
extern int LanguageIndex;

}  // namespace rx350

// The language of the windows' texts. The texts are written in Simplified Chinese and go through
// Qt's translation system; Traditional Chinese and English come from the translations built into
// the program, and Qt's own dialogs from Qt's translations installed on the system.
#pragma once

#include <QString>

namespace rx350::shell {

// "zh_CN", "zh_TW" or "en" for a LanguageIndex (0, 1, 2); "zh_CN" for any other value.
QString LanguageCode(int languageIndex);
// The LanguageIndex of a code; Simplified Chinese for an empty or unknown one.
int LanguageFromCode(const QString& code);

// Makes `languageIndex` the language of every text: sets LanguageIndex, installs the program's
// and Qt's translations for it and re-translates every open window before it returns. An index
// outside 0..2 means Simplified Chinese.
void ApplyUiLanguage(int languageIndex);

// The choice kept in Options.ini ([UI] Language=zh_CN|zh_TW|en); Simplified Chinese when the
// key is missing or holds an unknown value.
int LoadUiLanguage();
// False when the choice could not be written.
bool SaveUiLanguage(int languageIndex);

}  // namespace rx350::shell

/*
 * Holds the process-wide language index, starting at 0, and picks one of three texts by it.
 */
#include "shell/app_state.h"

#include "shell/language.h"

namespace rx350 {

int LanguageIndex = 0;

QString PickLanguageText(const QString& simplified, const QString& traditional,
                         const QString& english) {
    return shell::PickLanguageText(LanguageIndex, simplified, traditional, english);
}

}  // namespace rx350

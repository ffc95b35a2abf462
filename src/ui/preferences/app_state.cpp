#include "ui/preferences/app_state.h"

namespace rx350 {

int LanguageIndex = 0;

}  // namespace rx350

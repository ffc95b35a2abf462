// The main window's settings button.
#include "shell/main_window.h"

namespace rx350 {

void TfmMain::btnEditClick() {}

}  // namespace rx350

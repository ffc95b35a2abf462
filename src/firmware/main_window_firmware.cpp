// The main window's device information and firmware update.
#include "shell/main_window.h"

namespace rx350 {

bool TfmMain::ReadDeviceInfo() { return false; }
void TfmMain::menuUsbDogInfoClick() {}
void TfmMain::Timer1Timer() {}
void TfmMain::menuUpdataFirmwareClick(bool) {}

}  // namespace rx350

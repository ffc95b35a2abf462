// The main window's protocol console and zero calibration pages.
#include "shell/main_window.h"

namespace rx350 {

void TfmMain::SpeedButton9Click() {}
void TfmMain::SpeedButton2Click() {}
void TfmMain::SpeedButton4Click() {}
void TfmMain::RzBitBtn1Click() {}
void TfmMain::SpeedButton5Click() {}
void TfmMain::SpeedButton6Click() {}
void TfmMain::SpeedButton7Click() {}
void TfmMain::SpeedButton8Click() {}
void TfmMain::edPswChange() {}
void TfmMain::btnCalibrationClick() {}

}  // namespace rx350

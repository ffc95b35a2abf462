// The main window's side of the instrument link.
#include "link/instrument_link.h"
#include "shell/main_window.h"

namespace rx350 {

void TfmMain::HidCtlDeviceChange() {}

bool TfmMain::SendCommand(uint8_t, const uint8_t*, int32_t) { return false; }

bool TfmMain::WaitForMessage(uint32_t, uint8_t*, uint32_t, uint32_t, uint32_t*) { return false; }

bool TfmMain::HasReaderThread() const { return false; }

}  // namespace rx350

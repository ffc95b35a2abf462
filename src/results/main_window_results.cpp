// The main window's test page: dispatch of instrument messages, the test button, the result grid.
#include "shell/main_window.h"

namespace rx350 {

void TfmMain::DispatchInstrumentMessage(uint32_t, const uint8_t*, uint32_t) {}
void TfmMain::btnTestClick() {}
void TfmMain::btnDataClick() {}
void TfmMain::AppendEngineeringLog(const QString&) {}
void TfmMain::dgResultDrawCell(QPainter&, int, int, const QRect&) {}
void TfmMain::FormResize() {}

}  // namespace rx350

// What the operator is told when the folder of the virtual instrument bus is refused.
#pragma once

#include <QString>

#include "instrument/hid_virtual_bus.h"

namespace rx350::shell {

// The notice for a refused bus folder `dir`, in the current language; empty for None.
QString BusRefusalText(platform::vhid::BusRefusal refusal, const QString& dir);

}  // namespace rx350::shell

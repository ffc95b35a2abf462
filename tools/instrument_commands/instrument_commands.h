// The instrument commands of rx350-tool: list, info, test, settings get/set, update.
#pragma once

#include <span>

#include "tool_common.h"

namespace rx350::tool {

std::span<const Command> InstrumentCommands();

}  // namespace rx350::tool

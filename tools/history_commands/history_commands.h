// The history commands of rx350-tool: list, export, stats, sync.
#pragma once

#include <span>

#include "tool_common.h"

namespace rx350::tool {

std::span<const Command> HistoryCommands();

}  // namespace rx350::tool

// The product commands of rx350-tool (product list|show|add|retire|export|import), with
// instrument apply and history audit, which belong to them.
#pragma once

#include <span>

#include "tool_common.h"

namespace rx350::tool {

std::span<const Command> ProductCommands();

}  // namespace rx350::tool

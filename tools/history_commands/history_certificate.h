// rx350-tool history certificate: one stored result's test certificate as a PDF page.
#pragma once

#include "tool_common.h"

namespace rx350::tool {

int RunCertificate(Args args);

}  // namespace rx350::tool

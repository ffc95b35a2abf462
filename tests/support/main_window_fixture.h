// The main window as the tests build it: with the program's own instrument link or none, and
// with the identity timer off unless a test watches it.
#pragma once

#include <memory>

#include "link/instrument_link.h"
#include "shell/main_window.h"

namespace rx350::testing {

enum class WithLink { No, Yes };

inline std::unique_ptr<TfmMain> MakeMainWindow(WithLink withLink, bool identityTimer = false) {
    WindowOptions options;
    options.identityTimer = identityTimer;
    return std::make_unique<TfmMain>(
        withLink == WithLink::Yes ? std::make_unique<link::InstrumentLink>() : nullptr, options);
}

}  // namespace rx350::testing

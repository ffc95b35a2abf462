// The main window as the tests build it: with the program's own instrument link or none, and
// with the identity timer off unless a test watches it.
#pragma once

#include <QTest>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "instrument/instrument_link.h"
#include "instrument/instrument_session.h"
#include "ui/frame/main_window.h"

namespace rx350::testing {

enum class WithLink { No, Yes };

inline std::unique_ptr<TfmMain> MakeMainWindow(WithLink withLink, bool identityTimer = false) {
    WindowOptions options;
    options.identityTimer = identityTimer;
    return std::make_unique<TfmMain>(
        withLink == WithLink::Yes ? std::make_unique<link::InstrumentLink>() : nullptr, options);
}

// Runs `look` on the window's instrument session thread, where the link lives, and gives back
// what it returns (behind any operation queued before).
template <typename Look>
auto OnLink(TfmMain& window, Look look) {
    using Value = decltype(look(std::declval<link::InstrumentLink&>()));
    if constexpr (std::is_void_v<Value>) {
        window.Session()->RunAndWait([&](link::InstrumentLink& l) { look(l); });
    } else {
        std::optional<Value> value;
        window.Session()->RunAndWait([&](link::InstrumentLink& l) { value.emplace(look(l)); });
        return std::move(*value);
    }
}

// Waits until the window's instrument session has no operation running or waiting.
inline bool SessionIdle(TfmMain& window, int timeoutMs = 15000) {
    return QTest::qWaitFor([&] { return !window.Session() || !window.Session()->Busy(); },
                           timeoutMs);
}

}  // namespace rx350::testing

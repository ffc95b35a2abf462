// The one error type of every operation on the instrument, and the value-or-error that each
// operation returns (core::Expected with that error). Pure C++: the window, the tool and the
// tests all name causes the same way.
#pragma once

#include <cstdint>
#include <utility>
#include <variant>

#include "core/base/expected.h"

namespace rx350::link {

enum class Fault {
    NotOwned,     // no instrument is checked out by this copy (none, or another copy owns it)
    NoAnswer,     // the instrument stayed silent for the whole wait
    Departed,     // the instrument left before the operation ended
    WrongLength,  // an answer came, but not of the length its message must have
    WriteFailed,  // a report of the command could not be written
    Replaced,     // another instrument took the place of the one the operation was meant for
    Busy,         // another exchange is still waiting for its answer
    Stale,        // the answer belonged to an earlier request (it came after that one's wait)
    Cancelled,    // the program is closing: the wait was cut short and nothing more is sent
};

// A word for scripts and logs: "not-owned", "no-answer", "departed", "wrong-length",
// "write-failed", "replaced", "busy", "stale", "cancelled".
constexpr const char* FaultWord(Fault fault) {
    switch (fault) {
        case Fault::NotOwned:
            return "not-owned";
        case Fault::NoAnswer:
            return "no-answer";
        case Fault::Departed:
            return "departed";
        case Fault::WrongLength:
            return "wrong-length";
        case Fault::WriteFailed:
            return "write-failed";
        case Fault::Replaced:
            return "replaced";
        case Fault::Busy:
            return "busy";
        case Fault::Stale:
            return "stale";
        case Fault::Cancelled:
            return "cancelled";
    }
    return "unknown";
}

struct InstrumentError {
    InstrumentError(Fault cause, uint32_t length = 0)  // NOLINT(google-explicit-constructor)
        : fault(cause), received(length) {}
    Fault fault;
    // WrongLength: the length that came.
    uint32_t received = 0;
};

// An operation's value, or why there is none.
template <typename T = std::monostate>
using Outcome = core::Expected<T, InstrumentError>;

}  // namespace rx350::link

// The one error type of every operation on the instrument, and the value-or-error that each
// operation returns. Pure C++: the window, the tool and the tests all name causes the same way.
#pragma once

#include <cstdint>
#include <utility>
#include <variant>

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
    Fault fault;
    // WrongLength: the length that came.
    uint32_t received = 0;
};

// An operation's value, or why there is none.
template <typename T = std::monostate>
class Outcome {
public:
    Outcome(T value) : state_(std::move(value)) {}            // NOLINT(google-explicit-constructor)
    Outcome(InstrumentError error) : state_(error) {}         // NOLINT(google-explicit-constructor)
    Outcome(Fault fault) : state_(InstrumentError{fault}) {}  // NOLINT(google-explicit-constructor)
    Outcome() requires std::is_same_v<T, std::monostate> : state_(T{}) {}

    bool ok() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return ok(); }
    const T& value() const { return std::get<T>(state_); }
    T& value() { return std::get<T>(state_); }
    const T& operator*() const { return value(); }
    const T* operator->() const { return &value(); }
    const InstrumentError& error() const { return std::get<InstrumentError>(state_); }
    Fault fault() const { return error().fault; }

private:
    std::variant<T, InstrumentError> state_;
};

}  // namespace rx350::link

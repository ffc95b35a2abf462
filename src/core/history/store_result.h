// What a history store operation gives: its value, or why there is none in words an operator
// can act on.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "core/base/expected.h"

namespace rx350::history {

enum class StoreFault {
    Unwritable,   // the file or its folder cannot be created or written
    Locked,       // another program holds the store longer than we wait
    Full,         // no space left
    Damaged,      // not a store, or a damaged one
    Newer,        // made by a newer program: its schema is unknown here
    Unreachable,  // the server cannot be reached (or refused the connection)
    Refused,      // a setting that is not accepted (e.g. a password in the server address)
    Failed,       // any other error the store reported
};

// "unwritable", "locked", "full", "damaged", "newer", "unreachable", "refused", "failed".
const char* StoreFaultWord(StoreFault fault);

struct StoreError {
    StoreFault fault = StoreFault::Failed;
    std::string message;  // what happened, with the path or server it concerns
};

template <typename T = std::monostate>
using StoreResult = core::Expected<T, StoreError>;

}  // namespace rx350::history

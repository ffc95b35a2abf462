// What every rx350-tool command shares: its arguments, its failures and the option helpers.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace rx350::tool {

using Args = std::vector<std::string>;

// A failure with the message for the user; main prints it and exits with `exitStatus`.
struct Failure : std::runtime_error {
    explicit Failure(const std::string& message, int exitStatus = 1)
        : std::runtime_error(message), exitStatus(exitStatus) {}
    int exitStatus;
};
// EX_USAGE of sysexits.h: the command line itself is wrong.
inline constexpr int kExitUsage = 64;

// A failure of the command line itself; the command's usage follows the message (status 64).
struct UsageError : Failure {
    explicit UsageError(const std::string& message) : Failure(message, kExitUsage) {}
};

struct Command {
    const char* name;  // one to three words
    const char* usage;
    const char* help;
    int (*run)(Args);
};

// The whole file; a Failure naming the path when it cannot be read.
std::vector<uint8_t> ReadFile(const std::string& path);

// Removes "--flag" from args; true if it was there.
bool TakeFlag(Args& args, std::string_view flag);
// Removes "--option VALUE" from args and returns VALUE; `fallback` when the option is absent.
std::string TakeValue(Args& args, std::string_view option, const std::string& fallback = {});
void RejectUnknownOptions(const Args& args);
void ExpectCount(const Args& args, size_t count);
// "0x10", "16": an unsigned 32-bit number; a UsageError naming `what` otherwise.
uint32_t ParseNumber(const std::string& text, const std::string& what);

}  // namespace rx350::tool

/*
 * Reads input files whole and consumes options from an argument vector in place, throwing Failure
 * or UsageError with the user's message and exit status. Options must be taken before
 * RejectUnknownOptions and ExpectCount run, since those two see only what is left.
 */
#include "tool_common.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/codec/payload_table.h"

namespace rx350::tool {

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::error_code ec;
    // The error_code overload keeps a missing path from throwing here, so the read below reports
    // it.
    if (std::filesystem::is_directory(path, ec)) throw Failure(path + ": is a directory");
    auto bytes = shell::ReadWholeFile(path);
    if (!bytes) throw Failure(path + ": cannot read: " + std::strerror(errno));
    return std::move(*bytes);
}

bool TakeFlag(Args& args, std::string_view flag) {
    for (auto it = args.begin(); it != args.end(); ++it) {
        if (*it == flag) {
            // Only the first match is removed; a repeated flag stays and is then rejected as
            // unknown.
            args.erase(it);
            return true;
        }
    }
    return false;
}

std::string TakeValue(Args& args, std::string_view option, const std::string& fallback) {
    for (auto it = args.begin(); it != args.end(); ++it) {
        if (*it != option) continue;
        if (it + 1 == args.end()) throw UsageError(std::string(option) + " needs a value");
        std::string value = *(it + 1);
        // The value is taken as is, even when it starts with '-'.
        args.erase(it, it + 2);
        return value;
    }
    return fallback;
}

void RejectUnknownOptions(const Args& args) {
    for (const auto& a : args)
        if (a.size() > 1 && a[0] == '-' && !std::isdigit(static_cast<unsigned char>(a[1])))
            throw UsageError("unknown option " + a);
}

void ExpectCount(const Args& args, size_t count) {
    if (args.size() != count)
        throw UsageError("expected " + std::to_string(count) + " arguments, got " +
                         std::to_string(args.size()));
}

uint32_t ParseNumber(const std::string& text, const std::string& what) {
    errno = 0;
    char* end = nullptr;
    // Base 0 also reads leading-zero octal: "010" gives 8.
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (text.empty() || text[0] == '-' || *end != '\0' || errno != 0 || value > 0xFFFFFFFFull)
        throw UsageError(what + " must be a number from 0 to 4294967295, not '" + text + "'");
    return static_cast<uint32_t>(value);
}

}  // namespace rx350::tool

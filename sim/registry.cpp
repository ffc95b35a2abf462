/*
 * Keeps the tables that registration objects fill while other files' globals are constructed:
 * default command handlers by code, scenarios and actions by name, and startup work in order. A
 * second registration under a taken code or name is not stored; it only adds a line to the error
 * list that RegistrationErrors returns, leaving a caller to decide what to do with it. The
 * read-only accessors serve the scenarios, actions and the option listing. Parameter lookup and
 * the number and hex parsers shared by main, the scenarios and the actions also live here.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "sim/sim.h"

namespace rx350::sim {

namespace {

// Function-local statics: registrations run during static initialisation of other files.
std::map<uint8_t, CommandHandler>& HandlerTable() {
    static std::map<uint8_t, CommandHandler> table;
    return table;
}
std::map<std::string, ScenarioEntry>& ScenarioTable() {
    static std::map<std::string, ScenarioEntry> table;
    return table;
}
std::map<std::string, ActionEntry>& ActionTable() {
    static std::map<std::string, ActionEntry> table;
    return table;
}
std::vector<std::function<void(Instrument&)>>& StartupTable() {
    static std::vector<std::function<void(Instrument&)>> table;
    return table;
}
std::vector<std::string>& Errors() {
    static std::vector<std::string> errors;
    return errors;
}

}  // namespace

CommandRegistration::CommandRegistration(uint8_t code, CommandHandler handler) {
    // emplace never overwrites, so the first registration for a code is kept. Which one comes
    // first depends on the unspecified order in which different files' globals are constructed.
    if (!HandlerTable().emplace(code, std::move(handler)).second)
        Errors().push_back("two default handlers for command code " + std::to_string(code));
}

ScenarioRegistration::ScenarioRegistration(std::string name, std::string description,
                                           ScenarioSetup setup) {
    if (!ScenarioTable()
             .emplace(name, ScenarioEntry{std::move(description), std::move(setup)})
             .second)
        Errors().push_back("two scenarios named " + name);
}

ActionRegistration::ActionRegistration(std::string name, std::string usage, ActionHandler handler) {
    if (!ActionTable().emplace(name, ActionEntry{std::move(usage), std::move(handler)}).second)
        Errors().push_back("two actions named " + name);
}

StartupRegistration::StartupRegistration(std::function<void(Instrument&)> work) {
    // Startup work keeps registration order and allows repeats; no duplicate check here.
    StartupTable().push_back(std::move(work));
}

const std::map<uint8_t, CommandHandler>& DefaultHandlers() {
    return HandlerTable();
}
const std::map<std::string, ScenarioEntry>& Scenarios() {
    return ScenarioTable();
}
const std::map<std::string, ActionEntry>& Actions() {
    return ActionTable();
}
const std::vector<std::function<void(Instrument&)>>& StartupWork() {
    return StartupTable();
}
const std::vector<std::string>& RegistrationErrors() {
    return Errors();
}

std::string Instrument::Param(const std::string& key, const std::string& fallback) const {
    const auto it = options().params.find(key);
    return it == options().params.end() ? fallback : it->second;
}

// Falls back both when the key is absent and when its text does not parse, so reports=abc gives
// the fallback.
long long Instrument::ParamInt(const std::string& key, long long fallback) const {
    long long value = 0;
    const auto it = options().params.find(key);
    if (it == options().params.end() || !ParseNumber(it->second, &value)) return fallback;
    return value;
}

void Instrument::Log(const std::string& line) {
    std::fprintf(stderr, "rx350-sim: %s\n", line.c_str());
}

bool ParseNumber(const std::string& text, long long* value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    // Base 0 reads "16", "0x10" and "020" all as 16; leading whitespace is skipped by strtoll.
    const long long v = std::strtoll(text.c_str(), &end, 0);
    // Rejects trailing characters ("12ms") and out-of-range values (ERANGE); `value` is left
    // untouched on failure.
    if (errno != 0 || end == nullptr || *end != '\0') return false;
    *value = v;
    return true;
}

bool ParseHex(const std::string& text, std::vector<uint8_t>* bytes) {
    bytes->clear();
    int high = -1;
    for (const char c : text) {
        // Separators are skipped anywhere, even between the two digits of a byte, so "0 1" gives
        // 0x01 and "01:02,03" gives three bytes.
        if (c == ' ' || c == ',' || c == ':') continue;
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        if (high < 0) {
            high = digit;
        } else {
            bytes->push_back(static_cast<uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    // An odd digit count fails ("012"), while empty text succeeds with no bytes; on failure
    // `bytes` may hold the bytes already parsed.
    return high < 0;
}

bool ParseTypeAndHex(const std::vector<std::string>& args, uint32_t* type,
                     std::vector<uint8_t>* bytes) {
    long long value;
    if (args.size() < 2 || !ParseNumber(args[0], &value) || value < 0 || value > 0xFFFFFFFFLL)
        return false;
    const std::string& rest = args.back();
    // Assumes the raw rest starts with the type word; with no space there are no bytes. Extra
    // spaces before the hex are skipped by ParseHex.
    const size_t space = rest.find(' ');
    if (!ParseHex(space == std::string::npos ? std::string() : rest.substr(space + 1), bytes))
        return false;
    *type = static_cast<uint32_t>(value);
    return true;
}

}  // namespace rx350::sim

// rx350-sim: attaches one virtual RX-350 to the virtual HID bus until SIGINT or SIGTERM.
#include <cstdio>
#include <cstring>
#include <string>

#include "sim/sim.h"

namespace {

void PrintUsage() {
    // The --product values listed are only suggestions; main accepts any number from 0 to 0xFFFF.
    std::printf(
        "usage: rx350-sim [--product 0x0608|0x1608] [--vendor ID] [--name FILE.hid] "
        "[--input-length N]\n"
        "                 [--scenario NAME] [--param KEY=VALUE]... [--dir DIR] [--stdin] [--list]\n"
        "Plays an RX-350 instrument on the virtual HID bus ($RX350_HID_DIR, else\n"
        "$XDG_RUNTIME_DIR/rx350-hid, else /tmp/rx350-hid-<uid>) until interrupted.\n"
        "  --stdin   read actions from standard input, one per line (see --list)\n");
}

void PrintList() {
    std::printf("scenarios:\n");
    for (const auto& [name, entry] : rx350::sim::Scenarios())
        std::printf("  %-22s %s\n", name.c_str(), entry.description.c_str());
    std::printf("actions (with --stdin):\n");
    for (const auto& [name, entry] : rx350::sim::Actions())
        std::printf("  %-22s %s\n", name.c_str(), entry.usage.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    rx350::sim::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Consumes the next argument by advancing the loop index; it fails when the option is the
        // last word.
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        // Bounds are inclusive, and ParseNumber takes decimal, 0x hex or leading-zero octal, so
        // "--product 0x0608" works.
        auto number = [&](long long low, long long high, long long* out) {
            std::string text;
            return value(&text) && rx350::sim::ParseNumber(text, out) && *out >= low &&
                   *out <= high;
        };
        long long n = 0;
        std::string text;
        if (arg == "--help" || arg == "-h") {
            PrintUsage();
            return 0;
        } else if (arg == "--list") {
            PrintList();
            return 0;
        } else if (arg == "--product" && number(0, 0xFFFF, &n)) {
            options.productId = static_cast<uint16_t>(n);
        } else if (arg == "--vendor" && number(0, 0xFFFF, &n)) {
            options.vendorId = static_cast<uint16_t>(n);
        } else if (arg == "--input-length" && number(1, 4096, &n)) {
            options.inputLength = static_cast<int>(n);
        } else if (arg == "--name" && value(&options.name)) {
        } else if (arg == "--scenario" && value(&options.scenario)) {
        } else if (arg == "--dir" && value(&options.dir)) {
        } else if (arg == "--stdin") {
            options.readStdin = true;
        } else if (arg == "--param" && value(&text) && text.find('=') != std::string::npos) {
            // Splits at the first '=', so "a=b=c" stores "b=c" under "a"; a key given again
            // overrides the earlier value, and an empty key is accepted.
            options.params[text.substr(0, text.find('='))] = text.substr(text.find('=') + 1);
        } else {
            std::fprintf(stderr, "rx350-sim: bad or incomplete option: %s\n", arg.c_str());
            PrintUsage();
            // Exit status 2 for a bad command line, after the usage text.
            return 2;
        }
    }
    // Options are only collected here; scenario names and parameters are checked when Run uses
    // them.
    return rx350::sim::Run(options);
}

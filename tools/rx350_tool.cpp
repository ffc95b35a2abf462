// rx350-tool: the engineer's and the build's command-line tool: the program's resources, the
// instrument itself for production lines and scripts (tools/instrument/), and the station's
// result history (tools/history/).
// Each command is one entry of kCommands, InstrumentCommands() or HistoryCommands(); a command
// prints its own help with --help, a group of commands ("instrument", "history") its list.
// A command line that is wrong exits with 64 (EX_USAGE); with --json it is told as one JSON
// document like every other outcome.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/le_bytes.h"
#include "core/codec/lzhuf.h"
#include "core/codec/payload_table.h"
#include "core/codec/payload_table_writer.h"
#include "core/firmware/firmware_update.h"
#include "core/firmware/flash_image.h"
#include "core/firmware/intel_hex.h"
#include "core/history/history_export.h"
#include "history_commands/history_commands.h"
#include "instrument_commands/instrument_commands.h"
#include "product_commands/product_commands.h"
#include "tool_common.h"

namespace {

namespace fs = std::filesystem;
using namespace rx350;
using namespace rx350::tool;

// Decoded outputs larger than this are refused rather than exhausting memory on a bad header.
constexpr size_t kDecodeLimit = size_t{1} << 30;

void WriteFile(const std::string& path, std::span<const uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // The stream is opened with truncation, so an existing file is emptied before it is written.
    if (!out) throw Failure(path + ": cannot write: " + std::strerror(errno));
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    // The check comes after close(), so an error while flushing the last buffered bytes is also
    // reported.
    if (!out) throw Failure(path + ": write failed");
}

// Replaces `path` through a temporary file beside it, keeping its permissions, so an interrupted
// run never leaves a half-written executable.
void ReplaceFile(const std::string& path, std::span<const uint8_t> bytes) {
    // The temporary file sits in the same directory as the target, so the rename stays within one
    // file system.
    const std::string temporary = path + ".rx350-tool.tmp";
    WriteFile(temporary, bytes);
    std::error_code ec;
    fs::permissions(temporary, fs::status(path).permissions(), ec);
    fs::rename(temporary, path, ec);
    if (ec) {
        fs::remove(temporary);
        throw Failure(path + ": cannot replace: " + ec.message());
    }
}

std::vector<uint8_t> Decode(std::span<const uint8_t> compressed, const std::string& what) {
    if (compressed.size() < shell::kCompressedHeaderSize)
        throw Failure(what + ": too short for a compressed header (" +
                      std::to_string(compressed.size()) + " bytes)");
    // The decoded length is a 32-bit little-endian field right after the prefix. It is checked
    // against kDecodeLimit (1 GiB) before any buffer is sized from it.
    const uint32_t length = core::ReadU32LE(compressed.data() + shell::kCompressedPrefixSize);
    if (length > kDecodeLimit)
        throw Failure(what + ": header claims " + std::to_string(length) +
                      " bytes, more than this tool decodes");
    // The last match may run up to 59 bytes past the length.
    auto decoded = shell::DecodeCompressedBytes(compressed, size_t{length} + 64);
    if (!decoded) throw Failure(what + ": cannot decode");
    return std::move(*decoded);
}

int Encode(Args args) {
    RejectUnknownOptions(args);
    ExpectCount(args, 2);
    const auto input = ReadFile(args[0]);
    // The check keeps the input within the 32-bit length field that Decode reads back from the
    // header.
    if (input.size() > 0xFFFFFFFFu) throw Failure(args[0] + ": larger than 4 GiB");
    const auto encoded = shell::EncodeCompressed(input);
    WriteFile(args[1], encoded);
    std::printf("%zu -> %zu bytes\n", input.size(), encoded.size());
    return 0;
}

int DecodeCommand(Args args) {
    RejectUnknownOptions(args);
    ExpectCount(args, 2);
    // The input's path is passed as the name to use in decode error messages.
    WriteFile(args[1], Decode(ReadFile(args[0]), args[0]));
    return 0;
}

int Hex(Args args) {
    std::string sizeText;
    // Only the first --size and the value after it are taken out; RejectUnknownOptions then sees
    // what is left.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--size") {
            if (i + 1 >= args.size()) throw UsageError("--size needs a number");
            sizeText = args[i + 1];
            args.erase(args.begin() + static_cast<ptrdiff_t>(i),
                       args.begin() + static_cast<ptrdiff_t>(i) + 2);
            break;
        }
    }
    RejectUnknownOptions(args);
    ExpectCount(args, 3);
    const bool arm = args[0] == "arm";
    if (!arm && args[0] != "flat")
        throw UsageError("the mode is 'arm' or 'flat', not '" + args[0] + "'");
    const uint32_t size =
        sizeText.empty() ? (arm ? 524288u : 2048u) : ParseNumber(sizeText, "--size");
    // No part of the instrument holds more than its flash; an empty image has no byte to write.
    if (size == 0 || size > firmware::kFlashImageSize)
        throw UsageError("--size must be 1 to " + std::to_string(firmware::kFlashImageSize) +
                         " (0x80000, the instrument's flash), not " + sizeText);

    const auto text = ReadFile(args[1]);
    // The image starts zero-filled, so any offset the text does not write is 0 in the output.
    std::vector<uint8_t> image(size, 0);
    // The reader returns the highest offset written plus one. For example, data ending at offset
    // 0x3FF gives 1024, and only those 1024 bytes are written out; 0 means the text was rejected.
    const uint32_t result = arm ? firmware::LoadArmHex(image.data(), size, text)
                                : firmware::LoadFlatHex(image.data(), size, text);
    // The result is printed before it is checked, so a rejected text still prints 0 on standard
    // output.
    std::printf("%u\n", result);
    if (result == 0) {
        std::fprintf(stderr, "rx350-tool: %s: not a valid Intel HEX text\n", args[1].c_str());
        return 1;
    }
    WriteFile(args[2], std::span(image.data(), result));
    return 0;
}

int PayloadAppend(Args args) {
    const bool raw = TakeFlag(args, "--raw");
    RejectUnknownOptions(args);
    if (args.size() < 2) throw UsageError("expected EXE and at least one FILE");
    std::vector<shell::PayloadSource> payloads;
    for (size_t i = 1; i < args.size(); ++i) {
        auto bytes = ReadFile(args[i]);
        // Without --raw, each file is stored compressed, so that payload extract and payload list
        // can read its header.
        if (!raw) bytes = shell::EncodeCompressed(bytes);
        // The payload is named by the file name alone; the directories of the given path are
        // dropped.
        payloads.push_back({fs::path(args[i]).filename().string(), std::move(bytes)});
    }
    const auto exe = ReadFile(args[0]);
    // With no earlier table, `before` is 0. With one, the new payloads are numbered after its
    // entries: three existing entries plus two files prints "payloads 3 to 4".
    const auto old = shell::ReadPayloadTable(exe);
    const size_t before = old ? old->entries.size() : 0;
    ReplaceFile(args[0], shell::AppendPayloads(exe, payloads));
    std::printf("%s: payloads %zu to %zu appended\n", args[0].c_str(), before,
                before + payloads.size() - 1);
    return 0;
}

int PayloadList(Args args) {
    RejectUnknownOptions(args);
    ExpectCount(args, 1);
    const auto exe = ReadFile(args[0]);
    const auto table = shell::ReadPayloadTable(exe);
    if (!table) throw Failure(args[0] + ": no payload table written by rx350-tool");
    std::printf("%zu payloads\n", table->entries.size());
    std::printf("%3s %10s %10s %10s  %-5s %s\n", "#", "offset", "stored", "decoded", "crc", "name");
    for (size_t i = 0; i < table->entries.size(); ++i) {
        const auto& e = table->entries[i];
        std::string decoded = "-";
        // The decoded size is read from the stored bytes' header length field, and only for
        // payloads long enough to hold a header; shorter ones show "-".
        if (e.size >= shell::kCompressedHeaderSize)
            decoded = std::to_string(
                core::ReadU32LE(exe.data() + e.offset + shell::kCompressedPrefixSize));
        std::printf("%3zu %10llu %10llu %10s  %-5s %s\n", i,
                    static_cast<unsigned long long>(e.offset),
                    static_cast<unsigned long long>(e.size), decoded.c_str(),
                    e.crcMatches ? "ok" : "BAD", e.name.c_str());
    }
    // Every row is printed before any checksum mismatch ends the command with a Failure.
    for (const auto& e : table->entries)
        if (!e.crcMatches) throw Failure(args[0] + ": a payload does not match its checksum");
    return 0;
}

int PayloadExtract(Args args) {
    const bool raw = TakeFlag(args, "--raw");
    RejectUnknownOptions(args);
    ExpectCount(args, 3);
    const auto exe = ReadFile(args[0]);
    const uint32_t number = ParseNumber(args[1], "NUMBER");
    // The range check comes before the int32_t cast, so a number above 0x7FFFFFFF cannot wrap to a
    // negative payload number.
    if (number > 0x7FFFFFFF || !shell::FindPayload(exe, static_cast<int32_t>(number)))
        throw Failure(args[0] + ": no payload " + args[1]);
    const auto stored = shell::PayloadBytes(exe, static_cast<int32_t>(number));
    WriteFile(args[2], raw ? stored : Decode(stored, "payload " + args[1]));
    return 0;
}

// "k0,k1,k2,k3,k4,k5": the six MiniMCU key words.
firmware::MiniMcuKey ParseKey(const std::string& text) {
    firmware::MiniMcuKey key{};
    size_t start = 0;
    for (size_t i = 0; i < key.size(); ++i) {
        const size_t comma = text.find(',', start);
        // Each of the first five words must be followed by a comma, and the sixth must not be. For
        // "1,2,3,4,5,6", i = 5 finds no comma, and substr(start, npos - start) takes the rest of
        // the text.
        if ((i < 5) != (comma != std::string::npos))
            throw UsageError("--key takes six numbers separated by commas");
        const uint32_t word = ParseNumber(text.substr(start, comma - start), "a key word");
        if (word > 0xFFFF) throw UsageError("a key word is a 16-bit number");
        key[i] = static_cast<uint16_t>(word);
        start = comma + 1;
    }
    return key;
}

int Image(Args args) {
    // With no --key, all six key words are 0.
    std::string keyText = "0,0,0,0,0,0";
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--key") {
            if (i + 1 >= args.size()) throw UsageError("--key needs six numbers");
            keyText = args[i + 1];
            args.erase(args.begin() + static_cast<ptrdiff_t>(i),
                       args.begin() + static_cast<ptrdiff_t>(i) + 2);
            break;
        }
    }
    RejectUnknownOptions(args);
    ExpectCount(args, 3);
    const firmware::MiniMcuKey key = ParseKey(keyText);
    firmware::FlashImage image;
    const firmware::FlashImageFault fault =
        firmware::BuildFlashImage(ReadFile(args[1]), ReadFile(args[0]), key, image);
    // A text with data the image cannot hold would be cut short: refused as the update refuses it.
    if (const std::string outside = firmware::OutsideDataText(fault, image); !outside.empty())
        throw Failure(std::string(fault == firmware::FlashImageFault::MiniMcu
                                      ? firmware::kMiniMcuFailedText
                                      : firmware::kArmFailedText) +
                      " (" + args[fault == firmware::FlashImageFault::MiniMcu ? 1 : 0] + " holds " +
                      outside + ")");
    // This is reached only when no data lies outside a part, so a fault here means the text itself
    // is not valid Intel HEX.
    switch (fault) {
        case firmware::FlashImageFault::MiniMcu:
            throw Failure(args[1] + ": the MiniMCU text is not a valid Intel HEX text");
        case firmware::FlashImageFault::Arm:
            throw Failure(args[0] + ": the ARM text is not a valid Intel HEX text");
        case firmware::FlashImageFault::None:
            break;
    }
    // Only the first image.size bytes of the image buffer are written.
    WriteFile(args[2], std::span(image.bytes.data(), image.size));
    std::printf("size %u (0x%X)\nchecksum %u (0x%08X)\nblocks %u\n", image.size, image.size,
                image.checksum, image.checksum, firmware::FirmwareBlockCount(image.size));
    return 0;
}

// Each entry gives the name matched word by word in Main, the usage line, the --help text and the
// function that runs the command.
const Command kCommands[] = {
    {"encode", "encode IN OUT",
     "Compresses IN into the program's resource format and writes it to OUT.", Encode},
    {"decode", "decode IN OUT",
     "Decodes the compressed IN and writes exactly the decoded bytes to OUT.", DecodeCommand},
    {"hex", "hex arm|flat IN OUT [--size N]",
     "Reads the Intel HEX text IN into a zero-filled image of N bytes (default 524288 for arm,\n"
     "2048 for flat; arm maps linear address 0x08000000 to offset 0), prints the reader's result\n"
     "(highest offset written + 1) and writes that many bytes to OUT. A rejected text prints 0\n"
     "and exits with status 1. N is 1 to 524288 (the instrument's flash); any other exits with\n"
     "status 2.",
     Hex},
    {"image", "image ARM MINI OUT [--key K0,K1,K2,K3,K4,K5]",
     "Builds the flash image of a firmware update from the ARM and MiniMCU Intel HEX texts, with\n"
     "the MiniMCU block scrambled by the six key words (default all 0), the length field and the\n"
     "checksum; writes its first SIZE bytes to OUT and prints size, checksum and block count.\n"
     "Exit status 1 when a text is not a valid Intel HEX text, or holds data outside its part\n"
     "(ARM: 0x08000000-0x0807FFFF; MiniMCU: 0x0000-0x07FF), which the update refuses too.",
     Image},
    {"payload append", "payload append EXE FILE... [--raw]",
     "Appends each FILE as the next numbered payload of EXE's table (compressed; --raw stores\n"
     "the files as they are). A table that rx350-tool wrote before is kept and extended.",
     PayloadAppend},
    {"payload list", "payload list EXE",
     "Lists the payloads of EXE's table: number, offset, stored and decoded size, checksum, name.",
     PayloadList},
    {"payload extract", "payload extract EXE NUMBER OUT [--raw]",
     "Writes payload NUMBER of EXE to OUT, decoded (--raw: the stored bytes).", PayloadExtract},
};

// Every command: the resource commands above, then the instrument commands.
std::vector<Command> AllCommands() {
    // The resource commands come first, then instrument, history and product commands. Main tries
    // them in this order and runs the first whose name words begin the command line.
    std::vector<Command> all(std::begin(kCommands), std::end(kCommands));
    for (const Command& c : InstrumentCommands()) all.push_back(c);
    for (const Command& c : HistoryCommands()) all.push_back(c);
    for (const Command& c : ProductCommands()) all.push_back(c);
    return all;
}

// A wrong command line as the one JSON document of --json.
void PrintUsageJson(const std::string& command, const std::string& message,
                    const std::string& usage) {
    // The fields are written in a fixed order, and the exit code is always kExitUsage.
    const std::string document =
        "{\n    \"command\": " + history::JsonString(command) +
        ",\n    \"exitCode\": " + std::to_string(kExitUsage) +
        ",\n    \"message\": " + history::JsonString(message) +
        ",\n    \"status\": \"usage\",\n    \"usage\": " + history::JsonString(usage) + "\n}\n";
    std::fwrite(document.data(), 1, document.size(), stdout);
    std::fflush(stdout);
}

void PrintUsage(FILE* to) {
    std::fprintf(to, "usage: rx350-tool COMMAND ARGS...   (rx350-tool COMMAND --help for more)\n");
    for (const auto& c : AllCommands()) std::fprintf(to, "  rx350-tool %s\n", c.usage);
}

// The words of a command's name, e.g. {"instrument", "settings", "get"}.
std::vector<std::string> NameWords(const std::string& name) {
    std::vector<std::string> words;
    for (size_t start = 0; start <= name.size();) {
        // A name with no further space takes the rest of the text. For "payload list" the loop
        // takes "payload", then "list", then ends at start = 13, past the length 12.
        const size_t space = std::min(name.find(' ', start), name.size());
        words.push_back(name.substr(start, space - start));
        start = space + 1;
    }
    return words;
}

int Main(const Args& all) {
    // One list for the whole run: the group listing below keeps pointers into it.
    const std::vector<Command> commands = AllCommands();
    // --json is looked for anywhere in the line and is not removed, so the command still receives
    // it in its arguments.
    const bool json = std::find(all.begin(), all.end(), "--json") != all.end();
    // The message on standard error is printed by each caller; this adds the JSON document only
    // under --json.
    const auto usageError = [json](const std::string& command, const std::string& message,
                                   const std::string& usage) {
        if (json) PrintUsageJson(command, message, usage);
        return kExitUsage;
    };
    if (all.empty()) {
        PrintUsage(stderr);
        return kExitUsage;
    }
    if (all[0] == "--help" || all[0] == "-h" || all[0] == "help") {
        PrintUsage(stdout);
        return 0;
    }
    for (const auto& c : commands) {
        const std::vector<std::string> words = NameWords(c.name);
        // A command matches when its name words are the first words of the line; the words after
        // them become its arguments.
        if (all.size() < words.size() || !std::equal(words.begin(), words.end(), all.begin()))
            continue;
        Args args(all.begin() + static_cast<ptrdiff_t>(words.size()), all.end());
        // --help or -h anywhere in the arguments prints the help text and skips running the
        // command.
        if (TakeFlag(args, "--help") || TakeFlag(args, "-h")) {
            std::printf("usage: rx350-tool %s\n\n%s\n", c.usage, c.help);
            return 0;
        }
        try {
            return c.run(std::move(args));
        } catch (const UsageError& e) {
            std::fprintf(stderr, "rx350-tool %s: %s\nusage: rx350-tool %s\n", c.name, e.what(),
                         c.usage);
            return usageError(c.name, e.what(), std::string("rx350-tool ") + c.usage);
        } catch (const Failure& e) {
            std::fprintf(stderr, "rx350-tool %s: %s\n", c.name, e.what());
            // A Failure ends the run with its own exit status; no JSON document is printed for it
            // here.
            return e.exitStatus;
        }
    }
    // "instrument" or "instrument settings" alone, or with --help: the commands that start with
    // those words.
    for (size_t given = std::min<size_t>(all.size(), 2); given > 0; --given) {
        std::vector<const Command*> matching;
        for (const auto& c : commands) {
            const std::vector<std::string> words = NameWords(c.name);
            if (words.size() > given &&
                std::equal(all.begin(), all.begin() + static_cast<ptrdiff_t>(given), words.begin()))
                matching.push_back(&c);
        }
        if (matching.empty()) continue;
        std::string prefix = all[0];
        for (size_t i = 1; i < given; ++i) prefix += " " + all[i];
        std::string list;
        for (const Command* c : matching) list += std::string("  rx350-tool ") + c->usage + "\n";
        if (all.size() > given && (all[given] == "--help" || all[given] == "-h")) {
            std::printf(
                "usage: rx350-tool %s COMMAND ...   (rx350-tool %s COMMAND --help for "
                "more)\n%s",
                prefix.c_str(), prefix.c_str(), list.c_str());
            return 0;
        }
        // A next word of --json is not taken as a command word, so "instrument --json" reports
        // that one more word is needed.
        const std::string message = all.size() > given && all[given] != "--json"
                                        ? "unknown command '" + prefix + " " + all[given] + "'"
                                        : "'" + prefix + "' needs one more word";
        std::fprintf(stderr, "rx350-tool: %s\n%s", message.c_str(), list.c_str());
        return usageError(prefix, message, list);
    }
    // No command name and no group starts with the first word.
    const std::string message = "unknown command '" + all[0] + "'";
    std::fprintf(stderr, "rx350-tool: %s\n", message.c_str());
    PrintUsage(stderr);
    return usageError(all[0], message, "rx350-tool --help");
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // The program name is dropped, so Main sees only the command words and their arguments.
        return Main(Args(argv + 1, argv + argc));
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "rx350-tool: out of memory\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rx350-tool: %s\n", e.what());
    }
    // An exception that escapes Main, including running out of memory, ends the run with status 1.
    return 1;
}

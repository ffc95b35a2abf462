/*
 * Builds the table of instrument subcommands: each entry pairs a command name and usage synopsis
 * with its help text and a small entry function. Every entry function hands its arguments to
 * RunInstrumentCommand together with the matching body from instrument_bodies.h, so taking --json
 * and --device, building the one report and turning thrown errors into exit statuses happen in one
 * place for all of them. Each help text ends with the shared options paragraph, joined on at
 * compile time. InstrumentCommands exposes the table as a span over storage that lives for the
 * whole program.
 */
#include "instrument_commands/instrument_commands.h"

#include "history_commands/history_options.h"
#include "instrument_commands/instrument_bodies.h"

namespace rx350::tool {

namespace {

// A bare string literal, so writing it straight after a help text joins the two into one literal
// at compile time; anything but literals here would break that joining. The exit status 2 it names
// for "occupied" and "absent" is kExitUnavailable. It is undefined right after the table so the
// name is not used further on.
#define RX350_INSTRUMENT_OPTIONS                                                                       \
    "\n\nOptions of every instrument command:\n"                                                       \
    "  --json         print one JSON document on standard output instead of text: the fields "         \
    "above,\n"                                                                                         \
    "                 \"command\", \"status\", \"exitCode\" and, on failure, \"message\"\n"            \
    "  --device PATH  use the instrument at PATH (as 'instrument list' shows it; a virtual "           \
    "device\n"                                                                                         \
    "                 may be named by its file name); default: the first instrument found\n"           \
    "  --device serial:NNN  use the instrument whose identity gives serial number NNN (node\n"         \
    "                 numbers change on every replug, the serial does not)\n"                          \
    "Refused with \"仪器已被占用\" (status \"occupied\", exit 2) while another running copy of " \
    "rx350 or\n"                                                                                       \
    "rx350-tool owns the instrument; \"absent\" (exit 2) when there is none."

// The body is a template argument, so each instantiation is a separate plain function of a name
// and the arguments. The return type is spelled as InstrumentBody's result type, int, so a body
// whose signature differs from InstrumentBody fails to compile here rather than at run time.
template <InstrumentBody::result_type (*Body)(Args&, const InstrumentOptions&, Report&)>
int Run(const char* name, Args args) {
    // The function pointer converts to an InstrumentBody here; the arguments are moved on because
    // RunInstrumentCommand takes them by value.
    return RunInstrumentCommand(name, std::move(args), Body);
}

// The name given here is what the report prints as "command"; it is kept equal to the name in this
// command's table entry so the JSON names the command as the user typed it.
int List(Args args) {
    return Run<InstrumentList>("instrument list", std::move(args));
}
// Same pattern as List: a fixed name and body; only the body decides what the command does.
int Info(Args args) {
    return Run<InstrumentInfo>("instrument info", std::move(args));
}
// The test body takes its own recording options (--timeout, --product, --db and so on) from the
// arguments before RunInstrumentCommand's shared ones are left.
int Test(Args args) {
    return Run<InstrumentTest>("instrument test", std::move(args));
}
int SettingsGet(Args args) {
    return Run<InstrumentSettingsGet>("instrument settings get", std::move(args));
}
// Settings set takes FILE as its one positional argument; the wrapper passes it on untouched.
int SettingsSet(Args args) {
    return Run<InstrumentSettingsSet>("instrument settings set", std::move(args));
}
int Update(Args args) {
    return Run<InstrumentUpdate>("instrument update", std::move(args));
}
// Watch runs until interrupted; the wrapper is the same as for the one-shot commands.
int Watch(Args args) {
    return Run<InstrumentWatch>("instrument watch", std::move(args));
}

// Each entry holds name, usage synopsis, help text and entry function. The help texts spell out
// every command's JSON fields, status words and exit statuses, so a change to what a body reports
// should be mirrored in its text here. The test entry also takes RX350_RECORDING_HELP from
// history_options.h before the shared options paragraph.
const Command kInstrumentCommands[] = {
    {"instrument list", "instrument list [--json] [--device PATH]",
     "Lists every HID device the program can see, hardware (hidraw) and the virtual bus: path,\n"
     "vendor and product ID, input report length, backend, whether it is accepted as an\n"
     "instrument (vendor 0x1130, product 0x0608 or 0x1608, 65-byte input reports), and each\n"
     "instrument's serial number, asked through its identity exchange (the instrument is owned\n"
     "only while it is asked; \"occupied\" when another copy owns it). A hidraw device's USB "
     "texts\n"
     "(manufacturer, product, serial) follow on a line of their own. JSON: \"devices\":\n"
     "[{\"path\", \"vendorId\", \"productId\", \"inputReportLength\", \"backend\", "
     "\"instrument\",\n"
     "\"identity\", \"serialNumber\", \"serialText\", \"usb\", "
     "\"problem\"}]." RX350_INSTRUMENT_OPTIONS,
     List},
    {"instrument info", "instrument info [--json] [--device PATH]",
     "Reads the instrument's identity (serial number, hardware, Bios and firmware versions, "
     "firmware\n"
     "checksum) through the scrambled identity exchange, asked twice with different challenges so\n"
     "that a late answer to an earlier request is never taken for it. JSON: \"device\", \"info\": "
     "{\"serialNumber\",\n"
     "\"serialText\", \"hardwareVersion\", \"biosVersion\", \"firmwareVersion\", "
     "\"firmwareChecksum\",\n"
     "\"miniMcuKey\", \"words\"}.\n"
     "Exit status: 0 read; 2 no instrument, occupied, no answer within 5 s, an answer of the\n"
     "wrong size, or a late answer (status \"stale\")." RX350_INSTRUMENT_OPTIONS,
     Info},
    {"instrument test",
     "instrument test [--timeout S] [--product PART[@REV]] [--serial TEXT] [--lot TEXT]\n"
     "                [--operator NAME] [--station NAME]\n"
     "                [--db FILE | --no-history] [--json] [--device PATH]",
     "Starts a test as the test button does and waits up to S seconds (default 30) for its "
     "result.\n"
     "Prints the twelve rows as the result grid shows them (item, measured value, reference,\n"
     "verdict OK/NG or none), the cable type, the two voltage drops and, last, OK or NG.\n"
     "Exit status: 0 OK; 1 NG; 2 no instrument, occupied, time-out, the instrument went away, or "
     "a\n"
     "result record of the wrong size (its firmware needs an update).\n"
     "JSON: \"result\" (\"OK\"/\"NG\"), \"pass\", \"cableType\", \"cableTypeText\", \"rows\": "
     "[{\"item\",\n"
     "\"measured\", \"reference\", \"verdict\", \"exempt\"}], \"record\": {\"codes\", \"measured\" "
     "(ohms,\n"
     "volts), \"limits\", \"chip\"}, \"recordHex\", \"outputVoltageV\", \"started\"; status "
     "\"ok\", \"ng\",\n"
     "\"no-answer\", \"wrong-size\", \"departed\".\n"
     "--product PART[@REV]: the instrument's settings are read first and no test is started "
     "unless\n"
     "it holds that product's (from the station's store, or --db FILE): status "
     "\"wrong-settings\",\n"
     "exit 2 (\"unknown-product\", \"retired\" when there is no such product in "
     "use).\n" RX350_RECORDING_HELP RX350_INSTRUMENT_OPTIONS,
     Test},
    {"instrument settings get", "instrument settings get [--json] [--device PATH]",
     "Reads the settings record kept in the instrument and prints it as named fields, one\n"
     "\"Name = value\" per line: list items by number, resistances in ohms, the standby limit in\n"
     "volts (免测 when not tested), try counts; Reserved as a comment. Give the same form back to\n"
     "'settings set'. JSON: \"settings\" (the same fields as numbers in their units, Reserved as "
     "hex),\n"
     "\"recordHex\" (the 88 bytes)." RX350_INSTRUMENT_OPTIONS,
     SettingsGet},
    {"instrument settings set",
     "instrument settings set FILE [--operator NAME] [--station NAME] [--db FILE | --server URL]\n"
     "                        [--json] [--device PATH]",
     "Reads FILE in the form 'settings get' prints (text or JSON; fields left out keep the\n"
     "instrument's values), reads the instrument's record, applies the fields as the settings\n"
     "dialog would and runs the dialog's nine checks with their messages. Only when all pass is "
     "the\n"
     "record written, with Reserved as read from the instrument; it is then read back to confirm.\n"
     "A record that would not change is not written.\n"
     "Exit status: 0 written or unchanged; 1 a bad FILE or a failed check (nothing written; JSON\n"
     "\"step\" names the check), or the instrument holds other values after the write; 2 no\n"
     "instrument, occupied, or no answer. JSON: \"changed\" (field names), \"settings\", "
     "\"recordHex\"\n"
     "(what the instrument holds); status \"written\", \"unchanged\", \"refused\", "
     "\"bad-file\".\n"
     "Every write is audited (see 'history audit') in the station's history, or the store --db "
     "or\n"
     "--server names, with --operator and --station (defaults as for 'instrument test'), the\n"
     "instrument's serial and the settings before and after; JSON \"audit\" {\"recorded\", "
     "\"store\",\n"
     "\"problem\"}." RX350_INSTRUMENT_OPTIONS,
     SettingsSet},
    {"instrument update",
     "instrument update [--yes] [--force] [--program EXE | --arm FILE --minimcu FILE]\n"
     "                  [--restart-timeout S] [--json] [--device PATH]",
     "Checks the instrument's firmware against the image built from the firmware the program\n"
     "carries (the payload table of EXE; default: rx350 beside rx350-tool, or the build tree's) "
     "or\n"
     "from the two Intel HEX files, and updates it as the program's own update does: a current\n"
     "instrument is left alone; a different firmware is replaced after a yes (asked on a "
     "terminal;\n"
     "--yes answers it; without either nothing is sent); an instrument in its update mode is "
     "updated\n"
     "at once. An instrument that restarts is waited for (S seconds, default 20). The "
     "transfer\n"
     "shows a progress bar on standard error; afterwards the instrument restarts and its new\n"
     "checksum is read back to confirm (in place when it stays on the bus). After any restart "
     "only\n"
     "the same instrument (same serial number) is continued with. One named by --device is\n"
     "followed when it comes back under another path (a hidraw node may take another number).\n"
     "A text with data outside its part (ARM: 0x08000000-0x0807FFFF; MiniMCU: 0x0000-0x07FF) is\n"
     "refused (\"打开ARM程序失败！\" or \"打开MiniMCU程序失败！\"). An ARM program that names "
     "another\n"
     "USB product than the instrument's is not sent (status \"wrong-product\") unless --force is\n"
     "given; it is then sent with a warning.\n"
     "Exit status: 0 current or updated; 1 not updated: declined, no --yes without a terminal\n"
     "(\"outdated\"), a program for another product (\"wrong-product\"), images that do not "
     "build,\n"
     "or the update failed (why is said; the instrument may then need a restart with its four "
     "keys\n"
     "held down); 2 no instrument, occupied, or no answer.\n"
     "JSON: \"before\" and \"after\" {\"serialNumber\", \"firmwareChecksum\"}, \"image\" "
     "{\"source\",\n"
     "\"size\", \"checksum\", \"blocks\"}, \"blocksWritten\" (blocks the instrument took); status\n"
     "\"current\", \"updated\", \"outdated\", \"declined\", \"wrong-product\", \"failed\",\n"
     "\"not-confirmed\" (exit 1: sent, but the new checksum could not be read back; the reason is\n"
     "said)." RX350_INSTRUMENT_OPTIONS,
     Update},
    {"instrument watch",
     "instrument watch [--lot TEXT] [--operator NAME] [--station NAME] [--db FILE | "
     "--no-history]\n"
     "                 [--json] [--device PATH]",
     "Stays attached to the instrument and prints every finished test as it arrives, tests\n"
     "started with the instrument's own key included, one line each (with --json one JSON "
     "object\n"
     "per line, as 'history export --json' writes it, with \"history\"), until interrupted\n"
     "(Ctrl-C, SIGTERM): a station without the window. Each test is recorded as 'instrument "
     "test'\n"
     "records it (without a serial); with a server named, a forwarder sends the results on.\n"
     "Exit status: 0 interrupted; 2 no instrument, occupied, or the instrument went away. With\n"
     "--json the last line is {\"command\", \"status\" (\"interrupted\", \"departed\"), "
     "\"exitCode\",\n"
     "\"results\"}." RX350_INSTRUMENT_OPTIONS,
     Watch},
};

#undef RX350_INSTRUMENT_OPTIONS

}  // namespace

// The array converts to a span over all seven entries; since the array is a namespace-scope
// constant, the span stays valid after this returns.
std::span<const Command> InstrumentCommands() {
    return kInstrumentCommands;
}

}  // namespace rx350::tool

// What the history commands of rx350-tool share: which store (--db FILE, --server URL, or the
// window's own), the filters, and recording a finished test from the instrument commands.
#pragma once

#include <QJsonObject>
#include <memory>
#include <optional>
#include <string>

#include "core/firmware/device_info.h"
#include "core/history/history_record.h"
#include "core/history/history_store.h"
#include "instrument_commands/command_session.h"
#include "tool_common.h"

namespace rx350::history {
class HistoryWriter;
}

namespace rx350::tool {

// --db FILE or --server URL (not both); neither: the store the window writes.
struct StoreChoice {
    std::string db;
    std::string server;
};
StoreChoice TakeStoreChoice(Args& args);
// The SQLite file the choice names, or the window's default one.
QString StorePath(const StoreChoice& choice);

// --since, --until (ISO 8601; a date alone is a whole day, a time without an offset is local
// time), --serial, --verdict ok|ng, --station, --lot, --product PART[@REV].
history::HistoryFilter TakeFilter(Args& args);
// --limit N (0, the default: all).
int64_t TakeLimit(Args& args);

// The store a choice names: the server, or the SQLite file. Throws a Failure saying why it
// cannot be opened.
struct OpenedStore {
    std::unique_ptr<history::HistoryStore> queries;
    std::string where;
    bool empty = false;  // read only: the default file is missing, which reads as no results
};
// For reading: the file as it is (nothing is made or migrated, so a store this user may only
// read is read all the same).
OpenedStore OpenForReading(const StoreChoice& choice);
// For writing: a file that is missing is made, an older one brought up to date.
OpenedStore OpenForWriting(const StoreChoice& choice);

// Takes --json, then runs `body` as RunToolCommand does.
int RunHistoryCommand(const char* name, Args args, const InstrumentBody& body);

// One result on one line: local time, verdict, serial and attempt, station, lot, operator and
// the items that failed.
std::string ResultLine(const history::HistoryRecord& record);

// What the instrument commands record with each finished test.
struct RecordingOptions {
    bool enabled = true;  // --no-history turns it off
    std::string db;       // --db FILE
    std::string serial, lot, operatorName, station;
};
RecordingOptions TakeRecordingOptions(Args& args);

// The instrument's identity and the limits in force, read once per connection.
struct InstrumentContext {
    std::optional<firmware::TDeviceInfo> info;
    std::optional<history::RawSettings> limits;
    uint16_t productId = 0;
};
InstrumentContext ReadInstrumentContext(CommandSession& session, Report& report);

history::HistoryRecord BuildRecord(const results::TTestResult& result,
                                   const RecordingOptions& options,
                                   const InstrumentContext& context);

// The exit status of a test whose verdict was had but that could not be recorded anywhere: not
// in the store, not in a side file (status "not-recorded").
inline constexpr int kExitNotRecorded = 3;

// How writing a finished test went: the JSON object {"recorded", "store", "uuid", "attempt",
// "kept", "keptIn", "problem"}, and whether it is lost (neither stored nor kept in a file).
struct Recording {
    QJsonObject json;
    bool lost = false;
    std::string message;  // why, when it is lost
};
// Writes `record` and says how it went; a result kept for later also in a note on standard
// error (a lost one is the caller's to tell, in `message`).
Recording WriteRecord(history::HistoryWriter& writer, history::HistoryRecord& record,
                      const Report& report);

// The help text of the recording options.
#define RX350_RECORDING_HELP                                                                      \
    "Each finished test is recorded in the station's history (the store the window writes:\n"     \
    "$XDG_DATA_HOME/rx350/history.sqlite, or --db FILE) with --serial TEXT, --lot TEXT,\n"        \
    "--operator NAME (default: the window's operator) and --station NAME (default: the window's " \
    "station,\n"                                                                                  \
    "else the host name); --no-history records nothing. Recorded with the instrument's identity " \
    "and\n"                                                                                       \
    "the limits in force, read after the result. A server named for the station ([History] "      \
    "Server=\n"                                                                                   \
    "in Options.ini or RX350_HISTORY_SERVER) gets the result from the window, a running\n"        \
    "'instrument watch' or 'history sync'. JSON: \"history\" {\"recorded\", \"store\", "          \
    "\"uuid\", \"attempt\",\n"                                                                    \
    "\"kept\", \"keptIn\", \"problem\"}. A result the store cannot take now is kept in a side "   \
    "file beside it\n"                                                                            \
    "and stored by the next program that writes the history; one that no file can take either "   \
    "is\n"                                                                                        \
    "NOT RECORDED: the verdict is still printed, the status is \"not-recorded\" and the exit "    \
    "status 3."

}  // namespace rx350::tool

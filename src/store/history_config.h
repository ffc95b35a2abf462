// Where the history lives and what a new record starts with: the station's SQLite file, the
// plant's server when one is named, the station's name, a record's UUID and time.
#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "core/history/history_record.h"

namespace rx350::history {

// $XDG_DATA_HOME/rx350/history.sqlite (~/.local/share/rx350/history.sqlite without it).
QString DefaultStorePath();

// The server that the station forwards to: RX350_HISTORY_SERVER when it is set, else `fromOptions`
// ([History] Server= of Options.ini). Empty: no server.
QString ServerAddress(const QString& fromOptions);

// The Options.ini that rx350 reads, as seen from rx350-tool: beside the tool (an installation),
// in the build tree beside the program, or the copy in the user's configuration folder.
QString ProgramOptionsPath();
// A value of that file's [History] section.
QString ProgramOption(const QString& key);

// The station's name when none is set: the host name.
QString DefaultStation();

// A new record's identity and time: a random UUID, now in UTC and the local offset.
void StampNewRecord(HistoryRecord& record);

// The chip's code page 936 texts in UTF-8.
std::string DecodeGbk(std::string_view bytes);

}  // namespace rx350::history

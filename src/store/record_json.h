// A result read back from its JSON line (RecordJson): the writer's side file keeps results that
// could not be stored yet in this form.
#pragma once

#include <QByteArray>
#include <optional>

#include "core/history/history_record.h"

namespace rx350::history {

// None for a line that is not a whole record (a line cut off by a killed program included).
std::optional<HistoryRecord> RecordFromJson(const QByteArray& line);

}  // namespace rx350::history

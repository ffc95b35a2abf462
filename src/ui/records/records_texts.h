// The records window's texts in the current language, and the limits of a stored result in
// words.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "core/history/history_record.h"
#include "core/history/history_stats.h"

namespace rx350::records {

// The heading of a table column (RecordsModel::Column).
QString ColumnTitle(int column);

// "测试 120   OK 110   NG 10   良率 91.67%   直通率 95.00%" in the current language.
// Under a filter that keeps NG results only (`pass` false) the NG count and its causes per
// item, since both yields are then 0 % whatever happened.
QString CountersText(const history::Counters& counters, std::optional<bool> pass = std::nullopt);

// The settings record kept with a result as lines of "what: value", the way the settings
// dialog names them: the cable type, then the limits of that cable type. One line "—" when the
// limits were not read.
QStringList LimitsLines(const std::optional<history::RawSettings>& limits);

}  // namespace rx350::records

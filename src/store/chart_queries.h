// The charts' figures read from a store (the station's SQLite file or the plant's server) for
// one filter. Each call runs a few grouped queries; no result is fetched one by one.
#pragma once

#include "core/history/chart_data.h"
#include "core/history/history_store.h"

namespace rx350::history {

// The histogram of `measurement` over the results that judged it (an item exempt from the test
// has no measurement), binned around the limits in force. Those are the limits the
// newest result of the set was tested against (its record carries them, as its grid shows
// them); when that record tests none, the bins span the values found and no line is drawn.
// `setSize`, how many results the filter keeps when known (its counters), lets an embedded
// store choose how to read them.
StoreResult<Histogram> QueryHistogram(HistoryStore& store, const HistoryFilter& filter,
                                      Measurement measurement,
                                      std::optional<int64_t> setSize = std::nullopt);
// The yield per local hour or day. Per day it is read from `stats` (the counters of the same
// filter) when given.
StoreResult<std::vector<TrendPoint>> QueryTrend(HistoryStore& store, const HistoryFilter& filter,
                                                TrendStep step, const StatsReport* stats = nullptr);
// The counters and all three charts: what a filter change asks for. The counters are counted
// here unless `counted` (the same filter's) is given.
StoreResult<ChartData> QueryChartData(HistoryStore& store, const HistoryFilter& filter,
                                      Measurement measurement, TrendStep step,
                                      const StatsReport* counted = nullptr);

}  // namespace rx350::history

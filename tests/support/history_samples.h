// Results for the history's tests and benchmarks: records of passing and failing cables at
// chosen times, stations and serials, numbered as a store numbers them.
#pragma once

#include <QUuid>
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/le_bytes.h"
#include "core/history/history_record.h"
#include "store/history_config.h"
#include "store/sqlite_store.h"

namespace rx350::testing {

struct SampleResult {
    int64_t timeUtcMs = 1714521600000;  // 2024-05-01T00:00:00Z
    int offsetMinutes = 480;
    std::string station = "line-1";
    std::string serial;
    std::string lot;
    std::string operatorName;
    // Failed items: bit 0 Vcc (open), bit 2 D+ (short to GND), bit 7 MOS (short); none passes.
    uint16_t failed = 0;
};

inline history::HistoryRecord MakeSampleRecord(const SampleResult& s) {
    results::TTestResult r;
    core::WriteU16LE(r.Bytes, results::kTestResultSize);
    core::WriteI32LE(r.Bytes + 8, 100);
    core::WriteI32LE(r.Bytes + 16, 300);
    core::WriteI32LE(r.Bytes + 20, 4500);
    r.Bytes[44] = 1;
    r.Bytes[45] = s.failed == 0 ? 1 : 0;
    if (s.failed & 1u) r.Bytes[50] = 3;
    if (s.failed & 4u) r.Bytes[48] = 5;
    if (s.failed & 0x80u) r.Bytes[57] = 4;
    core::WriteI32LE(r.Bytes + 76, 23);
    core::WriteI32LE(r.Bytes + 80, 21);
    core::WriteI32LE(r.Bytes + 84, 118);
    core::WriteI32LE(r.Bytes + 88, 121);
    core::WriteI32LE(r.Bytes + 100, 4960);
    r.Bytes[124] = 0x79;
    r.Bytes[125] = 'S';
    history::HistoryRecord record;
    record.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    record.timeUtcMs = s.timeUtcMs;
    record.utcOffsetMinutes = s.offsetMinutes;
    record.station = s.station;
    record.serial = s.serial;
    record.lot = s.lot;
    record.operatorName = s.operatorName;
    record.source = history::Source::Tool;
    record.instrumentSerial = 1001;
    record.productId = 0x0608;
    record.firmwareChecksum = 0x12345678;
    history::TakeTestResult(record, r, history::DecodeGbk);
    return record;
}

// Every result in the station's default store, as the window wrote them.
inline std::vector<history::HistoryRecord> StoredResults() {
    std::vector<history::HistoryRecord> all;
    auto store = history::SqliteStore::Open(history::DefaultStorePath());
    if (!store) return all;
    (*store)->ForEach({}, 0, [&](const history::HistoryRecord& r) {
        all.push_back(r);
        return true;
    });
    return all;
}

}  // namespace rx350::testing

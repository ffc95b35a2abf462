// Any bytes as the end of an executable: every payload found lies inside the file before the
// directory, and the tool's own reader and writer stay inside it too.
#include <cstdint>
#include <cstdlib>

#include "core/codec/payload_table.h"
#include "core/codec/payload_table_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace rx350::shell;
    const std::span<const uint8_t> file(data, size);
    for (int32_t number : {-1, 0, 1, 2, 3, 4, 5, 6, 1000, INT32_MAX, INT32_MIN}) {
        const auto location = FindPayload(file, number);
        const auto bytes = PayloadBytes(file, number);
        if (!location) {
            if (!bytes.empty()) std::abort();
            continue;
        }
        if (location->offset + location->size + kPayloadTrailerSize > size) std::abort();
        if (bytes.size() != location->size) std::abort();
    }
    if (const auto table = ReadPayloadTable(file)) {
        for (const auto& e : table->entries)
            if (e.offset + e.size > table->directory) std::abort();
        // What the tool appends to such a file is read back whole.
        const auto appended = AppendPayloads(file, {{"seed", {1, 2, 3}}});
        const auto again = ReadPayloadTable(appended);
        if (!again || again->entries.size() != table->entries.size() + 1) std::abort();
    }
    return 0;
}

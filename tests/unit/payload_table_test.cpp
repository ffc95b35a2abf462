/*
 * Tests the payload table appended to an executable: AppendPayloads writes it, FindPayload and
 * PayloadBytes look up entries by number, ReadPayloadTable lists them with names and CRC results,
 * and LoadAppendedPayloadFrom reads one entry from a file on disk. The hand-built files fix the
 * layout the lookups read. A directory of 60-byte entries holds each entry's offset at byte 52 and
 * its size at byte 56, and is XOR-ed with a seven-byte key running over the whole directory. An
 * 8-byte trailer follows, whose first word is the entry count N.
 */
#include "core/codec/payload_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/base/le_bytes.h"
#include "core/codec/payload_table_writer.h"

using namespace rx350::shell;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// An "executable" of 100 bytes followed by a table of the given payloads.
Bytes FileWith(const std::vector<Bytes>& payloads) {
    // Entry i is named payload<i>, so entry numbers equal vector indices, and the table starts
    // after the 100 bytes of 0xCC.
    std::vector<PayloadSource> sources;
    for (size_t i = 0; i < payloads.size(); ++i)
        sources.push_back({"payload" + std::to_string(i), payloads[i]});
    return AppendPayloads(Bytes(100, 0xCC), sources);
}

// A table built by hand: `entries` as (offset, size), N as given, directory scrambled.
Bytes HandMadeFile(size_t before, const std::vector<std::pair<uint32_t, uint32_t>>& entries,
                   uint32_t n) {
    Bytes file(before, 0x11);
    Bytes directory(entries.size() * kPayloadEntrySize, 0);
    for (size_t i = 0; i < entries.size(); ++i) {
        // Only offset and size are set; every other entry byte stays zero, so these entries carry
        // no name or tag.
        rx350::core::WriteU32LE(&directory[i * 60 + 52], entries[i].first);
        rx350::core::WriteU32LE(&directory[i * 60 + 56], entries[i].second);
    }
    // One key index runs across the whole directory: byte c takes key byte c % 7, so entry 1
    // begins partway through the key.
    for (size_t c = 0; c < directory.size(); ++c) directory[c] ^= PAYLOAD_TABLE_KEY[c % 7];
    file.insert(file.end(), directory.begin(), directory.end());
    // N fills the first four trailer bytes; the other four stay zero.
    Bytes trailer(8, 0);
    rx350::core::WriteU32LE(trailer.data(), n);
    file.insert(file.end(), trailer.begin(), trailer.end());
    return file;
}

// The random seed in the name keeps runs with different seeds apart.
std::string TempPath(const char* name) {
    return (std::filesystem::temp_directory_path() /
            (std::string("rx350_payload_test_") + name +
             std::to_string(::testing::UnitTest::GetInstance()->random_seed())))
        .string();
}

}  // namespace

TEST(PayloadTable, NumbersBelowNFindTheirPayloads) {
    const Bytes file = FileWith({Text("zero"), Text("one"), Text("two")});
    EXPECT_EQ(PayloadBytes(file, 0), Text("zero"));
    EXPECT_EQ(PayloadBytes(file, 2), Text("two"));
    EXPECT_TRUE(PayloadBytes(file, 3).empty());
    EXPECT_FALSE(FindPayload(file, 3));
}

TEST(PayloadTable, EmptyPayloadIsFoundEmpty) {
    const Bytes file = FileWith({Text("a"), {}, Text("c")});
    ASSERT_TRUE(FindPayload(file, 1));
    EXPECT_EQ(FindPayload(file, 1)->size, 0u);
    EXPECT_TRUE(PayloadBytes(file, 1).empty());
    EXPECT_EQ(PayloadBytes(file, 2), Text("c"));
}

TEST(PayloadTable, KeyRunsOnFromTheDirectorysFirstByte) {
    // Entry 1 starts at directory byte 60, which is XOR-ed with key byte 4, not key byte 0.
    const Bytes file = HandMadeFile(40, {{0, 10}, {10, 20}}, 2);
    ASSERT_TRUE(FindPayload(file, 1));
    EXPECT_EQ(FindPayload(file, 1)->offset, 10u);
    EXPECT_EQ(FindPayload(file, 1)->size, 20u);

    // The same entry scrambled with the key restarted at the entry is not found as such.
    Bytes restarted = file;
    // This undoes the running key (60 + c) % 7 and applies the restarted key c % 7. The two differ
    // because 60 % 7 is 4.
    for (size_t c = 0; c < 60; ++c)
        restarted[40 + 60 + c] ^= PAYLOAD_TABLE_KEY[(60 + c) % 7] ^ PAYLOAD_TABLE_KEY[c % 7];
    const auto wrong = FindPayload(restarted, 1);
    // The lookup may fail or may find other numbers; the only requirement is that it does not
    // yield offset 10 and size 20.
    EXPECT_TRUE(!wrong || wrong->offset != 10u || wrong->size != 20u);
}

TEST(PayloadTable, DamagedTablesYieldNothing) {
    struct Case {
        const char* what;
        Bytes file;
        int32_t number;
    };
    // Example: with 40 bytes before a one-entry directory, the directory starts at 40. An entry at
    // offset 30 of size 11 ends at 41 and overlaps it. In the wrapping case, 0x04444445 × 60
    // overflows 32 bits to 44, which must not pass as a directory size.
    const Case cases[] = {
        {"negative number", FileWith({Text("x")}), -1},
        {"most negative number", FileWith({Text("x")}), INT32_MIN},
        {"N = 0", HandMadeFile(40, {}, 0), 0},
        {"file shorter than the trailer", Bytes(7, 0), 0},
        {"directory would start before the file", HandMadeFile(10, {{0, 5}}, 2), 0},
        {"N absurdly large", HandMadeFile(40, {{0, 5}}, 0xFFFFFFFFu), 0},
        {"N times 60 wraps 32 bits", HandMadeFile(40, {{0, 5}}, 0x04444445u), 0},
        {"entry reaches into the directory", HandMadeFile(40, {{30, 11}}, 1), 0},
        {"offset past the file", HandMadeFile(40, {{0xFFFFFFF0u, 0x20}}, 1), 0},
        {"size wraps the offset", HandMadeFile(40, {{8, 0xFFFFFFFFu}}, 1), 0},
    };
    // Each case must fail in both forms: no entry from FindPayload and an empty vector from
    // PayloadBytes.
    for (const auto& c : cases) {
        EXPECT_FALSE(FindPayload(c.file, c.number)) << c.what;
        EXPECT_TRUE(PayloadBytes(c.file, c.number).empty()) << c.what;
    }
    // The last byte before the directory is still inside.
    EXPECT_TRUE(FindPayload(HandMadeFile(40, {{30, 10}}, 1), 0));
}

TEST(PayloadTable, LoadingReadsTheFileAgainAndLeavesItAlone) {
    const Bytes file = FileWith({Text("lang"), Text(":00000001FF")});
    const std::string path = TempPath("load");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    // Each load reads the file anew, so the second must return the same bytes as the first.
    auto first = LoadAppendedPayloadFrom(path, 1);
    auto second = LoadAppendedPayloadFrom(path, 1);
    EXPECT_EQ(first->Bytes(), Text(":00000001FF"));
    EXPECT_EQ(second->Bytes(), first->Bytes());
    EXPECT_EQ(first->Position(), first->Size());  // the caller rewinds before decoding
    EXPECT_EQ(ReadWholeFile(path), file);
    std::filesystem::remove(path);

    EXPECT_EQ(LoadAppendedPayloadFrom(path, 0)->Size(), 0u);  // no such file
    EXPECT_EQ(LoadAppendedPayload(0)->Size(), 0u);            // this test program carries no table
}

// Appending to a file that already has a table keeps the first 100 bytes and the old entry and
// numbers the new entries after it. table->start is 100, where the first payload begins.
TEST(PayloadTableWriter, AppendingKeepsAnEarlierTableAndNumbersOn) {
    Bytes file = FileWith({Text("first")});
    file = AppendPayloads(file, {{"second.txt", Text("second")}, {"third.txt", Text("third")}});
    EXPECT_EQ(PayloadBytes(file, 0), Text("first"));
    EXPECT_EQ(PayloadBytes(file, 2), Text("third"));
    const auto table = ReadPayloadTable(file);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->start, 100u);
    ASSERT_EQ(table->entries.size(), 3u);
    EXPECT_EQ(table->entries[1].name, "second.txt");
    EXPECT_TRUE(table->entries[2].crcMatches);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 100), Bytes(100, 0xCC));

    // A stored byte changed afterwards shows in the listing.
    file[table->entries[1].offset] ^= 1;
    // Flipping one stored bit of entry 1 clears its crcMatches, while the directory itself is
    // untouched.
    EXPECT_FALSE(ReadPayloadTable(file)->entries[1].crcMatches);
}

TEST(PayloadTableWriter, ForeignTailGetsANewTableBehindIt) {
    // HandMadeFile entries have no tag, so ReadPayloadTable rejects them. AppendPayloads then
    // keeps the whole foreign file and writes a new table behind it whose only entry is 0.
    const Bytes foreign = HandMadeFile(40, {{0, 5}}, 1);  // untagged entries
    EXPECT_FALSE(ReadPayloadTable(foreign));
    const Bytes file = AppendPayloads(foreign, {{"a", Text("aaa")}});
    EXPECT_EQ(Bytes(file.begin(), file.begin() + static_cast<ptrdiff_t>(foreign.size())), foreign);
    EXPECT_EQ(PayloadBytes(file, 0), Text("aaa"));
    EXPECT_FALSE(FindPayload(file, 1));
}

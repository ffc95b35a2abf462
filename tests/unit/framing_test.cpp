/*
 * Tests both directions of the report framing. FrameCommand splits a command into reports of
 * kReportSize bytes and hands each to a write callback. TFrameAssembler rebuilds an incoming
 * message from one header body and 64-byte data bodies, checking the length and a byte sum.
 * CommandAssembler reads the reports on the instrument side and must rebuild every command that
 * FrameCommand produced.
 */
#include "core/protocol/framing.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

using namespace rx350::link;

namespace {

using Report = std::vector<uint8_t>;

// Each report is copied out because the framer reuses its buffer, as the short-last-report case
// shows.
std::vector<Report> Frame(uint8_t code, const std::vector<uint8_t>& payload) {
    std::vector<Report> reports;
    FrameCommand(code, payload.data(), static_cast<uint32_t>(payload.size()),
                 [&](const uint8_t* r) {
                     reports.emplace_back(r, r + kReportSize);
                     return true;
                 });
    return reports;
}

std::vector<uint8_t> Counting(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 1);
    return v;
}

// Feeds a whole message (header + data reports) to an assembler.
void FeedMessage(TFrameAssembler& a, uint32_t type, const std::vector<uint8_t>& payload) {
    FrameMessage(type, payload.data(), static_cast<uint32_t>(payload.size()),
                 [&](const uint8_t* r) {
                     a.FeedReport(r + 1);
                     return true;
                 });
}

// The header body holds four 0xAA bytes and four 0x55 bytes, then the length, checksum and type as
// little-endian words at offsets 8, 12 and 16.
std::vector<uint8_t> Header(uint32_t length, uint32_t checksum, uint32_t type) {
    std::vector<uint8_t> body(64, 0);
    for (int i = 0; i < 4; ++i) body[i] = 0xAA, body[4 + i] = 0x55;
    rx350::core::WriteU32LE(&body[8], length);
    rx350::core::WriteU32LE(&body[12], checksum);
    rx350::core::WriteU32LE(&body[16], type);
    return body;
}

}  // namespace

// The first report carries 55 payload bytes and each later one carries 64. For example, 2060 bytes
// need 1 + ceil(2005 / 64) = 33 reports, 119 bytes need 2 and 120 bytes need 3.
TEST(CommandFraming, ReportCountsFollowThePayloadLength) {
    struct Case {
        uint32_t length;
        int reports;
    };
    for (Case c : {Case{0, 1}, {55, 1}, {56, 2}, {88, 2}, {119, 2}, {120, 3}, {2060, 33}}) {
        EXPECT_EQ(CommandReportCount(c.length), c.reports) << c.length;
        EXPECT_EQ(Frame(1, Counting(c.length)).size(), static_cast<size_t>(c.reports)) << c.length;
    }
}

// After byte 0 come 0xAA 0xAA 0x55 0x55, the payload length as a little-endian word (2), the
// command code at byte 9, and then the payload from byte 10.
TEST(CommandFraming, StartTestHeaderBytes) {
    const auto reports = Frame(CMD_START_TEST, {0x20, 0x20});
    ASSERT_EQ(reports.size(), 1u);
    const Report expected = {0x00, 0xAA, 0xAA, 0x55, 0x55, 0x02,
                             0x00, 0x00, 0x00, 0x05, 0x20, 0x20};
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), reports[0].begin()));
}

TEST(CommandFraming, PayloadIsSplit55Then64AndShortLastReportKeepsOldBytes) {
    const auto payload = Counting(2060);
    const auto reports = Frame(CMD_FIRMWARE_BLOCK, payload);
    ASSERT_EQ(reports.size(), 33u);
    EXPECT_TRUE(std::equal(payload.begin(), payload.begin() + 55, reports[0].begin() + 10));
    for (size_t r = 1; r < 32; ++r) {
        EXPECT_EQ(reports[r][0], 0);
        EXPECT_TRUE(std::equal(payload.begin() + 55 + 64 * (r - 1), payload.begin() + 55 + 64 * r,
                               reports[r].begin() + 1));
    }
    // The last report carries 21 bytes; the rest still holds the report before it.
    EXPECT_TRUE(std::equal(payload.end() - 21, payload.end(), reports[32].begin() + 1));
    EXPECT_TRUE(std::equal(reports[31].begin() + 22, reports[31].end(), reports[32].begin() + 22));

    // 56 bytes: the second report carries the last byte in report byte 1.
    const auto two = Frame(7, Counting(56));
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1][1], Counting(56)[55]);
    // The 88-byte settings record: 55 + 33.
    const auto settings = Frame(CMD_WRITE_SETTINGS, Counting(88));
    // Bytes 5 to 8 of the first report hold the payload length.
    EXPECT_EQ(rx350::core::ReadU32LE(&settings[0][5]), 88u);
    EXPECT_EQ(settings[1][33], Counting(88)[87]);
}

// The callback succeeds once and then fails, so a four-report command of 200 bytes stops after the
// second write and returns false.
TEST(CommandFraming, AFailedWriteStopsTheCommand) {
    int writes = 0;
    const auto payload = Counting(200);
    const bool sent =
        FrameCommand(1, payload.data(), 200, [&](const uint8_t*) { return ++writes < 2; });
    EXPECT_FALSE(sent);
    EXPECT_EQ(writes, 2);
}

// Each data report carries up to 64 bytes, so ceil(L / 64) reports are needed, and an empty
// message still takes one. 200000 bytes need 3125. Complete stays false until the last report, and
// State returns to 0 afterwards.
TEST(MessageAssembly, CompletesWithTheRightNumberOfReports) {
    struct Case {
        uint32_t length;
        int dataReports;
    };
    for (Case c : {Case{0, 1}, {3, 1}, {64, 1}, {65, 2}, {200000, 3125}}) {
        auto a = std::make_unique<TFrameAssembler>();
        const auto payload = Counting(c.length);
        const auto header = Header(c.length, MessageChecksum(payload.data(), c.length), MSG_TEXT);
        a->FeedReport(header.data());
        std::vector<uint8_t> body(64, 0);
        for (int r = 0; r < c.dataReports; ++r) {
            EXPECT_FALSE(a->Complete) << c.length << " report " << r;
            std::copy_n(
                payload.begin() + std::min<size_t>(payload.size(), 64 * r),
                std::min<size_t>(64, payload.size() - std::min<size_t>(payload.size(), 64 * r)),
                body.begin());
            a->FeedReport(body.data());
        }
        EXPECT_TRUE(a->Complete) << c.length;
        EXPECT_EQ(a->Length, c.length);
        EXPECT_EQ(a->State, 0);
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), a->Data));
    }
}

// The message checksum is the plain byte sum, 1 + 2 + 3 = 6.
TEST(MessageAssembly, PayloadOf010203HasChecksum6) {
    auto a = std::make_unique<TFrameAssembler>();
    FeedMessage(*a, MSG_RAW_BYTES, {1, 2, 3});
    EXPECT_TRUE(a->Complete);
    EXPECT_EQ(a->Checksum, 6u);
    EXPECT_EQ(a->Type, static_cast<uint32_t>(MSG_RAW_BYTES));
}

// An empty message still waits for one data report, whose bytes are not summed, so only a header
// checksum of 0 completes it. With checksum 1 the message is dropped and the assembler returns to
// idle.
TEST(MessageAssembly, EmptyMessageTakesOneReportAndChecksNothingButTheSum) {
    auto a = std::make_unique<TFrameAssembler>();
    a->FeedReport(Header(0, 0, MSG_TEST_STARTED).data());
    const std::vector<uint8_t> junk(64, 0x5A);
    a->FeedReport(junk.data());
    EXPECT_TRUE(a->Complete);

    auto b = std::make_unique<TFrameAssembler>();
    b->FeedReport(Header(0, 1, MSG_TEST_STARTED).data());
    b->FeedReport(junk.data());
    EXPECT_FALSE(b->Complete);
    EXPECT_EQ(b->State, 0);
}

// A wrong sum drops the message without leaving the assembler stuck, and the next header starts
// afresh.
TEST(MessageAssembly, ChecksumOffByOneDropsTheMessageAndTheNextHeaderStartsAgain) {
    auto a = std::make_unique<TFrameAssembler>();
    std::vector<uint8_t> data(64, 0);
    data[0] = 1, data[1] = 2, data[2] = 3;
    a->FeedReport(Header(3, 7, MSG_TEXT).data());
    a->FeedReport(data.data());
    EXPECT_FALSE(a->Complete);
    a->FeedReport(Header(3, 6, MSG_TEXT).data());
    a->FeedReport(data.data());
    EXPECT_TRUE(a->Complete);
}

// While idle, State 0, a report that is not a header is ignored. While collecting, State 1, a
// report that looks like a header is taken as payload. The outer message's sum covers the inner
// header and the noise report.
TEST(MessageAssembly, HeaderWhileCollectingIsPayloadAndOtherReportsAreIgnoredWhileIdle) {
    auto a = std::make_unique<TFrameAssembler>();
    const std::vector<uint8_t> noise(64, 0x11);
    a->FeedReport(noise.data());
    EXPECT_EQ(a->State, 0);
    const auto inner = Header(5, 0, MSG_TEXT);
    const uint32_t sum = MessageChecksum(inner.data(), 64) + MessageChecksum(noise.data(), 64);
    a->FeedReport(Header(128, sum, MSG_RAW_BYTES).data());
    a->FeedReport(inner.data());
    EXPECT_EQ(a->State, 1);
    a->FeedReport(noise.data());
    EXPECT_TRUE(a->Complete);
    EXPECT_EQ(a->Type, static_cast<uint32_t>(MSG_RAW_BYTES));
    EXPECT_TRUE(std::equal(inner.begin(), inner.end(), a->Data));
}

// A length above 200000 is never completed. After 3125 data reports, 200000 bytes, the assembler
// abandons the message and returns to idle with Received at 200000.
TEST(MessageAssembly, OversizeLengthIsAbandonedAfter3125Reports) {
    auto a = std::make_unique<TFrameAssembler>();
    const std::vector<uint8_t> zeros(64, 0);
    a->FeedReport(Header(200001, 0, MSG_RAW_BYTES).data());
    for (int r = 0; r < 3124; ++r) a->FeedReport(zeros.data());
    EXPECT_EQ(a->State, 1);
    a->FeedReport(zeros.data());
    EXPECT_EQ(a->State, 0);
    EXPECT_FALSE(a->Complete);
    EXPECT_EQ(a->Received, 200000);
    // The next header starts a new message.
    FeedMessage(*a, MSG_TEXT, {9});
    EXPECT_TRUE(a->Complete);
}

// Every report body after byte 0 is fed to CommandAssembler. Feed must return true exactly once
// per command, with the code, length and payload matching what was framed.
TEST(CommandAssembly, TheInstrumentSideRebuildsEveryCommand) {
    for (uint32_t n : {0u, 1u, 55u, 56u, 88u, 2060u}) {
        CommandAssembler assembler;
        const auto payload = Counting(n);
        int completions = 0;
        FrameCommand(CMD_FIRMWARE_BLOCK, payload.data(), n, [&](const uint8_t* r) {
            if (assembler.Feed(r + 1)) {
                ++completions;
                EXPECT_EQ(assembler.code(), CMD_FIRMWARE_BLOCK);
                EXPECT_EQ(assembler.length(), n);
                EXPECT_TRUE(std::equal(payload.begin(), payload.end(), assembler.payload()));
            }
            return true;
        });
        EXPECT_EQ(completions, 1) << n;
    }
}

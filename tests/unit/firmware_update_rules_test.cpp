/*
 * Tests the firmware update rules. The checks cover the checksum decision, which ARM payload
 * number each product reads, the prompt texts, building the flash image from numbered compressed
 * payloads, the block-by-block transfer and the wait between the enter commands. FakePayloads
 * serves payloads from a map and records each number asked for, so the tests can check the order
 * of reads. Transfer records every command that TransferFlashImage writes, each progress offset,
 * and a nonce that changes on every call.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/base/le_bytes.h"
#include "core/codec/lzhuf.h"
#include "core/firmware/firmware_update.h"
#include "core/protocol/protocol.h"
#include "support/hex_records.h"

using namespace rx350::firmware;
using rx350::core::ReadU32LE;
using rx350::core::WriteU32LE;
using Bytes = std::vector<uint8_t>;

namespace {

std::string Record(uint8_t type, uint16_t address, const Bytes& data) {
    return rx350::testing::HexRecord(type, address, data);
}

// An ARM text at 0x08000000 whose last byte lands at image offset `lastOffset`.
std::string ArmText(uint32_t lastOffset) {
    // The type 4 record sets the upper address to 0x0800, which puts the single data byte at
    // 0x08000000 + lastOffset. The type 1 record ends the text.
    return Record(4, 0, {0x08, 0x00}) + Record(0, static_cast<uint16_t>(lastOffset), {0x5A}) +
           Record(1, 0, {});
}
const std::string kMiniMcuText = Record(0, 0, {1, 2, 3, 4}) + Record(1, 0, {});

// The payloads are held in the compressed form that EncodeCompressed writes, so the build must
// decode them before it reads the HEX text.
Bytes Compressed(const std::string& text) {
    return rx350::shell::EncodeCompressed(Bytes(text.begin(), text.end()));
}

// Payloads by number; counts what was asked for.
struct FakePayloads {
    std::map<int32_t, Bytes> stored;
    std::vector<int32_t> asked;
    // A number with no stored payload still yields a stream, over an empty span, so the builder
    // receives an empty payload rather than no stream.
    PayloadSource Source() {
        return [this](int32_t number) {
            asked.push_back(number);
            auto it = stored.find(number);
            return std::make_unique<rx350::shell::MemoryStream>(
                it == stored.end() ? std::span<const uint8_t>()
                                   : std::span<const uint8_t>(it->second));
        };
    }
};

}  // namespace

// A zero first argument to CheckFirmware proceeds whatever the second is. Equal checksums count as
// current, and differing ones ask. Product 0x0608 reads payload 3, while both 0x1608 and 0 read
// payload 5. The only case shown without a transfer in this run is 0x1608 with a non-zero
// checksum.
TEST(FirmwareUpdate, DecisionsByChecksumAndProduct) {
    EXPECT_EQ(CheckFirmware(0, 0x1234), FirmwareCheck::Proceed);
    EXPECT_EQ(CheckFirmware(0, 0), FirmwareCheck::Proceed);
    EXPECT_EQ(CheckFirmware(0x1234, 0x1234), FirmwareCheck::Current);
    EXPECT_EQ(CheckFirmware(0x1234, 0x1235), FirmwareCheck::Ask);

    EXPECT_EQ(ArmPayloadNumber(0x0608), 3);
    EXPECT_EQ(ArmPayloadNumber(0x1608), 5);
    EXPECT_EQ(ArmPayloadNumber(0), 5);

    EXPECT_TRUE(TransferFollowsInThisRun(0x0608, 0x1234));
    EXPECT_TRUE(TransferFollowsInThisRun(0x0608, 0));
    EXPECT_TRUE(TransferFollowsInThisRun(0x1608, 0));
    EXPECT_FALSE(TransferFollowsInThisRun(0x1608, 0x1234));
}

// Languages 0 and 1 are two Chinese texts and 2 is English. Out-of-range languages such as 3 or -1
// give empty strings.
TEST(FirmwareUpdate, TextsByLanguage) {
    EXPECT_EQ(std::string(ConfirmationText(2)), "Need to update Firmware.\n\nYes or No?");
    EXPECT_EQ(std::string(ConfirmationText(1)), "固件需要更新,以適應新版本軟件。\n\n是否進行更新?");
    EXPECT_TRUE(std::string(ConfirmationText(0)).starts_with("1、固件需要更新,以适应新版本软件,"));
    EXPECT_TRUE(
        std::string(ConfirmationText(0)).ends_with("请关闭并重新运行PC软件。\n\n是否进行更新?"));
    EXPECT_EQ(std::string(TransferCaptionText(0)), "正在更新固件,请稍等...");
    EXPECT_EQ(std::string(TransferCaptionText(2)), "Updating System Firmware...");
    EXPECT_EQ(std::string(ConfirmationText(3)), "");
    EXPECT_EQ(std::string(TransferCaptionText(-1)), "");
}

TEST(FirmwareUpdate, KeyIsTheSixHalvesOfTheKeyWords) {
    TDeviceInfo info;
    info.MiniMcuKey[0] = 0x22221111;
    info.MiniMcuKey[1] = 0x44443333;
    info.MiniMcuKey[2] = 0x66665555;
    EXPECT_EQ(KeyOf(info), (MiniMcuKey{0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666}));
}

// The MiniMCU payload 4 is read before the product's ARM payload. The ARM text ending at offset
// 0x8FFF gives an image of 0x9000 bytes. The second build, for 0x1608, reads payloads 4 and then
// 5, so the asked list holds both runs in order.
TEST(FirmwareUpdate, ImageFromThePayloadOfTheProduct) {
    FakePayloads payloads;
    payloads.stored[4] = Compressed(kMiniMcuText);
    payloads.stored[3] = Compressed(ArmText(0x8FFF));
    payloads.stored[5] = Compressed(ArmText(0x97FF));
    FlashImage image;
    ASSERT_EQ(BuildFlashImageFromPayloads(payloads.Source(), 0x0608, {}, image),
              FlashImageFault::None);
    EXPECT_EQ(image.size, 0x9000u);
    EXPECT_EQ(image.bytes[0x8000], 1);  // the MiniMCU text, key 0
    // The checksum is written into the image at kChecksumFieldOffset as well as returned in
    // image.checksum.
    EXPECT_EQ(ReadU32LE(&image.bytes[kChecksumFieldOffset]), image.checksum);
    ASSERT_EQ(BuildFlashImageFromPayloads(payloads.Source(), 0x1608, {}, image),
              FlashImageFault::None);
    EXPECT_EQ(image.size, 0x9800u);
    EXPECT_EQ(payloads.asked, (std::vector<int32_t>{4, 3, 4, 5}));
}

// Each case lists the payloads present, the expected fault and the reads. A MiniMCU payload that
// is missing or cut short stops the build before payload 3 is asked for. A MiniMCU text that
// decodes but is refused as HEX is reported only after payload 3 has been read.
TEST(FirmwareUpdate, MissingOrDamagedPayloadsNameTheirProgram) {
    const Bytes bigClaim = [] {
        // A header that claims 4 GiB of output: refused once the text passes its bound.
        Bytes b = Compressed(std::string(64, 'A'));
        // Overwriting the size word just past the compressed prefix makes the header claim
        // 0xFFFFFFFF output bytes, while the data stays 64 'A's.
        WriteU32LE(b.data() + rx350::shell::kCompressedPrefixSize, 0xFFFFFFFFu);
        return b;
    }();
    struct Case {
        const char* name;
        std::map<int32_t, Bytes> stored;
        FlashImageFault fault;
        std::vector<int32_t> asked;
    } cases[] = {
        {"no payloads", {}, FlashImageFault::MiniMcu, {4}},
        {"MiniMCU only", {{4, Compressed(kMiniMcuText)}}, FlashImageFault::Arm, {4, 3}},
        {"MiniMCU cut short",
         {{4, Bytes(12, 0)}, {3, Compressed(ArmText(0x8FFF))}},
         FlashImageFault::MiniMcu,
         {4}},
        {"MiniMCU text rejected",
         {{4, Compressed(":0400000001020304F0\r\n:00000001FF\r\n")},
          {3, Compressed(ArmText(0x8FFF))}},
         FlashImageFault::MiniMcu,
         {4, 3}},
        {"ARM claims 4 GiB",
         {{4, Compressed(kMiniMcuText)}, {3, bigClaim}},
         FlashImageFault::Arm,
         {4, 3}},
        {"ARM text rejected",
         {{4, Compressed(kMiniMcuText)}, {3, Compressed("garbage\r\n")}},
         FlashImageFault::Arm,
         {4, 3}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePayloads payloads;
        payloads.stored = c.stored;
        FlashImage image;
        EXPECT_EQ(BuildFlashImageFromPayloads(payloads.Source(), 0x0608, {}, image), c.fault);
        EXPECT_EQ(payloads.asked, c.asked);
    }
    FlashImage image;
    // An empty PayloadSource is reported as a MiniMCU fault.
    EXPECT_EQ(BuildFlashImageFromPayloads(PayloadSource{}, 0x0608, {}, image),
              FlashImageFault::MiniMcu);
}

namespace {

struct Sent {
    uint8_t command;
    Bytes payload;
};

// Fills a full-size image with each word's offset times a constant, then runs TransferFlashImage
// over it. failAt makes the write callback refuse the command with that index, and each nonce call
// adds 0x11111111, starting from 0x7FFFFFF0 and wrapping past 2^32.
struct Transfer {
    Bytes image = Bytes(kFlashImageSize, 0);
    std::vector<Sent> sent;
    std::vector<uint32_t> progress;
    int failAt = -1;  // the command (by count) that cannot be written
    uint32_t nonce = 0x7FFFFFF0u;

    Transfer() {
        for (uint32_t o = 0; o < kFlashImageSize; o += 4) WriteU32LE(&image[o], o * 2654435761u);
    }
    TransferResult Run(uint32_t size, uint32_t serial) {
        return TransferFlashImage(
            std::span<const uint8_t, kFlashImageSize>(image.data(), kFlashImageSize), size, serial,
            [this](uint8_t command, const uint8_t* payload, int32_t length) {
                // Refusing before recording means a failed command never appears in sent.
                if (static_cast<int>(sent.size()) == failAt) return false;
                sent.push_back({command, Bytes(payload, payload + length)});
                return true;
            },
            [this](uint32_t offset) { progress.push_back(offset); },
            [this] { return nonce += 0x11111111u; });
    }
};

}  // namespace

// Size 0x9000 gives (0x9000 - 0x4000) / 2048 = 10 blocks, the first at offset 0x4000 and address
// 0x08004000. Each payload is 12 header bytes (address, block index times 10, nonce) plus 512
// words, 2060 bytes in all. CMD_FIRMWARE_DONE with payload 0x00 follows as the eleventh command.
TEST(FirmwareUpdate, TransferCarriesEveryWordThenTheEnd) {
    Transfer t;
    const uint32_t serial = 0xFFFFFF00u;  // the addition wraps
    const TransferResult result = t.Run(0x9000, serial);
    EXPECT_TRUE(result.complete);
    EXPECT_EQ(result.blocksWritten, 10u);
    ASSERT_EQ(t.sent.size(), 11u);
    ASSERT_EQ(t.progress.size(), 10u);
    uint32_t previousNonce = 0;
    for (uint32_t n = 0; n < 10; ++n) {
        SCOPED_TRACE(n);
        const Sent& s = t.sent[n];
        const uint32_t offset = 0x4000 + n * 2048;
        EXPECT_EQ(t.progress[n], offset);
        EXPECT_EQ(s.command, rx350::link::CMD_FIRMWARE_BLOCK);
        ASSERT_EQ(s.payload.size(), 2060u);
        EXPECT_EQ(ReadU32LE(&s.payload[0]), 0x08000000u + offset);
        EXPECT_EQ(ReadU32LE(&s.payload[4]), n * 10);
        const uint32_t nonce = ReadU32LE(&s.payload[8]);
        EXPECT_NE(nonce, previousNonce);
        previousNonce = nonce;
        for (uint32_t k = 0; k < 512; ++k)
            ASSERT_EQ(RecoverImageWord(ReadU32LE(&s.payload[12 + 4 * k]), serial, nonce),
                      ReadU32LE(&t.image[offset + 4 * k]));
    }
    EXPECT_EQ(t.sent[10].command, rx350::link::CMD_FIRMWARE_DONE);
    EXPECT_EQ(t.sent[10].payload, Bytes{0x00});
}

// The transfer stops at the first write that fails, and blocksWritten counts only the blocks
// written before it. The end command, at index 10 for ten blocks, is not counted as a block. Size
// 0x4001 still needs one whole block.
TEST(FirmwareUpdate, FirstCommandNotWrittenEndsTheTransfer) {
    struct Case {
        uint32_t size;
        int failAt;
        uint32_t blocksWritten;
    } cases[] = {
        {0x9000, 0, 0},    // the first block
        {0x9000, 4, 4},    // a block in the middle
        {0x9000, 10, 10},  // the end command
        {0x4001, 1, 1},    // one block, then the end command
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failAt);
        Transfer t;
        t.failAt = c.failAt;
        const TransferResult result = t.Run(c.size, 1);
        EXPECT_FALSE(result.complete);
        EXPECT_EQ(result.blocksWritten, c.blocksWritten);
        EXPECT_EQ(t.sent.size(), static_cast<size_t>(c.failAt));  // nothing after the failure
    }
}

// An image of exactly 0x4000 bytes has no blocks, yet the end command is still sent and the
// transfer is complete.
TEST(FirmwareUpdate, ImageWithNothingToSendStillEnds) {
    Transfer t;
    const TransferResult result = t.Run(0x4000, 1);
    EXPECT_TRUE(result.complete);
    EXPECT_EQ(result.blocksWritten, 0u);
    ASSERT_EQ(t.sent.size(), 1u);
    EXPECT_EQ(t.sent[0].command, rx350::link::CMD_FIRMWARE_DONE);
}

// WaitOutGap must make the whole gap pass since `since` even when the pause is short. The three
// pauses tested are one that sleeps 90 % of the request, one that returns at once and an empty
// function, and each wait must still last at least 60 ms.
TEST(FirmwareUpdate, GapBetweenTheEnterCommandsOutlastsAPauseThatReturnsEarly) {
    using Clock = std::chrono::steady_clock;
    // A coarse timer fires up to 5 % early; a broken one at once.
    const std::function<void(int)> early = [](int ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms * 9 / 10));
    };
    const std::function<void(int)> atOnce = [](int) {};
    for (const auto& pause : {early, atOnce, std::function<void(int)>{}}) {
        const Clock::time_point since = Clock::now();
        WaitOutGap(since, 60, pause);
        EXPECT_GE(Clock::now() - since, std::chrono::milliseconds(60));
    }
    // Time that has already passed counts.
    const Clock::time_point long_ago = Clock::now() - std::chrono::seconds(1);
    int paused = 0;
    WaitOutGap(long_ago, kEnterUpdateGapMs, [&](int) { ++paused; });
    EXPECT_EQ(paused, 0);
}

/*
 * Supplies the windowless steps of a firmware update: localized texts, payload sources and
 * decoding, image building, the checksum decision, pacing and the block transfer. DecodedPayloads
 * caches decoded payloads so Build can assemble a FlashImage from the MiniMCU text and the
 * product's ARM text. CheckFirmware and TransferFollowsInThisRun choose the path after the build.
 * WaitOutGap spaces the two enter-update commands, and TransferFlashImage streams blocks through
 * the caller's send function until a write fails.
 */
#include "core/firmware/firmware_update.h"

#include <chrono>
#include <random>
#include <thread>

#include "core/base/translatable.h"
#include "core/codec/lzhuf.h"
#include "core/codec/payload_table.h"
#include "core/protocol/protocol.h"

namespace rx350::firmware {

namespace {

const char* const kConfirmationTexts[3] = {
    QT_TRANSLATE_NOOP("Firmware",
                      "1、固件需要更新,以适应新版本软件,更新前请取下被测产品,"
                      "以免更新过程中仪器不稳定造成损坏。\n\n"
                      "2、更新可能会清除仪器上所有测试文件，可以先用旧版本软件导出测试文件保存在电"
                      "脑上，再运行新软件"
                      "，"
                      "更新完成再导入。\n\n"
                      "3、确认更新，仪器将重启进入更新模式，PC软件自动开始更新固件，如果没有自动开"
                      "始，请关闭并重新运"
                      "行PC软件。"
                      "\n\n是否进行更新?"),
    "固件需要更新,以適應新版本軟件。\n\n是否進行更新?",
    "Need to update Firmware.\n\nYes or No?",
};

const char* const kTransferCaptions[3] = {
    QT_TRANSLATE_NOOP("Firmware", "正在更新固件,请稍等..."),
    "正在更新固件,請稍等...",
    "Updating System Firmware...",
};

const char* ByLanguage(const char* const (&texts)[3], int languageIndex) {
    // An index outside 0..2, such as -1 or 3, yields an empty string rather than a null pointer,
    // so the result can be shown directly.
    return languageIndex >= 0 && languageIndex < 3 ? texts[languageIndex] : "";
}

}  // namespace

const char* ConfirmationText(int languageIndex) {
    return ByLanguage(kConfirmationTexts, languageIndex);
}
const char* TransferCaptionText(int languageIndex) {
    return ByLanguage(kTransferCaptions, languageIndex);
}

int32_t ArmPayloadNumber(uint16_t productId) {
    return productId == kSingleRunProductId ? kArmPayloadFor0608 : kArmPayloadForOthers;
}

PayloadSource RunningProgramPayloads() {
    return [](int32_t number) { return shell::LoadAppendedPayload(number); };
}

PayloadSource ExecutablePayloads(std::string path) {
    return [path = std::move(path)](int32_t number) {
        return shell::LoadAppendedPayloadFrom(path, number);
    };
}

PayloadSource& ProgramPayloads() {
    // A function-local static built on first call and handed out by reference, so assigning to it
    // changes the source for every later update in the process.
    static PayloadSource source = RunningProgramPayloads();
    return source;
}

std::vector<uint8_t> DecodePayload(const PayloadSource& payloads, int32_t number) {
    // An unset source, a missing payload and a failed decode all end as an empty vector, which
    // Build reads as a faulty payload.
    if (!payloads) return {};
    const std::unique_ptr<shell::MemoryStream> stream = payloads(number);
    if (!stream) return {};
    auto text = shell::DecodeCompressedBytes(stream->View(), kMaxFirmwareTextSize);
    return text ? std::move(*text) : std::vector<uint8_t>{};
}

MiniMcuKey KeyOf(const TDeviceInfo& info) {
    MiniMcuKey key{};
    for (int i = 0; i < 6; ++i) key[static_cast<size_t>(i)] = info.MiniMcuKeyWord(i);
    return key;
}

FlashImageFault BuildFlashImageFromPayloads(const PayloadSource& payloads, uint16_t productId,
                                            const MiniMcuKey& key, FlashImage& image) {
    return DecodedPayloads(payloads).Build(productId, key, image);
}

const std::vector<uint8_t>& DecodedPayloads::Text(int32_t number) {
    const auto kept = texts_.find(number);
    if (kept != texts_.end()) return kept->second;
    // A failed decode is stored too, as an empty vector, so a damaged payload is not decoded
    // again; the returned reference stays valid because std::map does not move elements on
    // insertion.
    return texts_.emplace(number, DecodePayload(source_, number)).first->second;
}

FlashImageFault DecodedPayloads::Build(uint16_t productId, const MiniMcuKey& key,
                                       FlashImage& image) {
    const std::vector<uint8_t>& miniMcu = Text(kMiniMcuPayload);
    // The ARM text is decoded only when the MiniMCU one was usable, as the notices come in
    // that order.
    if (miniMcu.empty()) return FlashImageFault::MiniMcu;
    // The miniMcu reference into texts_ survives the insertion made by this second Text call.
    return BuildFlashImage(miniMcu, Text(ArmPayloadNumber(productId)), key, image);
}

FirmwareCheck CheckFirmware(uint32_t instrumentChecksum, uint32_t imageChecksum) {
    // Example: an instrument reporting 0 gives Proceed for any image; a report of 0x1234ABCD gives
    // Current against an image checksum of 0x1234ABCD and Ask against any other.
    if (instrumentChecksum == 0) return FirmwareCheck::Proceed;
    return instrumentChecksum == imageChecksum ? FirmwareCheck::Current : FirmwareCheck::Ask;
}

bool TransferFollowsInThisRun(uint16_t productId, uint32_t instrumentChecksum) {
    return productId == kSingleRunProductId || instrumentChecksum == 0;
}

uint32_t NextNonce() {
    static std::mt19937 generator{std::random_device{}()};
    const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    // Clearing the top bit keeps the random part below 2^31; adding the tick count can still pass
    // 2^32 and wraps modulo 2^32.
    return (generator() & 0x7FFFFFFFu) + static_cast<uint32_t>(ticks.count());
}

void WaitOutGap(std::chrono::steady_clock::time_point since, int gapMs,
                const std::function<void(int ms)>& pause) {
    const auto until = since + std::chrono::milliseconds(gapMs);
    for (auto now = std::chrono::steady_clock::now(); now < until;
         now = std::chrono::steady_clock::now()) {
        // Rounding up keeps every pause at least 1 ms while time remains, and re-reading the clock
        // means a pause that returns early is followed by another for the rest; a deadline already
        // passed waits not at all.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
        if (pause)
            pause(static_cast<int>(left.count()));
        else
            std::this_thread::sleep_for(left);
    }
}

TransferResult TransferFlashImage(std::span<const uint8_t, kFlashImageSize> image,
                                  uint32_t imageSize, uint32_t serialNumber,
                                  const CommandSender& send, const BlockProgress& beforeBlock,
                                  const NonceSource& nonce) {
    TransferResult result;
    if (!send) return result;
    // With imageSize 0x4801 the offsets are 0x4000 and 0x4800, two blocks, as FirmwareBlockCount
    // gives; the second bound stops sizes above 512 KiB from reading past the buffer.
    for (uint32_t offset = kFirstSentOffset; offset < imageSize && offset < kFlashImageSize;
         offset += kBlockDataSize) {
        if (beforeBlock) beforeBlock(offset);
        const auto block = BuildFirmwareBlock(image, imageSize, offset,
                                              nonce ? nonce() : NextNonce(), serialNumber);
        if (!send(link::CMD_FIRMWARE_BLOCK, block.data(), static_cast<int32_t>(block.size())))
            return result;
        ++result.blocksWritten;
    }
    // complete is true only when every block went out and the end command was accepted as well.
    result.complete = send(link::CMD_FIRMWARE_DONE, &kFirmwareDonePayload, 1);
    return result;
}

}  // namespace rx350::firmware

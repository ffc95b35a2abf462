// The firmware update without windows: what the main window's update routine and the
// command-line tool both run. No Qt, no widgets; the caller supplies the instrument (a send
// function) and shows the texts in its own way.
//
// One update, in order:
//
//   1. Read the instrument's TDeviceInfo (the caller's exchange).
//   2. BuildFlashImageFromPayloads(payloads, productId, KeyOf(info), image)
//        FlashImageFault::MiniMcu → kMiniMcuFailedText, FlashImageFault::Arm → kArmFailedText.
//      (From HEX files instead: BuildFlashImage with the two texts.)
//   3. CheckFirmware(info.FirmwareChecksum, image.checksum)
//        Current → nothing to do (tell kAlreadyCurrentText when the operator asked);
//        Ask     → ask ConfirmationText(language); anything but Yes ends here;
//        Proceed → the instrument is in its update mode: no question.
//   4. Send CMD_ENTER_UPDATE (kEnterUpdatePayload); its result does not matter.
//   5. TransferFollowsInThisRun(productId, info.FirmwareChecksum) false → stop: the instrument
//      restarts into its update mode, leaves the bus and comes back with FirmwareChecksum 0,
//      and a new check of that connection goes on at step 1 (without a question).
//   6. Once kEnterUpdateGapMs have passed since the first (WaitOutGap), send CMD_ENTER_UPDATE
//      again; not written → kConnectionFailedText.
//   7. TransferFlashImage(image, info.SerialNumber, send, progress). Not complete →
//      kConnectionFailedText. Complete: the instrument checks the image and restarts with the
//      new checksum, so the next check finds it Current.
//
// The send function given to TransferFlashImage must return false when any report of the
// command could not be written (InstrumentLink::WriteCommand), or a departed instrument would
// look updated.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/base/translatable.h"
#include "core/codec/byte_stream.h"
#include "core/firmware/device_info.h"
#include "core/firmware/flash_image.h"

namespace rx350::firmware {

// Payload numbers of the table appended to the program.
inline constexpr int32_t kArmPayloadFor0608 = 3;
inline constexpr int32_t kMiniMcuPayload = 4;
inline constexpr int32_t kArmPayloadForOthers = 5;
// The product whose instrument takes the transfer in the same run as its first
// CMD_ENTER_UPDATE; other products restart into their update mode first.
inline constexpr uint16_t kSingleRunProductId = 0x0608;
// The pause between the two CMD_ENTER_UPDATE commands of one run.
inline constexpr int kEnterUpdateGapMs = 300;
// The one-byte payload of CMD_ENTER_UPDATE and CMD_FIRMWARE_DONE.
inline constexpr uint8_t kEnterUpdatePayload = 0x00;
inline constexpr uint8_t kFirmwareDonePayload = 0x00;
// A decoded firmware text larger than this is treated as damaged (a full 512 KiB image as HEX
// text is about 1.5 MiB).
inline constexpr size_t kMaxFirmwareTextSize = 16u << 20;

// The texts of the update, UTF-8; the window shows them translated (context "Firmware").
inline constexpr char kMiniMcuFailedText[] = QT_TRANSLATE_NOOP("Firmware", "打开MiniMCU程序失败！");
inline constexpr char kArmFailedText[] = QT_TRANSLATE_NOOP("Firmware", "打开ARM程序失败！");
inline constexpr char kAlreadyCurrentText[] =
    QT_TRANSLATE_NOOP("Firmware", "固件已经是最新版本，不必更新!");
inline constexpr char kConnectionFailedText[] =
    QT_TRANSLATE_NOOP("Firmware", "更新失败,连接仪器失败!");
inline constexpr char kTransferNotesText[] =
    QT_TRANSLATE_NOOP("Firmware",
                      "1.完成更新后，有可能自动恢复出厂设置，请重新设置。\n"
                      "2.如果更新失败，请同时按住仪器上面4个键重新开机更新。");
// The question before an update and the progress window's caption during the transfer, for
// language 0 (Simplified Chinese), 1 (Traditional Chinese) and 2 (English); index 0..2.
const char* ConfirmationText(int languageIndex);
const char* TransferCaptionText(int languageIndex);

// ARM program: payload 3 for product 0x0608, payload 5 for any other.
int32_t ArmPayloadNumber(uint16_t productId);

// Where the (still compressed) payloads come from: payload number → a stream holding its
// bytes, empty when there is none.
using PayloadSource = std::function<std::unique_ptr<shell::MemoryStream>(int32_t number)>;
// The table appended to the running program, or to the executable at `path`.
PayloadSource RunningProgramPayloads();
PayloadSource ExecutablePayloads(std::string path);
// The payloads the program's own update reads: RunningProgramPayloads() until replaced (a test
// points it at the built program).
PayloadSource& ProgramPayloads();

// A payload decoded; an empty vector when it is missing, does not decode or decodes to more
// than kMaxFirmwareTextSize bytes.
std::vector<uint8_t> DecodePayload(const PayloadSource& payloads, int32_t number);

// The MiniMCU key words of the instrument.
MiniMcuKey KeyOf(const TDeviceInfo& info);

// The flash image for an instrument from the payloads: MiniMCU text from payload 4, ARM text
// from ArmPayloadNumber(productId).
FlashImageFault BuildFlashImageFromPayloads(const PayloadSource& payloads, uint16_t productId,
                                            const MiniMcuKey& key, FlashImage& image);

// Payloads decoded once and kept, for a caller that builds images again and again (the window's
// check each time an instrument comes): a payload that failed to decode stays empty.
class DecodedPayloads {
public:
    explicit DecodedPayloads(PayloadSource source) : source_(std::move(source)) {}
    const std::vector<uint8_t>& Text(int32_t number);
    // As BuildFlashImageFromPayloads, from the kept texts.
    FlashImageFault Build(uint16_t productId, const MiniMcuKey& key, FlashImage& image);

private:
    PayloadSource source_;
    std::map<int32_t, std::vector<uint8_t>> texts_;
};

enum class FirmwareCheck {
    Current,  // the instrument runs this image: nothing to send
    Ask,      // it runs another one: update only when the operator agrees
    Proceed,  // it reports 0 (its update mode): update without a question
};
FirmwareCheck CheckFirmware(uint32_t instrumentChecksum, uint32_t imageChecksum);

// Whether the transfer follows the first CMD_ENTER_UPDATE in the same run: product 0x0608, or
// an instrument already in its update mode (checksum 0).
bool TransferFollowsInThisRun(uint16_t productId, uint32_t instrumentChecksum);

// A pseudo-random non-negative 31-bit number plus the millisecond tick count.
uint32_t NextNonce();

// Lets `gapMs` pass on the steady clock from `since`, through `pause` (which may return early,
// as a coarse timer does) and again for what is left; sleeps when `pause` is unset.
void WaitOutGap(std::chrono::steady_clock::time_point since, int gapMs,
                const std::function<void(int ms)>& pause);

using CommandSender = std::function<bool(uint8_t command, const uint8_t* payload, int32_t length)>;
// Called before each block with its image offset (0x4000, 0x4800, ...).
using BlockProgress = std::function<void(uint32_t offset)>;
using NonceSource = std::function<uint32_t()>;

struct TransferResult {
    bool complete = false;       // every block and CMD_FIRMWARE_DONE were written
    uint32_t blocksWritten = 0;  // blocks handed over before the end or the first failure
};

// Sends the image from 0x4000 in blocks of 2048 bytes below `imageSize`, each with a new nonce
// (NextNonce when `nonce` is empty), then CMD_FIRMWARE_DONE. The first command that `send`
// could not write ends the transfer: no later block and no end command go out.
TransferResult TransferFlashImage(std::span<const uint8_t, kFlashImageSize> image,
                                  uint32_t imageSize, uint32_t serialNumber,
                                  const CommandSender& send, const BlockProgress& beforeBlock = {},
                                  const NonceSource& nonce = {});

}  // namespace rx350::firmware

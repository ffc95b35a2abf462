// The firmware update as the virtual instrument plays it.
//
// At start the instrument runs the firmware the program carries: it reports that image's
// checksum (built from assets/firmware with its own key) unless --param firmware-checksum=X
// says otherwise; 0 means it starts in its update mode.
//
// CMD_ENTER_UPDATE: product 0x0608 enters its update mode in place; any other product restarts
// into it (leaves the bus, comes back after --param restart-ms=N (500) reporting checksum 0).
// With --param restart-name=NAME.hid it comes back from every restart under that file name.
// In update mode the command changes nothing.
// CMD_FIRMWARE_BLOCK: taken only in update mode. Each image word is recovered with the serial
// number and the block's nonce; the blocks must come in order from 0x4000, each with its
// address and percent, and the first one's length field gives the image size.
// CMD_FIRMWARE_DONE: the image must be complete and its checksum field must equal the sum of
// its words; the instrument then restarts reporting that checksum. A rejected image leaves it
// in update mode (checksum 0). The log says which, and whether every word equals the carried
// image. With --param stay-after-update=1 it checks the image and stays on the bus; with 2 it
// also stops answering CMD_DEVICE_INFO. --param reject-image=1 rejects every image.
//
// --param depart-after-blocks=N unplugs the instrument after the Nth block.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/base/le_bytes.h"
#include "core/firmware/firmware_update.h"
#include "core/firmware/flash_image.h"
#include "sim/carried_firmware.h"
#include "sim/settings_handlers.h"
#include "sim/sim.h"

namespace rx350::sim {

namespace {

using core::ReadU32LE;
using firmware::kFirstSentOffset;
using firmware::kFlashImageSize;

constexpr int kDefaultRestartMs = 500;
const auto kStarted = std::chrono::steady_clock::now();

struct Receiver {
    bool updateMode = false;
    std::vector<uint8_t> image = std::vector<uint8_t>(kFlashImageSize, 0);
    uint32_t nextOffset = kFirstSentOffset;
    uint32_t size = 0;  // from the first block's length field
    uint32_t blocks = 0;
    std::string fault;  // the first thing that was wrong
};

Receiver& State() {
    static Receiver receiver;
    return receiver;
}

// The image the program builds for this instrument: its product's ARM text, its key.
firmware::FlashImage& Carried() {
    static firmware::FlashImage image;
    return image;
}

std::string Hex32(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

long long MillisecondsSinceStart() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 kStarted)
        .count();
}

void Fault(const std::string& what) {
    Instrument::Log("firmware fault: " + what);
    if (State().fault.empty()) State().fault = what;
}

void EnterUpdateMode() {
    State() = Receiver{};
    State().updateMode = true;
    Identity().FirmwareChecksum = 0;
}

int RestartMs(const Instrument& sim) {
    return static_cast<int>(
        std::clamp<long long>(sim.ParamInt("restart-ms", kDefaultRestartMs), 0, 60000));
}

const StartupRegistration kStartup{[](Instrument& sim) {
    const bool single = sim.options().productId == firmware::kSingleRunProductId;
    const auto status = firmware::BuildFlashImage(
        Carried_minimcu_Text(), single ? Carried_arm_0608_Text() : Carried_arm_1608_Text(),
        firmware::KeyOf(Identity()), Carried());
    if (status != firmware::FlashImageFault::None)
        Instrument::Log("the carried firmware does not build");
    Identity().FirmwareChecksum =
        static_cast<uint32_t>(sim.ParamInt("firmware-checksum", Carried().checksum));
    if (Identity().FirmwareChecksum == 0) EnterUpdateMode();
}};

const CommandRegistration kEnterUpdate{
    link::CMD_ENTER_UPDATE, [](Instrument& sim, const Command& c) {
        Instrument::Log("enter update at " + std::to_string(MillisecondsSinceStart()) + " ms");
        if (c.length != 1 || c.payload[0] != firmware::kEnterUpdatePayload)
            Instrument::Log("enter update: a payload of " + std::to_string(c.length) +
                            " bytes, not one zero");
        if (State().updateMode) return;
        EnterUpdateMode();
        if (sim.options().productId == firmware::kSingleRunProductId) {
            Instrument::Log("update mode entered in place");
            return;
        }
        Instrument::Log("restarting into update mode");
        sim.Restart(RestartMs(sim));
    }};

const CommandRegistration kFirmwareBlock{
    link::CMD_FIRMWARE_BLOCK, [](Instrument& sim, const Command& c) {
        Receiver& st = State();
        if (!st.updateMode) {
            Instrument::Log("firmware block outside update mode ignored");
            return;
        }
        if (c.length != firmware::kFirmwareBlockSize)
            return Fault("a block of " + std::to_string(c.length) + " bytes");
        const uint32_t offset = ReadU32LE(c.payload) - 0x08000000u;
        const uint32_t percent = ReadU32LE(c.payload + 4);
        const uint32_t nonce = ReadU32LE(c.payload + 8);
        if (offset != st.nextOffset)
            return Fault("block at " + Hex32(offset) + " where " + Hex32(st.nextOffset) +
                         " was due");
        if (offset > kFlashImageSize - firmware::kBlockDataSize)
            return Fault("block past the flash at " + Hex32(offset));
        const uint32_t serial = Identity().SerialNumber;
        for (uint32_t k = 0; k < firmware::kBlockDataSize / 4; ++k)
            core::WriteU32LE(
                st.image.data() + offset + 4 * k,
                firmware::RecoverImageWord(ReadU32LE(c.payload + 12 + 4 * k), serial, nonce));
        if (offset == kFirstSentOffset) {
            st.size = ReadU32LE(st.image.data() + firmware::kLengthFieldOffset) + kFirstSentOffset;
            if (st.size <= kFirstSentOffset || st.size > kFlashImageSize)
                Fault("length field gives an image of " + Hex32(st.size) + " bytes");
        }
        if (offset >= st.size)
            Fault("block at " + Hex32(offset) + " past the image's end " + Hex32(st.size));
        else if (percent != firmware::FirmwareBlockPercent(offset, st.size))
            Fault("block at " + Hex32(offset) + " says " + std::to_string(percent) + "%");
        st.nextOffset = offset + firmware::kBlockDataSize;
        ++st.blocks;
        Instrument::Log("firmware block " + std::to_string(st.blocks) + " at " + Hex32(offset) +
                        ", " + std::to_string(percent) + "%");
        if (st.blocks == static_cast<uint32_t>(sim.ParamInt("depart-after-blocks", -1))) {
            Instrument::Log("unplugged in the middle of the transfer");
            sim.Depart();
        }
    }};

// Where the received image first differs from the carried one; nothing when they agree.
std::string CompareWithCarried(const Receiver& st) {
    const firmware::FlashImage& carried = Carried();
    if (carried.size != st.size)
        return "size " + Hex32(st.size) + ", carried " + Hex32(carried.size);
    for (uint32_t offset = kFirstSentOffset; offset < st.size; offset += 4)
        if (ReadU32LE(st.image.data() + offset) != ReadU32LE(carried.bytes.data() + offset))
            return "word at " + Hex32(offset);
    return {};
}

const CommandRegistration kFirmwareDone{
    link::CMD_FIRMWARE_DONE, [](Instrument& sim, const Command& c) {
        Receiver& st = State();
        if (!st.updateMode) {
            Instrument::Log("firmware done outside update mode ignored");
            return;
        }
        if (c.length != 1 || c.payload[0] != firmware::kFirmwareDonePayload)
            Fault("end command with " + std::to_string(c.length) + " bytes");
        if (st.blocks == 0)
            Fault("no block arrived");
        else if (st.nextOffset < st.size)
            Fault("image ends at " + Hex32(st.nextOffset) + " of " + Hex32(st.size));

        uint32_t checksum = 0;
        if (st.fault.empty()) {
            const uint32_t field = ReadU32LE(st.image.data() + firmware::kChecksumFieldOffset);
            std::vector<uint8_t> counted = st.image;
            core::WriteU32LE(counted.data() + firmware::kChecksumFieldOffset, 0);
            checksum = firmware::ImageChecksum(
                std::span<const uint8_t, kFlashImageSize>(counted.data(), kFlashImageSize),
                st.size);
            if (checksum != field)
                Fault("checksum " + Hex32(checksum) + " but the field says " + Hex32(field));
        }
        if (st.fault.empty() && sim.ParamInt("reject-image", 0) != 0)
            st.fault = "rejected as --param reject-image asks";
        if (!st.fault.empty()) {
            Instrument::Log("firmware rejected: " + st.fault + "; staying in update mode");
            EnterUpdateMode();
        } else {
            const std::string difference = CompareWithCarried(st);
            Instrument::Log("firmware verified: " + std::to_string(st.blocks) + " blocks, " +
                            Hex32(st.size) + " bytes, checksum " + Hex32(checksum) + "; " +
                            (difference.empty() ? "every word equals the carried image"
                                                : "differs from the carried image: " + difference));
            st = Receiver{};
            Identity().FirmwareChecksum = checksum;
        }
        if (const long long stay = sim.ParamInt("stay-after-update", 0); stay != 0) {
            Instrument::Log("staying on the bus");
            if (stay == 2)
                sim.SetHandler(link::CMD_DEVICE_INFO, [](Instrument&, const Command&) {
                    Instrument::Log("device info asked, not answered");
                });
            return;
        }
        sim.Restart(RestartMs(sim));
    }};

const ScenarioRegistration kOutdated{
    "firmware-outdated",
    "reports a firmware checksum other than the carried image's (--param firmware-checksum=X)",
    [](Instrument& sim) {
        if (sim.Param("firmware-checksum").empty())
            Identity().FirmwareChecksum = Carried().checksum ^ 0x00A50000u;
    }};

const ScenarioRegistration kUpdateMode{"update-mode",
                                       "starts in its update mode: firmware checksum 0",
                                       [](Instrument&) { EnterUpdateMode(); }};

const ScenarioRegistration kPaced{
    "paced",
    "takes one output report per 1 ms frame, like a USB full-speed interrupt endpoint (--param "
    "pace-us=N)",
    [](Instrument& sim) {
        sim.PaceOutputReports(static_cast<int>(sim.ParamInt("pace-us", 1000)));
    }};

}  // namespace

}  // namespace rx350::sim

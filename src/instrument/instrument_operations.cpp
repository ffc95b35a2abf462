#include "instrument/instrument_operations.h"

#include <QRandomGenerator>
#include <array>
#include <chrono>

#include "core/base/le_bytes.h"
#include "core/protocol/protocol.h"
#include "core/results/instrument_messages.h"
#include "instrument/hid_controller.h"
#include "instrument/instrument_link.h"

namespace rx350::link {

namespace {

// The one-byte requests and their fixed payloads.
constexpr uint8_t kReadSettingsRequest[] = {0x20};
constexpr uint8_t kStartTestPayload[] = {0x20, 0x20};
constexpr uint8_t kCalibratePayload[] = {0x20};

}  // namespace

PinnedInstrument::PinnedInstrument(InstrumentLink& link)
    : link_(&link), device_(link.ActiveDevice()) {}

Outcome<> PinnedInstrument::Check() const {
    if (link_ == nullptr) return Fault::NotOwned;
    const std::shared_ptr<platform::HidDevice> device = device_.lock();
    const std::shared_ptr<platform::HidDevice>& active = link_->ActiveDevice();
    if (!device || !device->IsPluggedIn() || device->Lost())
        return active ? Fault::Replaced : Fault::Departed;
    if (active != device) return active ? Fault::Replaced : Fault::Departed;
    if (!link_->HasReaderThread()) return Fault::NotOwned;
    return {};
}

Outcome<> PinnedInstrument::Send(uint8_t command, const uint8_t* payload, int32_t length) const {
    if (Outcome<> pinned = Check(); !pinned) return pinned;
    return link_->SendCommand(command, payload, length);
}

Outcome<settings::TInstrumentSettings> ReadSettings(InstrumentLink& link) {
    std::array<uint8_t, kAnswerBufferSize> answer{};
    const Outcome<uint32_t> received =
        link.Exchange(CMD_READ_SETTINGS, kReadSettingsRequest, sizeof kReadSettingsRequest,
                      MSG_SETTINGS, answer.data(), answer.size());
    if (!received) return received.error();
    // A short answer is no record: its missing words would be made up.
    const auto record = settings::TInstrumentSettings::FromBytes(answer.data(), *received);
    if (!record) return InstrumentError{Fault::WrongLength, *received};
    return *record;
}

Outcome<> WriteSettings(const PinnedInstrument& instrument,
                        const settings::TInstrumentSettings& record) {
    const auto bytes = record.ToBytes();
    return instrument.Send(CMD_WRITE_SETTINGS, bytes.data(), static_cast<int32_t>(bytes.size()));
}

namespace {

Outcome<std::array<uint8_t, firmware::TDeviceInfo::kSize>> AskIdentity(InstrumentLink& link,
                                                                       uint32_t challenge) {
    uint8_t request[4];
    core::WriteU32LE(request, challenge);
    std::array<uint8_t, kAnswerBufferSize> answer{};
    const Outcome<uint32_t> received = link.Exchange(CMD_DEVICE_INFO, request, sizeof request,
                                                     MSG_DEVICE_INFO, answer.data(), answer.size());
    if (!received) return received.error();
    // A short answer would leave words of an earlier instrument behind.
    if (*received != firmware::TDeviceInfo::kSize)
        return InstrumentError{Fault::WrongLength, *received};
    std::array<uint8_t, firmware::TDeviceInfo::kSize> words{};
    std::copy_n(answer.begin(), words.size(), words.begin());
    return words;
}

}  // namespace

Outcome<firmware::TDeviceInfo> ReadIdentity(InstrumentLink& link, uint32_t challenge) {
    // An answer that came after its own wait ran out is taken by the next request and, read
    // with the wrong challenge, gives made-up words. Asked twice with different challenges, only
    // an instrument answering each request in turn gives the same identity both times. The
    // second challenge is drawn at random: with a fixed distance to the first, two answers left
    // over from an earlier pair of requests (another copy's, queued before this one owned the
    // instrument) are made up the same way whenever the clocks of the two pairs are close, and
    // agree.
    uint32_t second = QRandomGenerator::system()->generate();
    while (second == challenge) second = QRandomGenerator::system()->generate();
    const uint32_t challenges[2] = {challenge, second};
    firmware::TDeviceInfo read[2];
    for (int i = 0; i < 2; ++i) {
        const auto words = AskIdentity(link, challenges[i]);
        if (!words) return words.error();
        read[i] = firmware::DescrambleDeviceInfo(*words, challenges[i]);
    }
    if (read[0] != read[1]) return Fault::Stale;
    return read[0];
}

Outcome<firmware::TDeviceInfo> ReadIdentity(InstrumentLink& link) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return ReadIdentity(
        link,
        static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
}

Outcome<> StartTest(InstrumentLink& link) {
    return link.SendCommand(CMD_START_TEST, kStartTestPayload, sizeof kStartTestPayload);
}

Outcome<> Calibrate(InstrumentLink& link) {
    return link.SendCommand(CMD_CALIBRATE, kCalibratePayload, sizeof kCalibratePayload);
}

Outcome<> SendConsoleOperation(InstrumentLink& link, protocol::ConsoleOperationIndex index) {
    const protocol::ConsoleOperation& op = protocol::kConsoleOperations[index];
    return link.SendCommand(CMD_PROTOCOL_TEST, op.bytes, op.length);
}

Outcome<results::TTestResult> TakeResultRecord(const uint8_t* payload, uint32_t length) {
    if (!results::IsWholeResultRecord(payload, length))
        return InstrumentError{Fault::WrongLength, length};
    return results::TTestResult::FromPayload(payload, length);
}

}  // namespace rx350::link

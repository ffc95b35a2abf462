#include "core/protocol/framing.h"

namespace rx350::link {

uint32_t MessageChecksum(const uint8_t* payload, uint32_t length) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < length; ++i) sum += payload[i];
    return sum;
}

void TFrameAssembler::FeedReport(const uint8_t* body) {
    if (State == 0) {
        static constexpr uint8_t kMagic[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0x55, 0x55, 0x55, 0x55};
        if (std::memcmp(body, kMagic, sizeof kMagic) != 0) return;
        Length = core::ReadU32LE(body + 8);
        Checksum = core::ReadU32LE(body + 12);
        Type = core::ReadU32LE(body + 16);
        Received = 0;
        State = 1;
        return;
    }
    // Collecting: every report is payload, even one that starts with the header magic.
    std::memcpy(Data + Received, body, kReportBodySize);
    Received += kReportBodySize;
    if (static_cast<uint32_t>(Received) >= Length) {
        State = 0;
        // Data holds at most 200000 valid bytes; a longer declared length cannot get here with
        // Received < 200000, so the sum never runs past the buffer.
        if (MessageChecksum(Data, Length) == Checksum)
            Complete.store(true, std::memory_order_release);
    }
    if (static_cast<uint32_t>(Received) >= kMaxMessagePayload) State = 0;
}

CommandAssembler::CommandAssembler(uint32_t maxPayload)
    : capacity_(maxPayload), data_(new uint8_t[maxPayload + kReportBodySize]) {}

CommandAssembler::~CommandAssembler() {
    delete[] data_;
}

bool CommandAssembler::Feed(const uint8_t* body) {
    if (!collecting_) {
        if (body[0] != 0xAA || body[1] != 0xAA || body[2] != 0x55 || body[3] != 0x55) return false;
        length_ = core::ReadU32LE(body + 4);
        code_ = body[8];
        if (length_ > capacity_) return false;  // not a command this side can hold: ignore it
        const uint32_t first = std::min<uint32_t>(length_, kFirstReportPayload);
        std::memcpy(data_, body + 9, first);
        received_ = first;
        if (received_ >= length_) return true;
        collecting_ = true;
        return false;
    }
    const uint32_t chunk = std::min<uint32_t>(length_ - received_, kReportBodySize);
    std::memcpy(data_ + received_, body, chunk);
    received_ += chunk;
    if (received_ < length_) return false;
    collecting_ = false;
    return true;
}

}  // namespace rx350::link

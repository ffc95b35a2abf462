// Framing of commands and messages on 65-byte HID reports, both directions.
//
// PC → instrument (command): first report = ID 0, magic AA AA 55 55, u32 length, u8 code, then
// the first 55 payload bytes; each further report carries the next 64 bytes.
// Instrument → PC (message): a header report (AA×4, 55×4, u32 length, u32 byte-sum checksum,
// u32 type) followed by max(1, ceil(L/64)) data reports of 64 payload bytes each.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "core/base/le_bytes.h"
#include "core/protocol/protocol.h"

namespace rx350::link {

// Reassembly state of one incoming message. The fields keep the names and meaning of the
// protocol description; `Complete` is the hand-over flag between the reader thread and the
// user-interface thread, so it is atomic (release on set, acquire on test).
struct TFrameAssembler {
    int32_t State = 0;  // 0: looking for a header report, 1: collecting data reports
    uint32_t Length = 0;
    uint32_t Type = 0;
    int32_t Received = 0;  // always a multiple of 64
    uint32_t Checksum = 0;
    std::atomic<bool> Complete{false};
    uint8_t Data[kMaxMessagePayload] = {};

    // Advances the assembler by one 64-byte report body.
    void FeedReport(const uint8_t* body);
};

// The number of output reports that a command with `length` payload bytes takes.
constexpr int CommandReportCount(uint32_t length) {
    return length <= kFirstReportPayload
               ? 1
               : 1 + static_cast<int>((length - kFirstReportPayload + kReportBodySize - 1) /
                                      kReportBodySize);
}

// Frames one command and hands each 65-byte report to `write` in order. `write` returns false to
// stop (no instrument, or a failed write); the result is then false. Report bytes that carry no
// payload keep what the buffer held before: zeros in the first report, the previous report's
// bytes behind a short last one.
template <typename Writer>
bool FrameCommand(uint8_t code, const uint8_t* payload, uint32_t length, Writer&& write) {
    uint8_t report[kReportSize] = {};
    report[1] = 0xAA;
    report[2] = 0xAA;
    report[3] = 0x55;
    report[4] = 0x55;
    core::WriteU32LE(report + 5, length);
    report[9] = code;
    const uint32_t first = std::min<uint32_t>(length, kFirstReportPayload);
    if (first > 0) std::memcpy(report + 10, payload, first);
    if (!write(static_cast<const uint8_t*>(report))) return false;
    for (uint32_t offset = kFirstReportPayload; offset < length; offset += kReportBodySize) {
        const uint32_t chunk = std::min<uint32_t>(length - offset, kReportBodySize);
        std::memcpy(report + 1, payload + offset, chunk);
        if (!write(static_cast<const uint8_t*>(report))) return false;
    }
    return true;
}

// The byte-sum checksum of a message payload, modulo 2^32.
uint32_t MessageChecksum(const uint8_t* payload, uint32_t length);

// Frames one message as the instrument sends it (used by the virtual instrument and the tests).
// Unused bytes of the header and of the last data report are zero.
template <typename Writer>
bool FrameMessage(uint32_t type, const uint8_t* payload, uint32_t length, Writer&& write) {
    uint8_t report[kReportSize] = {};
    std::memset(report + 1, 0xAA, 4);
    std::memset(report + 5, 0x55, 4);
    core::WriteU32LE(report + 9, length);
    core::WriteU32LE(report + 13, MessageChecksum(payload, length));
    core::WriteU32LE(report + 17, type);
    if (!write(static_cast<const uint8_t*>(report))) return false;
    uint32_t offset = 0;
    do {
        std::memset(report + 1, 0, kReportBodySize);
        const uint32_t chunk = std::min<uint32_t>(length - offset, kReportBodySize);
        if (chunk > 0) std::memcpy(report + 1, payload + offset, chunk);
        if (!write(static_cast<const uint8_t*>(report))) return false;
        offset += kReportBodySize;
    } while (offset < length);
    return true;
}

// The instrument's side of command framing: rebuilds commands from output reports. A report is
// taken as a command header only while no command is being collected.
class CommandAssembler {
public:
    explicit CommandAssembler(uint32_t maxPayload = 65536);
    ~CommandAssembler();
    CommandAssembler(const CommandAssembler&) = delete;
    CommandAssembler& operator=(const CommandAssembler&) = delete;

    // Feeds one 64-byte report body; returns true when a command is complete, which is then
    // available through code()/payload()/length() until the next call.
    bool Feed(const uint8_t* body);
    uint8_t code() const { return code_; }
    const uint8_t* payload() const { return data_; }
    uint32_t length() const { return length_; }

private:
    uint32_t capacity_;
    uint8_t* data_;
    bool collecting_ = false;
    uint8_t code_ = 0;
    uint32_t length_ = 0;
    uint32_t received_ = 0;
};

}  // namespace rx350::link

// The instrument's wire catalogue: report geometry, command codes (PC to instrument) and message
// types (instrument to PC).
#pragma once

#include <cstdint>

namespace rx350::link {

constexpr int kReportSize = 65;  // report ID + 64-byte body
constexpr int kReportBodySize = 64;
constexpr int kFirstReportPayload = 55;  // payload bytes that fit behind a command header
constexpr uint32_t kMaxMessagePayload = 200000;

enum CommandCode : uint8_t {
    CMD_FIRMWARE_BLOCK = 1,
    CMD_FIRMWARE_DONE = 2,
    CMD_ENTER_UPDATE = 3,
    CMD_PROTOCOL_TEST = 4,
    CMD_START_TEST = 5,
    CMD_READ_SETTINGS = 6,
    CMD_WRITE_SETTINGS = 7,
    CMD_CALIBRATE = 9,
    CMD_DEVICE_INFO = 15,
};

enum MessageType : uint32_t {
    MSG_TEXT = 3,
    MSG_TEST_RESULT = 4,
    MSG_PROTOCOL_BYTES = 5,
    MSG_SETTINGS = 6,
    MSG_OUTPUT_VOLTAGE = 7,
    MSG_DIAGNOSTICS = 8,
    MSG_CALIBRATION = 9,
    MSG_TEST_STARTED = 10,
    MSG_RAW_BYTES = 11,
    MSG_DEVICE_INFO = 17,
};

// Identity of the instrument on the USB bus.
constexpr uint16_t kInstrumentVendorId = 0x1130;
constexpr uint16_t kInstrumentProductId = 0x0608;
constexpr uint16_t kInstrumentProductId2 = 0x1608;

}  // namespace rx350::link

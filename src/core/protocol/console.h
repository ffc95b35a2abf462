// The protocol test console: the fixed chip operations of its buttons and the line printed for
// each answer.
#pragma once

#include <cstdint>
#include <string>

#include "core/base/translatable.h"

namespace rx350::protocol {

// One chip operation as sent with CMD_PROTOCOL_TEST. The last byte of each payload is the chip's
// CRC-8 of the bytes before it; the table is fixed, nothing computes it at run time.
struct ConsoleOperation {
    const char* button;  // object name of the button that sends it
    uint8_t bytes[4];
    int32_t length;
};

enum ConsoleOperationIndex {
    kPowerOn,
    kPowerOff,
    kAuth72,
    kAuth74,
    kAuth76,
    kAuth78,
    kAuth7A,
    kConsoleOperationCount
};

inline constexpr ConsoleOperation kConsoleOperations[kConsoleOperationCount] = {
    {"SpeedButton2", {0x70, 0x80, 0x00, 0x12}, 4},  // 电源开
    {"SpeedButton4", {0x70, 0x00, 0x00, 0x3D}, 4},  // 电源关
    {"RzBitBtn1", {0x72, 0x71}, 2},                 // 72认证(iOS7)
    {"SpeedButton5", {0x74, 0x00, 0x01, 0xFD}, 4},  // 74认证
    {"SpeedButton6", {0x76, 0x10}, 2},              // 76认证
    {"SpeedButton7", {0x78, 0x0F}, 2},              // 78认证
    {"SpeedButton8", {0x7A, 0xB3}, 2},              // 7A认证
};

// The console's first line, and the only one left after clearing it.
inline constexpr const char* kConsoleHint =
    QT_TRANSLATE_NOOP("Protocol", "第一次先点74认证，否则其它认证可能无响应.");
// The line after an operation the instrument did not answer within the exchange wait.
inline constexpr const char* kConsoleNoAnswer =
    QT_TRANSLATE_NOOP("Protocol", "无响应(等待5秒没有收到应答)");

// An answer length whose bytes after the first one carry a text.
constexpr uint32_t kTextAnswerLength = 22;

struct ConsoleAnswerLine {
    std::string hex;        // "收到: " and the hex pairs (UTF-8)
    bool hasText = false;   // a 22-byte answer: "(" text ")" follows
    std::string textBytes;  // the text's 8-bit bytes (code page 936), without the parentheses
};

ConsoleAnswerLine DescribeConsoleAnswer(const uint8_t* payload, uint32_t length);

}  // namespace rx350::protocol

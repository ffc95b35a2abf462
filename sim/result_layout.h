// Where the instrument puts each field of its 172-byte result record. The simulator keeps its
// own copy of the layout on purpose, written from the instrument's side: if the program read a
// field from the wrong place, a shared table would hide it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rx350::sim::layout {

constexpr size_t kRecordSize = 172;

// Header: the size word, then the limits the test ran against (int32 each).
constexpr int kSizeWord = 0;
constexpr int kLimitShield = 4;
constexpr int kLimitPowerRes = 8;  // hundredths of an ohm
constexpr int kLimitDpDmMin = 12;
constexpr int kLimitDpDmMax = 16;
constexpr int kLimitStandby = 20;  // millivolts
constexpr int kLimitChipVersion = 24;
constexpr int kLimitChipCode = 28;
constexpr int kLimitMsn = 32;
constexpr int kLimitAsn = 36;
constexpr int kLimitTryCount = 40;

// Verdict bytes.
constexpr int kHasResult = 44;
constexpr int kPass = 45;
constexpr int kCable = 46;  // 0 Apple, 1 ordinary
constexpr int kVariant = 47;

// One result code per item.
constexpr int kCodeDp = 48;
constexpr int kCodeDm = 49;
constexpr int kCodeVbus = 50;
constexpr int kCodeGnd = 51;
constexpr int kCodeShield = 52;
constexpr int kCodeProtocol = 53;
constexpr int kCodeProgram = 54;
constexpr int kCodeMsn = 55;
constexpr int kCodeAsn = 56;
constexpr int kCodeMos = 57;
constexpr int kCodeStandby = 58;

// Measurements (int32 each).
constexpr int kVbusRes = 76;
constexpr int kGndRes = 80;
constexpr int kDpRes = 84;
constexpr int kDmRes = 88;
constexpr int kChipGeneration = 92;
constexpr int kChipProgram = 96;
constexpr int kStandbyMv = 100;
constexpr int kVbusDropMv = 104;
constexpr int kGndDropMv = 108;

// The chip's answers: a tag byte, then the bytes.
constexpr int kData76Tag = 112;
constexpr int kData76 = 113;
constexpr size_t kData76Size = 10;
constexpr int kMsnTag = 124;
constexpr int kAsnTag = 148;
constexpr size_t kChipTextSize = 23;

constexpr uint8_t kData76TagValue = 0x77;
constexpr uint8_t kMsnTagValue = 0x79;
constexpr uint8_t kAsnTagValue = 0x7B;

}  // namespace rx350::sim::layout

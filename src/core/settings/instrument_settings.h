// The settings record kept in the instrument: 88 bytes, 22 signed 32-bit little-endian words.
// It travels unchanged in both directions (the answer to a read and the payload of a write).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace rx350::settings {

struct TInstrumentSettings {
    static constexpr size_t kSize = 88;
    static constexpr size_t kReservedOffset = 64;
    static constexpr size_t kReservedSize = 20;

    int32_t Language = 0;   // 0 Chinese, 1 English
    int32_t CableType = 0;  // 0 Apple cable, 1 ordinary USB cable
    // Apple-cable block. Resistances in hundredths of an ohm, voltage in millivolts.
    int32_t AppleShield = 0;
    int32_t AppleImp = 0;
    int32_t AppleDpDmResMin = 0;
    int32_t AppleDpDmResMax = 0;
    int32_t AppleStandbyVoltage = 0;  // 0: not tested
    int32_t ChipVersion = 0;
    int32_t ChipCode = 0;
    int32_t Msn = 0;
    int32_t Asn = 0;
    int32_t AppleTryCount = 0;
    // Ordinary-cable block; its five middle words are not ours and go back as they came.
    int32_t GeneralShield = 0;
    int32_t GeneralImp = 0;
    int32_t GeneralDpDmResMin = 0;
    int32_t GeneralDpDmResMax = 0;
    std::array<uint8_t, kReservedSize> Reserved{};
    int32_t GeneralTryCount = 0;

    // The record in an answer of exactly 88 bytes; any other length is no record.
    static std::optional<TInstrumentSettings> FromBytes(const uint8_t* bytes, size_t length);
    std::array<uint8_t, kSize> ToBytes() const;

    bool operator==(const TInstrumentSettings&) const = default;
};

}  // namespace rx350::settings

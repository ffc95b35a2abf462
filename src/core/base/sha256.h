// SHA-256 (FIPS 180-4) of a byte string, as 64 lower-case hex digits: what ties a printed
// certificate to the stored record it was made from.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace rx350::core {

std::array<uint8_t, 32> Sha256(const uint8_t* data, size_t size);
std::string Sha256Hex(const uint8_t* data, size_t size);

}  // namespace rx350::core

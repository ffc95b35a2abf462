// The firmware texts the program carries (assets/firmware), built into the virtual instrument.
#pragma once

#include <cstdint>
#include <span>

namespace rx350::sim {

std::span<const uint8_t> Carried_arm_0608_Text();
std::span<const uint8_t> Carried_minimcu_Text();
std::span<const uint8_t> Carried_arm_1608_Text();

}  // namespace rx350::sim

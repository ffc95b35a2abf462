// The production test as the virtual instrument plays it: CMD_START_TEST is answered with
// MSG_TEST_STARTED, a few MSG_OUTPUT_VOLTAGE updates and one MSG_TEST_RESULT.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace rx350::sim {

// A well-formed 172-byte result record of a passing Apple cable with plausible values and the
// default limits. Scenarios that need a failing item start from it and change the bytes.
std::vector<uint8_t> SampleTestResult();

// The output voltages (millivolts) sent while a test runs, in order.
std::vector<int32_t> SampleOutputVoltages();

class Instrument;

// A test as the instrument runs it: MSG_TEST_STARTED, the sample output voltages a few tens of
// milliseconds apart, then `record` (none: the test never ends).
void PlayTest(Instrument& sim, std::optional<std::vector<uint8_t>> record);

}  // namespace rx350::sim

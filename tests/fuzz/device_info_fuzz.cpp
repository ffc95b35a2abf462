// Any bytes as the identity answer: the first four are the challenge, the rest the answer. Only an
// answer of exactly 36 bytes is taken (a shorter one would leave an earlier instrument's words
// behind); it descrambles to words that scramble back to the same bytes, and the information box
// text holds them all in every language, never cut.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/base/le_bytes.h"
#include "core/firmware/device_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace rx350::firmware;
    if (size < 4) return 0;
    const uint32_t challenge = rx350::core::ReadU32LE(data);
    const size_t length = size - 4;
    if (length != TDeviceInfo::kSize) return 0;
    std::array<uint8_t, TDeviceInfo::kSize> answer{};
    std::memcpy(answer.data(), data + 4, length);
    const TDeviceInfo info = DescrambleDeviceInfo(answer, challenge);
    if (ScrambleDeviceInfo(info, challenge) != answer) std::abort();
    for (size_t i = 0; i < TDeviceInfo::kWordCount; ++i)
        if (info.Word(i) !=
            DescrambleDeviceInfoWord(rx350::core::ReadU32LE(answer.data() + 4 * i), challenge))
            std::abort();
    for (int key = -1; key <= 6; ++key) (void)info.MiniMcuKeyWord(key);
    char serial[16];
    std::snprintf(serial, sizeof serial, "%010u", static_cast<unsigned>(info.SerialNumber));
    for (int language = 0; language <= 2; ++language) {
        const std::string text = FormatDeviceInfo(info, language);
        if (text.size() >= 255 || text.find(serial) == std::string::npos) std::abort();
    }
    if (!FormatDeviceInfo(info, 3).empty() || !FormatDeviceInfo(info, -1).empty()) std::abort();
    return 0;
}

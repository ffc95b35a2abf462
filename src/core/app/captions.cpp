/*
 * Descrambles the three stored captions in place with a repeating XOR key, guarded so that this
 * happens once per process. It also cuts a caption's bytes at the first zero so they can be used
 * as text.
 */
#include "core/app/captions.h"

#include <cstring>
#include <mutex>

namespace rx350::shell {

void DescrambleCaption(uint8_t* bytes, size_t size, const char* key, size_t keyLength) {
    // XOR undoes itself, so this same call both scrambles and descrambles; keyLength must be
    // nonzero for the modulo.
    for (size_t i = 0; i < size; ++i) bytes[i] ^= static_cast<uint8_t>(key[i % keyLength]);
}

std::string CaptionBytes(const uint8_t* bytes, size_t size) {
    const void* zero = std::memchr(bytes, 0, size);
    // When no zero byte is found, the whole buffer becomes the text.
    const size_t n = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - bytes) : size;
    return std::string(reinterpret_cast<const char*>(bytes), n);
}

void DescrambleCaptionsOnce() {
    // The descrambling works in place, so running it twice would scramble the captions again.
    static std::once_flag once;
    std::call_once(once, [] {
        DescrambleCaption(kCaptionSimplified, sizeof kCaptionSimplified, kCaptionKey,
                          kCaptionKeyLength);
        DescrambleCaption(kCaptionTraditional, sizeof kCaptionTraditional, kCaptionKey,
                          kCaptionKeyLength);
        DescrambleCaption(kCaptionEnglish, sizeof kCaptionEnglish, kCaptionKey, kCaptionKeyLength);
    });
}

}  // namespace rx350::shell

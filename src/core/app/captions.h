// The main window's captions, one per language, kept scrambled in the program's data and
// descrambled once when the main window is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace rx350::shell {

constexpr size_t kCaptionKeyLength = 34;
extern const char kCaptionKey[kCaptionKeyLength + 1];

// The stored captions: Simplified Chinese (GBK), Traditional Chinese (Big5), English (ASCII).
extern uint8_t kCaptionSimplified[87];
extern uint8_t kCaptionTraditional[87];
extern uint8_t kCaptionEnglish[83];

// XORs byte i with key byte (i mod key length); the key restarts for every caption.
void DescrambleCaption(uint8_t* bytes, size_t size, const char* key, size_t keyLength);

// The caption's bytes up to its first zero byte (or all of them).
std::string CaptionBytes(const uint8_t* bytes, size_t size);

// Descrambles the three stored captions in place; later calls do nothing.
void DescrambleCaptionsOnce();

}  // namespace rx350::shell

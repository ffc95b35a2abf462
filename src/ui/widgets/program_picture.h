// The program's picture (489 x 458, 24-bit BMP) that the splash and About windows show. The build
// compresses assets/artwork/rx350.bmp into the program's resource format.
#pragma once

#include <QImage>
#include <cstdint>
#include <span>

namespace rx350::shell {

inline constexpr int kPictureWidth = 489;
inline constexpr int kPictureHeight = 458;

// The compressed picture as the program carries it.
std::span<const uint8_t> ProgramPictureCompressed();

// Decodes `compressed` into an image; a null image when it does not decode to a bitmap.
QImage DecodePicture(std::span<const uint8_t> compressed);

}  // namespace rx350::shell

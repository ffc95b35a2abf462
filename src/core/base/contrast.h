// Contrast of colours as the accessibility guidelines (WCAG 2.1) measure it, and the nearest
// colour of a given hue that reaches a wanted contrast. Colours are 0xRRGGBB.
#pragma once

#include <cstdint>

namespace rx350::core {

// Text must reach 4.5:1 against its ground; marks, focus frames and grid lines 3:1.
constexpr double kTextContrast = 4.5;
constexpr double kGraphicContrast = 3.0;
// What colours are chosen for: a little above the marks, because anti-aliased strokes and
// round marks rarely show their full colour on screen.
constexpr double kTextContrastAim = 5.0;
constexpr double kGraphicContrastAim = 3.4;

// Relative luminance, 0 (black) to 1 (white).
double RelativeLuminance(uint32_t rgb);
// (lighter + 0.05) / (darker + 0.05): 1 for equal colours, 21 for black on white.
double ContrastRatio(uint32_t a, uint32_t b);
// `wanted` when it reaches `ratio` against `ground`; otherwise the same hue made darker (on a
// light ground) or lighter (on a dark ground), as little as needed. Black or white when no shade
// of the hue reaches it.
uint32_t ReadableOn(uint32_t wanted, uint32_t ground, double ratio);

// A colour that reaches `ratio` against every one of `grounds`: `wanted` itself, or the same
// hue darker or lighter by the least step that does it, or else the grey that does it best.
uint32_t ContrastingAll(uint32_t wanted, const uint32_t* grounds, int count, double ratio);

}  // namespace rx350::core

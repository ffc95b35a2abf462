/*
 * Computes luminance and contrast ratios of packed 0xRRGGBB colours and searches for shades of a
 * wanted colour that reach a ratio. ReadableOn bisects the blend toward black or white against one
 * ground. ContrastingAll steps the blend outward against several grounds and falls back to the
 * best grey. Both blend through Mix, which interpolates each channel linearly and rounds.
 */
#include "core/base/contrast.h"

#include <algorithm>
#include <cmath>

namespace rx350::core {
namespace {

double Channel(uint32_t value) {
    const double c = static_cast<double>(value & 0xFF) / 255.0;
    // Only the low byte is read, so callers shift the wanted channel down first.
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

uint32_t Mix(uint32_t from, uint32_t to, double t) {
    uint32_t out = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        const double a = static_cast<double>((from >> shift) & 0xFF);
        const double b = static_cast<double>((to >> shift) & 0xFF);
        out |= static_cast<uint32_t>(std::lround(a + (b - a) * t)) << shift;
    }
    return out;
}

}  // namespace

double RelativeLuminance(uint32_t rgb) {
    return 0.2126 * Channel(rgb >> 16) + 0.7152 * Channel(rgb >> 8) + 0.0722 * Channel(rgb);
}

double ContrastRatio(uint32_t a, uint32_t b) {
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

uint32_t ReadableOn(uint32_t wanted, uint32_t ground, double ratio) {
    wanted &= 0xFFFFFF;
    if (ContrastRatio(wanted, ground) >= ratio) return wanted;
    // Towards black on a light ground, towards white on a dark one; the smallest step that
    // reaches the ratio keeps as much of the colour as can be kept.
    const uint32_t target = RelativeLuminance(ground) > 0.18 ? 0x000000 : 0xFFFFFF;
    // No blend between wanted and target goes past the target itself, so when even the target
    // falls short it is the best answer.
    if (ContrastRatio(target, ground) < ratio) return target;
    double low = 0, high = 1;
    // Twenty-four halvings narrow t to about 6e-8, finer than one 8-bit step. high always stays on
    // the side that reaches the ratio, because t = 1 was checked above.
    for (int i = 0; i < 24; ++i) {
        const double mid = (low + high) / 2;
        if (ContrastRatio(Mix(wanted, target, mid), ground) >= ratio)
            high = mid;
        else
            low = mid;
    }
    return Mix(wanted, target, high);
}

uint32_t ContrastingAll(uint32_t wanted, const uint32_t* grounds, int count, double ratio) {
    const auto worst = [&](uint32_t colour) {
        double least = 21;
        // 21 is the largest possible ratio; with count 0 every colour passes unchanged.
        for (int i = 0; i < count; ++i) least = std::min(least, ContrastRatio(colour, grounds[i]));
        return least;
    };
    wanted &= 0xFFFFFF;
    if (worst(wanted) >= ratio) return wanted;
    // Walk towards black and towards white in small steps; the first shade that does it wins.
    for (int step = 1; step <= 64; ++step) {
        const double t = step / 64.0;
        // At each step black is tried before white, so at equal distance the darker shade wins.
        for (const uint32_t target : {0x000000u, 0xFFFFFFu}) {
            const uint32_t shade = Mix(wanted, target, t);
            if (worst(shade) >= ratio) return shade;
        }
    }
    uint32_t best = 0;
    double bestWorst = 0;
    for (uint32_t v = 0; v < 256; ++v) {
        const uint32_t grey = v * 0x010101u;
        // The strict comparison keeps the darkest grey when several do equally well.
        if (const double w = worst(grey); w > bestWorst) {
            bestWorst = w;
            best = grey;
        }
    }
    return best;
}

}  // namespace rx350::core

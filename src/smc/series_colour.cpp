/*
 * Computes colours as integers with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. A
 * series gets its hue from its index and grows paler with the run index, by way of the HSV
 * conversion; separate helpers print a colour as hex digits and scale it to a common length.
 */
#include "smc/series_colour.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

std::uint32_t pack(std::uint32_t red, std::uint32_t green, std::uint32_t blue)
{
    // Each component must be at most 255, or it spills into its neighbour.
    return red << 16 | green << 8 | blue;
}

// A component in [0, 255] from a fraction of the value, rounded half away from zero.
std::uint32_t scaled(float fraction, float value)
{
    return static_cast<std::uint32_t>(std::lround(fraction * value));
}

}  // namespace

std::uint32_t hsvToRgb(float hue, float saturation, float value)
{
    // A saturation that is no number (no runs to pale over) counts as none.
    const float s = saturation >= 0 ? std::min(saturation, 1.0f) : 0.0f;
    const std::uint32_t v = value < 0 ? 0 : value > 1 ? 255 : static_cast<std::uint32_t>(value * 255);
    // Written as a negation so that a hue that is NaN also ends up grey.
    if (!(hue >= 0 && hue <= 360))
        return pack(v, v, v);
    const float sector = hue / 60;
    const int i = static_cast<int>(std::floor(sector));
    // Position within the 60-degree sector. Hue 210 gives sector 3 and f = 0.5; at full saturation
    // and value that is p = 0, q = 128, v = 255, so 0x0080FF.
    const float f = sector - static_cast<float>(i);
    const auto fv = static_cast<float>(v);
    const std::uint32_t p = scaled(1 - s, fv);
    const std::uint32_t q = scaled(1 - s * f, fv);
    const std::uint32_t t = scaled(1 - s * (1 - f), fv);
    switch (i) {
    case 0: return pack(v, t, p);
    case 1: return pack(q, v, p);
    case 2: return pack(p, v, t);
    case 3: return pack(p, q, v);
    case 4: return pack(t, p, v);
    case 5: return pack(v, p, q);
    default: return pack(v, v, v);  // the hue 360 itself
    }
}

std::uint32_t seriesColour(std::uint64_t runCount, std::uint64_t seriesCount, std::uint64_t runIndex,
                           std::uint64_t seriesIndex)
{
    const float hue = 360.0f / static_cast<float>(seriesCount) * static_cast<float>(seriesIndex);
    // Falls from 1 towards 0.65: run 5 of 10 gets 0.825.
    const float saturation = 1.0f - 0.35f / static_cast<float>(runCount) * static_cast<float>(runIndex);
    return hsvToRgb(hue, saturation, 1.0f);
}

std::string colourToHex(std::uint32_t colour)
{
    char text[16];
    // Padding keeps leading zeros: 0x00FF80 becomes "00ff80".
    const int length = std::snprintf(text, sizeof text, "%06x", static_cast<unsigned>(colour));
    return std::string(text, static_cast<std::size_t>(length));
}

void normaliseColour(std::uint32_t& colour)
{
    const double red = colour >> 16 & 0xff;
    const double green = colour >> 8 & 0xff;
    const double blue = colour & 0xff;
    const double largest = std::max({red, green, blue});
    // Black has no direction to scale and would divide by zero.
    if (largest == 0)
        return;
    // Dividing by the largest component first keeps the squares small.
    const double length = largest * std::sqrt(std::pow(red / largest, 2) + std::pow(green / largest, 2) +
                                               std::pow(blue / largest, 2));
    const auto component = [length](double c) {
        // White has length 441.67, so each component becomes 255 * 255 / 441.67, rounded to 147.
        return static_cast<std::uint32_t>(std::clamp(std::round(c * 255 / length), 0.0, 255.0));
    };
    colour = pack(component(red), component(green), component(blue));
}

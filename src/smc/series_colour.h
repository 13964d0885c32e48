#ifndef VASKEL_SMC_SERIES_COLOUR_H
#define VASKEL_SMC_SERIES_COLOUR_H

// Colours of plot series, packed as 0xRRGGBB (red in bits 16-23, green in 8-15, blue in 0-7).

#include <cstdint>
#include <string>

// The colour of hue h (degrees), saturation s and value v. s is clamped to [0, 1], v below 0
// gives black and above 1 full brightness; a hue outside [0, 360] gives grey.
std::uint32_t hsvToRgb(float hue, float saturation, float value);

// The colour of run `runIndex` of series `seriesIndex`, when each of `seriesCount` series has
// `runCount` runs: each series its own hue, its later runs paler.
std::uint32_t seriesColour(std::uint64_t runCount, std::uint64_t seriesCount, std::uint64_t runIndex,
                           std::uint64_t seriesIndex);

// At least six lower-case hexadecimal digits, zero-filled on the left (ff0000 for red).
std::string colourToHex(std::uint32_t colour);

// Scales the three components so that their Euclidean length is 255. Black stays black.
void normaliseColour(std::uint32_t& colour);

#endif

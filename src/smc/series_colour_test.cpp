/*
 * Pins exact packed colours, from hue conversion through the choice of a run's colour to its hex
 * text and the scaling to length 255. Comparisons are bit for bit, so a changed rounding of one
 * component fails. The tests share no state.
 */
#include "smc/series_colour.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

TEST(HsvToRgb, ConvertsEachSectorOfTheHueCircle)
{
    struct Case
    {
        float hue;
        float saturation;
        float value;
        std::uint32_t rgb;
    };
    // The value is truncated but the other components round: 0.5 * 255 = 127.5 gives 127 as the
    // value, yet 128 as the blue of hue 60.
    const std::vector<Case> cases = {
        {0, 1, 1, 0xff0000},
        {60, 0.5f, 1, 0xffff80},  // (255, 255, 128)
        {120, 1, 1, 0x00ff00},
        {180, 1, 1, 0x00ffff},
        {240, 1, 1, 0x0000ff},
        {300, 1, 1, 0xff00ff},
        {30, 1, 1, 0xff8000},
        {90, 0.5f, 0.5f, 0x5f7f40},  // V = 127: (round(0.75 * 127), 127, round(0.5 * 127))
        // Out-of-range inputs: grey for a hue beyond the circle, the circle's end itself
        // too; saturation and value clamped.
        {400, 1, 1, 0xffffff},
        {-1, 1, 0.5f, 0x7f7f7f},
        {360, 1, 1, 0xffffff},
        {0, 2, 1, 0xff0000},
        {0, -1, 1, 0xffffff},
        {0, 1, -0.5f, 0x000000},
        {120, 1, 3, 0x00ff00},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hsvToRgb(c.hue, c.saturation, c.value), c.rgb) << c.hue << ' ' << c.saturation << ' ' << c.value;
}

TEST(SeriesColour, GivesEachSeriesAHueAndPalesLaterRuns)
{
    EXPECT_EQ(seriesColour(1, 1, 0, 0), 0xff0000u);
    EXPECT_EQ(colourToHex(seriesColour(1, 1, 0, 0)), "ff0000");
    // Two series: hues 0 and 180; the second run of three has saturation 1 - 0.35/3.
    EXPECT_EQ(seriesColour(3, 2, 0, 1), 0x00ffffu);
    // Red is 255 * 0.35 / 3 = 29.75, rounded to 30 (0x1e).
    EXPECT_EQ(seriesColour(3, 2, 1, 1), 0x1effffu);
    // Green and blue come to 59.5, a tie that float error decides, so the expected colour goes
    // through hsvToRgb.
    EXPECT_EQ(seriesColour(3, 2, 2, 0), hsvToRgb(0, 1 - 0.35f / 3 * 2, 1));
    EXPECT_EQ(seriesColour(3, 3, 0, 1), 0x00ff00u);
}

TEST(ColourToHex, WritesAtLeastSixLowerCaseDigits)
{
    EXPECT_EQ(colourToHex(0x0000ff), "0000ff");
    EXPECT_EQ(colourToHex(0), "000000");
    EXPECT_EQ(colourToHex(0xa0b0c0), "a0b0c0");
    // Six digits is a minimum width: bits above 23 are kept.
    EXPECT_EQ(colourToHex(0x1000000), "1000000");
}

TEST(NormaliseColour, ScalesToLength255)
{
    struct Case
    {
        std::uint32_t before;
        std::uint32_t after;
    };
    const std::vector<Case> cases = {
        {0x030400, 0x99cc00},  // 3-4-5: (153, 204, 0)
        {0xffff00, 0xb4b400},  // 255 / sqrt 2 = 180.3
        {0x0000ff, 0x0000ff},
        {0x000000, 0x000000},
    };
    for (const Case& c : cases) {
        // Scaling works in place; the copy keeps the input for the failure message.
        std::uint32_t colour = c.before;
        normaliseColour(colour);
        EXPECT_EQ(colour, c.after) << colourToHex(c.before);
    }
}

}  // namespace

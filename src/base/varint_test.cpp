/*
 * Checks the variable-length encoding by round trips: single numbers at the edges of the seven-bit
 * groups, several numbers packed into one buffer, and signed numbers folded to unsigned ones.
 * Writing and reading each move a pointer, and the tests compare where the two end, since a read
 * that stopped early or late would misread the number after it.
 */
#include "base/varint.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

TEST(Varint, NumbersComeBackAndTakeTheirSize)
{
    const struct
    {
        std::uint64_t value;
        // One byte for each group of seven bits begun: 2^35 has 36 bits, so it takes 6.
        std::size_t bytes;
    } cases[] = {
        {0, 1},           {127, 1},         {128, 2},
        {16383, 2},       {16384, 3},       {std::uint64_t{1} << 35, 6},
        {std::numeric_limits<std::uint32_t>::max(), 5},
        {std::numeric_limits<std::uint64_t>::max(), base::varint::maxBytes},
    };
    for (const auto& c : cases) {
        char buffer[base::varint::maxBytes + 1] = {};
        char* end = base::varint::write(buffer, c.value);
        EXPECT_EQ(static_cast<std::size_t>(end - buffer), c.bytes) << c.value;
        const char* at = buffer;
        EXPECT_EQ(base::varint::read(at), c.value);
        EXPECT_EQ(at, end) << c.value;
    }
}

TEST(Varint, ARunOfNumbersReadsBackInOrder)
{
    const std::uint64_t values[] = {5, 300, 0, 1u << 20, 127, 128};
    std::uint8_t buffer[6 * base::varint::maxBytes];
    std::uint8_t* end = buffer;
    for (const std::uint64_t v : values)
        end = base::varint::write(end, v);
    const std::uint8_t* at = buffer;
    for (const std::uint64_t v : values)
        EXPECT_EQ(base::varint::read(at), v);
    EXPECT_EQ(at, end);
}

TEST(Varint, FoldingKeepsSmallChangesSmallEitherWay)
{
    const struct
    {
        // -64 shifted left is -128, and the xor with all ones gives 127, the last folded value
        // that fits one byte.
        std::int64_t value;
        std::uint64_t folded;
    } cases[] = {
        {0, 0}, {-1, 1}, {1, 2}, {-2, 3}, {63, 126}, {-64, 127},
        {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::uint64_t>::max() - 1},
        {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::uint64_t>::max()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::varint::fold(c.value), c.folded) << c.value;
        EXPECT_EQ(base::varint::unfold(c.folded), c.value) << c.value;
    }
}

}  // namespace

// The observation word's bit rule and the forms of action lists.

#include "games/po/items.h"

#include <gtest/gtest.h>

namespace {

TEST(POItems, ExpressionIUsesBitIModuloTheWordWidth)
{
    struct Case
    {
        std::size_t expression;
        molv::observation_t bit;
    };
    // 32 wraps to bit 0, shared with expression 0, and 70 % 32 = 6 gives 0x40. These values hold
    // only for a 32-bit word, hence the assertion.
    const Case cases[] = {{0, 0x1}, {5, 0x20}, {31, 0x80000000u}, {32, 0x1}, {33, 0x2}, {70, 0x40}};
    static_assert(molv::observationBits == 32);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(molv::observationBit(c.expression), c.bit);
    }
}

TEST(POItems, FormsOfActionLists)
{
    EXPECT_TRUE(molv::isComplement({-2}));
    EXPECT_TRUE(molv::isComplement({-2, 4}));
    // Only the first entry can be a marker; an empty list answers false before front() is reached,
    // which asserts on it.
    EXPECT_FALSE(molv::isComplement({4, -2}));
    EXPECT_FALSE(molv::isComplement({}));
    EXPECT_TRUE(molv::isWithdrawal({-3, -2, 1}));
    EXPECT_FALSE(molv::isWithdrawal({-2}));
}

}  // namespace

/*
 * Pins the numeric codes at the edges of the kind groups, the two names of code 113 and the memory
 * layout of the default span, so that a renumbering or a changed layout fails here.
 */
#include "tirna/language/kinds.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace TIRNA;

TEST(Kinds, CodesAtGroupBoundaries)
{
    EXPECT_EQ(PLUS, 0);
    EXPECT_EQ(SUM, 26);
    EXPECT_EQ(ABS_F, 27);
    EXPECT_EQ(NORMAL_F, 81);
    EXPECT_EQ(ASSIGN, 82);
    EXPECT_EQ(ASSRSHIFT, 92);
    EXPECT_EQ(EF, 93);
    EXPECT_EQ(PO_CONTROL, 113);
    EXPECT_EQ(LIST_CONTROL, 113);
    EXPECT_EQ(BOUNDED_CONTROL, 118);
    EXPECT_EQ(OBSERVER_QUERY, 126);
    EXPECT_EQ(VAR_INDEX, 127);
    EXPECT_EQ(FUNCALL_EXT, 143);
    EXPECT_EQ(UNKNOWN, 144);
    EXPECT_EQ(NUMBER, 163);
    EXPECT_EQ(LSC_INSTANCE, 183);
    EXPECT_EQ(MITL_FORMULA, 184);
    EXPECT_EQ(DOT_DYNAMIC, 200);
    EXPECT_EQ(PROCESSVAR, 201);
    EXPECT_EQ(SUM_DYNAMIC_TYPE, 202);
    EXPECT_EQ(sizeof(kind_t), 4u);
}

TEST(Kinds, DefaultPositionAsOneWord)
{
    position_t p;
    uint64_t word;
    static_assert(sizeof(p) == sizeof(word));
    // On a little-endian machine start fills the low half and end the high half, so 0 and
    // 0x7fffffff read as 0x7fffffff00000000.
    std::memcpy(&word, &p, sizeof word);
    EXPECT_EQ(word, 0x7fffffff00000000ull);
    EXPECT_EQ(position_t(3, 9), position_t(3, 9));
    EXPECT_NE(position_t(3, 9), position_t());
}

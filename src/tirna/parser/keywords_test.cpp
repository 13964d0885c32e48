#include "tirna/parser/keywords.h"

#include <gtest/gtest.h>

TEST(Keywords, Placeholder)
{
    EXPECT_NE(lookupKeyword("int", 3), nullptr);
}

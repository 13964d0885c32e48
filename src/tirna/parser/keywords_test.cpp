/*
 * Checks the keyword table through its two functions: lookupKeyword must match a whole text and
 * yield its token and mask, and isKeyword must intersect that mask with a syntax mask. The
 * expected masks are sums of syntax_bits, so 7 is OLD, NEW and PROPERTY together.
 */
#include "tirna/parser/keywords.h"

#include "grammar.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(Keywords, LookupFindsExactWordsOnly)
{
    const Keyword* keyword = lookupKeyword("int", 3);
    ASSERT_NE(keyword, nullptr);
    EXPECT_STREQ(keyword->name, "int");
    EXPECT_EQ(keyword->token, T_INT);
    EXPECT_EQ(keyword->mask, 7);

    // A prefix, an extension and another letter case all miss: one character of difference is
    // enough.
    EXPECT_EQ(lookupKeyword("in", 2), nullptr);
    EXPECT_EQ(lookupKeyword("intx", 4), nullptr);
    EXPECT_EQ(lookupKeyword("Int", 3), nullptr);
    EXPECT_EQ(lookupKeyword("", 0), nullptr);
    // The length bounds the text: "int" inside a longer buffer.
    EXPECT_NE(lookupKeyword("integer", 3), nullptr);
    // Fourteen characters is one more than the longest keyword, so the length alone rules the text
    // out.
    EXPECT_EQ(lookupKeyword(std::string(14, 'a').c_str(), 14), nullptr);
}

TEST(Keywords, LongestAndShortestNames)
{
    EXPECT_NE(lookupKeyword("before_update", 13), nullptr);
    EXPECT_NE(lookupKeyword("X", 1), nullptr);
    EXPECT_NE(lookupKeyword("IO", 2), nullptr);
}

TEST(Keywords, MasksOfEachGroup)
{
    struct Case
    {
        const char* name;
        int token;
        int32_t mask;
    };
    // 20 is PROPERTY plus STRATEGY; 36 is PROPERTY plus DISABLED, so a disabled word still has an
    // entry here.
    const Case cases[] = {
        {"and", T_KW_AND, 7},          {"true", T_TRUE, 7},
        {"assign", T_ASSIGN, 3},       {"void", T_VOID, 3},
        {"IO", T_IO, 2},               {"xor", T_KW_XOR, 2},
        {"location", T_LOCATION, 2},   {"abs", T_ABS, 6},
        {"trunc", T_TRUNC, 6},         {"Pr", T_PROBA, 4},
        {"sup", T_SUP, 4},             {"control", T_CONTROL, 20},
        {"under", T_SUBJECT, 20},      {"Pmax", T_PMAX, 36},
    };
    for (const Case& c : cases) {
        const Keyword* keyword = lookupKeyword(c.name, std::strlen(c.name));
        ASSERT_NE(keyword, nullptr) << c.name;
        EXPECT_EQ(keyword->token, c.token) << c.name;
        EXPECT_EQ(keyword->mask, c.mask) << c.name;
    }
}

TEST(Keywords, IsKeywordTestsTheMaskWithoutTheDisablingBit)
{
    EXPECT_TRUE(isKeyword("int", syntax_bits::NEW_MODEL));
    EXPECT_TRUE(isKeyword("const", syntax_bits::OLD_MODEL));
    EXPECT_FALSE(isKeyword("const", syntax_bits::QUERY));
    // The entry exists but shares no bit with NEW_MODEL (10), which is why the same word passes
    // under QUERY.
    EXPECT_FALSE(isKeyword("deadlock", syntax_bits::NEW_MODEL));
    EXPECT_TRUE(isKeyword("deadlock", syntax_bits::QUERY));
    EXPECT_FALSE(isKeyword("typedef", syntax_bits::OLD_MODEL));
    // Pmax carries the query bit: the disabling bit is the scanner's business.
    EXPECT_TRUE(isKeyword("Pmax", syntax_bits::QUERY));
    // Even with eight mask bits set, a word outside the table is refused.
    EXPECT_FALSE(isKeyword("name", 0xff));
}

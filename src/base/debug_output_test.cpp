/*
 * Captures what the printers write, through a string stream or an in-memory FILE, and compares it
 * with literal or rebuilt text, escape sequences included. The path and bit-array functions are
 * checked directly on their results. The spinner depends on a flag computed at program start, so
 * its cases change TERM and run in a restarted copy of the program, which reports back through its
 * exit code.
 */
#include "base/debug_output.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace {

template <typename Print>
std::string streamText(Print&& print)
{
    std::ostringstream out;
    print(out);
    return out.str();
}

// What a FILE-pointer printer wrote, read back from an in-memory FILE.
template <typename Print>
std::string fileText(Print&& print)
{
    char* buffer = nullptr;
    std::size_t length = 0;
    std::FILE* file = open_memstream(&buffer, &length);
    print(file);
    // Completes buffer and length; the text is then copied by length before the memory is
    // released.
    std::fclose(file);
    std::string text(buffer, length);
    std::free(buffer);
    return text;
}

// Spelled out again because the printers keep their own colour constants local to their source
// file.
const std::string reset = "\033[0;0m";
const std::string blue = "\033[0;34m";
const std::string red = "\033[0;31m";

}  // namespace

TEST(DebugOutput, PrintSizeScalesAndCarriesTheRoundedTenth)
{
    // 1000 is less than one kB of 1024, so the integer part starts at 0 and (1000 + 50) / 100 = 10
    // tenths are carried to give 1.0. For 2000 the remainder 976 also gives 10 tenths, turning 1
    // into 2.0.
    const struct
    {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0B"},
        {999, "999B"},
        {1000, "1.0kB"},  // the rounded tenth reaches a whole kB and is carried
        {1023, "1.0kB"},
        {1024, "1.0kB"},
        {1536, "1.5kB"},
        {2000, "2.0kB"},
        {2048, "2.0kB"},
        {999 * 1024, "999.0kB"},
        {1u << 25, "32.0MB"},
        {(std::uint64_t{3} << 30) + (std::uint64_t{1} << 29), "3.5GB"},
        {std::uint64_t{5} << 40, "5.0TB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(streamText([&](std::ostream& out) { base::printSize(out, c.bytes); }), c.text) << c.bytes;
        EXPECT_EQ(fileText([&](std::FILE* out) { base::printSize(out, c.bytes); }), c.text) << c.bytes;
    }
}

TEST(DebugOutput, PrintSizeBeyondTerabytesSetsTheBadFlag)
{
    std::ostringstream out;
    // 2^60 needs six divisions by 1024 to fall below 1000, two more than there are units; the
    // digits are written all the same.
    base::printSize(out, std::uint64_t{1} << 60);
    EXPECT_TRUE(out.bad());
    EXPECT_EQ(out.str(), "1.0");
}

TEST(DebugOutput, PrintBitsColoursHighNibblesBlue)
{
    std::string expected;
    for (int bit = 0; bit < 32; ++bit) {
        // Without marking, a colour code appears just where a nibble begins, not before every bit.
        if (bit % 8 == 0)
            expected += reset;
        if (bit % 8 == 4)
            expected += blue;
        expected += bit == 0 ? '1' : '0';
    }
    expected += reset;
    EXPECT_EQ(streamText([](std::ostream& out) { base::printBits(out, 1); }), expected);
    EXPECT_EQ(fileText([](std::FILE* out) { base::printBits(out, 1); }), expected);

    const std::int32_t values[] = {1, 1};
    EXPECT_EQ(streamText([&](std::ostream& out) { base::printBitsArray(out, values, 2); }), expected + " " + expected);
}

TEST(DebugOutput, PrintBitsDiffMarksDifferingBitsRed)
{
    // a = 0b0110, b = 0b0011: bits 0 and 2 differ.
    std::string expected;
    for (int bit = 0; bit < 32; ++bit) {
        // With marking, each bit carries a code, even when the colour has not changed.
        expected += (bit == 0 || bit == 2) ? red : (bit % 8 < 4 ? reset : blue);
        expected += ((0b0110 >> bit) & 1) ? '1' : '0';
    }
    expected += reset;
    EXPECT_EQ(streamText([](std::ostream& out) { base::printBitsDiff(out, 0b0110, 0b0011); }), expected);

    const std::int32_t a[] = {0b0110}, b[] = {0b0011};
    // The same bits differ in both directions, but the digits shown come from the first argument.
    const std::string swapped = streamText([](std::ostream& out) { base::printBitsDiff(out, 0b0011, 0b0110); });
    EXPECT_EQ(streamText([&](std::ostream& out) { base::printBitsArrayDiff(out, a, b, 1); }),
              expected + "\n" + swapped + "\n");
}

TEST(DebugOutput, ArrayPrinters)
{
    const std::int32_t ints[] = {3, -1, 7};
    const std::int32_t other[] = {3, 2, 7};
    const double doubles[] = {0.5, 2};
    // Word 0 holds bits 0 and 2; the top bit of word 1 is index 32 + 31 = 63.
    const std::uint32_t bitSet[] = {5, 0x80000000u};
    EXPECT_EQ(streamText([&](std::ostream& out) { base::printIntArray(out, ints, 3); }), "(3)[ 3 -1 7 ]");
    EXPECT_EQ(fileText([&](std::FILE* out) { base::printIntArray(out, ints, 0); }), "(0)[ ]");
    EXPECT_EQ(streamText([&](std::ostream& out) { base::printDoubleArray(out, doubles, 2); }), "(2)[ 0.5 2 ]");
    EXPECT_EQ(streamText([&](std::ostream& out) { base::printBitSet(out, bitSet, 1); }), "(1){ 0 2 }");
    EXPECT_EQ(fileText([&](std::FILE* out) { base::printBitSet(out, bitSet, 2); }), "(2){ 0 2 63 }");
    // The colour code comes before the separating blank, so the blank lies inside the coloured
    // run.
    EXPECT_EQ(streamText([&](std::ostream& out) { base::printIntArraysDiff(out, ints, other, 3); }),
              "[ 3\033[1;31m -1\033[0;0m 7 ]\n[ 3\033[1;31m 2\033[0;0m 7 ]\n");
}

TEST(DebugOutput, PrintBitMatrixWritesRowsOfN)
{
    // 3x3 identity: bits 0, 4 and 8.
    const std::uint32_t bits[] = {0b100010001};
    EXPECT_EQ(streamText([&](std::ostream& out) { base::printBitMatrix(out, bits, 3); }), "1 0 0 \n0 1 0 \n0 0 1 \n");
    EXPECT_EQ(fileText([&](std::FILE* out) { base::printBitMatrix(out, bits, 0); }), "");
}

TEST(DebugOutput, PathTailKeepsTwoOrThreeComponents)
{
    // A matching prefix with no third component yields the whole path. In /dbm/fed.cpp the empty
    // component before the slash is the third, so the leading slash is kept.
    const struct
    {
        const char* path;
        const char* prefix;
        const char* tail;
    } cases[] = {
        {"a/b/c/d.cpp", "x", "c/d.cpp"},
        {"a/b/c/d.cpp", "c", "b/c/d.cpp"},
        {"c/d.cpp", "c", "c/d.cpp"},
        {"d.cpp", "d", "d.cpp"},
        {"/src/dbm/fed.cpp", "db", "src/dbm/fed.cpp"},
        {"/dbm/fed.cpp", "db", "/dbm/fed.cpp"},
        {"x/src/dbm/fed.cpp", nullptr, "dbm/fed.cpp"},
    };
    for (const auto& c : cases) {
        const char* tail = base::pathTail(c.path, c.prefix);
        EXPECT_STREQ(tail, c.tail) << c.path;
        EXPECT_TRUE(tail >= c.path && tail < c.path + std::strlen(c.path)) << "points into the path";
    }
}

namespace {

std::size_t setBits(const std::uint32_t* words, std::size_t n)
{
    std::size_t total = 0;
    for (std::size_t i = 0; i < n; ++i)
        total += static_cast<std::size_t>(std::popcount(words[i]));
    return total;
}

}  // namespace

TEST(DebugOutput, FillRandomBitsSetsExactlyKBits)
{
    // Covers no bits, budgets that end inside a word, on a word boundary and at the full 96, and
    // one beyond capacity.
    for (std::size_t k : {0u, 1u, 20u, 64u, 96u, 200u}) {
        std::uint32_t words[3] = {0xdeadbeef, 0xdeadbeef, 0xdeadbeef};
        // A fixed seed makes the words for each k repeatable.
        std::srand(static_cast<unsigned>(k));
        // Just the low byte of 0x1ff is used. It puts at least 8 bits into each word before
        // trimming, so a budget of 1 is sure to exercise the trimming.
        base::fillRandomBits(words, 3, k, 0x1ff);
        EXPECT_EQ(setBits(words, 3), std::min<std::size_t>(k, 96)) << k;
    }
}

TEST(DebugOutput, MoveBitsDownAndCheckRanks)
{
    std::uint32_t words[2] = {0b0001, 0b1010};  // bits 0, 33 and 35
    base::moveBitsDown(words, 2, 32);
    EXPECT_EQ(words[0], 0xc0000001u);  // two bits land just below bit 32
    EXPECT_EQ(words[1], 0u);

    std::uint32_t crowded[1] = {0b1111};
    base::moveBitsDown(crowded, 1, 2);  // bits 2 and 3 find bits 1 and 0 set: dropped
    EXPECT_EQ(crowded[0], 0b0011u);

    const std::uint32_t bits[1] = {0b1011};
    // The 99 sits at clear bit 2 and must be ignored.
    std::uint32_t ranks[32] = {0, 1, 99, 2};
    EXPECT_TRUE(base::checkBitRanks(bits, 1, ranks, 3));
    EXPECT_FALSE(base::checkBitRanks(bits, 1, ranks, 2));
    // Bit 3 is the third set bit, so its rank is 2 and a 3 must be rejected.
    ranks[3] = 3;
    EXPECT_FALSE(base::checkBitRanks(bits, 1, ranks, 3));
}

namespace {

// The dumb-terminal flag is read once at start-up, so each case runs in a fresh copy of this
// test program started with the environment set up here (a re-executed death-test child).
void expectSpinnerOutput(const char* term, const std::string& expected)
{
    // The other style merely forks, and the child would inherit the flag already computed for the
    // parent's TERM.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* saved = std::getenv("TERM");
    // Copied because the setenv or unsetenv below may invalidate the pointer from getenv;
    // afterwards saved only tells whether TERM was set.
    const std::string savedTerm = saved ? saved : "";
    if (term)
        setenv("TERM", term, 1);
    else
        unsetenv("TERM");
    EXPECT_EXIT(
        {
            const std::string written = fileText([](std::FILE* out) {
                // Five calls go once round the four characters and show the return to the first.
                for (int i = 0; i < 5; ++i)
                    base::spinner(out);
            });
            std::exit(written == expected ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    if (saved)
        setenv("TERM", savedTerm.c_str(), 1);
    else
        unsetenv("TERM");
}

}  // namespace

TEST(DebugOutputDeathTest, SpinnerTurnsUnlessTheTerminalIsDumb)
{
    expectSpinnerOutput(nullptr, "|\b/\b-\b\\\b|\b");
    expectSpinnerOutput("xterm", "|\b/\b-\b\\\b|\b");
    // A longer name that begins with dumb must still turn: the whole value is compared, not a
    // prefix.
    expectSpinnerOutput("dumber", "|\b/\b-\b\\\b|\b");
    expectSpinnerOutput("dumb", "");
}

/*
 * Pins the exact text of the program listing, tabs and line ends included. Short code texts are
 * assembled in a fresh harness, then printed one instruction at a time from a given word position,
 * or as a whole listing.
 */
#include "vm/program.h"

#include "vm/testing/harness.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using vmtest::Harness;

// `position` counts words and must name a handler word, where the opcode is looked up: after two
// pushes of two words each, `plus` is at 4.
std::string lineOf(const char* text, std::size_t position = 0)
{
    Harness h(Harness::Emission::Literal);
    h.assemble(text);
    std::ostringstream out;
    h.program().printInstruction(out, position);
    return out.str();
}

TEST(PrinterTest, OneLinePerInstruction)
{
    struct Line
    {
        const char* code;
        std::size_t position;
        const char* text;
    };
    // 15 raw characters get (23 - 15) / 8 + 1 = 2 tabs, 23 get one. The raw third operand of
    // `cdexpri` is 0, its index in the table of bounds; only the decoded side shows 2.5.
    const Line table[] = {
        {"push 5", 0, "0: 0 5 \t\t\tpush 5\n"},
        {"push -3", 0, "0: 0 -3 \t\tpush -3\n"},
        {"push 1; push 2; plus", 4, "4: 5 \t\t\tplus\n"},
        {"push 1; push 2; jmpz 17", 4, "4: 46 17 \t\tjmpz 17\n"},
        {"halt", 0, "0: 47 \t\t\thalt\n"},
        {"call", 0, "0: 48 \t\t\tcall \n"},
        {"ecall", 0, "0: 49 \t\t\tecall \n"},
        {"clockCopyN 3", 0, "0: 39 3 \t\tclockCopyN3\n"},
        {"storeI 2 7", 0, "0: 24 2 7 \t\tstoreI 2 7\n"},
        {"storeIPop 2 -7", 0, "0: 25 2 -7 \t\tstoreIPop 2 -7\n"},
        {"array 5 2 -2", 0, "0: 44 5 2 -2 \t\tarray 5 2 -2\n"},
        {"doublePush -2.5", 0, "0: 52 0 -1073479680 \tdoublePush -2.5\n"},
        {"cdexpri 1 0 2.5 1", 0, "0: 43 1 0 0 1 \t\tcdexpri 1 0 2.5 1\n"},
        // Raw parts of 15, 23 and 24 characters.
        {"push 123456789", 0, "0: 0 123456789 \t\tpush 123456789\n"},
        {"cexpri 11111 22222 3333", 0, "0: 42 11111 22222 3333 \tcexpri 11111 22222 3333\n"},
        {"cexpri 11111 22222 33333", 0, "0: 42 11111 22222 33333 \n\t\t\tcexpri 11111 22222 33333\n"},
    };
    for (const Line& line : table)
        EXPECT_EQ(lineOf(line.code, line.position), line.text) << line.code;
}

TEST(PrinterTest, DoublesFollowTheStreamFormat)
{
    Harness h(Harness::Emission::Literal);
    h.assemble("doublePush 2.5");
    std::ostringstream out;
    // Stream flags reach only the decoded double; the raw words pass through std::to_string.
    out << std::scientific;
    out.precision(15);
    h.program().printInstruction(out, 0);
    EXPECT_EQ(out.str(), "0: 52 0 1074003968 \tdoublePush 2.500000000000000e+00\n");
}

TEST(PrinterTest, TheProgramIsListedInCodeOrder)
{
    Harness h(Harness::Emission::Literal);
    EXPECT_EQ(h.listing(), "");
    h.intVariable("x", 0, 9);
    h.assemble("push 7; lid 0; plus; jmpz 9; halt");
    // Each step is one word plus the operands, hence 0, 2, 4, 5, 7. Jump target 9 lies past the 8
    // words, but printing never follows it.
    EXPECT_EQ(h.listing(),
              "0: 0 7 \t\t\tpush 7\n"
              "2: 4 0 \t\t\tlid 0\n"
              "4: 5 \t\t\tplus\n"
              "5: 46 9 \t\tjmpz 9\n"
              "7: 47 \t\t\thalt\n");
}

}  // namespace

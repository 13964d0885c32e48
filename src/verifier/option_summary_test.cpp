/*
 * Checks the wording of the options summary and the content and order of the help listing. Records
 * are filled either by hand or through parseOptionString, which also covers the way from option
 * letters to stored codes. The first two tests compare the whole summary and so fix the order of
 * its lines; the later summary tests search for single passages.
 */
#include "verifier/option_summary.h"

#include "verifier/option_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

std::string summaryOf(const VerificationOptions& options)
{
    std::ostringstream out;
    printOptionsSummary(options, out);
    return out.str();
}

TEST(OptionSummary, DefaultRecord)
{
    VerificationOptions options;
    // The summary prints the seed, so an exact comparison needs a known one.
    options.seed = 1234;
    EXPECT_EQ(summaryOf(options), "Options for the verification:\n"
                                  "  Generating no trace\n"
                                  "  Search order is breadth first\n"
                                  "  Using conservative space optimisation\n"
                                  "  Using reuse optimisation\n"
                                  "  Seed is 1234\n"
                                  "  State space representation uses minimal constraint systems with future testing\n"
                                  "  Using HashMap + Compress integers for discrete state storage\n");
}

TEST(OptionSummary, AppliedText)
{
    VerificationOptions options;
    // Without -T the switch clears the reuse that a default record has, so that line disappears.
    // -C selects representation 0, which is printed without "with future testing".
    parseOptionString(options, "-t1 -o 2 -S 3 -C --discrete-representation 1 --seed -5");
    EXPECT_EQ(summaryOf(options), "Options for the verification:\n"
                                  "  Generating shortest trace\n"
                                  "  Search order is random depth first\n"
                                  "  Using extreme space optimisation\n"
                                  "  Seed is -5\n"
                                  "  State space representation uses difference bound matrices\n"
                                  "  Using HashMap + Copy integers for discrete state storage\n");
}

TEST(OptionSummary, NamesEachTrace)
{
    struct Case
    {
        const char* text;
        const char* line;
    };
    // The four values -1 to 2 are the ones "diagnostic" accepts. "-t-1" shows that a negative
    // value can directly follow the letter.
    for (const Case& c : {Case{"-t-1", "  Generating no trace\n"}, Case{"-t0", "  Generating some trace\n"},
                          Case{"-t2", "  Generating fastest trace\n"}, Case{"-t1", "  Generating shortest trace\n"}}) {
        VerificationOptions options;
        parseOptionString(options, c.text);
        EXPECT_NE(summaryOf(options).find(c.line), std::string::npos) << c.text;
    }
}

TEST(OptionSummary, HashTableSizeOfBitStateHashing)
{
    struct Case
    {
        unsigned bits;
        const char* size;
    };
    // The sizes lie on both sides of each change of unit, 22/23 and 12/13. The smallest size that
    // applyOptions allows is 5, which gives 2**(5 - 3) = 4 bytes.
    for (const Case& c : {Case{27, "16 MB"}, Case{23, "1 MB"}, Case{22, "512 KB"}, Case{13, "1 KB"},
                          Case{12, "512 bytes"}, Case{5, "4 bytes"}}) {
        VerificationOptions options;
        options.stateRepresentation = 2;
        options.hashtableSize = c.bits;
        // Running on into the next line also checks that the size is printed directly before the
        // representation.
        const std::string expected = std::string("  Hash table size for bit state hashing is ") + c.size +
                                     "\n  State space representation uses bit state hashing with future testing\n";
        EXPECT_NE(summaryOf(options).find(expected), std::string::npos) << c.bits;
    }
}

TEST(OptionHelp, ListsTheDisplayGroupsWithTheDefaultHashSize)
{
    std::ostringstream out;
    printOptionsHelp(out);
    const std::string help = out.str();
    EXPECT_NE(help.find("-h [ --help ]"), std::string::npos);
    EXPECT_NE(help.find("(default = 27)"), std::string::npos);
    // The colon and line break tie the search to a group's caption line; a bare title such as
    // "SMC" could also turn up inside a help text.
    const auto position = [&](const char* title) { return help.find(std::string(title) + ":\n"); };
    EXPECT_LT(position("General"), position("Randomized Options"));
    EXPECT_LT(position("Randomized Options"), position("Output"));
    EXPECT_LT(position("Output"), position("Miscellaneous"));
    EXPECT_LT(position("Miscellaneous"), position("SMC"));
    EXPECT_LT(position("SMC"), position("MoLv"));
    // The hidden short-hands are accepted by the parser but stay out of the listing, both as a
    // group and by name.
    EXPECT_EQ(help.find("Hidden"), std::string::npos);
    EXPECT_EQ(help.find("--convex-hull"), std::string::npos);
}

} // namespace

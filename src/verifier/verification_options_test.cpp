/*
 * Checks the default record, the two names of the progress setting, the environment flag and the
 * comparison that decides whether stored states can be kept. The last test goes through
 * parseOptionString, so it depends on the option letters as well as on the compared fields.
 */
#include "verifier/verification_options.h"

#include "verifier/option_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <utility>

namespace {

TEST(VerificationOptions, DefaultRecord)
{
    // Taken before construction, so that the seed can be bracketed between two clock readings
    // instead of matched exactly.
    const std::time_t before = std::time(nullptr);
    const VerificationOptions options;
    EXPECT_EQ(options.stateRepresentation, 1);
    EXPECT_EQ(options.discreteStorage, 1u);
    EXPECT_EQ(options.hashtableSize, 27u);
    EXPECT_TRUE(options.reuseStateSpace);
    EXPECT_TRUE(options.silenceProgress);
    EXPECT_EQ(options.strategyStore, 0);
    EXPECT_EQ(options.generateStrategy, 2);
    EXPECT_EQ(options.resolution, 4000u);
    EXPECT_EQ(options.tracePrefix[0], '\0');
    EXPECT_GE(options.seed, before);
    EXPECT_LE(options.seed, std::time(nullptr));
}

TEST(VerificationOptions, ProgressReportsAreOneSettingUnderBothNames)
{
    // The session switches reports on as reportProgress; the statistical runs are silenced by
    // the negation of progressDisplay. One byte, so that switching reports on reaches both.
    VerificationOptions options;
    EXPECT_FALSE(options.progressDisplay);
    options.reportProgress() = true;
    EXPECT_TRUE(options.progressDisplay);
    options.progressDisplay = false;
    // as_const selects the overload that returns a copy; the one used above returns a reference to
    // the field.
    EXPECT_FALSE(std::as_const(options).reportProgress());
}

TEST(VerificationOptions, OldSyntaxFollowsTheEnvironment)
{
    ::setenv("VASKEL_OLD_SYNTAX", "", 1);
    EXPECT_TRUE(VerificationOptions().oldSyntax);
    ::unsetenv("VASKEL_OLD_SYNTAX");
    EXPECT_FALSE(VerificationOptions().oldSyntax);
}

TEST(VerificationOptions, StoredStatesAreDroppedOnlyForOptionsThatShapeThem)
{
    struct Case
    {
        const char* before;
        const char* after;
        bool rebuild;
    };
    // The -t1 and -t2 row differs in criterion only, while -t0 and -t1 differ in trace kind. The
    // -T row has its option on the before side, so a change back to the default counts too.
    for (const Case& c : {Case{"", "", false}, Case{"", "--alpha 0.01", false}, Case{"", "-H 20", true},
                          Case{"-t1", "-t2", false}, Case{"-t0", "-t1", true}, Case{"", "-t-1", false},
                          Case{"", "-M", true}, Case{"", "--rdepth 10", true}, Case{"", "-C", true},
                          Case{"-T", "", true}, Case{"", "--discrete-representation 1", true},
                          Case{"", "--generate-strategy 0", false}}) {
        // The two records may get different seeds from the clock, which does no harm because the
        // seed is not compared.
        VerificationOptions before;
        VerificationOptions after;
        parseOptionString(before, c.before);
        parseOptionString(after, c.after);
        EXPECT_EQ(shapesStoredStates(before, after), c.rebuild) << c.before << " -> " << c.after;
    }
}

} // namespace

/*
 * Checks how the text of an EXPECT annotation becomes the expectation of a record, and which names
 * the job statuses have. The helper runs the parser on a fresh record and returns the expectation
 * together with what was written to standard error, so a test can tell a token that was understood
 * from one that was reported and skipped.
 */
#include "verifier/property.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The record's expectation after parsing `text`, and what went to standard error.
struct Parsed
{
    std::optional<Expectation> expectation;
    std::string diagnostics;
};

// `before` seeds the record, which lets a test see what the text replaces and what it leaves.
Parsed parsed(const std::string& text, std::optional<Expectation> before = std::nullopt)
{
    Property record;
    record.expectation = before;
    testing::internal::CaptureStderr();
    parseExpectation(text, record);
    return {record.expectation, testing::internal::GetCapturedStderr()};
}

// Time is in milliseconds and memory in KiB; 0 stands for a limit not given.
Expectation expecting(std::variant<JobStatus, double> result, std::uint64_t timeMs = 0, std::uint64_t memoryKiB = 0)
{
    return Expectation{result, timeMs, memoryKiB};
}

struct ExpectCase
{
    const char* text;
    Expectation expected;
};

class ExpectText : public testing::TestWithParam<ExpectCase>
{
};

TEST_P(ExpectText, GivesItsExpectation)
{
    const Parsed result = parsed(GetParam().text);
    ASSERT_TRUE(result.expectation.has_value());
    EXPECT_EQ(*result.expectation, GetParam().expected);
    EXPECT_EQ(result.diagnostics, "");
}

INSTANTIATE_TEST_SUITE_P(
    Words, ExpectText,
    testing::Values(ExpectCase{"sat", expecting(JOB_SATISFIED)}, ExpectCase{"T", expecting(JOB_SATISFIED)},
                    ExpectCase{"Satisfied", expecting(JOB_SATISFIED)}, ExpectCase{"true", expecting(JOB_SATISFIED)},
                    ExpectCase{"F", expecting(JOB_UNSATISFIED)}, ExpectCase{"unsat", expecting(JOB_UNSATISFIED)},
                    ExpectCase{"FALSE", expecting(JOB_UNSATISFIED)},
                    ExpectCase{"maybe_true", expecting(JOB_MAYBE_SATISFIED)},
                    ExpectCase{"MSAT", expecting(JOB_MAYBE_SATISFIED)},
                    ExpectCase{"mf", expecting(JOB_MAYBE_UNSATISFIED)},
                    ExpectCase{"MAYBE_UNSATISFIED", expecting(JOB_MAYBE_UNSATISFIED)},
                    ExpectCase{"E", expecting(JOB_ERROR)}, ExpectCase{"error", expecting(JOB_ERROR)}));

// Units ignore case, and the blank before them is optional; m is minutes, ms milliseconds. 10 MB
// is 10 * 1024 = 10240 KiB. Cut toward zero, 1500 B / 1024 = 1.46 KiB becomes 1, and 0.0015 S =
// 1.5 ms becomes 1.
INSTANTIATE_TEST_SUITE_P(
    NumbersAndLimits, ExpectText,
    testing::Values(
        ExpectCase{"0.5", expecting(0.5)},
        // Limits after a result keep it; a result after limits drops them.
        ExpectCase{"SAT,10 MB,2 S", expecting(JOB_SATISFIED, 2000, 10240)},
        ExpectCase{"10 MB,SAT", expecting(JOB_SATISFIED)},
        ExpectCase{"unsat,3kb,1m", expecting(JOB_UNSATISFIED, 60000, 3)},
        ExpectCase{"msat,1gb,250ms", expecting(JOB_MAYBE_SATISFIED, 250, 1024 * 1024)},
        ExpectCase{"T,2 TB,1 H", expecting(JOB_SATISFIED, 3600000, 2ull * 1024 * 1024 * 1024)},
        ExpectCase{"F,1 D", expecting(JOB_UNSATISFIED, 86400000)},
        // Limits are cut toward zero.
        ExpectCase{"T,1500 B,0.0015 S", expecting(JOB_SATISFIED, 1, 1)},
        // A limit alone makes a fresh expectation of status 0.
        ExpectCase{"5 S", expecting(JOB_WAITING, 5000)},
        // Empty pieces between commas are skipped.
        ExpectCase{"SAT,,5 KB,", expecting(JOB_SATISFIED, 0, 5)}));

// The blank after the comma stays in the token, hence the two blanks in the message: one from its
// wording, one from " TRUE". The earlier SAT stands.
TEST(ExpectText, ATokenWithALeadingBlankIsNotAResultWord)
{
    const Parsed result = parsed("SAT, TRUE");
    ASSERT_TRUE(result.expectation.has_value());
    EXPECT_EQ(*result.expectation, expecting(JOB_SATISFIED));
    EXPECT_EQ(result.diagnostics, "Could not parse EXPECT token:  TRUE\n");
}

TEST(ExpectText, UnparsableTokensCostOneLineEachAndNothingElse)
{
    // "sat" replaces the seeded error status and drops its limits of 7, the three bad tokens
    // change nothing, and "1 s" then adds 1000 ms. Tokens are reported in upper case.
    const Parsed result = parsed("sat,hello,5 XB,-3 MB,1 s", expecting(JOB_ERROR, 7, 7));
    ASSERT_TRUE(result.expectation.has_value());
    EXPECT_EQ(*result.expectation, expecting(JOB_SATISFIED, 1000));
    EXPECT_EQ(result.diagnostics, "Could not parse EXPECT token: HELLO\n"
                                  "Could not parse EXPECT token: 5 XB\n"
                                  "Could not parse EXPECT token: -3 MB\n");
}

TEST(ExpectText, EmptyTextLeavesTheRecordAlone)
{
    EXPECT_FALSE(parsed("").expectation.has_value());
    const Parsed kept = parsed("", expecting(JOB_UNSATISFIED));
    EXPECT_EQ(kept.expectation, expecting(JOB_UNSATISFIED));
}

TEST(JobStatus, NamesOfTheStatuses)
{
    const char* const names[] = {"waiting", "running", "satisfied", "unsatisfied", "maybe satisfied",
                                 "maybe unsatisfied", "error"};
    // The position in the array is the numeric value of the status, so reordering the enumeration
    // breaks this.
    for (int status = 0; status <= 6; ++status)
        EXPECT_STREQ(jobStatusName(static_cast<JobStatus>(status)), names[status]);
    EXPECT_STREQ(jobStatusName(static_cast<JobStatus>(7)), "unknown");
}

}  // namespace

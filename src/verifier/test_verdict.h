#ifndef VASKEL_VERIFIER_TEST_VERDICT_H
#define VASKEL_VERIFIER_TEST_VERDICT_H

// The verdict of test mode: a finished query compared with the outcome its EXPECT
// annotation asks for.
//
// Qualitative queries compare statuses: an expected "satisfied", "unsatisfied" or "error"
// must be met exactly, an expected "maybe satisfied" accepts "satisfied" too and an
// expected "maybe unsatisfied" accepts "unsatisfied"; an expected "waiting" or "running"
// never passes. Probability results are tested against an expected number with the exact
// binomial test of the job's run counts, expected values with a one-sample t-test of the
// job's sample, each at the level of significance of the options ("test-alpha"). A
// quantitative result with a status expectation, or the reverse, is inconclusive, as are
// the query kinds that have no test yet.

#include "verifier/abstract_job.h"

#include <ostream>
#include <string>

// Writes the verdict line of the finished job (" -- Test passed.", " -- Test failed: ...",
// " -- Test inconclusive: ...", each with a newline) onto `out`, with the stream's number
// format. Writes nothing for a job without expectation or with a type outside 0 to 43.
// True when the verdict is a failure.
bool writeTestVerdict(const AbstractJob& job, double testAlpha, std::ostream& out);

// A text in double quotes, with a backslash before every double quote and backslash in it.
std::string quotedText(const std::string& text);

#endif

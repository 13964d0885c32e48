/*
 * Turns a finished job and its expectation into one line of text and a failure flag.
 * writeTestVerdict sorts the property type into a ResultKind, looks whether the expectation holds
 * a status or a number, and hands matching pairs to the status or the quantitative writer.
 * Mismatched pairs end as inconclusive, except that an error in a quantitative query is still
 * compared as a status. The predicates ending in Meets decide and print nothing; the writers
 * print. No state is kept between calls and the job is only read.
 */
#include "verifier/test_verdict.h"

#include "verifier/hypothesis_tests.h"
#include "verifier/statistical_records.h"

#include <cmath>
#include <variant>

namespace {

constexpr const char* passed = " -- Test passed.\n";
constexpr const char* notImplemented = " -- Test inconclusive: checks are not implemented.\n";
constexpr const char* quantitativeResult = " -- Test inconclusive: result is quantitative, but expectation is not.\n";
constexpr const char* qualitativeResult = " -- Test inconclusive: result is qualitative, but expectation is not.\n";

enum class ResultKind { untested, probability, expectedValue, status };

// Types not listed fall to status, so a new quantitative kind has to be added here, or its numeric
// expectation comes out as inconclusive. PROPERTY_SIMULATE takes that default; its filtered form
// counts as a probability.
ResultKind resultKind(std::uint32_t type)
{
    switch (type) {
    case PROPERTY_PROBA_BOX_THRESHOLD:
    case PROPERTY_PROBA_DIAMOND_THRESHOLD:
    case PROPERTY_PROBA_COMPARE:
    case 34:
    case 35:
    case 36:
    case 37:
    case 42:
        return ResultKind::untested;
    case PROPERTY_PROBA_BOX_ESTIMATE:
    case PROPERTY_PROBA_DIAMOND_ESTIMATE:
    case PROPERTY_SIMULATE_FILTERED:
    case PROPERTY_MITL:
        return ResultKind::probability;
    case PROPERTY_PROBA_EXPECTED:
        return ResultKind::expectedValue;
    default:
        return ResultKind::status;
    }
}

// The match is one-way: expecting JOB_MAYBE_SATISFIED accepts JOB_SATISFIED, but expecting
// JOB_SATISFIED refuses JOB_MAYBE_SATISFIED. The arguments must not be swapped.
bool statusMeets(JobStatus expected, JobStatus actual)
{
    switch (expected) {
    case JOB_SATISFIED:
    case JOB_UNSATISFIED:
    case JOB_ERROR:
        return actual == expected;
    case JOB_MAYBE_SATISFIED:
        return actual == JOB_SATISFIED || actual == JOB_MAYBE_SATISFIED;
    case JOB_MAYBE_UNSATISFIED:
        return actual == JOB_UNSATISFIED || actual == JOB_MAYBE_UNSATISFIED;
    default:
        return false;
    }
}

// True when the verdict is a failure (so for every verdict writer below).
bool writeStatusVerdict(JobStatus expected, JobStatus actual, std::ostream& out)
{
    if (statusMeets(expected, actual)) {
        out << passed;
        return false;
    }
    out << " -- Test failed: expected " << quotedText(jobStatusName(expected)) << ", got "
        << quotedText(jobStatusName(actual)) << ".\n";
    return true;
}

// Whether a probability result agrees with the expected probability p.
bool probabilityMeets(const AbstractJob& job, double p, double testAlpha)
{
    // The negated range test also refuses NaN, for which both comparisons are false, so the
    // binomial test sees only p in [0, 1].
    if (!(p >= 0 && p <= 1))
        return false;  // no run count can agree with a number that is not a probability
    // The p-value must exceed the level, so a higher testAlpha is stricter: 60 accepted of 100
    // against p = 0.5 gives about 0.057, which passes at 0.05 and fails at 0.1.
    return binomialTestPValue({job.runCount, job.acceptedCount}, p) > testAlpha;
}

// Whether the sample of an expected-value query agrees with the expected value v.
bool expectedValueMeets(const AbstractJob& job, double v, double testAlpha)
{
    // A t-test needs a spread, which takes at least two values. A single value has to equal v
    // exactly, and an empty sample fails.
    if (job.values.size() > 1)
        return studentTTestPValue(job.values, v) > testAlpha;
    return job.values.size() == 1 && job.values.front() == v;
}

bool writeQuantitativeVerdict(const AbstractJob& job, ResultKind kind, double expected, double testAlpha,
                              std::ostream& out)
{
    // A query that ended in an error has no number to compare: it fails, naming the status.
    if (job.status == JOB_ERROR) {
        out << " -- Test failed: expected " << expected << ", got " << quotedText(jobStatusName(job.status))
            << ".\n";
        return true;
    }
    // Nor has a probability of no runs (a run that failed, e.g. in a time-lock, ends the
    // query before any run is counted).
    if (kind == ResultKind::probability && job.runCount == 0) {
        out << " -- Test failed: expected " << expected << ", got no runs.\n";
        return true;
    }
    const bool meets = kind == ResultKind::probability ? probabilityMeets(job, expected, testAlpha)
                                                       : expectedValueMeets(job, expected, testAlpha);
    if (meets) {
        out << passed;
        return false;
    }
    // The interval is there for the reader; the decision came from the run counts or the sample.
    // The expected number can therefore lie inside the printed interval and still fail.
    out << " -- Test failed: expected " << expected << ", got ";
    printConfidenceInterval(out, job.estimate);
    out << ".\n";
    return true;
}

}  // namespace

std::string quotedText(const std::string& text)
{
    std::string result = "\"";
    for (const char c : text) {
        // The escape goes in before the character itself: a"b becomes a\"b.
        if (c == '"' || c == '\\')
            result += '\\';
        result += c;
    }
    return result + '"';
}

bool writeTestVerdict(const AbstractJob& job, double testAlpha, std::ostream& out)
{
    // Held unsigned, so that a negative type would wrap to a large number and be stopped by the
    // upper bound alone.
    const std::uint32_t type = job.property.type;
    if (!job.property.expectation || type > 43)
        return false;
    const Expectation& expectation = *job.property.expectation;
    const JobStatus* expectedStatus = std::get_if<JobStatus>(&expectation.result);
    const double* expectedNumber = std::get_if<double>(&expectation.result);

    const ResultKind kind = resultKind(type);
    switch (kind) {
    case ResultKind::untested:
        // An inconclusive line returns false just as a pass does; only the text tells the two
        // apart.
        out << notImplemented;
        return false;
    case ResultKind::status:
        if (expectedStatus != nullptr)
            return writeStatusVerdict(*expectedStatus, job.status, out);
        out << qualitativeResult;
        return false;
    case ResultKind::probability:
    case ResultKind::expectedValue:
        if (expectedNumber != nullptr)
            return writeQuantitativeVerdict(job, kind, *expectedNumber, testAlpha, out);
        // With a status expected, an error is compared as a status: it passes if an error was
        // expected and fails otherwise.
        if (job.status == JOB_ERROR)
            return writeStatusVerdict(*expectedStatus, job.status, out);
        out << quantitativeResult;
        return false;
    }
    return false;
}

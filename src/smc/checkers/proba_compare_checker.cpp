/*
 * Compares the success probabilities of two bounded formulas by simulating runs in pairs, one for
 * each side, until a sequential decision is reached. `put` derives the test constants, reads both
 * sides from the job and then loops: `runSide` simulates one run, `verdict` turns it into a yes or
 * no for each grid point, and `addPair` feeds the two answers to that point's bucket. Both sides
 * share one generator, so the strategy is set again before each simulated run. A bucket ignores
 * further pairs once decided, and the loop ends when all are decided, a run fails or a stop is
 * requested.
 */
#include "smc/checkers/proba_compare_checker.h"

#include "base/exceptions.h"
#include "model/expressions/expression.h"
#include "pipeline/properties.h"
#include "verifier/abstract_job.h"
#include "verifier/verification_options.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace {

// The operator code of "always" ([]) in a comparison query; any other is "reach" (<>).
constexpr std::int32_t BOX_OPERATOR = 110;

// The grid points x_i = i * spacing, i = 1..count, of a comparison.
struct Grid
{
    std::uint64_t count = 1;
    double spacing = 0;
};

// Turns the bound into grid points. A bar width takes precedence over a bar count: bound 10 and
// width 3 give floor(3.33) + 1 = 4 points at 3, 6, 9 and 12, whereas a count of 4 gives spacing
// 2.5 and a last point exactly at 10.
Grid makeGrid(std::int32_t bound, const VerificationOptions& options)
{
    const double b = bound;
    if (options.histogramBarWidth > 0) {
        // Refused before the first run: the bound alone fixes the number of points.
        const double count = std::floor(b / options.histogramBarWidth) + 1;
        if (!(count <= static_cast<double>(maximumBarCount)))
            throw TooManyBars(tooManyBarsText(options.histogramBarWidth, count, "comparison points"));
        // The cast must follow the limit check, since converting a double beyond the integer's
        // range is undefined.
        return {static_cast<std::uint64_t>(count), options.histogramBarWidth};
    }
    const std::uint64_t count = options.histogramBarCount != 0 ? options.histogramBarCount : 200;
    return {count, b / static_cast<double>(count)};
}

// Value of one point on the comparison curve. It is called only when all buckets are decided, so
// 0.5 there means equal.
double decisionValue(ProbaCompareChecker::Decision state)
{
    switch (state) {
    case ProbaCompareChecker::Decision::FirstLarger:
        return 1.0;
    case ProbaCompareChecker::Decision::FirstSmaller:
        return 0.0;
    default:
        return 0.5;
    }
}

}  // namespace

ProbaCompareChecker::ProbaCompareChecker() = default;
ProbaCompareChecker::~ProbaCompareChecker() = default;

ProbaCompareChecker* newProbaCompareChecker() { return new ProbaCompareChecker(); }

void ProbaCompareChecker::setProperty(const char* key, const void* value)
{
    // The base call comes first because the copy below reads the inherited `strategy`.
    StatisticalChecker::setProperty(key, value);
    // Compares addresses, not text, so callers must pass the key constant itself. A null strategy
    // does not use up the first side's turn.
    if (key == pipeline::key::STRATEGY && value != nullptr) {
        sides[firstStrategyGiven ? 1 : 0].strategy = strategy;
        firstStrategyGiven = true;
    }
}

// The equality test weighs an agreement rate of p0 against the lower p1. Deltas of 0.01 give p0 =
// 0.99 and p1 = 0.98, so an agreeing pair adds ln(0.98/0.99) = -0.0102 and a disagreeing one
// ln(0.02/0.01) = 0.693. With alpha = beta = 0.05 the bounds are -2.944 and 2.944: 291 agreeing
// pairs in a row accept equality, 5 disagreeing ones reject it.
ProbaCompareChecker::TestConstants ProbaCompareChecker::testConstants(const VerificationOptions& options)
{
    const double p0 = 1.0 - options.upperDelta;
    const double p1 = p0 - options.lowerDelta;
    if (p0 <= 0.0 || p0 >= 1.0)
        throw RuntimeException("Invalid theta+delta = %g", p0);
    if (p1 <= 0.0 || p1 >= 1.0)
        throw RuntimeException("Invalid theta-delta = %g", p1);
    if (options.u0 <= 0.0)
        throw RuntimeException("u0 must be > 0");
    if (options.u1 <= 0.0)
        throw RuntimeException("u1 must be > 0");
    if (options.u0 >= options.u1)
        throw RuntimeException("u0 and u1 must respect u0 < u1");
    // Without an indifference region agreeing pairs leave the equality test where it was, and
    // an error probability of 0 puts a decision line at infinity: the pairs would never end.
    if (p1 >= p0)
        throw RuntimeException("Invalid delta = %g", p0 - p1);
    // The negated comparison also refuses NaN, which `alpha <= 0.0` would let through.
    if (!(options.alpha > 0.0))
        throw RuntimeException("Invalid alpha = %g", options.alpha);
    if (!(options.beta > 0.0))
        throw RuntimeException("Invalid beta = %g", options.beta);
    // Positive because u0 < u1 was checked above; it divides the slope here and the starting lines
    // in `put`.
    const double logRatio = std::log(options.u1) - std::log(options.u0);
    return {std::log(p1 / p0),
            std::log((1.0 - p1) / (1.0 - p0)),
            std::log(options.beta / (1.0 - options.alpha)),
            std::log((1.0 - options.beta) / options.alpha),
            logRatio,
            std::log((1.0 + options.u1) / (1.0 + options.u0)) / logRatio};
}

// Updates both tests with one pair. A disagreeing pair counts for the second test even while the
// equality test is open, so a bucket can go straight from Undecided to a larger or smaller
// verdict.
void ProbaCompareChecker::addPair(Bucket& bucket, bool c1, bool c2, const TestConstants& test)
{
    if (bucket.decided())
        return;
    const bool concordant = c1 == c2;
    // Once the state is Unequal the equality sum is frozen and only the disagreeing pairs can
    // still decide the bucket.
    if (bucket.state == Decision::Undecided) {
        bucket.equalitySum += concordant ? test.concordantStep : test.discordantStep;
        if (bucket.equalitySum <= test.acceptBound)
            bucket.state = Decision::Equal;
        else if (bucket.equalitySum >= test.rejectBound)
            bucket.state = Decision::Unequal;
    }
    if (concordant)
        return;
    bucket.firstOnly += c1 ? 1 : 0;
    // Both lines climb by the slope with each disagreeing pair, while firstOnly climbs only when
    // the first side won. With u0 = 0.5, u1 = 2 and alpha = beta = 0.05 the slope is 0.5 and the
    // lines start at -2.124 and 2.124. Five wins in a row give 5 >= 4.624, first larger; five
    // losses give 0.376 >= 0, first smaller.
    bucket.lowerLine += test.slope;
    bucket.upperLine += test.slope;
    const double firstOnly = static_cast<double>(bucket.firstOnly);
    if (bucket.lowerLine >= firstOnly)
        bucket.state = Decision::FirstSmaller;
    else if (firstOnly >= bucket.upperLine)
        bucket.state = Decision::FirstLarger;
}

void ProbaCompareChecker::readSides()
{
    // Entries 0 and 1 are the two formulas; a bound on a named clock adds its clock after
    // them, the first side's before the second side's.
    const std::size_t count = job->expressionCount();
    // Kind 0 bounds steps, 1 global time, and larger kinds a named clock.
    const bool firstClock = job->boundKind > 1;
    const bool secondClock = job->secondBoundKind > 1;
    Side& first = sides[0];
    first.formula = job->getExpression(0);
    first.box = job->firstPathOperator == BOX_OPERATOR;
    first.timeBounded = job->boundKind != 0;
    first.bound = job->boundValue;
    // With two named clocks the job has four entries and this picks entry 2; with only the first
    // side's clock it has three and entry 2 is the last.
    first.clock = firstClock ? job->getExpression(count - (secondClock ? 2 : 1)) : nullptr;
    Side& second = sides[1];
    second.formula = job->getExpression(1);
    second.box = job->secondPathOperator == BOX_OPERATOR;
    second.timeBounded = job->secondBoundKind != 0;
    second.bound = job->secondBoundValue;
    second.clock = secondClock ? job->getExpression(count - 1) : nullptr;
    for (Side& side : sides) {
        side.observer.setGoal(*system, side.clock, side.formula, side.timeBounded ? side.bound : 0.0,
                              side.timeBounded ? 0 : static_cast<std::uint64_t>(side.bound));
        // A step bound of 0 and a time bound of 0 pass the same two zeros to setGoal; this flag
        // tells them apart.
        side.observer.startStateOnly = !side.timeBounded && side.bound == 0;
        side.observer.job = job;
        side.observer.silent = silent;
    }
}

ProbaCompareChecker::RunOutcome ProbaCompareChecker::runSide(const ConcreteState& initial, Side& side)
{
    RunObserver& observer = side.observer;
    bool reached;
    const ConcreteState* end;
    // The start state is judged before simulating. The step count is reset because no run does so
    // here and the observer may still hold the previous run's.
    if (observer.goalHolds(initial)) {
        reached = observer.withinBound(initial);
        end = &initial;
        observer.resetSteps();
    } else {
        generator->strategy = side.strategy;
        if (!simulateRun(*generator, initial, observer, options->discretization)) {
            noteFailedRun();
            // This result carries no verdict; `put` tests `failed` before using it.
            return {};
        }
        reached = observer.goalReached;
        end = generator->runState.get();
    }
    // Each side measures on its own bound: its own clock, or its own step count.
    const double value = side.timeBounded ? observer.clockValue(*end) : static_cast<double>(observer.steps);
    // A box side's goal is the negated formula, so reaching it means failure and the comparison
    // flips the outcome.
    return {reached != side.box, value};
}

// A reach run that met its goal at 3.2 fails at x = 3 and succeeds at x = 4; a box run has to last
// at least until x.
bool ProbaCompareChecker::verdict(const Side& side, const RunOutcome& run, bool parametric, double x)
{
    if (!parametric)
        return run.outcome;
    return run.outcome && (side.box ? run.value >= x : x >= run.value);
}

bool ProbaCompareChecker::put(ConcreteState* initial)
{
    assert(initial != nullptr && system != nullptr && options != nullptr && job != nullptr);
    const TestConstants test = testConstants(*options);
    readSides();
    // A global-time bound and a named-clock bound both count as time here. Otherwise a single
    // bucket remains and its x is ignored.
    const bool parametric = options->parametricComparison && sides[0].timeBounded == sides[1].timeBounded &&
                            sides[0].bound == sides[1].bound;
    const Grid grid = parametric ? makeGrid(sides[0].bound, *options) : Grid{};
    std::vector<Bucket> buckets(grid.count);
    for (Bucket& bucket : buckets) {
        // Dividing by the log ratio expresses the lines as counts of pairs, so they compare
        // directly with firstOnly.
        bucket.lowerLine = test.acceptBound / test.logRatio;
        bucket.upperLine = test.rejectBound / test.logRatio;
    }
    makeGenerator();
    std::uint64_t runs = 0;
    bool allDecided = false;

    while (!stopRequested && !allDecided) {
        const RunOutcome first = runSide(*initial, sides[0]);
        // Checked after each side, so a half-finished pair never reaches the buckets and the run
        // count below does not replace the feedback.
        if (failed)
            return emit(false);
        const RunOutcome second = runSide(*initial, sides[1]);
        if (failed)
            return emit(false);
        runs += 2;
        allDecided = true;
        for (std::size_t i = 0; i < buckets.size(); ++i) {
            const double x = static_cast<double>(i + 1) * grid.spacing;
            addPair(buckets[i], verdict(sides[0], first, parametric, x), verdict(sides[1], second, parametric, x),
                    test);
            allDecided = allDecided && buckets[i].decided();
        }
    }

    // If a stop leaves a bucket open, the job's curve is not touched.
    if (buckets.size() > 1 && allDecided) {
        ComparisonRecord& curve = job->comparison;
        curve.label = sides[0].timeBounded ? "time" : "steps";
        curve.values.clear();
        for (const Bucket& bucket : buckets)
            curve.values.push_back(decisionValue(bucket.state));
        curve.lowest = 0;
        curve.spacing = grid.spacing;
        curve.highest = static_cast<double>(curve.values.size()) * grid.spacing;
    }
    // The last point has the largest x and speaks for the whole comparison. If it is still
    // Undecided or Unequal, the result is false.
    const Decision last = buckets.back().state;
    const bool result = last == Decision::Equal || last == Decision::FirstLarger;
    if (feedback != nullptr)
        *feedback = "(" + std::to_string(runs) + " runs) ";
    return emit(result);
}

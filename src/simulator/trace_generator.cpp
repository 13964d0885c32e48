#include "simulator/trace_generator.h"

#include "base/function_clones.h"
#include "model/states/delay_context.h"
#include "model/system/edge_vector.h"
#include "simulator/model_access.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#if VASKEL_HAS_VERSIONS
#include <immintrin.h>
#endif

using namespace simulator;

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// The time clock's index among the clock values (System::timeClockIndex): it runs at rate 1,
// before every other clock but the reference.
constexpr std::uint64_t timeClock = 1;

// A value within `distance` of an integer becomes that integer.
double snapToInteger(double value, double distance, bool inclusive)
{
    const double nearest = std::nearbyint(value);
    const double gap = std::fabs(value - nearest);
    return (inclusive ? gap <= distance : gap < distance) ? nearest : value;
}

// Moving the clocks by a delay rounds each sum: the exact error of every sum is counted (in
// time units: a clock at rate r errs by r times what its instant does), so that the run's
// rule for instants knows how far its clocks may have drifted from the instants they stand
// for. A sum near a whole number stands on it when it lies within the rounding that can have
// moved that clock since it was last set: the constants clocks are compared with are whole
// numbers more often than not, and a clock that has added up 0.1 ninety times stands for the
// instant 9, where `x >= 9` holds and a window that ends at 9 must find it.
//
// That rounding is the clock's own (`ClockSetMarks`): the errors of its sums since it was set
// (each at most a unit in the last place of its value, the clock growing since), the
// rounding of the instants that cut its delays since then (countdowns of drawn delays,
// landings on bounds), and a few units in the last place. Never the rounding of other
// clocks' sums: a clock reset a moment ago is not put on 1 because the time, at 10^6, has
// rounded 10^-3 away (a guard `y == 1` raced against exponential delays is then never met),
// while a clock never set lands where the time clock lands.
//
// The run-wide test filters first, in the same pass as the sums: a sum lands only within the
// rounding the run counted before the delay, half a unit in the last place for its own error
// and a few more units. Only a sum it lets through that is not on the whole number already
// asks its clock's marks, which is rare. A clock at another rate, or in integration steps,
// keeps the run-wide test with its sum's exact error (its mark is cleared: it lands by the
// run-wide test until it is set again); in integration steps, whose error is more than
// rounding, a sum within `integrationSnap` of a whole number is put on it. Each move answers
// the errors it counted.

constexpr double unitsOfValue = base::RunInstants::unitsInLastPlace * std::numeric_limits<double>::epsilon();
// The run-wide filter's units of a sum's value: the few units, and half a unit for the sum's
// own error.
constexpr double filterUnitsOfValue = unitsOfValue + 0.5 * std::numeric_limits<double>::epsilon();

// How the clocks land after a move: the rounding counted before it, or an integration step.
struct Landing
{
    double rounding;
    bool integration;
};

// The sum of clock i at rate 1, which the run-wide filter lets through towards `nearest`:
// there when it lies within the clock's own rounding of it (`own` counts this move; null
// when the moved state is not the run's: the filter alone decides). Apart and rare.
[[gnu::noinline]] double landedOwn(std::uint64_t i, double sum, double nearest, const ClockSetMarks* own)
{
    if (own == nullptr)
        return nearest;
    const ClockSetMarks::Mark mark = own->of(i);
    const double rounding = (own->now.cut - mark.cut) +
                            (own->now.moves - mark.moves) * std::numeric_limits<double>::epsilon() * std::fabs(sum) +
                            unitsOfValue * std::fabs(sum);
    return std::fabs(sum - nearest) <= rounding ? nearest : sum;
}

// The sum of a clock at rate 1 (clock i), on the whole number next to it when the filter
// lets it through and its own rounding reaches it.
inline double landedAtRateOne(std::uint64_t i, double sum, double rounding, const ClockSetMarks* own)
{
    const double nearest = std::nearbyint(sum);
    const double gap = std::fabs(sum - nearest);
    return gap > 0.0 && gap <= rounding + filterUnitsOfValue * std::fabs(sum) ? landedOwn(i, sum, nearest, own)
                                                                                : sum;
}

// The sum of a clock at another rate, on the whole number next to it when the run-wide test
// says so; `error` is the sum's own (in time units), `scale` the clock's rate (at least 1).
inline double landed(double sum, double error, double scale, Landing landing)
{
    if (landing.integration)
        return snapToInteger(sum, TraceGenerator::integrationSnap, true);
    return snapToInteger(sum, (landing.rounding + error) * scale + unitsOfValue * std::fabs(sum), true);
}

// How far a clock's sum may lie from its anchor's value at the time clock's `time`: the
// rounding of the instants that cut the delays since the anchor (at the clock's rate), a unit
// in the last place of the sum and of the time for every move since, and a few more units.
double anchorReach(const ClockSetMarks::Anchor& anchor, const ClockSetMarks& own, double time, double sum)
{
    const double scale = std::max(1.0, std::fabs(anchor.rate));
    const double moves = own.now.moves - anchor.since.moves;
    return (own.now.cut - anchor.since.cut) * scale +
           moves * std::numeric_limits<double>::epsilon() * (std::fabs(sum) + scale * std::fabs(time)) +
           unitsOfValue * std::fabs(sum);
}

// The value needs few of a double's digits (at most 32 significant bits): a value the model
// reaches exactly, 2.5 or 0.125, where rounding noise fills every digit. The anchor's value is
// taken over a clock's sum only where it is such a value: elsewhere the time clock's own
// rounding (a unit in its last place, larger than the clock's) is no better than the sum's.
bool shortInBinary(double value)
{
    int exponent = 0;
    const double significand = std::ldexp(std::frexp(value, &exponent), 32);
    return significand == std::nearbyint(significand);
}

// A clock at another rate than 1 with an anchor: its value at the time clock's `time` from
// the anchor where its sum lies within the anchor's reach of it, so that it keeps the ratio
// the model gives it to the clocks at rate 1 (`h' == 2` beside x: h - 2*x stays 0) and lands
// where the time lands; otherwise its sum, landed by the run-wide test.
[[gnu::noinline]] double anchoredOrLanded(const ClockSetMarks::Anchor& anchor, const ClockSetMarks& own, double time,
                                          double sum, double error, Landing landing)
{
    const double value = anchor.at(time);
    if (std::fabs(value - sum) <= anchorReach(anchor, own, time, sum))
        return value;
    return landed(sum, error, std::max(1.0, std::fabs(anchor.rate)), landing);
}

// One clock at rate 1 (also the clocks past the rate table), clock i.
inline double moveAtRateOne(double& value, std::uint64_t i, double d, Landing landing, const ClockSetMarks* own)
{
    const double sum = value + d;
    const double error = std::fabs(base::sumError(value, d, sum));
    value = landing.integration ? snapToInteger(sum, TraceGenerator::integrationSnap, true)
                                : landedAtRateOne(i, sum, landing.rounding, own);
    return error;
}

// The clock move is built for AVX2, for SSE4.1 and for the baseline instruction set, and the
// loader picks the widest the processor supports: with SSE4.1 two clocks at rate 1 move
// together (four with AVX2), and the rounding of a snap is one instruction (the same
// rounding, in the current mode) instead of a library call. Neither set has a fused
// multiply-add to contract the sums into, so every build computes the same values.

// The clocks from `first` on, those below `rated` at their rate, with `errors` counted so far
// added to what these count. Apart, so that the common case, every rate 1, makes no call
// and keeps its values in registers (the moves below hand the rest over as their last act).
[[gnu::noinline]] VASKEL_CLONES_FOR("sse4.1") double moveRemainingClocks(double* values, std::uint64_t first,
                                                                        std::uint64_t count, const double* rate,
                                                                        std::uint64_t rated, double d,
                                                                        Landing landing, ClockSetMarks* own,
                                                                        double errors)
{
    for (std::uint64_t i = first; i < count; ++i) {
        // Integration steps err by more than rounding, which no count holds: the clock lands
        // by the run-wide test until it is set again, and no rate describes how it grew.
        if (landing.integration && own != nullptr) {
            own->forget(i);
            own->drop(i);
        }
        if (i >= rated || rate[i] == 1.0) {
            errors += moveAtRateOne(values[i], i, d, landing, own);
            continue;
        }
        // The fused d * rate + v rounds once; what it dropped is the product's own error
        // and that of its plain sum with v, less how far the fused result lies from that sum.
        const double moved = std::fma(d, rate[i], values[i]);
        const double scale = std::fabs(rate[i]);
        double error = 0.0;
        if (scale > 0.0) {
            const double product = d * rate[i];
            const double sum = values[i] + product;
            const double dropped =
                (sum - moved) + base::sumError(values[i], product, sum) + std::fma(d, rate[i], -product);
            error = std::fabs(dropped) / scale;
        }
        errors += error;
        const ClockSetMarks::Anchor* anchor = own != nullptr && !landing.integration ? own->anchorOf(i) : nullptr;
        values[i] = anchor != nullptr ? anchoredOrLanded(*anchor, *own, values[timeClock], moved, error, landing)
                                      : landed(moved, error, std::max(1.0, scale), landing);
        // Its own count no longer bounds what it rounded: the run-wide test lands it until it is set.
        if (own != nullptr)
            own->forget(i);
    }
    return errors;
}

// Lets d pass on the clock values 1 .. count - 1, those below `rated` at their rate; answers
// the rounding errors of the sums, added up.
VASKEL_VERSION_DEFAULT double moveClocks(double* values, std::uint64_t count, const double* rate, std::uint64_t rated,
                                         double d, Landing landing, ClockSetMarks* own)
{
    double errors = 0.0;
    std::uint64_t i = 1;
    for (; i < rated && rate[i] == 1.0 && !landing.integration; ++i)
        errors += moveAtRateOne(values[i], i, d, landing, own);
    if (i < count)
        return moveRemainingClocks(values, i, count, rate, rated, d, landing, own, errors);
    return errors;
}

// moveClocks where every clock runs at rate 1, outside integration (`rounding` is the run's
// before the move).
VASKEL_VERSION_DEFAULT double moveClocksAtRateOne(double* values, std::uint64_t count, double d, double rounding,
                                                  ClockSetMarks* own)
{
    return moveClocks(values, count, nullptr, 0, d, {rounding, false}, own);
}

#if VASKEL_HAS_VERSIONS
// The sums of the clocks 1 .. moved - 1, at rate 1, where the filter let one of them
// through: each on the whole number next to it as landedAtRateOne puts it; then the clocks
// from `moved` on move (`moveRemainingClocks`, `errors` counted so far). Apart and rare (one
// call in the moves' tail, so that they keep no frame).
[[gnu::noinline]] double landSumsThenMoveRest(double* values, std::uint64_t moved, std::uint64_t count,
                                              const double* rate, std::uint64_t rated, double d, Landing landing,
                                              ClockSetMarks* own, double errors)
{
    for (std::uint64_t i = 1; i < moved; ++i)
        values[i] = landedAtRateOne(i, values[i], landing.rounding, own);
    if (moved < count)
        return moveRemainingClocks(values, moved, count, rate, rated, d, landing, own, errors);
    return errors;
}

// landSumsThenMoveRest and moveRemainingClocks for clocks at rate 1 outside integration,
// with arguments that all pass in registers (so that the moves that hand over to them
// need no frame).
[[gnu::noinline]] double landSumsThenMoveRestAtRateOne(double* values, std::uint64_t moved, std::uint64_t count,
                                                       double d, double rounding, ClockSetMarks* own, double errors)
{
    return landSumsThenMoveRest(values, moved, count, nullptr, 0, d, {rounding, false}, own, errors);
}

[[gnu::noinline]] double moveRestAtRateOne(double* values, std::uint64_t first, std::uint64_t count, double d,
                                           double rounding, ClockSetMarks* own, double errors)
{
    return moveRemainingClocks(values, first, count, nullptr, 0, d, {rounding, false}, own, errors);
}

// The sums of the two clocks from values + i on, at rate 1, outside integration; their
// errors are added to `errors`, and the lanes the run-wide filter lets through towards a
// whole number they do not stand on to `through`.
VASKEL_VERSION_FOR("sse4.1") inline void movePair(double* values, std::uint64_t i, __m128d d, __m128d rounding,
                                                  __m128d& errors, __m128d& through)
{
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d value = _mm_loadu_pd(values + i);
    const __m128d sum = _mm_add_pd(value, d);
    const __m128d dPart = _mm_sub_pd(sum, value);
    const __m128d valuePart = _mm_sub_pd(sum, dPart);
    const __m128d error = _mm_andnot_pd(sign, _mm_add_pd(_mm_sub_pd(value, valuePart), _mm_sub_pd(d, dPart)));
    errors = _mm_add_pd(errors, error);
    _mm_storeu_pd(values + i, sum);
    const __m128d distance =
        _mm_add_pd(rounding, _mm_mul_pd(_mm_set1_pd(filterUnitsOfValue), _mm_andnot_pd(sign, sum)));
    const __m128d nearest = _mm_round_pd(sum, _MM_FROUND_CUR_DIRECTION | _MM_FROUND_NO_EXC);
    const __m128d gap = _mm_andnot_pd(sign, _mm_sub_pd(sum, nearest));
    through = _mm_or_pd(through, _mm_and_pd(_mm_cmple_pd(gap, distance), _mm_cmpgt_pd(gap, _mm_setzero_pd())));
}

// The sums of the four clocks from values + i on, at rate 1, as movePair makes them for the
// two pairs among them: the errors are added to `errors` the first pair's, then the
// second's, so that they add up as the pairs' do, and every lane the filter lets through is
// set in `through`.
VASKEL_VERSION_FOR("avx2") inline void moveQuad(double* values, std::uint64_t i, __m256d d, __m256d rounding,
                                                __m128d& errors, __m256d& through)
{
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d value = _mm256_loadu_pd(values + i);
    const __m256d sum = _mm256_add_pd(value, d);
    const __m256d dPart = _mm256_sub_pd(sum, value);
    const __m256d valuePart = _mm256_sub_pd(sum, dPart);
    const __m256d error =
        _mm256_andnot_pd(sign, _mm256_add_pd(_mm256_sub_pd(value, valuePart), _mm256_sub_pd(d, dPart)));
    errors = _mm_add_pd(_mm_add_pd(errors, _mm256_castpd256_pd128(error)), _mm256_extractf128_pd(error, 1));
    _mm256_storeu_pd(values + i, sum);
    const __m256d distance =
        _mm256_add_pd(rounding, _mm256_mul_pd(_mm256_set1_pd(filterUnitsOfValue), _mm256_andnot_pd(sign, sum)));
    const __m256d nearest = _mm256_round_pd(sum, _MM_FROUND_CUR_DIRECTION | _MM_FROUND_NO_EXC);
    const __m256d gap = _mm256_andnot_pd(sign, _mm256_sub_pd(sum, nearest));
    through = _mm256_or_pd(through, _mm256_and_pd(_mm256_cmp_pd(gap, distance, _CMP_LE_OQ),
                                                  _mm256_cmp_pd(gap, _mm256_setzero_pd(), _CMP_GT_OQ)));
}

// The same as the baseline's moveClocks, two clocks at a time while both are at rate 1 (and
// past the rate table); the sums the filter let through land after the pairs. Integration
// steps take the baseline's way.
VASKEL_VERSION_FOR("sse4.1") double moveClocks(double* values, std::uint64_t count, const double* rate,
                                               std::uint64_t rated, double d, Landing landing, ClockSetMarks* own)
{
    if (landing.integration)
        return moveRemainingClocks(values, 1, count, rate, rated, d, landing, own, 0.0);
    const __m128d delay = _mm_set1_pd(d);
    const __m128d rounding = _mm_set1_pd(landing.rounding);
    const __m128d one = _mm_set1_pd(1.0);
    __m128d pairErrors = _mm_setzero_pd();
    __m128d through = _mm_setzero_pd();
    std::uint64_t i = 1;
    for (; i + 1 < rated && _mm_movemask_pd(_mm_cmpeq_pd(_mm_loadu_pd(rate + i), one)) == 3; i += 2)
        movePair(values, i, delay, rounding, pairErrors, through);
    if (i >= rated) {
        for (; i + 1 < count; i += 2)
            movePair(values, i, delay, rounding, pairErrors, through);
    }
    const double errors = _mm_cvtsd_f64(_mm_add_pd(pairErrors, _mm_unpackhi_pd(pairErrors, pairErrors)));
    if (_mm_movemask_pd(through) != 0) [[unlikely]]
        return landSumsThenMoveRest(values, i, count, rate, rated, d, landing, own, errors);
    if (i < count)
        return moveRemainingClocks(values, i, count, rate, rated, d, landing, own, errors);
    return errors;
}

// The same as moveClocksAtRateOne's baseline, four clocks at a time where the SSE4.1
// moveClocks moves two pairs: the same clocks move in pairs and the same are left to the
// rest, with the same sums, landings and errors (added up in the pairs' order).
VASKEL_VERSION_FOR("avx2") double moveClocksAtRateOne(double* values, std::uint64_t count, double d, double rounding,
                                                      ClockSetMarks* own)
{
    const __m256d delay = _mm256_set1_pd(d);
    const __m256d quadRounding = _mm256_set1_pd(rounding);
    __m128d pairErrors = _mm_setzero_pd();
    __m256d quadsThrough = _mm256_setzero_pd();
    __m128d pairThrough = _mm_setzero_pd();
    std::uint64_t i = 1;
    for (; i + 3 < count; i += 4)
        moveQuad(values, i, delay, quadRounding, pairErrors, quadsThrough);
    if (i + 1 < count) {
        movePair(values, i, _mm256_castpd256_pd128(delay), _mm256_castpd256_pd128(quadRounding), pairErrors,
                 pairThrough);
        i += 2;
    }
    const double errors = _mm_cvtsd_f64(_mm_add_pd(pairErrors, _mm_unpackhi_pd(pairErrors, pairErrors)));
    if ((_mm256_movemask_pd(quadsThrough) | _mm_movemask_pd(pairThrough)) != 0) [[unlikely]]
        return landSumsThenMoveRestAtRateOne(values, i, count, d, rounding, own, errors);
    if (i < count)
        return moveRestAtRateOne(values, i, count, d, rounding, own, errors);
    return errors;
}
#endif

// A context over a concrete state that lands the clocks of the invariant it tests: a clock
// within `distance` (in time units; a clock at rate r moves r times as far) below a
// non-strict upper bound is put on it, before the bound is tested at the point, which puts
// one that passes it by rounding noise on it as well. Lower bounds and strict bounds are
// only tested. How far it moved the clocks it landed (in time units) is added to `moved`: the
// instant the bound stands for cuts the delays of every clock, and its distance from the
// sums counts in their own rounding.
class LandingContext final : public ConcreteEvalContext
{
public:
    LandingContext(ConcreteState& state, const std::vector<double>& rates, double distance, double& moved,
                   ClockSetMarks* own) noexcept
        : ConcreteEvalContext(&state), state(state), rates(rates), distance(distance), moved(moved), own(own)
    {}

    bool tighten(const dbm::diff_constraint_t* constraints, std::size_t count) override
    {
        for (std::size_t k = 0; k < count; ++k)
            land(constraints[k].i, constraints[k].j, dbm::isStrict(constraints[k].value),
                 static_cast<double>(dbm::boundConstant(constraints[k].value)));
        return ConcreteEvalContext::tighten(constraints, count);
    }
    bool tightenDouble(std::uint32_t i, std::uint32_t j, bool strict, double bound,
                       const TIRNA::position_t* position) override
    {
        land(i, j, strict, bound);
        return ConcreteEvalContext::tightenDouble(i, j, strict, bound, position);
    }

private:
    void land(std::uint32_t i, std::uint32_t j, bool strict, double bound)
    {
        if (strict || i == 0 || i >= state.getValueCount() || j >= state.getValueCount())
            return;
        double* values = state.getClockValues();
        const double target = bound + values[j];
        const double rate = i < rates.size() ? std::fabs(rates[i]) : 1.0;
        const double gap = target - values[i];
        if (gap > 0.0 && gap <= distance * std::max(1.0, rate)) {
            values[i] = target;
            moved += rate > 0.0 ? gap / rate : gap;
            // The bound is where the clock stands now: its anchor moves there.
            const ClockSetMarks::Anchor* anchor = own != nullptr ? own->anchorOf(i) : nullptr;
            if (anchor != nullptr)
                own->rebase(i, target, values[timeClock], anchor->rate);
        }
    }

    ConcreteState& state;
    const std::vector<double>& rates;
    double distance;
    double& moved;
    ClockSetMarks* own;
};

// Counts a remaining delay down by d; answers the error of the difference (0 where either is
// not finite: an endless delay stands for no instant). A delay left that is one instant with
// now (within `near()`, asked only for a positive rest) ends now: the drawn delays and the
// strategy's wait count down the same time in sums that round differently, and what is due
// at one instant is due at once.
template <typename Near>
inline double countDown(double& remaining, double d, Near&& near)
{
    const double left = remaining - d;
    const double error = std::fabs(base::sumError(remaining, -d, left));
    remaining = left <= 0.0 || left > near() ? left : 0.0;
    return error <= std::numeric_limits<double>::max() ? error : 0.0;
}

// The same without landing: the rest is kept as it is.
inline double countDown(double& remaining, double d)
{
    return countDown(remaining, d, [] { return 0.0; });
}

// The value as the optimiser cannot see through, so that what is computed from it stays
// arithmetic and selections instead of becoming branches on it (where the value is a coin the
// processor cannot predict, a branch costs more than the arithmetic).
std::uint32_t opaque(std::uint32_t value)
{
    __asm__("" : "+r"(value));
    return value;
}

template <typename Test>
bool someLocation(const std::vector<std::shared_ptr<Process>>& processes, Test&& test)
{
    for (const auto& process : processes)
        for (const Location* location : process->locations)
            if (location != nullptr && test(*location))
                return true;
    return false;
}

bool hasRateEntries(const std::vector<std::shared_ptr<Process>>& processes)
{
    return someLocation(processes, [](const Location& location) { return !location.rates.empty(); });
}

bool hasCommitted(const std::vector<std::shared_ptr<Process>>& processes)
{
    return someLocation(processes, [](const Location& location) { return location.committed; });
}

}  // namespace

TraceGenerator::TraceGenerator(System& system, const SimulationParameters& parameters)
    : step(parameters.discretization), nextStep(parameters.discretization), system(&system), parameters(parameters),
      edgeTable(system)
{
    hasRateLists = hasRateEntries(system.processes) || hasRateEntries(system.dynamicProcesses);
    mayCommit = hasCommitted(system.processes);
    timingLocal = !someLocation(system.processes, [](const Location& location) { return !location.localTiming; });
    processDelays.resize(system.processCount());
    candidates.reserve(system.processCount());
    rates.assign(system.clockCount(), 1.0);
    assert(system.timeClockIndex == timeClock);
    clockMarks.timeClock = timeClock;
}

TraceGenerator::~TraceGenerator() = default;

void TraceGenerator::resetForRun(const ConcreteState& initial)
{
    processDelays.clear();
    rates.clear();
    candidates.clear();
    strategyWon = false;
    winner = 0;
    deadline = 0.0;
    failed = false;
    message.clear();
    zenoTime = 0.0;
    zenoSteps = 0;
    stopRequested = false;
    hybrid = false;
    settled = false;
    shapeKept = false;
    landing = {};
    parts.open = false;
    instants.restart();
    // Assigning gives the record a copy would give when the state is of the same System and
    // brings every clock value this one holds; then a run allocates nothing.
    if (runState != nullptr && runState->system == initial.system &&
        initial.getValueCount() >= runState->getValueCount())
        *runState = initial;
    else
        runState = std::make_unique<ConcreteState>(initial);
    // Every clock of the run stands where the run begins, nothing rounded since.
    clockMarks.now = {};
    clockMarks.clear();
    runState->noteClockSets(&clockMarks);
}

namespace {

// Whether `test` holds for every clock rate of the current locations, tried in slot order
// until one fails. A state made before the System compiled more instances has no slots for
// them: they do not run there.
template <typename Test>
bool everyCurrentRate(const System& system, const ConcreteState& state, Test test)
{
    const std::uint64_t slots = std::min<std::uint64_t>(system.processCount(), state.locations.size());
    for (std::uint64_t i = 0; i < slots; ++i) {
        const Location* location = state.getLocation(i);
        if (location == nullptr)
            continue;
        for (const ClockRate& entry : location->rates)
            if (!test(entry))
                return false;
    }
    return true;
}

}  // namespace

bool TraceGenerator::evaluateRatesInto(ConcreteState& state, std::vector<double>& into)
{
    std::fill(into.begin(), into.end(), 1.0);
    bool integrate = false;
    ConcreteEvalContext context(&state);
    everyCurrentRate(*system, state, [&](const ClockRate& entry) {
        const std::int32_t clock = entry.clock->evaluate(context);
        const double rate = evaluateDouble(*entry.rate, context);
        if (clock < 0 || static_cast<std::uint64_t>(clock) >= into.size())
            throw std::logic_error("Clock rate given for a clock that does not exist");
        into[static_cast<std::size_t>(clock)] = rate;
        integrate = integrate || entry.hybrid != 0;
        return true;
    });
    return integrate;
}

bool TraceGenerator::updateRates(ConcreteState& state)
{
    rates.resize(system->clockCount(), 1.0);
    return evaluateRatesInto(state, rates);
}

bool TraceGenerator::ratesStayConstant(ConcreteState& state)
{
    ClockReadingContext context(&state);
    return everyCurrentRate(*system, state, [&context](const ClockRate& entry) {
        if (entry.hybrid != 0)
            evaluateDouble(*entry.rate, context);
        return !context.clockRead;
    });
}

StrategyChoice TraceGenerator::askStrategy(const ConcreteState& state)
{
    StrategyChoice result;
    const StrategyChoice chosen = strategy->chooseAction(state);
    if (chosen.edge == nullptr) {
        result.delay = chosen.delay > 0.0 ? chosen.delay : infinity;
        result.holdsOpponent = chosen.holdsOpponent;
        return result;
    }
    result = chosen;
    const Edge& edge = *chosen.edge;
    // A move the strategy plans for the opponent is taken as planned, its branch included.
    if (edge.branchGroup == 0 || !edge.controllable)
        return result;

    ConcreteState& scratch = const_cast<ConcreteState&>(state);
    ConcreteEvalContext context(&scratch);
    std::vector<std::pair<const Edge*, double>> branches;
    double sum = 0.0;
    const Location* location = state.getLocation(edge.process->index);
    if (location == nullptr)
        return result;
    for (const auto& other : outgoingEdges(*system, *location)) {
        if (!other->controllable || other->branchGroup != edge.branchGroup)
            continue;
        const std::int32_t weight = other->probability ? other->probability->evaluate(context) : 1;
        if (weight < 1)
            continue;
        branches.emplace_back(other, weight);
        sum += weight;
    }
    if (sum == 0.0) {
        reportBadBranchWeights(state, static_cast<std::int64_t>(edge.process->index));
        return result;
    }
    const double u = random.uniformUpTo(sum);
    double running = 0.0;
    for (const auto& [branch, weight] : branches) {
        running += weight;
        if (running >= u) {
            result.edge = branch;
            result.transition = nullptr;  // a branch moves alone
            break;
        }
    }
    return result;
}

std::pair<bool, double> TraceGenerator::raceAfterLoneMover(ConcreteState& state, std::uint64_t mover)
{
    const std::uint64_t n = processDelays.size();
    assert(n == system->processCount() && n == system->processes.size() && mover < n);
    assert(rates.size() == system->clockCount());
    ProcessDelay* const entries = processDelays.data();
    const Location* const location = state.locations[mover];
    // The full race's deadline before its draws: no strategy's choice is due now.
    deadline = infinity;
    if (mayCommit || hasRateLists || system->needsIntegration || strategy || strategyChoice.edge != nullptr ||
        location == nullptr || !drawQuickly(state, *location, entries[mover]))
        return raceInFull(state, true);
    assert(everyEntryButOneValid(state, mover));
    // What the full race does for this network: nothing committed, no rates to evaluate, no
    // integration; every other entry valid and kept; the mover's entry drawn, valid again.
    hybrid = false;
    strategyWon = false;
    entries[mover].sampleValid = true;
    // The scan of every entry (each process has a location): the earliest delay, the first
    // entry at it and the next delay after it. Written without branches on the delays: which
    // entry is the earliest is a coin the processor cannot predict. When the earliest delay is
    // below the next, only its entry is at it. (A NaN delay is neither earlier nor equal, as
    // in the full race's scan.)
    double best = infinity;
    double next = infinity;
    std::uint64_t first = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        const double delay = entries[i].delay;
        first = opaque(delay < best ? 1u : 0u) != 0 ? i : first;
        next = std::min(next, std::max(best, delay));
        best = std::min(best, delay);
    }
    settled = timingLocal && !failed;
    if (best < next && entries[first].hasEdge) {
        // One process moves at the earliest delay: the one candidate's draw (one random
        // output, as for a list of one).
        random.intRange(0, 0);
        winner = static_cast<std::int64_t>(first);
        return {false, entries[first].delay};
    }
    // Ties or no candidate: the full race's urgency and candidate list. Every valid entry
    // sets urgency in process order; the quick draw leaves it.
    bool urgentNow = false;
    for (std::uint64_t i = 0; i < n; ++i)
        if (i != mover)
            urgentNow = entries[i].delay == 0.0;
    candidates.clear();
    if (urgentNow && best > 0.0) {
        best = 0.0;
    } else {
        for (std::uint64_t i = 0; i < n; ++i)
            if (entries[i].delay == best && entries[i].hasEdge)
                candidates.push_back(static_cast<std::int64_t>(i));
    }
    winner = settleWinner(state, urgentNow, false, best);
    if (winner == -1)
        return {true, deadline};
    return {false, entries[winner].delay};
}

bool TraceGenerator::everyEntryButOneValid(const ConcreteState& state, std::uint64_t mover) const
{
    for (std::uint64_t i = 0; i < processDelays.size(); ++i)
        if (i != mover && (state.getLocation(i) == nullptr || !processDelays[i].sampleValid))
            return false;
    return true;
}

std::pair<bool, double> TraceGenerator::raceInFull(ConcreteState& state, bool sameShape)
{
    const std::uint64_t n = sameShape ? processDelays.size() : system->processCount();
    landing = {};
    if (!sameShape) {
        processDelays.resize(n);
        rates.resize(system->clockCount(), 1.0);
    }
    assert(n == system->processCount() && processDelays.size() == n && rates.size() == system->clockCount());
    assert(!sameShape || n == system->processes.size());
    ProcessDelay* const entries = processDelays.data();
    Location* const* const locations = state.locations.data();
    // One pass finds the committed processes and whether there is one (without committed
    // locations every entry keeps inCommitted false).
    bool committed = false;
    const bool anyMayCommit = mayCommit || n != system->processes.size();
    for (std::uint64_t i = 0; anyMayCommit && i < n; ++i) {
        const Location* location = locations[i];
        const bool inCommitted = location != nullptr && location->committed;
        entries[i].inCommitted = inCommitted;
        committed = committed || inCommitted;
    }
    hybrid = system->needsIntegration;
    bool urgentNow = strategy && strategyChoice.edge != nullptr && strategyChoice.delay == 0.0;
    deadline = urgentNow ? 0.0 : infinity;

    settled = false;
    if (committed) {
        winner = pickWinner(state, urgentNow, true);
    } else {
        // The settled race before the kept shape had static processes only.
        if (hybrid || hasRateLists || (!sameShape && !system->dynamicProcesses.empty())) {
            if (evaluateRatesInto(state, rates))
                hybrid = true;
            if (&state == runState.get())
                anchorAtRates(state);
            if (hybrid && !urgentNow) {
                std::tie(step, nextStep) = estimateStep(state, nextStep, nextStep);
                cutStepAtCrossing(state);
            }
        }
        // One pass draws the delays and makes pickWinner's scan, each entry scanned once its
        // delay is final. Drawing may find a hybrid guard (`hybrid` turns true for the
        // processes after it).
        const std::uint64_t staticCount = sameShape ? n : system->processes.size();
        strategyWon = false;
        candidates.clear();
        double best = infinity;
        bool everyProcessPlaced = true;
        for (std::uint64_t i = 0; i < n; ++i) {
            ProcessDelay& entry = entries[i];
            entry.sampleValid = entry.sampleValid && !hybrid;
            if (entry.sampleValid) {
                urgentNow = entry.delay == 0.0;
            } else if (locations[i] != nullptr) {
                if (!drawQuickly(state, *locations[i], entry)) {
                    const bool mustMove = computeDelayInGeneral(state, i, urgentNow);
                    urgentNow = urgentNow || mustMove;
                }
                if (i < staticCount)
                    entry.sampleValid = !entry.pointwise;
            }
            if (locations[i] != nullptr)
                scanEntry(entry, static_cast<std::int64_t>(i), best);
            else
                everyProcessPlaced = false;
        }
        // Every entry is now valid but for the processes whose guards are tested point by
        // point, which only a hybrid race has.
        settled = timingLocal && everyProcessPlaced && n == staticCount && !hybrid && !failed;
        // pickWinner starts at 0 when some process must move at once: then a process whose
        // delay is later is no candidate.
        if (urgentNow && best > 0.0) {
            best = 0.0;
            candidates.clear();
        }
        winner = settleWinner(state, urgentNow, false, best);
    }

    if (winner == -1)
        return {true, hybrid ? std::min(deadline, step) : deadline};
    const double d = entries[winner].delay;
    if (hybrid && step < d)
        return {true, step};
    return {false, d};
}

bool TraceGenerator::noTransitionCanFire(const ConcreteState& state)
{
    if (strategy != nullptr)
        return false;
    for (const Location* location : state.locations) {
        if (location == nullptr)
            continue;
        for (const EdgeTable::Entry& entry : edgeTable.outgoing(*location))
            if (!onlyReceives(*entry.edge))
                return false;
    }
    return true;
}

std::int64_t TraceGenerator::pickWinner(ConcreteState& state, bool urgentNow)
{
    return pickWinner(state, urgentNow, state.hasCommittedLocation());
}

std::int64_t TraceGenerator::pickWinner(ConcreteState& state, bool urgentNow, bool committed)
{
    strategyWon = false;
    double best = urgentNow ? 0.0 : infinity;
    candidates.clear();
    const std::uint64_t n = std::min<std::uint64_t>(system->processCount(), processDelays.size());
    ProcessDelay* const entries = processDelays.data();
    Location* const* const locations = state.locations.data();
    for (std::uint64_t i = 0; i < n; ++i) {
        const Location* location = locations[i];
        if (location == nullptr)
            continue;
        ProcessDelay& entry = entries[i];
        if (committed && !entry.inCommitted)
            continue;
        if (entry.inCommitted) {
            for (const auto& edge : outgoingEdges(*system, *location)) {
                if ((strategy && edge->controllable) || onlyReceives(*edge) ||
                    (takeable != nullptr && !takeable->now(&*edge)))
                    continue;
                ConcreteEvalContext context(&state);
                if (edge->evaluateGuard(context) && edge->evaluateClockGuard(context)) {
                    candidates.push_back(static_cast<std::int64_t>(i));
                    entry.delay = 0.0;
                    break;
                }
            }
        } else {
            scanEntry(entry, static_cast<std::int64_t>(i), best);
        }
    }
    return settleWinner(state, urgentNow, committed, best);
}

std::int64_t TraceGenerator::settleWinnerInGeneral(ConcreteState& state, bool urgentNow, bool committed, double best)
{
    // The strategy plans the opponent's moves too: none of the processes' own moves races
    // with its choice, and its wait alone ends the race. What the processes drew was drawn
    // as if they could move meanwhile: the next race draws it again, from where the hold ends.
    if (strategyChoice.holdsOpponent) {
        candidates.clear();
        best = infinity;
        for (ProcessDelay& entry : processDelays)
            entry.sampleValid = false;
    }
    if (strategyChoice.edge != nullptr) {
        const Edge& edge = *strategyChoice.edge;
        const double c = strategyChoice.delay;
        const auto p = static_cast<std::int64_t>(edge.process->index);
        const bool sourceCommitted = edge.source->committed;
        const auto strategyWins = [&](double delay) {
            strategyWon = true;
            processDelays[static_cast<std::size_t>(p)].delay = delay;
            return p;
        };
        const bool racesLost = !candidates.empty() && best < c;
        if (!racesLost && !(committed && !sourceCommitted)) {
            if (c < best || (candidates.empty() && c <= best))
                return strategyWins(urgentNow || sourceCommitted ? 0.0 : c);
            if (!committed && sourceCommitted)
                return strategyWins(0.0);
            const auto count = static_cast<std::uint32_t>(candidates.size());
            if (random.intRange(0, count) == count)
                return strategyWins(c);
        }
    }

    // A wait of the strategy that ends before every candidate's move ends the race first.
    const double wait = waitBound();
    const bool waitEndsFirst = wait < best;
    if (!candidates.empty() && !waitEndsFirst) {
        const auto k = random.intRange(0, static_cast<std::uint32_t>(candidates.size() - 1));
        return candidates[k];
    }
    for (std::uint64_t i = 0; i < processDelays.size() && !strategyChoice.holdsOpponent; ++i)
        if (state.getLocation(i) != nullptr)
            deadline = std::min(deadline, processDelays[i].delay);
    const bool timeStopped = deadline == 0.0;
    deadline = std::min(deadline, wait);
    if (deadline != 0.0)
        return -1;
    // Where time cannot pass and the strategy does not act, a game counts every enabled move
    // of the opponent as forced (whoever's invariant or urgency stops time): under a strategy
    // one of them is taken now, as the game that made the strategy assumed. (In a committed
    // state the race made such moves candidates already.)
    if (timeStopped && strategy != nullptr && !committed && !strategyChoice.holdsOpponent) {
        const std::int64_t forced = forcedMover(state);
        if (forced >= 0)
            return forced;
    }
    reportTimeLock(state, -1);
    return -1;
}

std::int64_t TraceGenerator::forcedMover(ConcreteState& state)
{
    candidates.clear();
    for (std::uint64_t i = 0; i < processDelays.size(); ++i)
        if (state.getLocation(i) != nullptr && collectEdgeGroups(state, static_cast<std::int64_t>(i)))
            candidates.push_back(static_cast<std::int64_t>(i));
    if (candidates.empty())
        return -1;
    const std::int64_t mover = candidates[random.intRange(0, static_cast<std::uint32_t>(candidates.size() - 1))];
    processDelays[static_cast<std::size_t>(mover)].delay = 0.0;
    return mover;
}

bool TraceGenerator::passRoundingGap(ConcreteState& state, std::int64_t process)
{
    if (process < 0)
        return false;
    const Location* location = state.getLocation(static_cast<std::size_t>(process));
    if (location == nullptr)
        return false;
    // The earliest delay at which a guard that holds up to the comparisons' tolerance now
    // holds by the clocks' values, when it is one instant with now.
    const double gapLimit = std::max(hybrid ? integrationGap : 0.0,
                                     instants.nearness(state.getClockValue(system->timeClockIndex)));
    DelayEvalContext context(&state, rates.data());
    double gap = infinity;
    for (const auto& edge : outgoingEdges(*system, *location)) {
        if ((strategy && edge->controllable) || onlyReceives(*edge))
            continue;
        context.reset();
        if (!edge->evaluateGuard(context) || !edge->evaluateClockGuard(context))
            continue;
        const double lower = context.getLowerDelay();
        if (lower > 0.0 && lower <= gapLimit)
            gap = std::min(gap, lower);
    }
    if (gap == infinity)
        return false;
    advanceTime(state, gap);
    return true;
}

bool TraceGenerator::takeForcedMoveInstead(ConcreteState& state)
{
    // The winner's own bound stops time with none of its moves enabled (its invariant's, for
    // one): the same place as a race that no process wins, and the same rule.
    if (strategy == nullptr || state.hasCommittedLocation() || !timeCannotPass(state))
        return false;
    const std::int64_t forced = forcedMover(state);
    if (forced < 0)
        return false;
    winner = forced;
    return collectEdgeGroups(state, winner);
}

bool TraceGenerator::timeCannotPass(ConcreteState& state)
{
    // A broken invariant is a failure of its own, reported where it is met.
    const InvariantLimit limit = invariantLimit(state, state.locations.size());
    return limit.broken < 0 && limit.delay == 0.0;
}

void TraceGenerator::advanceTime(ConcreteState& state, double d)
{
    // The slopes chosen with the step carry the clocks to the solution at the end of the
    // step; a delay cut shorter (at the run's bound, where a goal or an observed value
    // changes) would leave them on the chord of the longer step.
    if (hybrid && d > 0.0 && d < step)
        steerForStep(state, d);
    const std::uint64_t count = state.getValueCount();
    // Without rate lists every clock runs at rate 1 (clocks past the rate table do anyway).
    assert(hybrid || hasRateLists || std::all_of(rates.begin(), rates.end(), [](double r) { return r == 1.0; }));
    const double clockErrors =
        !hybrid && !hasRateLists
            ? moveClocksAtRateOne(state.getClockValues(), count, d, instants.absorbed(), ownRounding(state))
            : moveClocks(state.getClockValues(), count, rates.data(), std::min<std::uint64_t>(count, rates.size()), d,
                         {instants.absorbed(), hybrid}, ownRounding(state));
    if (hybrid && landing.clock != 0 && d == step && landing.clock < count)
        landOnCrossing(state);
    // The nearness of now, found the first time a rest is to be compared with it.
    double nearness = -1.0;
    const auto near = [&] {
        if (nearness < 0.0)
            nearness = clockErrors + nearnessNow(state);
        return nearness;
    };
    // The countdowns' errors: the rounding of the instants that cut the clocks' delays.
    double cut = 0.0;
    if (strategy != nullptr)
        cut += countDown(strategyChoice.delay, d, near);
    else
        strategyChoice.delay -= d;
    bool due = false;
    for (ProcessDelay& entry : processDelays) {
        // Only a delay that may end on a bound stands for an instant the model names (a
        // uniform draw short of its bound ends at an instant of its own).
        if (!entry.mayEndOnBound) {
            entry.delay -= d;
            continue;
        }
        cut += countDown(entry.delay, d, near);
        due = due || entry.delay <= 0.0;
    }
    countRounding(clockErrors, cut);
    // A lone process's delays are cut by no other process's moves.
    if (hybrid)
        checkInvariantsAfterDelay(state);
    else if (due && processDelays.size() > 1)
        landDueProcesses(state);
}

void TraceGenerator::alignClocksToTime(ConcreteState& state)
{
    if (&state != runState.get() || hybrid)
        return;
    double* values = state.getClockValues();
    const std::uint64_t count = state.getValueCount();
    if (count <= timeClock)
        return;
    const double time = values[timeClock];
    for (std::uint64_t i = timeClock + 1; i < count; ++i) {
        const ClockSetMarks::Anchor* anchor = clockMarks.anchorOf(i);
        if (anchor == nullptr)
            continue;
        const double value = anchor->at(time);
        if (value != values[i] && shortInBinary(value) &&
            std::fabs(value - values[i]) <= anchorReach(*anchor, clockMarks, time, values[i]))
            values[i] = value;
    }
}

void TraceGenerator::anchorAtRates(ConcreteState& state)
{
    const double* values = state.getClockValues();
    const std::uint64_t count = std::min<std::uint64_t>(state.getValueCount(), clockMarks.size());
    if (count <= timeClock)
        return;
    const double time = values[timeClock];
    for (std::uint64_t i = timeClock + 1; i < count; ++i) {
        const double rate = i < rates.size() ? rates[i] : 1.0;
        const ClockSetMarks::Anchor* anchor = clockMarks.anchorOf(i);
        if (anchor == nullptr || anchor->rate != rate)
            clockMarks.rebase(i, values[i], time, rate);
    }
}

void TraceGenerator::landDueProcesses(ConcreteState& state)
{
    // Testing the invariant in a landing context puts a clock that stops short of a bound, or
    // passes it, by rounding on the bound (the result is the next race's to act on).
    const std::uint64_t n = std::min<std::uint64_t>(processDelays.size(), state.locations.size());
    const double distance = nearnessNow(state);
    double moved = 0.0;
    for (std::uint64_t i = 0; i < n; ++i) {
        const Location* location = state.locations[i];
        if (endsOnBoundNow(processDelays[i]) && location != nullptr) {
            LandingContext context(state, rates, distance, moved, &state == runState.get() ? &clockMarks : nullptr);
            invariants.holds(*location, context);
        }
    }
    clockMarks.now.cut += moved;
    // A drawn delay that ends on a bound ends at an instant the model names.
    alignClocksToTime(state);
}

void TraceGenerator::advanceInParts(ConcreteState& state, double d, double chosen)
{
    assert(d <= chosen);
    // A race that proposes anything but the rest of the delay being let pass (another
    // winner, a delay drawn again) begins a delay of its own.
    if (parts.open && (hybrid || chosen != parts.left || processDelays.size() != parts.delays.size() ||
                       state.getValueCount() != parts.clocks.size()))
        parts.open = false;
    if (!parts.open) {
        // An endless delay (nothing is due) has no end to reach.
        if (hybrid || d == chosen || !std::isfinite(chosen)) {
            advanceTime(state, d);
            return;
        }
        const double* values = state.getClockValues();
        parts.clocks.assign(values, values + state.getValueCount());
        parts.delays.resize(processDelays.size());
        for (std::size_t i = 0; i < processDelays.size(); ++i)
            parts.delays[i] = processDelays[i].delay;
        parts.strategyWait = strategyChoice.delay;
        parts.whole = chosen;
        parts.left = chosen;
        parts.open = true;
    }
    if (d == chosen) {
        // The last part: everything stands where the whole delay puts it.
        parts.open = false;
        const double clockErrors = moveFromStartOfParts(state, parts.whole);
        const double nearness = clockErrors + nearnessNow(state);
        const auto near = [nearness] { return nearness; };
        strategyChoice.delay = parts.strategyWait;
        double cut = countDown(strategyChoice.delay, parts.whole, near);
        for (std::size_t i = 0; i < processDelays.size(); ++i) {
            processDelays[i].delay = parts.delays[i];
            const double error = countDown(processDelays[i].delay, parts.whole, near);
            cut += processDelays[i].mayEndOnBound ? error : 0.0;
        }
        countRounding(clockErrors, cut);
        landDueProcesses(state);
        return;
    }
    // Nothing lands before the last part: the next race proposes the rest of the delay, and
    // the part that finishes it lands what is due at its end.
    double cut = countDown(parts.left, d);
    const double elapsed = parts.whole - parts.left;
    cut += std::fabs(base::sumError(parts.whole, -parts.left, elapsed));
    const double clockErrors = moveFromStartOfParts(state, elapsed);
    cut += countDown(strategyChoice.delay, d);
    for (ProcessDelay& entry : processDelays) {
        const double error = countDown(entry.delay, d);
        cut += entry.mayEndOnBound ? error : 0.0;
    }
    countRounding(clockErrors, cut);
}

double TraceGenerator::moveFromStartOfParts(ConcreteState& state, double elapsed)
{
    const std::uint64_t count = state.getValueCount();
    assert(parts.clocks.size() == count);
    double* values = state.getClockValues();
    std::copy(parts.clocks.begin(), parts.clocks.end(), values);
    // (Each part counts as a move of its own: more than the one sum from where the delay began.)
    return moveClocks(values, count, rates.data(), std::min<std::uint64_t>(count, rates.size()), elapsed,
                      {instants.absorbed(), hybrid}, ownRounding(state));
}

void TraceGenerator::checkInvariantsAfterDelay(ConcreteState& state)
{
    for (std::uint64_t i = 0; i < system->processCount(); ++i) {
        const Location* location = state.getLocation(i);
        ConcreteEvalContext context(&state);
        if (location != nullptr && !invariants.holdsAtPoint(*location, state, context)) {
            reportInvariantViolation(state, nullptr, static_cast<std::int64_t>(i));
            return;
        }
    }
}

bool TraceGenerator::collectEdgeGroups(ConcreteState& state, std::int64_t process)
{
    groupEdges.clear();
    groupStarts.clear();
    if (process < 0)
        return false;
    std::uint32_t lastGroup = 0;
    const Location* location = state.getLocation(static_cast<std::size_t>(process));
    const EdgeTable::Listing listing = edgeTable.listing(*location);
    // One context for the edges, its result register cleared as a fresh one's.
    ConcreteEvalContext context(&state);
    for (const EdgeTable::Entry& planned : listing.edges) {
        const Edge* edge = planned.edge;
        if ((strategy && edge->controllable) || (takeable != nullptr && !takeable->now(edge)))
            continue;
        context.resetResult();
        if (!edgeTable.guardHolds(planned, state, context) || syncValueOf(*edge, context) < 0)
            continue;
        if (edge->branchGroup == 0 || edge->branchGroup != lastGroup) {
            if (edge->branchGroup != 0)
                lastGroup = edge->branchGroup;
            if (edgeTable.clockGuardHolds(planned, state, context)) {
                groupStarts.push_back(groupEdges.size());
                groupEdges.push_back(edge);
            }
        } else if (!groupEdges.empty() && groupEdges.back()->branchGroup == edge->branchGroup) {
            groupEdges.push_back(edge);
        }
    }
    return !groupStarts.empty();
}

const Edge* TraceGenerator::chooseEdgeInGroups(ConcreteState& state)
{
    if (strategyWon)
        return strategyChoice.edge;
    if (!collectEdgeGroups(state, winner)) {
        if (strategyChoice.edge != nullptr && strategyChoice.delay == 0.0)
            return strategyChoice.edge;
        if (passRoundingGap(state, winner) && collectEdgeGroups(state, winner)) {
            // The winner's edge opened a rounding step later: taken there.
        } else if (!takeForcedMoveInstead(state)) {
            reportTimeLock(state, winner);
            return nullptr;
        }
    }
    const std::size_t g = random.intRange(0, static_cast<std::uint32_t>(groupStarts.size() - 1));
    const std::size_t first = groupStarts[g];
    const std::size_t end = g + 1 < groupStarts.size() ? groupStarts[g + 1] : groupEdges.size();
    if (end - first == 1)
        return groupEdges[first];

    ConcreteEvalContext context(&state);
    std::vector<std::uint32_t> weights;
    std::uint64_t sum = 0;
    for (std::size_t k = first; k < end; ++k) {
        const Edge* edge = groupEdges[k];
        const std::int32_t weight = edge->probability ? edge->probability->evaluate(context) : 1;
        weights.push_back(weight > 0 ? static_cast<std::uint32_t>(weight) : 0u);
        sum += weights.back();
    }
    const Edge* last = groupEdges[end - 1];
    if (sum == 0) {
        reportBadBranchWeights(state, static_cast<std::int64_t>(last->process->index));
        return last;
    }
    const std::uint64_t e = random.intRange(0, static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, 0xffffffffu) - 1));
    std::uint64_t running = 0;
    for (std::size_t k = first; k < end; ++k) {
        running += weights[k - first];
        if (running >= e + 1)
            return groupEdges[k];
    }
    return last;
}

const std::vector<const Edge*>& TraceGenerator::collectTransition(ConcreteState& state, const Edge* edge)
{
    collectTransition(state, edge, transitionBuffer);
    return transitionBuffer;
}

void TraceGenerator::collectReceivers(ConcreteState& state, const Edge* edge, std::vector<const Edge*>& transition)
{
    transition.clear();
    transition.push_back(edge);
    ConcreteEvalContext context(&state);
    const std::int32_t s = syncValueOf(*edge, context);
    if (s > 0) {
        const std::uint64_t sender = edge->process->index;
        for (std::uint64_t j = 0; j < system->processCount(); ++j) {
            const Location* location = state.getLocation(j);
            if (j == sender || location == nullptr || !location->syncIntervals.contains(-s))
                continue;
            for (const auto& receiver : outgoingEdges(*system, *location)) {
                if (edge->controllable && !receiver->controllable)
                    continue;
                if (syncValueOf(*receiver, context) != -s || !receiver->evaluateGuard(context) ||
                    !receiver->evaluateClockGuard(context))
                    continue;
                if (transition.back()->process == receiver->process) {
                    reportInputNondeterminism(state, static_cast<std::int64_t>(j));
                    transition.assign(1, nullptr);
                    return;
                }
                transition.push_back(receiver);
            }
        }
    }
    transition.push_back(nullptr);
}

void TraceGenerator::fireTransition(ConcreteState& state, EvaluationContext& updateContext,
                                    const Edge* const* transition)
{
    fireTransitionWith(state, transition, [&] { system->executeUpdates(updateContext, transition); });
}

TraceGenerator::TargetsEntered TraceGenerator::enterEveryTarget(ConcreteState& state, const Edge* const* transition)
{
    TargetsEntered entered;
    processDelays.resize(system->processCount());
    for (const Edge* const* edge = transition; *edge != nullptr; ++edge) {
        entered.writesShared = entered.writesShared || (*edge)->writesShared;
        const std::uint64_t i = (*edge)->process->index;
        processDelays[i].sampleValid = false;
        state.setLocation(i, (*edge)->target);
        processDelays[i].inCommitted = (*edge)->target->committed;
    }
    return entered;
}

void TraceGenerator::checkTargets(ConcreteState& state, const Edge* const* transition, bool writesShared)
{
    // A spawn in the updates may have added a process: its race entry starts invalid.
    const std::uint64_t n = system->processCount();
    processDelays.resize(n);
    ProcessDelay* const entries = processDelays.data();
    Location* const* const locations = state.locations.data();
    // One context for the invariants, its result register cleared as a fresh one's.
    ConcreteEvalContext context(&state);
    for (std::uint64_t i = 0; i < n; ++i) {
        const Location* location = locations[i];
        ProcessDelay& entry = entries[i];
        if (location == nullptr) {
            if (writesShared)
                entry.sampleValid = false;
            continue;
        }
        const bool local = location->localTiming;
        if (local && entry.sampleValid)
            continue;
        context.resetResult();
        if (!invariants.holdsAtPoint(*location, state, context)) {
            reportInvariantViolation(state, transition, static_cast<std::int64_t>(i));
            return;
        }
        if (writesShared && !local)
            entry.sampleValid = false;
    }
}

bool TraceGenerator::noteDelay(const ConcreteState& state, double d)
{
    countDelay(d, parameters.discretization);
    if (zenoSteps < zenoStepLimit)
        return false;
    reportZeno(state);
    return true;
}

void TraceGenerator::checkTransition(ConcreteState& state, const Edge* const* transition)
{
    for (const Edge* const* cursor = transition; *cursor != nullptr; ++cursor) {
        const Edge& edge = **cursor;
        const Process& process = *edge.process;
        const Location* current = state.getLocation(process.index);
        if (current != edge.source)
            throw std::logic_error("Tried to move from location not in state for process " + process.name +
                                   ". Current location: " + (current != nullptr ? current->name : std::string{}) +
                                   ", Edge origin location: " + edge.source->name);
        ConcreteEvalContext context(&state);
        if (!edge.evaluateClockGuard(context) || !edge.evaluateGuard(context))
            throw std::logic_error("Transition guard '" + edge.guardSource().toString() + "' on edge going from '" +
                                   edge.source->name + "' to '" + edge.target->name + "' in process '" +
                                   process.name + "' not satisfied");
    }
}

void TraceGenerator::applyTransition(ConcreteState& state, const Edge* const* transition)
{
    if (edgeVectorIsEmpty(transition) || *transition == nullptr)
        return;
    checkTransition(state, transition);
    enterTransition(state, transition);
}

void TraceGenerator::enterTransition(ConcreteState& state, const Edge* const* transition)
{
    if (edgeVectorIsEmpty(transition) || *transition == nullptr)
        return;
    // Its updates may spawn.
    shapeKept = false;
    for (const Edge* const* edge = transition; *edge != nullptr; ++edge)
        state.setLocation((*edge)->process->index, (*edge)->target);
    ConcreteEvalContext context(&state);
    system->executeUpdates(context, transition);
    if (!system->checkInvariants(context))
        throw std::logic_error("Invariant not satisfied");
}

void TraceGenerator::delayBy(ConcreteState& state, double d)
{
    if (d == 0.0)
        return;
    if (updateRates(state) && !ratesStayConstant(state))
        integrate(state, d);
    else
        advanceLinear(state, d);
}

void TraceGenerator::advanceLinear(ConcreteState& state, double d)
{
    scratchRates.resize(system->clockCount());
    evaluateRatesInto(state, scratchRates);
    moveStraight(state, scratchRates, d);
}

void TraceGenerator::moveStraight(ConcreteState& state, const std::vector<double>& slopes, double d)
{
    double* values = state.getClockValues();
    for (std::uint64_t i = 1; i < state.getValueCount(); ++i) {
        const double rate = i < slopes.size() ? slopes[i] : 1.0;
        values[i] = snapToInteger(d * rate + values[i], 1e-10, false);
    }
}

void TraceGenerator::delayAndApply(ConcreteState& state, const Edge* const* transition, double d)
{
    delayBy(state, d);
    applyTransition(state, transition);
}

/*
 * Performs random walks through the concrete states of a system. Each walk copies a start token
 * into the current state, then repeats one step: compute the transitions with their delay windows,
 * choose one and a delay by the heuristic, let time pass, fire, and tell the observers. A start
 * state must be added before the first walk. Broken invariants are recorded as a sanity violation
 * with the simulator's message, which makes a walk return false. Visit counts, tokens and the
 * delay profile outlive a single walk and steer later ones.
 */
#include "smc/checkers/random_walk/walk_engine.h"

#include "base/exceptions.h"
#include "model/system/edge.h"
#include "model/expressions/evaluation_context.h"
#include "model/expressions/expression.h"
#include "model/system/location.h"
#include "model/system/process.h"
#include "model/system/system.h"
#include "model/system/edge_vector.h"
#include "simulator/concrete_options.h"
#include "simulator/model_access.h"
#include "simulator/window_list.h"
#include "smc/checkers/run_observer.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace {

// Delays closer together than this are one point for the delay profile.
constexpr double pointWidth = 1e-9;
// A clock that a delay brings this close to a whole number is taken to be on it.
constexpr double integerSnap = 5e-10;
// The least delay a walk under a time bound still takes when the bound is (nearly) spent.
constexpr double leastBoundedDelay = 2e-6;

// Counts the positions at which two sequences differ. Entries beyond the shorter one are ignored,
// so states of different size can be compared.
template <typename Values>
std::int32_t differingEntries(const Values& a, const Values& b)
{
    std::int32_t count = 0;
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        count += a[i] == b[i] ? 0 : 1;
    return count;
}

}  // namespace

// Only the tokenized heuristic collects states during walks; reserving here spares it moving whole
// states around as the lists grow.
RandomWalkEngine::RandomWalkEngine(System& owner, std::int32_t heuristicNumber) :
    system(owner), simulator(owner, SimulationParameters{}), heuristic(heuristicNumber)
{
    assert(heuristic >= RET && heuristic <= SEM);
    if (heuristic == TOKENIZED) {
        tokens.reserve(tokenCapacity);
        retiredTokens.reserve(tokenCapacity);
    }
}

RandomWalkEngine::~RandomWalkEngine() = default;

// The token has depth 0 and no uses. The first one added is the start of every walk under the
// other heuristics.
void RandomWalkEngine::addStartState(const ConcreteState& initial)
{
    tokens.push_back({initial, 0, 0});
}

// Gives the start state before the first walk and the state the latest walk ended in afterwards.
// The next walk replaces that object, so the reference must not be kept across walks.
const ConcreteState& RandomWalkEngine::currentState() const
{
    assert(current != nullptr || !tokens.empty());
    return current != nullptr ? *current : tokens.front().state;
}

// Moves to the next pair of end percentages and wraps around after the last. The search calls it
// after a walk that missed the goal, so that later walks favour other parts of the delay windows.
void RandomWalkEngine::rotateDelayProfile()
{
    profile = profile >= delayProfiles.size() - 1 ? 0 : profile + 1;
    lowerEndPercent = delayProfiles[profile].lowerPercent;
    upperEndPercent = delayProfiles[profile].upperPercent;
}

// Picks a delay in [lo, hi], favouring the ends. With percentages 30 and 20, for example, draws 0
// to 29 give lo, 30 to 49 give hi, and the other 50 a uniform value between them.
double RandomWalkEngine::chooseDelay(double lo, double hi)
{
    if (lo == hi)
        return lo;
    // The window is too narrow for an inner point to matter, so only the ends compete, in the
    // ratio of their percentages: with 30 and 20, lo wins 30 draws of 50.
    if (hi - lo < pointWidth) {
        const auto r = static_cast<std::int32_t>(
            random.intUpTo(static_cast<std::uint32_t>(lowerEndPercent + upperEndPercent - 1)));
        return r < lowerEndPercent ? lo : hi;
    }
    const auto r = static_cast<std::int32_t>(random.intUpTo(99));
    if (r < lowerEndPercent)
        return lo;
    if (r < lowerEndPercent + upperEndPercent)
        return hi;
    return random.uniformRange(lo, hi);
}

// Sweeps over window ends in time order and yields one option for each stretch with an unchanged
// set of edges. A sender open on [0, 10] with a partner on [3, 5] gives the sender alone on [0, 3
// - 1e-9], both on [3, 5], and the sender alone on [5 + 1e-9, 10].
std::vector<WalkOption> splitWindows(std::vector<WindowEvent> events)
{
    std::stable_sort(events.begin(), events.end(), [](const WindowEvent& a, const WindowEvent& b) {
        if (a.time != b.time)
            return a.time < b.time;
        // Openings come before closings at the same time, so windows that touch in one point still
        // share that point.
        if (a.opening != b.opening)
            return a.opening;
        // The sender's opening comes first, which makes it the first edge of the option; the
        // coverage heuristics read the visit count there.
        return a.fromSender && !b.fromSender;
    });
    std::vector<WalkOption> options;
    if (events.empty())
        return options;
    std::vector<const Edge*> active{events.front().edge};
    double start = events.front().time;
    const auto emit = [&](double end) {
        std::vector<const Edge*> edges = active;
        edges.push_back(nullptr);
        options.push_back({internEdgeVector(edges.data()), start, end});
    };
    for (std::size_t k = 1; k < events.size(); ++k) {
        const WindowEvent& e = events[k];
        const WindowEvent& p = events[k - 1];
        if (e.opening) {
            // Edges that open at the same time join one stretch, so only the first of them closes
            // the stretch before it.
            if (!(p.opening && p.time == e.time)) {
                if (!active.empty() && e.time != start)
                    emit(e.time - pointWidth);
                start = e.time;
            }
            active.push_back(e.edge);
        } else {
            // Of several closings at one time only the first emits, while all the edges that end
            // there are still active.
            if (p.opening || p.time != e.time)
                emit(e.time);
            active.erase(std::find(active.begin(), active.end(), e.edge));
            start = e.time + pointWidth;
        }
    }
    return options;
}

namespace {

// The options of a broadcast sender, appended to `options`: the sender with every partner
// enabled at the same delays, one option per window. Where the set of partners changes, the
// windows on either side are kept 1e-9 apart, so that a delay at the end of one is not put
// on the start of the next by the snapping of clocks to whole numbers (within 5e-10).
void addBroadcastOptions(const EdgeWindows& sender, std::int32_t value, const std::vector<EdgeWindows>& receivers,
                         bool committedState, std::vector<ConcreteOption>& options)
{
    // The partners' windows are cut to the sender's below, so no partner is active at a time when
    // the sender is not.
    std::vector<WindowEvent> events;
    for (const RealInterval& window : sender.windows) {
        events.push_back({sender.edge, window.lower, true, true});
        events.push_back({sender.edge, window.upper, false, true});
    }
    std::vector<const Edge*> committedPartners;
    for (const EdgeWindows& partner : collectSyncPartners(receivers, sender.edge->process, value, sender.windows)) {
        for (const RealInterval& window : intersectWindows(partner.windows, sender.windows)) {
            events.push_back({partner.edge, window.lower, true, false});
            events.push_back({partner.edge, window.upper, false, false});
        }
        if (partner.committed)
            committedPartners.push_back(partner.edge);
    }
    const auto committedPartner = [&](const Edge* edge) {
        return std::find(committedPartners.begin(), committedPartners.end(), edge) != committedPartners.end();
    };
    for (const WalkOption& option : splitWindows(std::move(events))) {
        // Two changes less than 1e-9 apart leave a reversed window: after a closing at 5 the next
        // stretch starts at 5 + 1e-9, and one that ends at 5 + 5e-10 is empty.
        if (option.lower > option.upper)
            continue;
        // In a committed state a transition must move a committed process.
        bool movesCommitted = sender.committed;
        for (const Edge* const* edge = option.edges + 1; *edge != nullptr; ++edge)
            movesCommitted = movesCommitted || committedPartner(*edge);
        if (committedState && !movesCommitted)
            continue;
        options.push_back({option.edges, {{option.lower, option.upper}}});
    }
}

}  // namespace

// Collects every transition the state offers with its delay windows. Receiving edges stay among
// the other entries and are also gathered as partners for the broadcast senders, which are kept
// out of the simulator's own combining so that they are not offered twice.
std::vector<ConcreteOption> RandomWalkEngine::combinedOptions(ConcreteState& state)
{
    std::vector<EdgeWindows> entries = simulator.enabledEdgeWindows(state, unboundedLookAhead);
    // Broadcast senders are combined with their partners here; the other edges as the
    // simulator combines them.
    std::vector<EdgeWindows> broadcasters;
    std::vector<std::int32_t> values;
    std::vector<EdgeWindows> others;
    ConcreteEvalContext context(&state);
    for (EdgeWindows& entry : entries) {
        const Edge& edge = *entry.edge;
        if (!edge.syncValues.empty() && !simulator::onlyReceives(edge)) {
            // The channel can depend on variables, so it is evaluated in this very state.
            const std::int32_t value = simulator::syncValueOf(edge, context);
            if (value >= 1 && system.channelOf(value).broadcast != 0) {
                broadcasters.push_back(std::move(entry));
                values.push_back(value);
                continue;
            }
        }
        others.push_back(std::move(entry));
    }
    std::vector<ConcreteOption> options = buildConcreteOptions(system, others, state);
    std::vector<EdgeWindows> receivers;
    for (const EdgeWindows& entry : others)
        if (!entry.edge->syncValues.empty() && simulator::onlyReceives(*entry.edge))
            receivers.push_back(entry);
    const bool committedState = state.hasCommittedLocation();
    for (std::size_t i = 0; i < broadcasters.size(); ++i)
        addBroadcastOptions(broadcasters[i], values[i], receivers, committedState, options);
    return options;
}

// Turns the offered transitions into options with one finite window each. With a largest delay of
// 5, a window [2, 9] becomes [2, 5] and [6, 8] is dropped. An empty result can mean a deadlock or
// a sanity violation, so the caller has to test the flag first.
std::vector<WalkOption> RandomWalkEngine::computeOptions(ConcreteState& state)
{
    std::vector<ConcreteOption> offered;
    double maxDelay = 0.0;
    simulator.failed = false;
    try {
        offered = combinedOptions(state);
        maxDelay = std::min(clipOptionsToForcedTime(system, offered, state), simulator.invariantBound(state));
    } catch (const std::logic_error&) {
        // The simulator reports an invariant that does not hold now before it throws.
        if (!simulator.failed)
            throw;
        sanityViolated = true;
        sanityMessage = simulator.message;
        return {};
    }
    std::vector<WalkOption> options;
    for (const ConcreteOption& option : offered) {
        for (const RealInterval& window : option.windows) {
            const double lower = std::max(window.lower, 0.0);
            double upper = std::min(window.upper, maxDelay);
            // An unbounded window gets a finite end, because the delay choice needs one to draw
            // from.
            if (std::isinf(upper))
                upper = lower + unboundedLookAhead;
            if (lower <= upper)
                options.push_back({option.edges, lower, upper});
        }
    }
    return options;
}

// Copies a token's state into the current state and counts the use. A token used up moves to the
// retired list, where it still takes part in the novelty test. Token 0 is never retired, so there
// is always a state to start from.
const RandomWalkEngine::WalkToken& RandomWalkEngine::takeStartToken()
{
    assert(!tokens.empty());
    std::size_t n = 0;
    if (heuristic == TOKENIZED)
        n = random.intUpTo(static_cast<std::uint32_t>(tokens.size() - 1));
    WalkToken& token = tokens[n];
    ++token.uses;
    current = std::make_unique<ConcreteState>(token.state);
    if (n != 0 && token.uses == tokenUses) {
        retiredTokens.push_back(std::move(token));
        tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(n));
        return retiredTokens.back();
    }
    return tokens[n];
}

// Evaluates the expression for its effects on the current state; its value is dropped, and a null
// hook does nothing.
void RandomWalkEngine::runHook(const std::shared_ptr<Expression>& hook)
{
    if (hook == nullptr)
        return;
    ConcreteEvalContext context(current.get());
    hook->evaluate(context);
}

// Makes one walk and returns false only when a sanity violation ended it; whether the goal was
// reached is a separate flag. The preparation hook runs on the fresh copy, not on the stored
// token, and the closing hook also runs after a violation.
bool RandomWalkEngine::walk(RunObserver& delays, RunObserver& transitions, std::uint32_t depthBound)
{
    assert(!tokens.empty());
    if (noveltyThreshold == 0) {
        const ConcreteState& first = tokens.front().state;
        const std::size_t size = system.processCount() + system.clockCount() + first.intValues.size() +
                                 first.metaValues.size() + first.doubleValues.size();
        // A state is novel when about a tenth of its entries differ: 57 entries give 5. At least
        // one is required, since a threshold of 0 would accept exact copies. It is computed once,
        // from the first start state.
        noveltyThreshold = std::max<std::int32_t>(1, static_cast<std::int32_t>(0.1 * static_cast<double>(size)));
    }
    const std::int32_t startDepth = takeStartToken().depth;
    current->resize();
    current->clearDynamicLocations();
    runHook(system.beforeUpdate);
    goalFound = false;
    for (RunObserver* observer : {&delays, &transitions}) {
        observer->goalReached = false;
        observer->resetSteps();
    }
    // RLC counts visits anew in each walk, while RLC_A keeps them from walk to walk. The reset has
    // to come before the start locations are counted.
    if (heuristic == RLC)
        system.resetStatistics();
    if (heuristic == RLC || heuristic == RLC_A)
        current->countLocationVisits();
    const bool goOn = walkSteps(delays, transitions, startDepth, depthBound);
    runHook(system.afterUpdate);
    return goOn;
}

// Makes steps until the depth bound, a dead end, the time bound, the observer or a stop request
// ends the walk. Depth counts from the token: a walk that starts from a token at depth 12 has 4
// steps left under a bound of 16.
bool RandomWalkEngine::walkSteps(RunObserver& delays, RunObserver& transitions, std::int32_t startDepth,
                                 std::uint32_t depthBound)
{
    stepsSinceToken = 0;
    double elapsed = 0.0;
    // Copying the state before every firing is costly, so it is done only when a recorder wants
    // it.
    keepsFiringState = transitions.recorder != nullptr;
    const bool coverage = heuristic == RLC || heuristic == RLC_A;
    for (std::int64_t depth = startDepth + 1; depth <= static_cast<std::int64_t>(depthBound); ++depth) {
        std::vector<WalkOption> options = computeOptions(*current);
        if (sanityViolated)
            return false;
        std::size_t eligible = 1;
        // Sorts the least visited first edges to the front and counts the ties. Visit counts 3, 1,
        // 1 become 1, 1, 3 with two eligible options.
        if (coverage && options.size() > 1) {
            const auto visits = [](const WalkOption& option) { return option.edges[0]->visitCount; };
            std::stable_sort(options.begin(), options.end(),
                             [&](const WalkOption& a, const WalkOption& b) { return visits(a) < visits(b); });
            while (eligible < options.size() && visits(options[eligible]) == visits(options.front()))
                ++eligible;
        }
        std::size_t chosen = 0;
        double delay = 0.0;
        for (;;) {
            if (options.empty())
                return true;
            std::tie(chosen, delay) = chooseOption(options, eligible);
            // A failed option is erased below, so one fewer is eligible on the next pass; keeping
            // at least one lets the more visited options have their turn.
            if (coverage)
                eligible = std::max<std::size_t>(eligible - 1, 1);
            // Shortens the delay to the time left. With a bound of 10, 9 spent and a drawn delay
            // of 3, the delay becomes 1; an option open only on [2, 4] then ends the walk.
            if (timeBound > 0.0 && elapsed + delay > timeBound) {
                delay = std::max(timeBound - elapsed, leastBoundedDelay);
                if (delay < options[chosen].lower || delay > options[chosen].upper)
                    return true;
            }
            // Must follow the shortening of the delay, since which transitions compete depends on
            // the final delay.
            chosen = preferredAt(options, chosen, delay);
            // Firing changes the current state in place, so this copy is what a failed attempt is
            // rolled back to.
            ConcreteState before(*current);
            if (fire(before, options[chosen], delay))
                break;
            // The state the firing led to breaks an invariant: a model sanity violation, kept
            // in the report, which ends the search after this step. The transition is tried
            // once more, at a delay no later than the latest whole time at which the
            // invariants of that state still hold, from the state before it; when that fails
            // too, it is dropped from this step's choice.
            const double latest = latestAdmissibleDelay(*current, options[chosen].lower, delay);
            *current = before;
            // A negative value means that no earlier delay was found.
            if (latest >= 0.0) {
                const double retry = chooseDelay(options[chosen].lower, latest);
                const std::size_t atRetry = preferredAt(options, chosen, retry);
                if (fire(before, options[atRetry], retry)) {
                    chosen = atRetry;
                    delay = retry;
                    break;
                }
                *current = before;
            }
            options.erase(options.begin() + static_cast<std::ptrdiff_t>(chosen));
        }
        const WalkOption option = options[chosen];
        if (heuristic == TOKENIZED)
            keepToken(options, static_cast<std::int32_t>(depth));
        // The edges belong to the System, whose statistics the coverage heuristics read.
        for (const Edge* const* edge = option.edges; *edge != nullptr; ++edge)
            ++const_cast<Edge*>(*edge)->visitCount;
        current->countLocationVisits();
        delays.noteDelay(*current, delay);
        // A recorder keeps the clocks the transition fired at.
        transitions.forwardTransition(keepsFiringState ? *firingState : *current, option.edges);
        elapsed += delay;
        // The observer's wish to end the walk is honoured first, so such a step returns true even
        // if a first attempt in it broke an invariant.
        const bool goOn = transitions.afterSearchTransition(*current, option.edges);
        goalFound = transitions.goalReached;
        if (!goOn)
            return true;
        if (sanityViolated)
            return false;
        if (stopRequested)
            return true;
    }
    return true;
}

// Returns an option's index and a delay inside its window. SEM draws the delay first and then a
// transition enabled at it; the others draw the transition first. The coverage heuristics draw
// only from the eligible options at the front.
std::pair<std::size_t, double> RandomWalkEngine::chooseOption(const std::vector<WalkOption>& options,
                                                              std::size_t eligible)
{
    assert(!options.empty());
    if (heuristic == SEM)
        return chooseUniformDelay(options);
    std::size_t last = options.size() - 1;
    if (heuristic == RLC || heuristic == RLC_A)
        last = std::min(last, eligible - 1);
    const std::size_t chosen = random.intUpTo(static_cast<std::uint32_t>(last));
    return {chosen, chooseDelay(options[chosen].lower, options[chosen].upper)};
}

// Draws a delay uniformly from the union of the windows, then one of the options enabled at it, so
// overlapping options do not make their shared delays more likely.
std::pair<std::size_t, double> RandomWalkEngine::chooseUniformDelay(const std::vector<WalkOption>& options)
{
    WindowList merged;
    double total = 0.0;
    for (const WalkOption& option : options)
        insertWindow(merged, {option.lower, option.upper});
    for (const RealInterval& window : merged)
        total += window.upper - window.lower;
    const auto anyOption = [&] { return random.intUpTo(static_cast<std::uint32_t>(options.size() - 1)); };
    // All windows are single points and leave no length to draw from, so an option is drawn
    // instead.
    if (total == 0.0) {
        const std::size_t chosen = anyOption();
        return {chosen, options[chosen].lower};
    }
    const double drawn = random.uniformUpTo(total);
    double delay = 0.0;
    double running = 0.0;
    // Maps the drawn length onto the windows laid end to end. For [0, 2] and [5, 6], a draw of 2.5
    // passes the first window and gives 2.5 - 2 + 5 = 5.5.
    for (const RealInterval& window : merged) {
        if (drawn <= running + (window.upper - window.lower)) {
            delay = drawn - running + window.lower;
            break;
        }
        running += window.upper - window.lower;
    }
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < options.size(); ++i)
        if (options[i].lower <= delay && delay <= options[i].upper)
            candidates.push_back(i);
    // Rounding can put the delay just outside every option's window.
    if (candidates.empty())
        throw RuntimeException("Precision issues!");
    return {candidates[random.intUpTo(static_cast<std::uint32_t>(candidates.size() - 1))], delay};
}

// Keeps the chosen option unless another one enabled at the same delay outranks it; then it draws
// among the enabled options that nothing outranks. Priorities are evaluated in the state before
// the delay.
std::size_t RandomWalkEngine::preferredAt(const std::vector<WalkOption>& options, std::size_t chosen, double delay)
{
    if (!system.hasPriorities)
        return chosen;
    const auto enabled = [&](const WalkOption& option) { return option.lower <= delay && delay <= option.upper; };
    ConcreteEvalContext context(current.get());
    const auto outranked = [&](const WalkOption& option) {
        return std::any_of(options.begin(), options.end(), [&](const WalkOption& other) {
            return enabled(other) && system.outranks(context, other.edges, option.edges);
        });
    };
    if (!outranked(options[chosen]))
        return chosen;
    std::vector<std::size_t> allowed;
    for (std::size_t i = 0; i < options.size(); ++i)
        if (enabled(options[i]) && !outranked(options[i]))
            allowed.push_back(i);
    // The relation has no cycles, so among finitely many enabled transitions some are maximal.
    assert(!allowed.empty());
    return allowed[random.intUpTo(static_cast<std::uint32_t>(allowed.size() - 1))];
}

// Moves the clocks by d, which may be negative when a search for an earlier delay goes back in
// time.
void RandomWalkEngine::advanceTime(ConcreteState& state, double d)
{
    if (d == 0.0)
        return;
    // The vector is reused between calls, so rates from an earlier state must not remain.
    rates.assign(system.clockCount(), 1.0);
    if (simulator.evaluateRatesInto(state, rates)) {
        simulator.delayBy(state, d);
        return;
    }
    double* values = state.getClockValues();
    for (std::uint64_t i = 1; i < state.getValueCount(); ++i) {
        const double rate = i < rates.size() ? rates[i] : 1.0;
        const double value = d * rate + values[i];
        // Sums of fractions miss whole numbers by tiny amounts, which would upset comparisons with
        // whole bounds: 2.9999999998 becomes 3.
        const double nearest = std::nearbyint(value);
        values[i] = std::fabs(value - nearest) <= integerSnap ? nearest : value;
    }
}

// Lets the delay pass in the current state and fires the option there. On failure the current
// state is left as the firing made it, for the caller to examine, and the time statistics in
// `before` stay untouched, so the same copy can serve a second attempt.
bool RandomWalkEngine::fire(ConcreteState& before, const WalkOption& option, double delay)
{
    advanceTime(*current, delay);
    // A fresh copy: a spawn may have grown the state since the last one.
    if (keepsFiringState)
        firingState = std::make_unique<ConcreteState>(*current);
    simulator.failed = false;
    {
        ConcreteEvalContext context(current.get());
        simulator.fireTransition(*current, context, option.edges);
    }
    if (simulator.failed) {
        sanityViolated = true;
        sanityMessage = simulator.message;
        return false;
    }
    // The delay passed in the locations the transition left.
    before.addLocationTime(delay);
    return true;
}

// Bisects for the latest whole time in [lower, d] at which the invariants hold. With lower 0.5, d
// 4.2 and invariants holding up to time 3, the midpoint 2.35 holds and 3.275 fails; both ends then
// round to 3, which is the answer.
double RandomWalkEngine::latestAdmissibleDelay(ConcreteState& state, double lower, double d)
{
    // The clocks stand at time d after the start of the delay; `moveTo` puts them at another
    // time after that start.
    double at = d;
    const auto moveTo = [&](double time) {
        advanceTime(state, time - at);
        at = time;
    };
    const auto invariantsHold = [&] {
        ConcreteEvalContext context(&state);
        return system.checkInvariants(context);
    };
    double a = lower;
    double b = d;
    double ceilingOfA = std::ceil(a);
    double floorOfB = std::floor(b);
    // Without two whole times in [lower, d] there is nothing to search (with none, the
    // bisection below would never end).
    if (lower == d || ceilingOfA >= floorOfB) {
        moveTo(0.0);
        return -1.0;
    }
    bool found = false;
    double good = 0.0;
    // While the two whole times differ, the midpoint lies between them, so they close in on each
    // other without crossing and the test for inequality is enough.
    while (floorOfB != ceilingOfA) {
        const double m = (b - a) * 0.5 + a;
        // Times so large that no double lies between them.
        if (!(a < m && m < b))
            break;
        moveTo(m);
        if (invariantsHold()) {
            a = m;
            ceilingOfA = std::ceil(m);
            good = m;
            found = true;
        } else {
            b = m;
            floorOfB = std::floor(m);
        }
    }
    if (!found) {
        moveTo(0.0);
        return -1.0;
    }
    // The answer itself was not yet tested. If the invariants fail exactly there, as with a strict
    // bound, the delay stays 1e-9 below it.
    const double t = std::ceil(good);
    moveTo(t);
    const bool holds = invariantsHold();
    moveTo(0.0);
    return holds ? t : t - pointWidth;
}

// Stores the state just reached as a start for later walks. A state that is not novel leaves the
// step counter alone, so the next step may try again at once. A step without any choice of
// transition or delay yields no token.
void RandomWalkEngine::keepToken(const std::vector<WalkOption>& options, std::int32_t depth)
{
    if (tokens.size() >= tokenCapacity || stepsSinceToken < tokenGap) {
        ++stepsSinceToken;
    } else if (options.size() == 1 && options.front().lower == options.front().upper) {
        ++stepsSinceToken;
    } else if (isNovel(*current)) {
        tokens.push_back({*current, depth, 0});
        stepsSinceToken = 0;
    }
}

// Retired tokens count too; otherwise a state close to a used-up one would soon be stored again.
bool RandomWalkEngine::isNovel(const ConcreteState& state) const
{
    const auto farFrom = [&](const WalkToken& token) { return stateDistance(state, token.state) >= noveltyThreshold; };
    return std::all_of(tokens.begin(), tokens.end(), farFrom) &&
           std::all_of(retiredTokens.begin(), retiredTokens.end(), farFrom);
}

// Counts differing locations, clocks and variables. The size of a difference does not matter: a
// clock at 1 against 1.5 adds one, just as 1 against 100 does.
std::int32_t RandomWalkEngine::stateDistance(const ConcreteState& a, const ConcreteState& b) const
{
    std::int32_t distance = differingEntries(a.locations, b.locations);
    // Spawned processes can make the states unequal in size, so only the clocks present in both
    // are compared.
    const std::uint64_t clocks = std::min({a.getValueCount(), b.getValueCount(), system.clockCount()});
    for (std::uint32_t i = 0; i < clocks; ++i)
        distance += a.getClockValue(i) == b.getClockValue(i) ? 0 : 1;
    return distance + differingEntries(a.intValues, b.intValues) + differingEntries(a.doubleValues, b.doubleValues) +
           differingEntries(a.metaValues, b.metaValues);
}

#include "simulator/concrete_options.h"

#include "model/expressions/evaluation_error.h"
#include "model/states/delay_context.h"
#include "model/system/edge_vector.h"
#include "simulator/model_access.h"
#include "simulator/point_test.h"

#include <algorithm>
#include <cassert>
#include <deque>
#include <limits>

using namespace simulator;

namespace {

const Edge* const* interned(std::vector<const Edge*> edges)
{
    edges.push_back(nullptr);
    return internEdgeVector(edges.data());
}

bool codeRangesContain(const Edge& edge, std::int32_t value) { return edge.syncValues.contains(value); }

// Receivers of the sender's value in other processes.
bool receivesFrom(const EdgeWindows& receiver, const Process* sender, std::int32_t senderValue)
{
    return receiver.edge->process != sender && codeRangesContain(*receiver.edge, -senderValue);
}

// A set of receivers enabled together, and the delays at which exactly they are.
struct ReceiverRegion
{
    std::vector<const EdgeWindows*> members;
    WindowList windows;
};

// The receiver sets a broadcast can take from the receivers enabled together (in entry
// order, so a process's edges stand next to each other): one edge of every process, each
// edge of a process that has several in turn.
std::vector<std::vector<const EdgeWindows*>> onePerProcess(const std::vector<const EdgeWindows*>& members)
{
    std::vector<std::vector<const EdgeWindows*>> sets{{}};
    for (std::size_t first = 0; first < members.size();) {
        std::size_t end = first + 1;
        while (end < members.size() && members[end]->edge->process == members[first]->edge->process)
            ++end;
        std::vector<std::vector<const EdgeWindows*>> extended;
        for (const std::vector<const EdgeWindows*>& set : sets)
            for (std::size_t k = first; k < end; ++k) {
                extended.push_back(set);
                extended.back().push_back(members[k]);
            }
        sets = std::move(extended);
        first = end;
    }
    return sets;
}

// Moves the processes of the transition to their targets and runs its updates.
void enterTargets(ConcreteState& state, const System& system, const Edge* const* transition)
{
    for (const Edge* const* edge = transition; *edge != nullptr; ++edge)
        state.setLocation((*edge)->process->index, (*edge)->target);
    ConcreteEvalContext context(&state);
    system.executeUpdates(context, transition);
}

// The invariants of the current locations hold in the state at its point: also where a clock
// stands short of a strict bound by less than the margin that delay windows keep from it.
bool invariantsHoldAtPoint(ConcreteState& state)
{
    PointTest point(state);
    for (const Location* location : state.locations)
        if (location != nullptr && !invariantHolds(*location, point))
            return false;
    return true;
}

// The delays after which the invariants hold in the state the option's transition reaches
// (see keepValidTargets), as a window list.
WindowList validTargetDelays(const ConcreteOption& option, const ConcreteState& state, TraceGenerator& generator)
{
    assert(!option.windows.empty());
    const System& system = generator.getSystem();
    const double start = option.windows.front().lower;
    // With a slot for each process an earlier option's spawn compiled.
    ConcreteState before(state);
    before.resize();
    generator.delayBy(before, start);
    std::vector<double> rates(system.clockCount(), 1.0);
    generator.evaluateRatesInto(before, rates);
    ConcreteState later(before);
    generator.advanceLinear(later, 1.0);
    ConcreteState after(before);
    ConcreteState afterLater(later);
    try {
        enterTargets(after, system, option.edges);
        enterTargets(afterLater, system, option.edges);
    } catch (const CannotEvaluateExpression&) {
        return option.windows;
    }
    // How fast each clock of the state reached moves with the delay before the transition.
    std::vector<double> slopes(after.getValueCount(), 1.0);
    const std::uint64_t kept = std::min(before.getValueCount(), after.getValueCount());
    for (std::uint64_t i = 1; i < kept; ++i) {
        const auto clock = static_cast<std::uint32_t>(i);
        const double value = after.getClockValue(clock);
        const double valueLater = afterLater.getClockValue(clock);
        if (value == before.getClockValue(clock) && valueLater == later.getClockValue(clock))
            slopes[i] = i < rates.size() ? rates[i] : 1.0;
        else
            slopes[i] = valueLater - value;
    }
    slopes[0] = 0.0;
    DelayEvalContext context(&after, slopes.data());
    context.reset();
    bool holds = true;
    for (std::uint64_t i = 0; i < after.locations.size(); ++i) {
        const Location* location = after.getLocation(i);
        // Every invariant narrows the window, also after one that fails.
        if (location != nullptr && !invariantHolds(*location, context))
            holds = false;
    }
    const double lower = context.getLowerDelay();
    const double upper = context.getUpperDelay();
    if (holds && lower <= 0.0)
        return {{start, start + upper}};
    if (lower > 0.0 && !context.isBlocked() && lower <= upper)
        return {{start + lower, start + upper}};
    if (context.isBlocked() && invariantsHoldAtPoint(after))
        return {{start, start}};
    return {};
}

}  // namespace

ConcreteOptions computeConcreteOptions(ConcreteState& state, TraceGenerator& generator,
                                       const ChannelLibrary& channels, double windowBound, Priorities priorities)
{
    std::vector<ConcreteOption> options;
    {
        const std::vector<EdgeWindows> entries = generator.enabledEdgeWindows(state, windowBound);
        options = buildConcreteOptions(channels, entries, state);
    }
    // Urgency and priorities follow the guards, as in the symbolic semantics: an urgent
    // synchronisation forbids waiting, and a transition blocks those of lower priority, even
    // where its targets' invariants would refuse it.
    const double forced = clipOptionsToForcedTime(channels, options, state);
    if (priorities == Priorities::apply)
        keepUnblocked(options, state, generator.getSystem());
    keepValidTargets(options, state, generator);
    const double invariant = generator.invariantBound(state);
    return ConcreteOptions{&state, std::move(options), evalGanttEntries(state),
                           forced < invariant ? forced : invariant, forced};
}

std::vector<ConcreteOption> buildConcreteOptions(const ChannelLibrary& channels,
                                                 const std::vector<EdgeWindows>& entries, ConcreteState& state)
{
    std::vector<ConcreteOption> options;
    std::vector<const EdgeWindows*> receivers;
    std::vector<std::int32_t> receiverValues;
    std::vector<const EdgeWindows*> senders;
    const bool committedState = state.hasCommittedLocation();
    ConcreteEvalContext context(&state);
    for (const EdgeWindows& entry : entries) {
        if (entry.edge->syncValues.empty()) {
            if (!committedState || entry.committed)
                options.push_back({interned({entry.edge}), entry.windows});
        } else if (onlyReceives(*entry.edge)) {
            receivers.push_back(&entry);
            receiverValues.push_back(syncValueOf(*entry.edge, context));
        } else {
            senders.push_back(&entry);
        }
    }
    for (const EdgeWindows* sender : senders) {
        const std::int32_t value = syncValueOf(*sender->edge, context);
        // The receivers of the channel the sender names now: the code ranges of a receiver
        // on an array of channels cover every channel its index may name. (Its index reads
        // no clock, so the value holds at every delay.)
        std::vector<EdgeWindows> partners;
        for (std::size_t k = 0; k < receivers.size(); ++k)
            if (receiverValues[k] == -value)
                partners.push_back(*receivers[k]);
        if (value >= 1 && channels.channelOf(value).broadcast != 0)
            combineBroadcastSync(*sender, value, partners, state, options);
        else
            combineBinarySync(*sender, partners, state, options, value);
    }
    return options;
}

std::vector<EdgeWindows> collectSyncPartners(const std::vector<EdgeWindows>& receivers, const Process* sender,
                                             std::int32_t senderValue, const WindowList& senderWindows)
{
    std::vector<EdgeWindows> partners;
    for (const EdgeWindows& receiver : receivers)
        if (receiver.edge->process != sender && !receiver.windows.empty() && !senderWindows.empty() &&
            windowsOverlap(receiver.windows, senderWindows) && codeRangesContain(*receiver.edge, -senderValue))
            partners.push_back(receiver);
    return partners;
}

void combineBinarySync(const EdgeWindows& sender, const std::vector<EdgeWindows>& receivers,
                       const ConcreteState& state, std::vector<ConcreteOption>& options, std::int32_t senderValue)
{
    const bool committedState = state.hasCommittedLocation();
    for (const EdgeWindows& partner : collectSyncPartners(receivers, sender.edge->process, senderValue, sender.windows)) {
        if (committedState && !sender.committed && !partner.committed)
            continue;
        options.push_back({interned({sender.edge, partner.edge}), intersectWindows(sender.windows, partner.windows)});
    }
}

void combineBroadcastSync(const EdgeWindows& sender, std::int32_t senderValue,
                          const std::vector<EdgeWindows>& receivers, const ConcreteState& state,
                          std::vector<ConcreteOption>& options)
{
    // Partition the delays at which some receiver is enabled by the set of receivers enabled
    // there. Regions appended during a walk are visited again by it, and no longer meet v.
    std::deque<ReceiverRegion> queue;
    for (const EdgeWindows& receiver : receivers) {
        if (!receivesFrom(receiver, sender.edge->process, senderValue))
            continue;
        WindowList v = receiver.windows;
        std::size_t position = 0;
        while (!v.empty()) {
            if (position == queue.size()) {
                queue.push_back({{&receiver}, v});
                break;
            }
            const WindowList common = intersectWindows(queue[position].windows, v);
            if (common.empty()) {
                ++position;
                continue;
            }
            ReceiverRegion region = std::move(queue[position]);
            queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(position));
            WindowList rest = region.windows;
            subtractWindows(rest, v);
            subtractWindows(v, region.windows);
            ReceiverRegion joined{region.members, common};
            joined.members.push_back(&receiver);
            if (!rest.empty())
                queue.push_back({region.members, std::move(rest)});
            queue.push_back(std::move(joined));
        }
    }

    const bool committedState = state.hasCommittedLocation();
    WindowList alone = sender.windows;
    for (const ReceiverRegion& region : queue) {
        const bool anyCommitted = std::any_of(region.members.begin(), region.members.end(),
                                              [](const EdgeWindows* member) { return member->committed; });
        if (committedState && !sender.committed && !anyCommitted)
            continue;
        WindowList windows = intersectWindows(sender.windows, region.windows);
        subtractWindows(alone, windows);
        // Each set has an edge of every process of the region, the committed ones among them.
        for (const std::vector<const EdgeWindows*>& receivers : onePerProcess(region.members)) {
            std::vector<const Edge*> edges{sender.edge};
            for (const EdgeWindows* member : receivers)
                edges.push_back(member->edge);
            options.push_back({interned(std::move(edges)), windows});
        }
    }
    if (!alone.empty() && !(committedState && !sender.committed))
        options.push_back({interned({sender.edge}), std::move(alone)});
}

double clipOptionsToForcedTime(const ChannelLibrary& channels, std::vector<ConcreteOption>& options,
                               ConcreteState& state)
{
    double forced = std::numeric_limits<double>::infinity();
    ConcreteEvalContext context(&state);
    for (const ConcreteOption& option : options) {
        if (option.windows.empty())
            continue;
        for (const Edge* const* edge = option.edges; *edge != nullptr; ++edge) {
            const std::int32_t value = syncValueOf(**edge, context);
            if (value != 0 && channels.channelOf(value).urgent != 0)
                forced = std::min(forced, option.windows.front().lower);
        }
    }
    if (forced < 0) {
        options.clear();
        return forced;
    }
    for (ConcreteOption& option : options) {
        WindowList& windows = option.windows;
        auto after = std::find_if(windows.begin(), windows.end(), [&](const RealInterval& w) { return w.upper > forced; });
        if (after != windows.end())
            windows.erase(after->lower <= forced ? after + 1 : after, windows.end());
        auto firstNonNegative = std::find_if(windows.begin(), windows.end(), [](const RealInterval& w) { return w.lower >= 0; });
        if (firstNonNegative - windows.begin() > 1)
            windows.erase(windows.begin(), firstNonNegative - 1);
        const auto clip = [&](std::size_t k) {
            RealInterval& w = windows[k];
            w.lower = std::max(0.0, w.lower);
            w.upper = std::min(forced, w.upper);
            if (w.lower > w.upper)
                windows.erase(windows.begin() + static_cast<std::ptrdiff_t>(k));
        };
        if (!windows.empty())
            clip(windows.size() - 1);
        if (!windows.empty())
            clip(0);
    }
    std::erase_if(options, [](const ConcreteOption& option) { return option.windows.empty(); });
    return forced;
}

void keepUnblocked(std::vector<ConcreteOption>& options, ConcreteState& state, const System& system)
{
    if (!system.hasPriorities)
        return;
    ConcreteEvalContext context(&state);
    // Every option's blocked delays from the windows as given, before any is cut: an option
    // that is blocked itself still blocks those it outranks (the order is transitive, so its
    // own blockers block them as well).
    std::vector<WindowList> blocked(options.size());
    for (std::size_t i = 0; i < options.size(); ++i)
        for (std::size_t j = 0; j < options.size(); ++j)
            if (j != i && !options[j].windows.empty() && system.outranks(context, options[j].edges, options[i].edges))
                for (const RealInterval& window : options[j].windows)
                    insertWindow(blocked[i], window);
    for (std::size_t i = 0; i < options.size(); ++i)
        if (!blocked[i].empty())
            subtractWindows(options[i].windows, blocked[i]);
    std::erase_if(options, [](const ConcreteOption& option) { return option.windows.empty(); });
}

void keepValidTargets(std::vector<ConcreteOption>& options, const ConcreteState& state, TraceGenerator& generator)
{
    for (ConcreteOption& option : options)
        if (!option.windows.empty())
            option.windows = intersectWindows(option.windows, validTargetDelays(option, state, generator));
    std::erase_if(options, [](const ConcreteOption& option) { return option.windows.empty(); });
}

#include "simulator/concrete_options.h"

#include "model/system/edge_vector.h"
#include "simulator/model_access.h"

#include <algorithm>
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

}  // namespace

ConcreteOptions computeConcreteOptions(ConcreteState& state, TraceGenerator& generator,
                                       const ChannelLibrary& channels, double windowBound)
{
    std::vector<ConcreteOption> options;
    {
        const std::vector<EdgeWindows> entries = generator.enabledEdgeWindows(state, windowBound);
        options = buildConcreteOptions(channels, entries, state);
    }
    const double forced = clipOptionsToForcedTime(channels, options, state);
    const double invariant = generator.invariantBound(state);
    return ConcreteOptions{&state, std::move(options), evalGanttEntries(state),
                           forced < invariant ? forced : invariant};
}

std::vector<ConcreteOption> buildConcreteOptions(const ChannelLibrary& channels,
                                                 const std::vector<EdgeWindows>& entries, ConcreteState& state)
{
    std::vector<ConcreteOption> options;
    std::vector<EdgeWindows> receivers;
    std::vector<const EdgeWindows*> senders;
    const bool committedState = state.hasCommittedLocation();
    for (const EdgeWindows& entry : entries) {
        if (entry.edge->syncValues.empty()) {
            if (!committedState || entry.committed)
                options.push_back({interned({entry.edge}), entry.windows});
        } else if (onlyReceives(*entry.edge)) {
            receivers.push_back(entry);
        } else {
            senders.push_back(&entry);
        }
    }
    for (const EdgeWindows* sender : senders) {
        ConcreteEvalContext context(&state);
        const std::int32_t value = syncValueOf(*sender->edge, context);
        if (value >= 1 && channels.channelOf(value).broadcast != 0)
            combineBroadcastSync(*sender, value, receivers, state, options);
        else
            combineBinarySync(*sender, receivers, state, options, value);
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
        std::vector<const Edge*> edges{sender.edge};
        for (const EdgeWindows* member : region.members)
            edges.push_back(member->edge);
        WindowList windows = intersectWindows(sender.windows, region.windows);
        subtractWindows(alone, windows);
        options.push_back({interned(std::move(edges)), std::move(windows)});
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

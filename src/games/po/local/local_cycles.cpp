#include "games/po/local/local_cycles.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <optional>
#include <unordered_map>
#include <utility>

namespace molv {

namespace {

// Whether labels (the explicit actions, or all but them when `complement`) hold the action;
// `unnamed` stands for waiting and every action no label names, which only complement lists
// hold.
bool takenUnder(const std::vector<std::int32_t>& actions, bool complement, std::int32_t action, std::int32_t unnamed)
{
    if (action == unnamed)
        return complement;
    const bool listed = std::find(actions.begin(), actions.end(), action) != actions.end();
    return listed != complement;
}

// The step graph in adjacency form: nodes are the entries, numbered in order of appearance.
struct StepGraph
{
    std::vector<std::size_t> firstStep;  // per node, into `order`; one more at the end
    std::vector<std::size_t> order;      // step indices grouped by source node
    std::vector<std::size_t> target;     // per step, its target node
    std::vector<const void*> entry;      // per node, its entry
};

StepGraph buildGraph(const std::vector<POLocalStep>& steps)
{
    std::unordered_map<const void*, std::size_t> index;
    StepGraph graph;
    const auto node = [&index, &graph](const void* entry) {
        const auto [at, added] = index.emplace(entry, index.size());
        if (added)
            graph.entry.push_back(entry);
        return at->second;
    };
    std::vector<std::size_t> source(steps.size());
    graph.target.resize(steps.size());
    for (std::size_t s = 0; s < steps.size(); ++s) {
        source[s] = node(steps[s].from);
        graph.target[s] = node(steps[s].to);
    }
    graph.firstStep.assign(index.size() + 1, 0);
    for (const std::size_t from : source)
        ++graph.firstStep[from + 1];
    for (std::size_t n = 0; n < index.size(); ++n)
        graph.firstStep[n + 1] += graph.firstStep[n];
    graph.order.resize(steps.size());
    std::vector<std::size_t> fill(graph.firstStep.begin(), graph.firstStep.end() - 1);
    for (std::size_t s = 0; s < steps.size(); ++s)
        graph.order[fill[source[s]]++] = s;
    return graph;
}

// Depth-first search over the steps taken under the action, without recursion.
bool hasCycle(const StepGraph& graph, const std::vector<POLocalStep>& steps, std::int32_t action,
              std::int32_t unnamed)
{
    enum : std::uint8_t { fresh, open, closed };
    const std::size_t nodes = graph.firstStep.size() - 1;
    std::vector<std::uint8_t> colour(nodes, fresh);
    std::vector<std::pair<std::size_t, std::size_t>> stack;  // node, next position in `order`
    for (std::size_t root = 0; root < nodes; ++root) {
        if (colour[root] != fresh)
            continue;
        colour[root] = open;
        stack.emplace_back(root, graph.firstStep[root]);
        while (!stack.empty()) {
            auto& [at, next] = stack.back();
            if (next == graph.firstStep[at + 1]) {
                colour[at] = closed;
                stack.pop_back();
                continue;
            }
            const std::size_t step = graph.order[next++];
            if (!takenUnder(steps[step].actions, steps[step].complement, action, unnamed))
                continue;
            const std::size_t to = graph.target[step];
            if (colour[to] == open)
                return true;
            if (colour[to] == fresh) {
                colour[to] = open;
                stack.emplace_back(to, graph.firstStep[to]);
            }
        }
    }
    return false;
}

// The states of the entry's zone that reach `target` by waiting inside it under the action
// (`target` itself among them): the controller playing the action stops waiting where its
// move is enabled, so the way there avoids those states, unless they are in `target` (the
// first of them on the way is then in `target`, under closed lower bounds of the guards).
dbm::fed_t waitingInto(dbm::fed_t target, const std::vector<const POLocalWait*>& waits, std::int32_t action,
                       std::int32_t unnamed, const dbm::fed_t& zone)
{
    dbm::fed_t reaching = target;
    for (const POLocalWait* wait : waits) {
        if (!takenUnder(wait->actions, wait->complement, action, unnamed))
            continue;
        dbm::fed_t stops(target.dimension());
        for (const auto& [known, where] : wait->enabled)
            if (known == action)
                stops = where;
        stops.subtract(target);
        dbm::fed_t before = target;
        before.pastAvoiding(stops);
        reaching.unionWith(before);
    }
    return reaching.intersectWith(zone);
}

// Whether some valuation can take steps under the action for ever: the greatest fixpoint of
// the states, per node, from which waiting and then a step under the action lead into the
// states kept at the step's target. Every node starts with its whole zone; a node whose kept
// states shrink sends its predecessors back to the work list. The kept states are unions of
// zones with the model's integer bounds, so they shrink only finitely often; `budget` bounds
// the work all the same, and a search that runs out of it answers yes (the action is
// withdrawn, which errs toward losing).
bool hasEndlessPlay(const StepGraph& graph, const std::vector<POLocalStep>& steps, std::int32_t action,
                    std::int32_t unnamed, const POStepZones& zones)
{
    const std::size_t nodes = graph.firstStep.size() - 1;
    std::unordered_map<const void*, std::size_t> index;
    for (std::size_t n = 0; n < nodes; ++n)
        index.emplace(graph.entry[n], n);
    std::vector<std::vector<const POLocalWait*>> waits(nodes);
    for (const POLocalWait& wait : zones.waits())
        if (const auto at = index.find(wait.entry); at != index.end())
            waits[at->second].push_back(&wait);

    std::vector<std::vector<std::size_t>> predecessors(nodes);
    std::vector<dbm::fed_t> zone(nodes);
    std::vector<std::optional<dbm::fed_t>> kept(nodes);
    std::deque<std::size_t> work;
    std::vector<std::uint8_t> queued(nodes, 0);
    for (std::size_t n = 0; n < nodes; ++n) {
        for (std::size_t at = graph.firstStep[n]; at < graph.firstStep[n + 1]; ++at) {
            const std::size_t step = graph.order[at];
            if (!takenUnder(steps[step].actions, steps[step].complement, action, unnamed))
                continue;
            predecessors[graph.target[step]].push_back(n);
            if (!kept[n]) {
                zone[n] = zones.zoneOf(graph.entry[n]);
                kept[n] = zone[n];
                work.push_back(n);
                queued[n] = 1;
            }
        }
    }
    std::size_t budget = 64 * (steps.size() + 1) * (steps.size() + 1);
    while (!work.empty()) {
        const std::size_t n = work.front();
        work.pop_front();
        queued[n] = 0;
        if (!kept[n])
            continue;
        if (budget-- == 0)
            return true;
        dbm::fed_t staying(kept[n]->dimension());
        for (std::size_t at = graph.firstStep[n]; at < graph.firstStep[n + 1]; ++at) {
            const POLocalStep& step = steps[graph.order[at]];
            const std::size_t to = graph.target[graph.order[at]];
            if (!kept[to] || !takenUnder(step.actions, step.complement, action, unnamed))
                continue;
            dbm::fed_t into = *kept[to];
            if (!step.reached.isEmpty())
                into.intersectWith(step.reached);
            if (!into.isEmpty())
                staying.unionWith(zones.leadingInto(step, into));
        }
        staying = waitingInto(std::move(staying), waits[n], action, unnamed, zone[n]);
        staying.intersectWith(*kept[n]);
        if (kept[n]->isSubsetOf(staying))
            continue;
        if (staying.isEmpty())
            kept[n].reset();
        else
            kept[n] = std::move(staying);
        for (const std::size_t p : predecessors[n])
            if (kept[p] && queued[p] == 0) {
                queued[p] = 1;
                work.push_back(p);
            }
    }
    return std::any_of(kept.begin(), kept.end(), [](const std::optional<dbm::fed_t>& states) { return states.has_value(); });
}

}  // namespace

ActionList actionsWithEndlessPlay(const std::vector<POLocalStep>& steps, std::int32_t actionCount,
                                  const POStepZones* zones)
{
    if (steps.empty())
        return {};
    // The actions that a step or a wait names; every other one plays as waiting does.
    std::vector<std::uint8_t> named(static_cast<std::size_t>(actionCount), 0);
    ActionList candidates;
    const auto name = [&](std::int32_t action) {
        if (action >= 0 && action < actionCount && named[static_cast<std::size_t>(action)] == 0) {
            named[static_cast<std::size_t>(action)] = 1;
            candidates.push_back(action);
        }
    };
    for (const POLocalStep& step : steps)
        std::for_each(step.actions.begin(), step.actions.end(), name);
    if (zones != nullptr)
        for (const POLocalWait& wait : zones->waits()) {
            std::for_each(wait.actions.begin(), wait.actions.end(), name);
            for (const auto& [action, where] : wait.enabled)
                name(action);
        }
    const StepGraph graph = buildGraph(steps);
    const std::int32_t unnamed = actionCount;
    // The cycles of the steps first: only they can hold an endless play.
    const auto endless = [&](std::int32_t action) {
        return hasCycle(graph, steps, action, unnamed) &&
               (zones == nullptr || hasEndlessPlay(graph, steps, action, unnamed, *zones));
    };
    ActionList cyclic;
    ActionList allowed{complementMarker};
    for (const std::int32_t action : candidates)
        (endless(action) ? cyclic : allowed).push_back(action);
    if (endless(unnamed))
        return allowed;
    return cyclic;
}

}  // namespace molv

#include "games/po/local/local_cycles.h"

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <utility>

namespace molv {

namespace {

// Whether a step is taken under the action; `unnamed` stands for waiting and every action no
// step names, which only complement lists contain.
bool takenUnder(const POLocalStep& step, std::int32_t action, std::int32_t unnamed)
{
    if (action == unnamed)
        return step.complement;
    const bool listed = std::find(step.actions.begin(), step.actions.end(), action) != step.actions.end();
    return listed != step.complement;
}

// The step graph in adjacency form: nodes are the entries, numbered in order of appearance.
struct StepGraph
{
    std::vector<std::size_t> firstStep;  // per node, into `order`; one more at the end
    std::vector<std::size_t> order;      // step indices grouped by source node
    std::vector<std::size_t> target;     // per step, its target node
};

StepGraph buildGraph(const std::vector<POLocalStep>& steps)
{
    std::unordered_map<const void*, std::size_t> index;
    const auto node = [&index](const void* entry) { return index.emplace(entry, index.size()).first->second; };
    std::vector<std::size_t> source(steps.size());
    StepGraph graph;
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
            if (!takenUnder(steps[step], action, unnamed))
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

}  // namespace

ActionList actionsWithEndlessPlay(const std::vector<POLocalStep>& steps, std::int32_t actionCount)
{
    if (steps.empty())
        return {};
    std::vector<std::uint8_t> named(static_cast<std::size_t>(actionCount), 0);
    ActionList candidates;
    for (const POLocalStep& step : steps)
        for (const std::int32_t action : step.actions)
            if (action >= 0 && action < actionCount && named[static_cast<std::size_t>(action)] == 0) {
                named[static_cast<std::size_t>(action)] = 1;
                candidates.push_back(action);
            }
    const StepGraph graph = buildGraph(steps);
    const std::int32_t unnamed = actionCount;
    ActionList cyclic;
    ActionList allowed{complementMarker};
    for (const std::int32_t action : candidates)
        (hasCycle(graph, steps, action, unnamed) ? cyclic : allowed).push_back(action);
    if (hasCycle(graph, steps, unnamed, unnamed))
        return allowed;
    return cyclic;
}

}  // namespace molv

/*
 * Turns the verdicts of a node's successor sets into a verdict for the node itself and passes the
 * news backward. One put collects a summary per action from the outgoing edges, adds the waiting
 * choices where they count as safe, reads the summaries into winning and safe lists, and stores
 * the result on the node. Only a node decided in that put leads on to its predecessors, which go
 * to the connected sink. The summary arrays are shared by successive puts, so each put brings them
 * back to rest, on failure too. Properties come before init, and init before the first put.
 */
#include "games/po/solver/back_propagation.h"

#include "base/exceptions.h"
#include "games/properties.h"
#include "model/system/system.h"
#include "pipeline/properties.h"

#include <cassert>

namespace molv {

void POBackPropagateFilter::setProperty(const char* key, const void* value)
{
    if (key == key::POMOLVSETGRAPH)
        graph = sharedStore<POMolvSetGraph>(value);
    else if (key == pipeline::key::SYSTEM)
        actionCount = static_cast<const System*>(value)->actionCount;
}

void POBackPropagateFilter::init()
{
    // Entry 0 belongs to the label -1 and action a to entry a + 1, so with 3 actions the entries
    // are 0 to 3.
    const auto entries = static_cast<std::size_t>(actionCount) + 1;
    actionSummary.assign(entries, Summary{});
    touched.assign(entries, 0);
    touchedList.clear();
    touchedList.reserve(entries);
}

void POBackPropagateFilter::done()
{
    actionSummary = {};
    touched = {};
    touchedList = {};
}

void POBackPropagateFilter::summarise(const POSetNode* node)
{
    for (const POSetEdge& edge : POMolvSetGraph::successorEdges(node)) {
        // Checked before the entry is used as an index: with 3 actions, a label of 3 would reach
        // entry 4, one past the end.
        if (edge.action < defaultAction || edge.action >= actionCount)
            throw Bug("Action %d of an observation-set edge is outside the system's %d actions", edge.action,
                      actionCount);
        const auto entry = static_cast<std::size_t>(edge.action + 1);
        if (touched[entry] == 0) {
            touched[entry] = 1;
            touchedList.push_back(static_cast<std::int32_t>(entry));
        }
        // A status already decided for the action is not asked of the graph again.
        Summary& summary = actionSummary[entry];
        if (summary.allWinning != 0 && !POMolvSetGraph::isWinning(edge.to))
            summary.allWinning = 0;
        if (summary.someLosing == 0 && POMolvSetGraph::isLosing(edge.to))
            summary.someLosing = 1;
    }
}

bool POBackPropagateFilter::put(const void** item)
{
    assert(graph != nullptr && actionSummary.size() == static_cast<std::size_t>(actionCount) + 1);
    auto* node = static_cast<POSetNode*>(const_cast<void*>(*item));
    try {
        summarise(node);
        // Comes after the edges have been read, because stay leaves alone an entry that an edge
        // has touched.
        if (waitingIsSafe) {
            // Waiting, or an action none of whose successors leaves the set, keeps the play
            // inside the set: safe, not winning.
            stay(0);
            for (const std::int32_t action : POMolvSetGraph::stayingActions(node))
                stay(static_cast<std::size_t>(action + 1));
        }
    } catch (...) {
        reset();
        throw;
    }

    // Walking the touched entries from the last touched to the first and putting each at the
    // front leaves both lists in first-appearance order.
    ActionSequence winningActions;
    ActionSequence safeActions;
    bool allLosing = true;
    for (auto entry = touchedList.rbegin(); entry != touchedList.rend(); ++entry) {
        const Summary& summary = actionSummary[static_cast<std::size_t>(*entry)];
        const std::int32_t action = *entry - 1;
        if (summary.allWinning != 0)
            winningActions.push_front(action);
        if (summary.someLosing == 0)
            safeActions.push_front(action);
        allLosing = allLosing && summary.someLosing != 0;
    }
    // allLosing starts true and stays so when nothing was touched, hence the extra test; the list
    // has to be read before reset empties it.
    const bool decided = !winningActions.empty() || (allLosing && !touchedList.empty());
    reset();

    if (!winningActions.empty()) {
        POMolvSetGraph::setWinning(node);
        POMolvSetGraph::setWinningActions(node, winningActions);
        if (!safeActions.empty())
            POMolvSetGraph::setSafeActions(node, safeActions);
    } else if (decided) {
        POMolvSetGraph::setLosing(node);
    }
    if (decided)
        queuePredecessors(node);
    return true;
}

void POBackPropagateFilter::stay(std::size_t entry)
{
    if (entry >= touched.size() || touched[entry] != 0)
        return;
    touched[entry] = 1;
    touchedList.push_back(static_cast<std::int32_t>(entry));
    // someLosing keeps its resting 0, which is what stops put from finding the node losing.
    actionSummary[entry].allWinning = 0;
}

void POBackPropagateFilter::queuePredecessors(const POSetNode* node)
{
    for (const POSetEdge* edge : POMolvSetGraph::predecessorEdges(node)) {
        POSetNode* predecessor = edge->from;
        if (POMolvSetGraph::isWinning(predecessor) || POMolvSetGraph::isLosing(predecessor))
            continue;
        waitingkey_t key{predecessor, backwardDirection, {}};
        if (POMolvSetGraph::isQueued(key))
            continue;
        // Marked only after the sink has taken the key, so a put that throws leaves the key
        // unmarked.
        next->put(&key);
        POMolvSetGraph::markQueued(key);
    }
}

void POBackPropagateFilter::reset() noexcept
{
    for (const std::int32_t entry : touchedList) {
        actionSummary[static_cast<std::size_t>(entry)] = Summary{};
        touched[static_cast<std::size_t>(entry)] = 0;
    }
    touchedList.clear();
}

}  // namespace molv

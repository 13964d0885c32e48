#ifndef VASKEL_GAMES_PO_SOLVER_BACK_PROPAGATION_H
#define VASKEL_GAMES_PO_SOLVER_BACK_PROPAGATION_H

// molv::POBackPropagateFilter: re-evaluates an observation set from the verdicts of its
// successor sets when the solver takes the set from its waiting list backward.
//
// The controller chooses an action knowing only the set; the environment and the observation
// then decide which successor set follows. For every action leaving the set (edges labelled
// `defaultAction` count as one action of their own), the stage finds whether all its successor
// sets are winning and whether some is losing. The set becomes winning when some action leads
// to winning sets only: its winning actions are those actions and its safe actions (kept when
// there are none) the actions with no losing successor, both in the order the actions first
// appear among the edges. It becomes losing when every action has a losing successor. A set
// with no edge, or with an action that is neither, stays undecided and nothing else happens.
// Under a safety objective the controller may also wait without taking any action, or take an
// action none of whose successors leaves the set (the node's staying actions): when no edge
// carries such a choice, it counts as an action of its own, safe (no losing successor) and not
// winning, so a set that offers one is never losing (`setWaitingIsSafe`).
// A set just decided queues each undecided predecessor backward (direction 0) into the
// connected sink, unless that predecessor is already queued backward.
//
// Items: `put` takes a pointer to the node pointer (the solver passes &key.target of its
// waiting-list item) and answers true. Keys before `init`: "verifier:SYSTEM" (the action count
// sizes the per-action arrays) and "molv:POMOLVSETGRAPH" (a graph owned by a shared pointer,
// else std::bad_weak_ptr); other keys are ignored and none is passed on.
//
// The work of one `put` is linear in the set's edges and its predecessor edges, whatever the
// number of actions: the per-action arrays are made once by `init` and only the entries a put
// touched are reset. Single-threaded.

#include "games/po/stores/set_graph.h"
#include "games/waiting/waiting_key.h"
#include "pipeline/pipeline.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace molv {

class POBackPropagateFilter : public pipeline::AbstractFilter<const void*, waitingkey_t>
{
public:
    void setProperty(const char* key, const void* value) override;
    void init() override;
    void done() override;
    // Re-evaluates the node *item; always true. An edge action outside -1 .. action count - 1
    // throws Bug.
    bool put(const void** item) override;

    // Safety objectives: waiting is always available (see above). Off by default.
    void setWaitingIsSafe(bool safe) noexcept { waitingIsSafe = safe; }

private:
    // Per action index + 1: every successor seen is winning (resting 1), some successor is
    // losing (resting 0).
    struct Summary
    {
        std::uint8_t allWinning = 1;
        std::uint8_t someLosing = 0;
    };

    void summarise(const POSetNode* node);
    // Touches the entry, untouched so far, as safe and not winning.
    void stay(std::size_t entry);
    void queuePredecessors(const POSetNode* node);
    void reset() noexcept;

    std::shared_ptr<POMolvSetGraph> graph;
    std::int32_t actionCount = 0;
    bool waitingIsSafe = false;
    std::vector<Summary> actionSummary;
    std::vector<std::uint8_t> touched;
    // The entries touched by the current put, the first touched last.
    std::vector<std::int32_t> touchedList;
};

}  // namespace molv

#endif

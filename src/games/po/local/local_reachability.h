#ifndef VASKEL_GAMES_PO_LOCAL_LOCAL_REACHABILITY_H
#define VASKEL_GAMES_PO_LOCAL_LOCAL_REACHABILITY_H

// POLocalReachabilityFilter: explores one observation set forward. Starting from every state
// of the set (in the order of its state lists), it expands states through its action filter
// breadth first; a successor that keeps the set's observation word goes back into the local
// search (POStateWaitingList and the passed/waiting list of states, so a zone already reached
// with its actions is not expanded again), a successor with another word goes downstream to
// the set builder. When the search is exhausted the queue and the passed/waiting list are
// emptied, so the next set starts from nothing, and the set builder is flushed (a null item).
//
// For a reachability objective the search records its steps (local_cycles.h), and the
// actions under which a play can stay inside the set for ever are withdrawn from the set
// (a notice to the set builder before the flush).
//
// Items: `put` takes a node of the set graph (the solver passes its waiting item, whose first
// field is the node) and answers the set builder's answer to the flush. The action filter is
// a POActionFilterD for reachability objectives (0) and a POActionFilter for safety (1).
//
// Keys: "molv:POMOLVSETGRAPH" (std::bad_weak_ptr for an expired graph); "verifier:JOB" and
// "verifier:SILENT" (the job is ticked once per expanded state unless silent, so that a set
// that holds much of the state space still reports progress); "verifier:STOP" ends the
// exploration at the next state, and `put` then answers false without flushing the set
// builder. Every other key reaches the inner stages, and `init` hands them
// "molv:POMOLVPWLIST". The downstream sink must be
// connected before `init`. When an inner stage throws, the local search is emptied before the
// exception leaves. Single-threaded.

#include "games/po/items.h"
#include "pipeline/pipeline.h"

#include <cstdint>
#include <memory>

class AbstractJob;
class ComponentRegistry;

namespace molv {

class POActionFilter;
class POMolvSetGraph;
class POPidCheck;
class POPidFork;
class POStatePWList;
class POStateWaitingList;
struct POSetNode;

class POLocalReachabilityFilter : public pipeline::CompoundFilter<const void*, POSuccessor>
{
public:
    POLocalReachabilityFilter(ComponentRegistry& registry, std::uint8_t objective);
    ~POLocalReachabilityFilter() override;

    void setProperty(const char* key, const void* value) override;
    void init() override;
    bool put(const void** node) override;

    POActionFilter& actionFilter() noexcept { return *actions; }
    // The size of the passed/waiting list of states (0 between two sets) and the largest it
    // reached in one set.
    std::uint64_t localSize() const noexcept;
    std::uint64_t peakLocalSize() const noexcept { return peak; }
    // The entries handed to the action filter so far.
    std::uint64_t expandedStates() const noexcept { return expanded; }

private:
    void explore(const POSetNode* node);
    // Withdraws the actions under which the steps of the set hold a cycle.
    void withdrawEndlessActions();

    std::shared_ptr<POStatePWList> pwList;
    std::shared_ptr<POMolvSetGraph> graph;
    POStateWaitingList* queue = nullptr;
    POActionFilter* actions = nullptr;
    POPidFork* fork = nullptr;
    POPidCheck* check = nullptr;
    observation_t observationWord = 0;
    std::int32_t actionCount = 0;
    bool reachability = false;
    std::uint64_t peak = 0;
    std::uint64_t expanded = 0;
    // The running job, ticked once per expanded state unless silent; a stop request ends the
    // exploration at the next state, and the set is then handed on to nobody.
    AbstractJob* job = nullptr;
    bool silent = true;
    bool stopped = false;
};

}  // namespace molv

#endif

#ifndef VASKEL_PIPELINE_LIVENESS_DFS_STACK_H
#define VASKEL_PIPELINE_LIVENESS_DFS_STACK_H

// DFSStack: the current path of the depth-first liveness search, and its loop check.
//
// `put` (a successor) looks for a state on the path with the same discrete state whose zone
// meets the new one, newest first; when the clock valuations can run around the loop from
// that state back to it for ever, it reports trace_t {that state's trace index, the new
// state's trace index} downstream and does not store the new state (its state stays with
// the caller). Otherwise the successor is pushed: the stack takes over its state and keeps
// its transition and attachment. `put` always answers true.
//
// `pop` hands the top state to the passed list as finished and returns it to the pool;
// `clear` does the same for every state without telling the passed list. A state that closed
// a loop is still read by the stages after the stack in the same step, so the stack keeps it
// aside and `clear` returns it to the pool as well.
//
// Under a strategy (STRATEGY, with SYSTEM and EXPRESSION_INFO for its constants, as the
// delay stages take them: TimePassing) the loop check steps back in time only where the
// strategy waits, as the search let time pass forwards: a valuation where the strategy moves
// at once never runs on to a later one of the loop.
//
// The passed list is not owned and must outlive the stack. Single-threaded.

#include "pipeline/liveness/passed_list.h"
#include "pipeline/pipeline.h"
#include "pipeline/successor.h"
#include "pipeline/trace_item.h"
#include "pipeline/zones/time_passing.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class Expression;
class SymbolicState;

namespace pipeline {

class DFSStack : public AbstractFilter<Successor, trace_t>
{
public:
    explicit DFSStack(PassedList* passed) : passed(passed) {}
    ~DFSStack() override { clear(); }

    bool put(Successor* successor) override;
    // STRATEGY, SYSTEM and EXPRESSION_INFO: see TimePassing.
    void setProperty(const char* key, const void* value) override { time.setProperty(key, value); }

    bool empty() const noexcept { return entries.empty(); }
    std::size_t size() const noexcept { return entries.size(); }
    // Requires a non-empty stack.
    SymbolicState* top() const;
    void pop();
    void clear();

    // The hash under which the stack files a state: XXH3 of its location pointers, then of
    // its integer variables seeded with the first, each folded to 32 bits.
    static std::uint32_t discreteHash(const SymbolicState& state);

private:
    struct Entry
    {
        std::uint32_t hash;
        SymbolicState* state;
        const Edge* const* edges;
        std::shared_ptr<Expression> attachment;
    };

    // Whether the valuations of `match` can repeat the path from it to the new successor for
    // ever (greatest fixed point of the backward steps around the loop).
    bool checkLoop(std::size_t match, const Successor& successor) const;
    // The valuations of `from` that reach `into`'s valuations by its transition, after
    // letting time pass in `into`'s state backwards (as the strategy waits, under one).
    struct LoopNode;
    dbm::fed_t stepBackInto(const LoopNode& into, const SymbolicState& from) const;
    void removeTop(bool finished);

    std::vector<SymbolicState*> loopClosers;
    std::vector<Entry> entries;                                          // bottom first
    std::unordered_map<std::uint32_t, std::vector<std::size_t>> byHash;  // stack positions, oldest first
    PassedList* passed;
    TimePassing time;
};

}  // namespace pipeline

#endif

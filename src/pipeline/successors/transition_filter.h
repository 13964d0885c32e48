#ifndef VASKEL_PIPELINE_SUCCESSORS_TRANSITION_FILTER_H
#define VASKEL_PIPELINE_SUCCESSORS_TRANSITION_FILTER_H

// The stages that turn a symbolic state into its enabled discrete transitions.
//
// For one source state S, `put` emits one Successor (S, t) per enabled transition t and then
// one end marker (S, empty transition). Only the discrete side of enabledness is decided
// here: the data guards, the matching of synchronisations and the committed-location rule;
// clock guards, updates, invariants, delay and priorities belong to later stages.
//
// Order of emission: the non-synchronising edges in process and edge order as the scan meets
// them; then, channel by channel in id order, the handshake pairs (sender-major) or the
// broadcast combinations (the lowest-numbered receiving process varies fastest); then the
// end marker.
//
// Ownership: every transition item lends S (the same pointer for all of them) and points
// into the filter's own edge buffer, valid during the call only; stages that keep a
// transition intern it. The end marker hands S over. Until the end marker is handed on the
// filter owns S: an exception before it returns S to its System's pool.
//
// TransitionFilter handles handshake and broadcast channels; CSPTransitionFilter multi-way
// synchronisation, where every process that lists a channel must take part. Everything that
// depends only on the System is sized in `init`; a `put` allocates only the broadcast scratch
// (once per broadcast channel with enabled senders). The tables hold a slot per channel that
// some edge may synchronise on, not per channel of the model, and a `put` visits only the
// channels its enabled edges use: arrays of millions of channels cost nothing here unless
// the edges use them.

#include "pipeline/pipeline.h"
#include "pipeline/successor.h"

#include <cstdint>
#include <vector>

class Edge;
class EvaluationContext;
class SymbolicState;
class System;

namespace pipeline {

class TransitionFilter : public AbstractFilter<SymbolicState, Successor>
{
public:
    // Only pipeline::key::SYSTEM is read.
    void setProperty(const char* key, const void* value) override;
    // Sizes the tables from the System; must follow SYSTEM and precede the first `put`.
    void init() override;
    // Emits the transitions of the state and the end marker; answers what `next` answered
    // for the end marker. Throws SuccessorException "$Combinatorial_explosion_caused_overflow"
    // (with the state's text and the channel's name) when a synchronisation has more than
    // 2^32-1 combinations.
    bool put(SymbolicState* state) override;

    // Whether an enabled edge with this synchronisation value is collected (always true).
    virtual bool acceptsSync(std::int32_t syncValue) const;

protected:
    // Per slot (see slotOf): the collected edges of one side, [begin, end).
    struct Slots
    {
        std::vector<const Edge**> begin;
        std::vector<const Edge**> end;
    };

    // Counts, per channel, the slots one process may need on the sending (or receiving) side.
    void sizeTables(bool countReceivers);
    // Adds up, per channel id, the most edges of one location of each process that send on it
    // (and receive on it), and raises maxReceivers to the most of one process on one side.
    void countSlots(bool countReceivers, std::vector<std::uint64_t>& sendTotal, std::vector<std::uint64_t>& receiveTotal);
    // Numbers the channel ids that the edges' synchronisation values name.
    void numberSlots();
    void resetCollections();
    // The slot of a channel id: slots number the ids some edge may synchronise on, in
    // ascending order. Throws Bug for an id that no edge lists.
    std::uint32_t slotOf(std::uint32_t channel) const;
    // Collects an enabled edge on the sending (or receiving) side of a channel; the channel
    // is remembered the first time one of its sides gets an edge.
    void collect(Slots& side, std::uint32_t channel, const Edge* edge)
    {
        const std::uint32_t slot = slotOf(channel);
        if (senders.end[slot] == senders.begin[slot] &&
            (receivers.end.empty() || receivers.end[slot] == receivers.begin[slot]))
            usedChannels.push_back(channel);
        *side.end[slot]++ = edge;
    }
    // The channels collected since the last reset, in id order.
    const std::vector<std::uint32_t>& channelsInOrder();
    // Emits the buffer (edges already written, null-terminated) as a transition.
    void emit(SymbolicState* state);
    // The number of combinations: the product of the non-zero counts, or the overflow error.
    std::uint32_t combinations(const SymbolicState* state, std::uint32_t channel,
                               const std::vector<std::uint32_t>& counts) const;
    // Emits every combination of e_first followed by one slot of each process with a non-zero
    // count (row p of `rows`, `width` slots per row), the lowest process varying fastest.
    void emitCombinations(SymbolicState* state, const Edge* first, std::uint32_t channel,
                          const std::vector<std::uint32_t>& counts, const std::vector<const Edge*>& rows,
                          std::size_t width);
    void emitEndMarker(SymbolicState* state, bool& answer);

    System* system = nullptr;
    std::uint64_t processCount = 0;
    std::uint32_t channelCount = 0;
    std::uint64_t maxReceivers = 0;
    // The ids some edge may synchronise on, as runs of consecutive ids: the ids of a run have
    // the slots from its first slot on.
    struct SlotRun
    {
        std::uint32_t firstId;
        std::uint32_t lastId;
        std::uint32_t firstSlot;
    };
    std::vector<SlotRun> slotRuns;
    std::uint32_t slotCount = 0;
    std::vector<const Edge*> edgeStore;
    Slots senders;
    Slots receivers;
    std::vector<std::uint32_t> usedChannels;
    std::vector<const Edge*> transitionBuffer;
    Successor item;

private:
    void scan(SymbolicState* state, EvaluationContext& context, bool committed, bool& hasSenders);
    void handshake(SymbolicState* state, std::uint32_t channel, bool committed);
    void broadcast(SymbolicState* state, std::uint32_t channel, bool committed);
};

class CSPTransitionFilter : public TransitionFilter
{
public:
    void init() override;
    bool put(SymbolicState* state) override;

private:
    bool isCspChannel(std::int32_t channel) const
    {
        return channel > 0 && static_cast<std::size_t>(channel / 32) < cspChannels.size() &&
               (cspChannels[channel / 32] >> (channel % 32) & 1u) != 0;
    }
    void synchronise(SymbolicState* state, std::uint32_t channel, bool committed);

    std::vector<std::uint32_t> cspChannels;
};

}  // namespace pipeline

#endif

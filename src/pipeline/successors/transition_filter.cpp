/*
 * Enumerates, for one symbolic state at a time, the edges and edge combinations that may be taken
 * next, and passes each to the next stage through one reused item and edge buffer. Setup runs
 * once: with the system set, init numbers the channels its edges can name and divides one edge
 * array into a region per channel and side. A put rewinds those regions, walks the current
 * locations to emit lone edges at once and collect synchronising ones, then combines the collected
 * edges channel by channel and closes with an empty transition. The CSP variant shares the tables
 * and the combination counter, but needs every process that lists a channel to join.
 */
#include "pipeline/successors/transition_filter.h"

#include "base/exceptions.h"
#include "model/system/edge.h"
#include "model/expressions/evaluation_context.h"
#include "model/system/location.h"
#include "model/system/process.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "pipeline/properties.h"
#include "pipeline/stage_support.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <limits>
#include <sstream>

namespace pipeline {

namespace {

// Null for a process index past the end of the state's location list, so callers test the result
// before they read it.
const Location* currentLocation(const SymbolicState* state, std::size_t process)
{
    return process < state->locations.size() ? state->locations[process] : nullptr;
}

bool isCommitted(const SymbolicState* state, const Edge* edge)
{
    const Location* location = currentLocation(state, edge->process->index);
    return location != nullptr && location->committed;
}

}  // namespace

void TransitionFilter::setProperty(const char* key, const void* value)
{
    // The key is compared by address, not by text, so a caller must pass the key::SYSTEM constant
    // itself. Any other key is ignored.
    if (key == key::SYSTEM)
        system = static_cast<System*>(const_cast<void*>(value));
}

// scan asks this after the guard and before it sorts the edge into receiver, sender or lone edge,
// so an override that answers false drops the edge altogether.
bool TransitionFilter::acceptsSync(std::int32_t) const { return true; }

// A process is in one location at a time, so it needs room only for its fullest location, while
// different processes add up. If a process has locations with 2 and 3 edges sending on a channel,
// it adds 3 to that channel's total; a second process with 1 such edge makes it 4.
void TransitionFilter::countSlots(bool countReceivers, std::vector<std::uint64_t>& sendTotal,
                                  std::vector<std::uint64_t>& receiveTotal)
{
    // Per synchronisation value v, taken as +-(1 + the slot of its channel) at that plus
    // slotCount: the edges of one location that use it, and the most of one location of the
    // process. Only the values a location or process uses are looked at and cleared, so that
    // neither the many locations nor the many processes of a large model pass over every slot.
    const auto offsetOfZero = static_cast<std::int64_t>(slotCount);
    std::vector<std::uint32_t> occurrences(2 * std::size_t{slotCount} + 1, 0);
    std::vector<std::uint32_t> largest(2 * std::size_t{slotCount} + 1, 0);
    std::vector<std::int32_t> usedByLocation;
    std::vector<std::int32_t> usedByProcess;
    for (std::uint64_t i = 0; i < processCount; ++i) {
        const Process* process = system->getProcess(i);
        usedByProcess.clear();
        for (const auto& edges : process->outgoing) {
            usedByLocation.clear();
            for (const auto& edge : edges)
                edge->syncValues.forEach([&](std::int32_t value) {
                    // Zero means no synchronisation, and numberSlots clips its ranges to the same
                    // limits, so a value beyond them may have no slot and slotOf would throw.
                    if (value == 0 || value < -static_cast<std::int64_t>(channelCount) ||
                        value > static_cast<std::int64_t>(channelCount))
                        return;
                    const auto slot = static_cast<std::int32_t>(slotOf(static_cast<std::uint32_t>(std::abs(value))));
                    // The sign keeps the side, and the added 1 keeps slot 0 distinct for the two
                    // sides. With slotCount 3, receiving on slot 1 gives v = -2 and index 1;
                    // sending on it gives v = 2 and index 5.
                    const std::int32_t v = value > 0 ? slot + 1 : -(slot + 1);
                    if (occurrences[static_cast<std::size_t>(v + offsetOfZero)]++ == 0)
                        usedByLocation.push_back(v);
                });
            // A location's counts raise the process's largest ones, and the largest of all
            // (a channel the location does not use keeps its count from the locations before).
            for (const std::int32_t v : usedByLocation) {
                std::uint32_t& count = occurrences[static_cast<std::size_t>(v + offsetOfZero)];
                std::uint32_t& most = largest[static_cast<std::size_t>(v + offsetOfZero)];
                // The entry is zero only until the first location of this process that uses v, so
                // v is listed once per process.
                if (most == 0)
                    usedByProcess.push_back(v);
                most = std::max(most, count);
                // The maximum becomes the row width of the combination tables. When receivers are
                // counted those rows hold receiving edges, so the negative values matter; the CSP
                // filter has no receiving side and fills its rows from the positive values.
                if ((v < 0) == countReceivers)
                    maxReceivers = std::max<std::uint64_t>(maxReceivers, most);
                count = 0;
            }
        }
        for (const std::int32_t v : usedByProcess) {
            std::uint32_t& most = largest[static_cast<std::size_t>(v + offsetOfZero)];
            (v > 0 ? sendTotal : receiveTotal)[static_cast<std::size_t>(v > 0 ? v : -v) - 1] += most;
            // Both tables must be all zero again for the next process, because a zero entry is
            // what puts a value on the used lists.
            most = 0;
        }
    }
}

void TransitionFilter::numberSlots()
{
    // The positive and the negative values of each edge's synchronisation intervals, as
    // ranges of ids, sorted and merged.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
    const auto add = [&](std::int64_t first, std::int64_t last) {
        first = std::max<std::int64_t>(first, 1);
        last = std::min<std::int64_t>(last, channelCount);
        if (first <= last)
            ranges.emplace_back(static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last));
    };
    for (std::uint64_t i = 0; i < processCount; ++i)
        for (const auto& edges : system->getProcess(i)->outgoing)
            for (const auto& edge : edges)
                for (std::size_t k = 0; k < edge->syncValues.size(); ++k) {
                    const auto interval = edge->syncValues[k];
                    add(interval.lo, interval.hi);
                    // The mirrored interval turns receiving values into ids, and add keeps just
                    // the part from 1 to channelCount. With 10 channels, the interval -3..5 yields
                    // 1..5 from the call above and 1..3 from this one. Widening before the
                    // negation keeps it from overflowing 32 bits.
                    add(-static_cast<std::int64_t>(interval.hi), -static_cast<std::int64_t>(interval.lo));
                }
    std::sort(ranges.begin(), ranges.end());
    slotRuns.clear();
    slotCount = 0;
    for (const auto& [first, last] : ranges) {
        // Adjacent ranges join as well as overlapping ones, and only ids beyond the run add slots:
        // 1..3 followed by 3..5 extends the run to 5 and adds 2. The sum is taken in 64 bits so
        // that it cannot wrap at the largest id.
        if (!slotRuns.empty() && first <= std::uint64_t{slotRuns.back().lastId} + 1) {
            if (last > slotRuns.back().lastId) {
                slotCount += last - slotRuns.back().lastId;
                slotRuns.back().lastId = last;
            }
            continue;
        }
        slotRuns.push_back({first, last, slotCount});
        slotCount += last - first + 1;
    }
}

std::uint32_t TransitionFilter::slotOf(std::uint32_t channel) const
{
    // Finds the first run that starts after the channel; the run before it is the only one that
    // can contain the id. With runs 2..4 from slot 0 and 9..9 from slot 3, channel 4 gives slot 2,
    // channel 9 gives slot 3, and channel 6 throws.
    const auto after = std::upper_bound(slotRuns.begin(), slotRuns.end(), channel,
                                        [](std::uint32_t id, const SlotRun& run) { return id < run.firstId; });
    if (after == slotRuns.begin() || channel > std::prev(after)->lastId)
        throw Bug("Synchronisation on channel %u, which no edge lists", channel);
    return std::prev(after)->firstSlot + (channel - std::prev(after)->firstId);
}

void TransitionFilter::sizeTables(bool countReceivers)
{
    assert(system != nullptr);
    processCount = system->processCount();
    channelCount = static_cast<std::uint32_t>(system->channels.size());
    maxReceivers = 0;
    numberSlots();
    std::vector<std::uint64_t> sendTotal(slotCount, 0);
    std::vector<std::uint64_t> receiveTotal(slotCount, 0);
    countSlots(countReceivers, sendTotal, receiveTotal);

    std::uint64_t total = 0;
    for (const std::uint64_t count : sendTotal)
        total += count;
    const std::uint64_t senderSlots = total;
    if (countReceivers)
        for (const std::uint64_t count : receiveTotal)
            total += count;
    // The begin and end pointers set below point into this vector, so it takes its full size first
    // and must not be resized while they are in use.
    edgeStore.assign(total, nullptr);

    senders.begin.assign(slotCount, nullptr);
    // Empty receiver tables mark a filter without a receiving side; collect and resetCollections
    // test for that before they index them.
    receivers.begin.clear();
    receivers.end.clear();
    // Regions lie in slot order, all senders before all receivers. With sender totals 2 and 1 and
    // receiver totals 1 and 3, the store has 7 entries, the sender regions start at 0 and 2, and
    // the receiver regions at 3 and 4.
    std::uint64_t offset = 0;
    for (std::uint32_t slot = 0; slot < slotCount; ++slot) {
        senders.begin[slot] = edgeStore.data() + offset;
        offset += sendTotal[slot];
    }
    senders.end = senders.begin;
    if (countReceivers) {
        receivers.begin.assign(slotCount, nullptr);
        offset = senderSlots;
        for (std::uint32_t slot = 0; slot < slotCount; ++slot) {
            receivers.begin[slot] = edgeStore.data() + offset;
            offset += receiveTotal[slot];
        }
        receivers.end = receivers.begin;
    }
    // Room for one edge per process and the closing null. The minimum of 3 matters with fewer than
    // two processes, since resetCollections writes entries 1 and 2 regardless.
    transitionBuffer.assign(std::max<std::uint64_t>(processCount + 1, 3), nullptr);
    usedChannels.clear();
}

void TransitionFilter::init() { sizeTables(true); }

// Runs at the start of a put, so it also clears what an earlier put left behind when it threw.
// Only the channels in usedChannels are rewound, which is enough because collect records a channel
// before its first edge is stored.
void TransitionFilter::resetCollections()
{
    for (const std::uint32_t channel : usedChannels) {
        const std::uint32_t slot = slotOf(channel);
        senders.end[slot] = senders.begin[slot];
        if (!receivers.end.empty())
            receivers.end[slot] = receivers.begin[slot];
    }
    usedChannels.clear();
    transitionBuffer[1] = nullptr;
    transitionBuffer[2] = nullptr;
}

// collect adds a channel only while both its sides are empty, so the list holds no duplicates. The
// result is the member itself, so nothing may be collected while a caller iterates over it.
const std::vector<std::uint32_t>& TransitionFilter::channelsInOrder()
{
    std::sort(usedChannels.begin(), usedChannels.end());
    return usedChannels;
}

// The next emission overwrites both the item and the buffer. The answer of next is dropped here;
// put reports only the one for the end marker.
void TransitionFilter::emit(SymbolicState* state)
{
    item.state = state;
    item.edges = transitionBuffer.data();
    next->put(&item);
}

void TransitionFilter::emitEndMarker(SymbolicState* state, bool& answer)
{
    transitionBuffer[0] = nullptr;
    item.state = state;
    item.edges = transitionBuffer.data();
    // The attachment is dropped whether or not next throws, so that the reused item does not carry
    // it into the following state.
    try {
        answer = next->put(&item);
    } catch (...) {
        item.attachment.reset();
        throw;
    }
    item.attachment.reset();
}

std::uint32_t TransitionFilter::combinations(const SymbolicState* state, std::uint32_t channel,
                                             const std::vector<std::uint32_t>& counts) const
{
    std::uint64_t product = 1;
    for (std::uint32_t count : counts) {
        if (count == 0)
            continue;
        // Both factors fit in 32 bits, so the 64-bit product cannot wrap before the test below
        // sees it. Zero counts are skipped, and with no participant at all the result is 1.
        product *= count;
        if (product > std::numeric_limits<std::uint32_t>::max()) {
            std::ostringstream text;
            state->print(text);
            throw SuccessorException(text.str().c_str(), system->channelName(static_cast<std::int32_t>(channel)).c_str(),
                                     "$Combinatorial_explosion_caused_overflow");
        }
    }
    return static_cast<std::uint32_t>(product);
}

void TransitionFilter::emitCombinations(SymbolicState* state, const Edge* first, std::uint32_t channel,
                                        const std::vector<std::uint32_t>& counts,
                                        const std::vector<const Edge*>& rows, std::size_t width)
{
    // The size is checked before the first emission, so an overflow emits none of these
    // combinations. If all counts are zero the total is 1 and the leading edge goes out alone.
    const std::uint32_t total = combinations(state, channel, counts);
    for (std::uint32_t k = 0; k < total; ++k) {
        std::size_t length = 0;
        if (first != nullptr)
            transitionBuffer[length++] = first;
        // Reads k as a number whose digits have the counts as their bases, lowest process first.
        // With counts 0, 2, 3 the total is 6, and k = 3 gives 3 % 2 = 1, then 1 % 3 = 1: the
        // second edge of process 1 and the second of process 2.
        std::uint32_t rest = k;
        for (std::size_t p = 0; p < counts.size(); ++p) {
            if (counts[p] == 0)
                continue;
            transitionBuffer[length++] = rows[p * width + rest % counts[p]];
            rest /= counts[p];
        }
        transitionBuffer[length] = nullptr;
        emit(state);
    }
}

void TransitionFilter::scan(SymbolicState* state, EvaluationContext& context, bool committed, bool& hasSenders)
{
    for (std::uint64_t i = 0; i < processCount; ++i) {
        const Location* location = currentLocation(state, i);
        if (location == nullptr)
            continue;
        const Process* process = system->getProcess(i);
        if (static_cast<std::size_t>(location->number) >= process->outgoing.size())
            continue;  // no outgoing edge (the table ends before the location)
        for (const auto& edge : process->outgoing[location->number]) {
            if (!guardHolds(*edge, context))
                continue;
            const std::int32_t v = syncValue(*edge, context);
            if (!acceptsSync(v))
                continue;
            // Synchronising edges are collected even if their own location is not committed while
            // another is, because a partner may supply the committed location; that rule is
            // applied later to the whole combination. A lone edge has no partner, so it is judged
            // here.
            if (v < 0) {
                collect(receivers, static_cast<std::uint32_t>(-v), edge);
            } else if (v > 0) {
                collect(senders, static_cast<std::uint32_t>(v), edge);
                // Receivers alone give no transition, so put skips the channel pass unless a
                // sender was found.
                hasSenders = true;
            } else if (!committed || location->committed) {
                transitionBuffer[0] = edge;
                transitionBuffer[1] = nullptr;
                emit(state);
            }
        }
    }
}

void TransitionFilter::handshake(SymbolicState* state, std::uint32_t channel, bool committed)
{
    const std::uint32_t slot = slotOf(channel);
    for (const Edge** s = senders.begin[slot]; s != senders.end[slot]; ++s)
        for (const Edge** r = receivers.begin[slot]; r != receivers.end[slot]; ++r) {
            if ((*s)->process == (*r)->process)
                continue;
            // One committed side is enough: the pair is dropped only if neither edge leaves a
            // committed location.
            if (committed && !isCommitted(state, *s) && !isCommitted(state, *r))
                continue;
            transitionBuffer[0] = *s;
            transitionBuffer[1] = *r;
            transitionBuffer[2] = nullptr;
            emit(state);
        }
}

void TransitionFilter::broadcast(SymbolicState* state, std::uint32_t channel, bool committed)
{
    const std::size_t width = std::max<std::uint64_t>(maxReceivers, 1);
    std::vector<std::uint32_t> counts(processCount, 0);
    std::vector<const Edge*> rows(processCount * width, nullptr);
    const std::uint32_t slot = slotOf(channel);
    for (const Edge** s = senders.begin[slot]; s != senders.end[slot]; ++s) {
        // The receivers are regrouped for each sender because the sender's own process must drop
        // out. Only the counts need clearing: the first counts[p] entries of row p are rewritten,
        // and no later ones are read.
        std::fill(counts.begin(), counts.end(), 0);
        bool participates = isCommitted(state, *s);
        for (const Edge** r = receivers.begin[slot]; r != receivers.end[slot]; ++r) {
            if ((*r)->process == (*s)->process)
                continue;
            const std::size_t p = (*r)->process->index;
            assert(counts[p] < width);
            rows[p * width + counts[p]++] = *r;
            // Each process with an enabled receiver joins every combination of this sender, so one
            // committed receiver satisfies the rule for all of them.
            participates = participates || isCommitted(state, *r);
        }
        if (participates || !committed)
            emitCombinations(state, *s, channel, counts, rows, width);
    }
    transitionBuffer[2] = nullptr;
}

bool TransitionFilter::put(SymbolicState* state)
{
    // setProperty, connecting the next stage and init must all come before the first put.
    assert(system != nullptr && next != nullptr && !transitionBuffer.empty());
    try {
        resetCollections();
        const bool committed = state->hasCommittedLocation();
        SymbolicEvalContext context(state);
        bool hasSenders = false;
        scan(state, context, committed, hasSenders);
        if (hasSenders)
            for (const std::uint32_t c : channelsInOrder()) {
                const std::uint32_t slot = slotOf(c);
                // The list also holds channels on which only receivers were collected.
                if (senders.end[slot] == senders.begin[slot])
                    continue;
                // A broadcast goes ahead without any receiver, whereas a handshake needs one, so
                // only the other branch tests for receivers.
                if (system->channelOf(static_cast<std::int32_t>(c)).broadcast)
                    broadcast(state, c, committed);
                else if (receivers.end[slot] != receivers.begin[slot])
                    handshake(state, c, committed);
            }
    } catch (...) {
        item.attachment.reset();
        System::releaseSymbolicState(state);
        throw;
    }
    bool answer = false;
    // Sent after the try block because the end marker hands the state over; the handler above
    // would otherwise release a state that this filter no longer owns.
    emitEndMarker(state, answer);
    return answer;
}

// Intersects the channel sets of each pair of different processes, so a bit is set only if at
// least two processes list the channel. The edges of a channel with a single lister are left to
// put, which emits them alone.
void CSPTransitionFilter::init()
{
    sizeTables(false);
    // Ids start at 1 and bit 0 stays in the layout, so channelCount + 1 bits are needed: 31
    // channels fit in one word, 32 take two.
    const std::size_t words = (channelCount + 32) / 32;
    cspChannels.assign(words, 0);
    for (std::uint64_t a = 0; a < processCount; ++a)
        for (std::uint64_t b = 0; b < processCount; ++b) {
            const Process* pa = system->getProcess(a);
            const Process* pb = system->getProcess(b);
            if (a == b || !pa->cspChannels.isAllocated() || !pb->cspChannels.isAllocated())
                continue;
            for (std::size_t w = 0; w < words; ++w)
                cspChannels[w] |= pa->cspChannels.data()[w] & pb->cspChannels.data()[w];
        }
}

void CSPTransitionFilter::synchronise(SymbolicState* state, std::uint32_t channel, bool committed)
{
    std::vector<std::uint32_t> counts(processCount, 0);
    const std::size_t width = std::max<std::uint64_t>(maxReceivers, 1);
    std::vector<const Edge*> rows(processCount * width, nullptr);
    const std::uint32_t slot = slotOf(channel);
    for (const Edge** e = senders.begin[slot]; e != senders.end[slot]; ++e) {
        const std::size_t p = (*e)->process->index;
        assert(counts[p] < width);
        rows[p * width + counts[p]++] = *e;
    }
    bool participates = false;
    for (std::uint64_t p = 0; p < processCount; ++p) {
        // A process without a collected edge blocks the channel if it lists it, and is otherwise
        // left out of the product.
        if (counts[p] == 0) {
            if (system->getProcess(p)->cspChannels.test(channel))
                return;  // a process that lists the channel cannot take part now
            continue;
        }
        const Location* location = currentLocation(state, p);
        participates = participates || (location != nullptr && location->committed);
    }
    if (committed && !participates)
        return;
    // No edge leads here, so the buffer follows process order. Three processes with 1, 2 and 1
    // collected edges give 2 combinations.
    emitCombinations(state, nullptr, channel, counts, rows, width);
}

bool CSPTransitionFilter::put(SymbolicState* state)
{
    assert(system != nullptr && next != nullptr && !transitionBuffer.empty());
    try {
        resetCollections();
        const bool committed = state->hasCommittedLocation();
        SymbolicEvalContext context(state);
        bool hasSenders = false;
        for (std::uint64_t i = 0; i < processCount; ++i) {
            const Location* location = currentLocation(state, i);
            const Process* process = system->getProcess(i);
            if (location == nullptr || static_cast<std::size_t>(location->number) >= process->outgoing.size())
                continue;
            for (const auto& edge : process->outgoing[location->number]) {
                if (!guardHolds(*edge, context))
                    continue;
                const std::int32_t v = syncValue(*edge, context);
                // Everything that is not a shared channel takes the other branch: zero, a negative
                // value, or a channel listed by one process counts as a lone edge under the
                // committed rule.
                if (isCspChannel(v)) {
                    collect(senders, static_cast<std::uint32_t>(v), edge);
                    hasSenders = true;
                } else if (!committed || location->committed) {
                    transitionBuffer[0] = edge;
                    transitionBuffer[1] = nullptr;
                    emit(state);
                }
            }
        }
        if (hasSenders)
            for (const std::uint32_t c : channelsInOrder())
                if (senders.end[slotOf(c)] != senders.begin[slotOf(c)])
                    synchronise(state, c, committed);
    } catch (...) {
        item.attachment.reset();
        // Until the end marker is sent the state belongs to this filter, so a failure in the scan
        // or in an emission must give it back.
        System::releaseSymbolicState(state);
        throw;
    }
    bool answer = false;
    emitEndMarker(state, answer);
    return answer;
}

}  // namespace pipeline

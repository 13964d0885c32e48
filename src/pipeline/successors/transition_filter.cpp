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
#include <limits>
#include <sstream>

namespace pipeline {

namespace {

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
    if (key == key::SYSTEM)
        system = static_cast<System*>(const_cast<void*>(value));
}

bool TransitionFilter::acceptsSync(std::int32_t) const { return true; }

void TransitionFilter::sizeTables(bool countReceivers)
{
    assert(system != nullptr);
    processCount = system->processCount();
    channelCount = static_cast<std::uint32_t>(system->channels.size());
    maxReceivers = 0;
    std::vector<std::uint64_t> sendTotal(channelCount + 1, 0);
    std::vector<std::uint64_t> receiveTotal(channelCount + 1, 0);
    // The edges of one location that synchronise on each value, value v (from -channelCount
    // to channelCount) at v + channelCount; only the values a location uses are looked at
    // and cleared, so a large model's many locations do not each pass over every channel.
    const auto offsetOfZero = static_cast<std::int64_t>(channelCount);
    std::vector<std::uint64_t> occurrences(2 * std::size_t{channelCount} + 1, 0);
    std::vector<std::int32_t> used;
    for (std::uint64_t i = 0; i < processCount; ++i) {
        const Process* process = system->getProcess(i);
        std::vector<std::uint64_t> sends(channelCount + 1, 0);
        std::vector<std::uint64_t> receives(channelCount + 1, 0);
        for (const auto& edges : process->outgoing) {
            used.clear();
            for (const auto& edge : edges)
                edge->syncValues.forEach([&](std::int32_t v) {
                    if (v == 0 || v < -offsetOfZero || v > offsetOfZero)
                        return;
                    if (occurrences[static_cast<std::size_t>(v + offsetOfZero)]++ == 0)
                        used.push_back(v);
                });
            // A location's counts raise the process's largest ones, and the largest of all
            // (a channel the location does not use keeps its count from the locations before).
            for (const std::int32_t v : used) {
                std::uint64_t& count = occurrences[static_cast<std::size_t>(v + offsetOfZero)];
                const auto c = static_cast<std::size_t>(v > 0 ? v : -v);
                std::uint64_t& largest = v > 0 ? sends[c] : receives[c];
                largest = std::max(largest, count);
                if ((v < 0) == countReceivers)
                    maxReceivers = std::max(maxReceivers, largest);
                count = 0;
            }
        }
        for (std::uint32_t c = 1; c <= channelCount; ++c) {
            sendTotal[c] += sends[c];
            receiveTotal[c] += receives[c];
        }
    }

    std::uint64_t total = 0;
    for (std::uint32_t c = 1; c <= channelCount; ++c)
        total += sendTotal[c];
    const std::uint64_t senderSlots = total;
    if (countReceivers)
        for (std::uint32_t c = 1; c <= channelCount; ++c)
            total += receiveTotal[c];
    edgeStore.assign(total, nullptr);

    senders.begin.assign(channelCount, nullptr);
    senders.end.assign(channelCount, nullptr);
    receivers.begin.clear();
    receivers.end.clear();
    std::uint64_t offset = 0;
    for (std::uint32_t c = 1; c <= channelCount; ++c) {
        senders.begin[c - 1] = edgeStore.data() + offset;
        offset += sendTotal[c];
    }
    if (countReceivers) {
        receivers.begin.assign(channelCount, nullptr);
        receivers.end.assign(channelCount, nullptr);
        offset = senderSlots;
        for (std::uint32_t c = 1; c <= channelCount; ++c) {
            receivers.begin[c - 1] = edgeStore.data() + offset;
            offset += receiveTotal[c];
        }
    }
    transitionBuffer.assign(std::max<std::uint64_t>(processCount + 1, 3), nullptr);
}

void TransitionFilter::init() { sizeTables(true); }

void TransitionFilter::resetCollections()
{
    senders.end = senders.begin;
    receivers.end = receivers.begin;
    transitionBuffer[1] = nullptr;
    transitionBuffer[2] = nullptr;
}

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
        product *= count;
        if (product > std::numeric_limits<std::uint32_t>::max()) {
            std::ostringstream text;
            state->print(text);
            throw SuccessorException(text.str().c_str(), system->channelOf(static_cast<std::int32_t>(channel)).name.c_str(),
                                     "$Combinatorial_explosion_caused_overflow");
        }
    }
    return static_cast<std::uint32_t>(product);
}

void TransitionFilter::emitCombinations(SymbolicState* state, const Edge* first, std::uint32_t channel,
                                        const std::vector<std::uint32_t>& counts,
                                        const std::vector<const Edge*>& rows, std::size_t width)
{
    const std::uint32_t total = combinations(state, channel, counts);
    for (std::uint32_t k = 0; k < total; ++k) {
        std::size_t length = 0;
        if (first != nullptr)
            transitionBuffer[length++] = first;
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
            if (v < 0) {
                *receivers.end[-v - 1]++ = edge;
            } else if (v > 0) {
                *senders.end[v - 1]++ = edge;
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
    for (const Edge** s = senders.begin[channel - 1]; s != senders.end[channel - 1]; ++s)
        for (const Edge** r = receivers.begin[channel - 1]; r != receivers.end[channel - 1]; ++r) {
            if ((*s)->process == (*r)->process)
                continue;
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
    for (const Edge** s = senders.begin[channel - 1]; s != senders.end[channel - 1]; ++s) {
        std::fill(counts.begin(), counts.end(), 0);
        bool participates = isCommitted(state, *s);
        for (const Edge** r = receivers.begin[channel - 1]; r != receivers.end[channel - 1]; ++r) {
            if ((*r)->process == (*s)->process)
                continue;
            const std::size_t p = (*r)->process->index;
            assert(counts[p] < width);
            rows[p * width + counts[p]++] = *r;
            participates = participates || isCommitted(state, *r);
        }
        if (participates || !committed)
            emitCombinations(state, *s, channel, counts, rows, width);
    }
    transitionBuffer[2] = nullptr;
}

bool TransitionFilter::put(SymbolicState* state)
{
    assert(system != nullptr && next != nullptr && !transitionBuffer.empty());
    try {
        resetCollections();
        const bool committed = state->hasCommittedLocation();
        SymbolicEvalContext context(state);
        bool hasSenders = false;
        scan(state, context, committed, hasSenders);
        if (hasSenders)
            for (std::uint32_t c = 1; c <= channelCount; ++c) {
                if (senders.end[c - 1] == senders.begin[c - 1])
                    continue;
                if (system->channelOf(static_cast<std::int32_t>(c)).broadcast)
                    broadcast(state, c, committed);
                else if (receivers.end[c - 1] != receivers.begin[c - 1])
                    handshake(state, c, committed);
            }
    } catch (...) {
        item.attachment.reset();
        System::releaseSymbolicState(state);
        throw;
    }
    bool answer = false;
    emitEndMarker(state, answer);
    return answer;
}

void CSPTransitionFilter::init()
{
    sizeTables(false);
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
    for (const Edge** e = senders.begin[channel - 1]; e != senders.end[channel - 1]; ++e) {
        const std::size_t p = (*e)->process->index;
        assert(counts[p] < width);
        rows[p * width + counts[p]++] = *e;
    }
    bool participates = false;
    for (std::uint64_t p = 0; p < processCount; ++p) {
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
                if (isCspChannel(v)) {
                    *senders.end[v - 1]++ = edge;
                    hasSenders = true;
                } else if (!committed || location->committed) {
                    transitionBuffer[0] = edge;
                    transitionBuffer[1] = nullptr;
                    emit(state);
                }
            }
        }
        if (hasSenders)
            for (std::uint32_t c = 1; c <= channelCount; ++c)
                if (senders.end[c - 1] != senders.begin[c - 1])
                    synchronise(state, c, committed);
    } catch (...) {
        item.attachment.reset();
        System::releaseSymbolicState(state);
        throw;
    }
    bool answer = false;
    emitEndMarker(state, answer);
    return answer;
}

}  // namespace pipeline

#include "model/system/system.h"

#include "model/system/edge.h"
#include "model/system/edge_vector.h"
#include "model/system/process.h"

#include <algorithm>
#include <cstdlib>
#include <string>

// The relation is an (N+1)x(N+1) bit matrix in row-major order, N the channel count; row and
// column 0 stand for "default" (the channels no declaration names).

void System::resizePriorities() { priority.assign(priorityWidth() * priorityWidth(), false); }

bool System::isLowerPriority(std::size_t lower, std::size_t higher) const
{
    const std::size_t n = priorityWidth();
    if (lower >= n || higher >= n || priority.size() != n * n)
        return false;
    return priority[lower * n + higher];
}

bool System::outranks(EvaluationContext& context, const Edge* const* a, const Edge* const* b) const
{
    if (edgeVectorEquals(a, b))
        return false;
    const auto syncOf = [&](const Edge& edge) { return edge.sync == nullptr ? 0 : edge.sync->evaluate(context); };
    const std::int32_t va = syncOf(*a[0]);
    const std::int32_t vb = syncOf(*b[0]);
    const auto ca = static_cast<std::size_t>(std::abs(va));
    const auto cb = static_cast<std::size_t>(std::abs(vb));
    if (isLowerPriority(cb, ca))
        return true;
    if (isLowerPriority(ca, cb))
        return false;
    const auto priorityOf = [&](const Edge* const* t, std::int32_t v) {
        if (v > 0 && channelOf(v).broadcast)
            return t[0]->process->priority;
        std::uint32_t highest = 0;
        for (const Edge* const* edge = t; *edge != nullptr; ++edge)
            highest = std::max(highest, (*edge)->process->priority);
        return highest;
    };
    return priorityOf(a, va) > priorityOf(b, vb);
}

void System::setPriorityBit(std::size_t lower, std::size_t higher, bool value)
{
    const std::size_t n = priorityWidth();
    if (priority.size() != n * n)
        resizePriorities();
    // Ids outside the channel table are not channels; they relate to nothing.
    if (lower < n && higher < n)
        priority[lower * n + higher] = value;
}

void System::addPriorityRelation(const std::vector<std::int32_t>& lower, const std::vector<std::int32_t>& higher)
{
    if (lower.empty() || higher.empty())
        return;
    for (std::int32_t a : lower)
        for (std::int32_t b : higher)
            if (a >= 0 && b >= 0)
                setPriorityBit(static_cast<std::size_t>(a), static_cast<std::size_t>(b), true);
}

void System::applyDefaultPriority(const std::vector<bool>& named)
{
    const std::size_t channelCount = channels.size();
    auto isNamed = [&](std::size_t id) { return id < named.size() && named[id]; };
    for (std::size_t i = 1; i <= channelCount; ++i) {
        if (!isNamed(i))
            continue;
        for (std::size_t j = 1; j <= channelCount; ++j) {
            if (isNamed(j))
                continue;
            setPriorityBit(i, j, isLowerPriority(i, 0));
            setPriorityBit(j, i, isLowerPriority(0, i));
        }
    }
}

bool System::setChannelPriorities(std::string& message)
{
    const std::size_t n = priorityWidth();
    if (priority.size() != n * n)
        resizePriorities();
    auto bit = [&](std::size_t a, std::size_t b) { return static_cast<bool>(priority[a * n + b]); };

    // Transitive closure (Warshall).
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t j = 0; j < n; ++j)
            if (bit(j, k))
                for (std::size_t c = 0; c < n; ++c)
                    if (bit(k, c))
                        priority[j * n + c] = true;

    // A cycle of the closed relation shows on the diagonal first.
    for (std::size_t q = 0; q < n; ++q) {
        for (std::size_t c = 0; c < n; ++c) {
            if (bit(q, c) && bit(c, q)) {
                message = "$Inconsistent_priorities_for_channels " + std::to_string(q) + " $and " + std::to_string(c);
                return false;
            }
        }
    }

    // Layers: a channel ordered with an earlier one of the same layer moves above it.
    std::vector<std::size_t> level(n, 0);
    for (std::size_t r = 0; r + 1 < n; ++r)
        for (std::size_t j = r + 1; j < n; ++j)
            if (level[j] == level[r] && (bit(r, j) || bit(j, r)))
                level[j] = r + 1;

    // Total when every two channels of different layers are ordered.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t c = 0; c < n; ++c)
            if (level[i] != level[c] && !bit(i, c) && !bit(c, i))
                return true;
    priorityOrderTotal = true;
    return true;
}

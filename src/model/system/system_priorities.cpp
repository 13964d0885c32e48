/*
 * Keeps the channel priority order and uses it to decide which of two edge vectors goes first.
 * Relations and the default are collected first; setChannelPriorities then closes the order and
 * records whether it is total. When channels give no verdict, process priorities settle the
 * comparison.
 */
#include "model/system/system.h"

#include "model/system/edge.h"
#include "model/system/edge_vector.h"
#include "model/system/process.h"

#include <algorithm>
#include <cstdlib>

void System::resizePriorities() { priority.reset(channels.size()); }

bool System::isLowerPriority(std::size_t lower, std::size_t higher) const { return priority.isLower(lower, higher); }

bool System::outranks(EvaluationContext& context, const Edge* const* a, const Edge* const* b) const
{
    if (edgeVectorEquals(a, b))
        return false;
    const auto syncOf = [&](const Edge& edge) { return edge.sync == nullptr ? 0 : edge.sync->evaluate(context); };
    const std::int32_t va = syncOf(*a[0]);
    const std::int32_t vb = syncOf(*b[0]);
    // The sign is dropped, so -3 and 3 rank as the same channel, and 0 stands for a first edge
    // without synchronisation.
    const auto ca = static_cast<std::size_t>(std::abs(va));
    const auto cb = static_cast<std::size_t>(std::abs(vb));
    if (isLowerPriority(cb, ca))
        return true;
    if (isLowerPriority(ca, cb))
        return false;
    // A broadcast sent with a positive value counts with its first edge's process alone; any other
    // vector, ended by a null pointer, counts with the highest process priority among its edges.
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

void System::addPriorityRelation(const std::vector<std::int32_t>& lower, const std::vector<std::int32_t>& higher)
{
    if (priority.size() != priorityWidth())
        resizePriorities();
    priority.addRelation(lower, higher);
}

void System::applyDefaultPriority(const std::vector<bool>& named)
{
    if (priority.size() != priorityWidth())
        resizePriorities();
    priority.applyDefault(named);
}

bool System::setChannelPriorities(std::string& message)
{
    if (priority.size() != priorityWidth())
        resizePriorities();
    if (!priority.close(message))
        return false;
    priorityOrderTotal = priority.isTotal();
    return true;
}

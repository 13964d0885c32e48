#include "model/system/process.h"

#include "model/system/edge.h"
#include "model/expressions/extrapolation_info.h"
#include "model/expressions/variable.h"
#include "model/system/location.h"
#include "model/expressions/read_write_sets.h"
#include "model/system/system.h"

#include <algorithm>
#include <cassert>
#include <array>

// --- ChannelBitArray ---------------------------------------------------------------------------

void ChannelBitArray::set(const System& system, std::uint32_t id)
{
    if (!words) {
        wordCount = static_cast<std::uint32_t>(system.channels.size() / 32 + 1);
        words = std::make_unique<std::uint32_t[]>(wordCount);
    }
    // A channel id beyond the array (never produced by the compiler) is ignored rather than
    // written out of bounds.
    if (id / 32 < wordCount)
        words[id / 32] |= std::uint32_t{1} << (id % 32);
}

bool ChannelBitArray::test(std::uint32_t id) const noexcept
{
    return words && id / 32 < wordCount && (words[id / 32] & (std::uint32_t{1} << (id % 32))) != 0;
}

// --- Process -------------------------------------------------------------------------------------

Process::Process(std::size_t locationCount) : locations(locationCount, nullptr) {}

void Process::accept(ModelVisitor& visitor)
{
    for (Location* location : locations)
        if (location != nullptr)
            location->accept(visitor);
    for (std::size_t k = 0; k < edges.size(); ++k) {
        const std::shared_ptr<Edge> held = edges[k];  // stays alive during its visit
        held->accept(visitor);
    }
    visitor.visitProcess(*this);
}

std::ostream& Process::print(std::ostream& out) const
{
    out << "Process: " << name << "\n"
        << "  Process with " << locations.size() << " states.\n"
        << "States:\n";
    for (const Location* location : locations) {
        if (location == nullptr)
            continue;
        out << (location->loopEntry ? "  +" : "  ") << location->name << (location->loopEntry ? "+ " : " ");
        location->print(out);
        out << std::endl;
    }
    out << "Edges: \n";
    for (const auto& edge : edges) {
        out << "  ";
        edge->print(out, 0);
        out << std::endl;
    }
    return out << std::endl;
}

void Process::setLocationAt(std::size_t number, Location* location)
{
    if (number >= locations.size())
        locations.resize(number + 1, nullptr);
    locations[number] = location;
}

void Process::addOutgoing(std::size_t number, Edge* edge)
{
    assert(edge != nullptr);
    if (number >= outgoing.size())
        outgoing.resize(number + 1);
    outgoing[number].push_back(edge);
}

void Process::addIncoming(std::size_t number, Edge* edge)
{
    assert(edge != nullptr);
    if (number >= incoming.size())
        incoming.resize(number + 1);
    incoming[number].push_back(edge);
}

namespace {

// Each location's edge lists get exactly the room the edges about to be added need: grown one
// edge at a time they would keep up to twice that, for every location of a large model.
void reserveEdgeLists(std::vector<std::vector<Edge*>>& outgoing, std::vector<std::vector<Edge*>>& incoming,
                      const std::vector<std::shared_ptr<Edge>>& edges)
{
    std::vector<std::uint32_t> leaving(outgoing.size(), 0);
    std::vector<std::uint32_t> entering(incoming.size(), 0);
    for (const auto& edge : edges) {
        const auto from = static_cast<std::size_t>(edge->source->number);
        const auto to = static_cast<std::size_t>(edge->target->number);
        if (from < leaving.size())
            ++leaving[from];
        if (to < entering.size())
            ++entering[to];
    }
    for (std::size_t k = 0; k < leaving.size(); ++k)
        outgoing[k].reserve(outgoing[k].size() + leaving[k]);
    for (std::size_t k = 0; k < entering.size(); ++k)
        incoming[k].reserve(incoming[k].size() + entering[k]);
}

}  // namespace

void Process::analyse(System& system, bool transferClockBounds, std::int32_t skipGlobal, ReadWriteSets& sets)
{
    if (!deriveTables(system, skipGlobal, sets))
        return;
    const std::vector<const Process*> alone{this};
    propagateBoundsOf(alone, locationBounds(system, alone), transferClockBounds);
}

bool Process::deriveTables(System& system, std::int32_t skipGlobal, ReadWriteSets& sets)
{
    for (Location* location : locations)
        if (location != nullptr)
            location->resizeChannelSets(system);
    outgoing.resize(locations.size());
    incoming.resize(locations.size());
    reserveEdgeLists(outgoing, incoming, edges);

    const EdgeAccessTable access = accessOfEdges(sets);
    analyseLocalTiming(system, sets, access);
    for (const auto& edge : edges)
        analyseEdge(system, edge);
    if (skipGlobal != 0)
        return false;

    std::vector<std::uint8_t> colours(locations.size(), 0);
    if (initialLocation != nullptr)
        markLoopEntries(initialLocation, colours);
    computeLocalExtrapolation();
    findBoundFlows(system, access);
    return true;
}

namespace {

// The keys of an edge's parts for the read/write analysis: the clock guard, guard and
// synchronisation together, and the update.
struct EdgeKeys
{
    std::array<ReadWriteSets::AccessKey, 3> guard;
    ReadWriteSets::AccessKey update;
};

ReadWriteSets::AccessKey keyOf(const ReadWriteSets& sets, const Expression* part)
{
    return part != nullptr ? sets.accessKey(*part) : ReadWriteSets::AccessKey{nullptr, nullptr};
}

EdgeKeys keysOf(const ReadWriteSets& sets, const Edge& edge)
{
    return {{keyOf(sets, edge.clockGuard.get()), keyOf(sets, edge.guard.get()), keyOf(sets, edge.sync.get())},
            keyOf(sets, edge.update.get())};
}

}  // namespace

Process::EdgeAccessTable Process::accessOfEdges(ReadWriteSets& sets) const
{
    EdgeAccessTable table;
    table.recordOf.reserve(edges.size());
    // The copies of an edge made for its select values mostly share the code of a part, or
    // its read and write sets: a part whose keys are those of the edge before it accesses
    // what that edge's does, and is not analysed again.
    EdgeKeys lastKeys;
    for (const auto& edge : edges) {
        const EdgeAccess* last = table.records.empty() ? nullptr : &table.records.back();
        const EdgeKeys keys = keysOf(sets, *edge);
        EdgeAccess record;
        bool sameGuard = last != nullptr && keys.guard == lastKeys.guard;
        if (!sameGuard) {
            sets.analyseEdge(*edge, false);
            sameGuard = last != nullptr && last->guardDataReads == sets.getDataReads() &&
                        last->guardClockReads == sets.getClockReads() &&
                        last->guardClockWrites == sets.getClockWrites();
            if (!sameGuard) {
                record.guardDataReads = sets.getDataReads();
                record.guardClockReads = sets.getClockReads();
                record.guardClockWrites = sets.getClockWrites();
            }
        }
        bool sameUpdate = last != nullptr && keys.update == lastKeys.update;
        if (!sameUpdate) {
            sets.clear();
            if (edge->update)
                sets.accept(*edge->update);
            sameUpdate = last != nullptr && last->updateClockReads == sets.getClockReads() &&
                         last->updateDataWrites == sets.getDataWrites() &&
                         last->updateClockWrites == sets.getClockWrites();
        }
        lastKeys = keys;
        if (sameGuard && sameUpdate) {
            table.recordOf.push_back(static_cast<std::uint32_t>(table.records.size() - 1));
            continue;
        }
        if (sameGuard) {
            record.guardDataReads = last->guardDataReads;
            record.guardClockReads = last->guardClockReads;
            record.guardClockWrites = last->guardClockWrites;
        }
        if (sameUpdate) {
            record.updateClockReads = last->updateClockReads;
            record.updateDataWrites = last->updateDataWrites;
            record.updateClockWrites = last->updateClockWrites;
        } else {
            record.updateClockReads = sets.getClockReads();
            record.updateDataWrites = sets.getDataWrites();
            record.updateClockWrites = sets.getClockWrites();
        }
        table.recordOf.push_back(static_cast<std::uint32_t>(table.records.size()));
        table.records.push_back(std::move(record));
    }
    return table;
}

namespace {

// The data variables and clocks that a process may touch without affecting other processes,
// both as variable indices: the read and write sets give clocks by their variables, while
// the process lists its clocks by clock index.
struct LocalSets
{
    LocalSets(const System& system, const Process& process)
    {
        data.insertAll(process.localIntVariables);
        data.insertAll(process.localDoubleVariables);
        process.localClocks.forEach([&](std::uint32_t clock) {
            if (clock < system.clockCount())
                clocks.insert(static_cast<std::uint32_t>(system.getClockVariable(clock)->getIndex()));
        });
    }

    IndexIntervalSet data;
    IndexIntervalSet clocks;
};

bool readsOnlyLocal(const IndexIntervalSet& dataReads, const IndexIntervalSet& clockReads, const LocalSets& local)
{
    return dataReads.isSubsetOf(local.data) && clockReads.isSubsetOf(local.clocks);
}

// The union of two sets.
IndexIntervalSet unionOf(const IndexIntervalSet& a, const IndexIntervalSet& b)
{
    IndexIntervalSet both = a;
    both.insertAll(b);
    return both;
}

bool receives(const Edge& edge) { return !edge.syncValues.empty() && edge.syncValues[0].lo < 0; }

}  // namespace

void Process::analyseLocalTiming(const System& system, ReadWriteSets& sets, const EdgeAccessTable& access)
{
    // A spawn or an exit changes what numOf, sum, forall and exists over dynamic processes
    // see, and no read or write set names the running processes: with dynamic templates every
    // process's timing may depend on every move.
    if (!system.dynamicTemplates.empty()) {
        for (Location* location : locations)
            if (location != nullptr)
                location->localTiming = false;
        for (const auto& edge : edges)
            edge->writesShared = true;
        return;
    }
    const LocalSets local(system, *this);
    for (Location* location : locations) {
        if (location == nullptr || location->committed || location->urgent)
            continue;
        if (!location->rates.empty())
            location->localTiming = false;
        sets.clear();
        for (const auto* expression : {&location->exponentialRate, &location->costRate, &location->invariant})
            if (*expression)
                sets.accept(**expression);
        if (!readsOnlyLocal(sets.getDataReads(), sets.getClockReads(), local))
            location->localTiming = false;
    }
    for (std::size_t k = 0; k < edges.size(); ++k) {
        Edge& edge = *edges[k];
        Location* source = edge.source;
        if (!source->localTiming || source->urgent || source->committed || receives(edge))
            continue;
        if (!readsOnlyLocal(access.of(k).guardDataReads, access.of(k).guardClockReads, local))
            source->localTiming = false;
    }
    std::vector<bool> recordWritesShared;
    recordWritesShared.reserve(access.records.size());
    for (const EdgeAccess& record : access.records)
        recordWritesShared.push_back(!record.updateDataWrites.isSubsetOf(local.data) ||
                                     !record.updateClockWrites.isSubsetOf(local.clocks));
    for (std::size_t k = 0; k < edges.size(); ++k)
        if (recordWritesShared[access.recordOf[k]])
            edges[k]->writesShared = true;
}

void Process::analyseEdge(System& system, const std::shared_ptr<Edge>& edge)
{
    edge->setProcess(this);
    Location* source = edge->source;
    addOutgoing(static_cast<std::size_t>(source->number), edge.get());
    addIncoming(static_cast<std::size_t>(edge->target->number), edge.get());
    for (std::size_t i = 0; i < edge->syncValues.size(); ++i)
        source->syncIntervals.insert(edge->syncValues[i].lo, edge->syncValues[i].hi);

    bool anyUrgent = false;
    bool anyBroadcast = false;
    edge->syncValues.forEach([&](std::int32_t value) {
        if (value == 0)
            return;
        const ChannelLibrary::Channel& channel = system.channelOf(value);
        anyUrgent = anyUrgent || channel.urgent != 0;
        anyBroadcast = anyBroadcast || channel.broadcast != 0;
        if (channel.urgent == 0 || channel.broadcast != 0)
            return;
        if (value > 0)
            source->markUrgentSend(static_cast<std::uint32_t>(value - 1));
        else
            source->markUrgentReceive(static_cast<std::uint32_t>(-value - 1));
    });
    if (anyBroadcast) {
        if (anyUrgent && edge->syncValues[0].lo > 0)
            source->addUrgentBroadcastSend(edge);
    } else if (anyUrgent) {
        source->addUrgentEdge(edge);
    }
}

void Process::markLoopEntries(Location* location, std::vector<std::uint8_t>& colours)
{
    // Depth-first, with an explicit stack so that long chains of locations cannot exhaust
    // the call stack: a frame is a location on the path and its next outgoing edge.
    std::vector<std::pair<Location*, std::size_t>> path;
    colours[static_cast<std::size_t>(location->number)] = 1;
    path.emplace_back(location, 0);
    while (!path.empty()) {
        auto& [current, nextEdge] = path.back();
        const auto& leaving = outgoing[static_cast<std::size_t>(current->number)];
        if (nextEdge == leaving.size()) {
            colours[static_cast<std::size_t>(current->number)] = 2;
            path.pop_back();
            continue;
        }
        Location* target = leaving[nextEdge++]->target;
        std::uint8_t& colour = colours[static_cast<std::size_t>(target->number)];
        if (colour == 0) {
            colour = 1;
            path.emplace_back(target, 0);
        } else if (colour == 1) {
            target->setLoopEntry(true);
        }
    }
}

void Process::computeLocalExtrapolation()
{
    for (Location* location : locations) {
        if (location == nullptr)
            continue;
        ExtrapolationInfo info;
        location->accept(info);
        for (const auto& edge : outgoing[static_cast<std::size_t>(location->number)])
            edge->accept(info);
        location->extrapolation.merge(info);
    }
}

void Process::findBoundFlows(System& system, const EdgeAccessTable& access)
{
    // Clock indices, per distinct pair of clock variable sets written and copied. A process
    // writes and copies a few clocks in a few combinations; its records mostly differ in the
    // data their guards read. A record looks among the last pairs found.
    constexpr std::size_t recentPairs = 16;
    std::vector<IndexIntervalSet> writtenVariables;
    std::vector<IndexIntervalSet> copiedVariables;
    flowClocks.clear();
    std::vector<std::uint32_t> clocksOfRecord;
    clocksOfRecord.reserve(access.records.size());
    for (const EdgeAccess& record : access.records) {
        IndexIntervalSet written = unionOf(record.guardClockWrites, record.updateClockWrites);
        // Only an update that writes a clock can copy one: a clock it reads otherwise (or a
        // guard reads) passes nothing on.
        IndexIntervalSet copied = record.updateClockWrites.empty() ? IndexIntervalSet{} : record.updateClockReads;
        std::size_t pair = writtenVariables.size();
        const std::size_t oldest = pair > recentPairs ? pair - recentPairs : 0;
        while (pair > oldest && !(writtenVariables[pair - 1] == written && copiedVariables[pair - 1] == copied))
            --pair;
        if (pair > oldest) {
            clocksOfRecord.push_back(static_cast<std::uint32_t>(pair - 1));
            continue;
        }
        clocksOfRecord.push_back(static_cast<std::uint32_t>(writtenVariables.size()));
        flowClocks.push_back({system.clockIndicesOf(written), system.clockIndicesOf(copied)});
        writtenVariables.push_back(std::move(written));
        copiedVariables.push_back(std::move(copied));
    }

    // One flow per run of consecutive edges with the same source, target and clock sets (the
    // copies of an edge): a merge repeated with nothing changed in between changes nothing.
    boundFlows.clear();
    boundFlows.reserve(edges.size());
    for (std::size_t k = 0; k < edges.size(); ++k) {
        const BoundFlow flow{edges[k]->source, edges[k]->target, clocksOfRecord[access.recordOf[k]]};
        if (boundFlows.empty() || !(boundFlows.back() == flow))
            boundFlows.push_back(flow);
    }
}

bool Process::copiesClocks() const
{
    return std::any_of(flowClocks.begin(), flowClocks.end(),
                       [](const FlowClocks& clocks) { return !clocks.copied.empty(); });
}

bool Process::propagateBounds(const std::vector<ExtrapolationInfo*>& bounds, const ExtrapolationInfo* copied) const
{
    // The written clocks of each flow split by where a copy finds their bounds: at the
    // target for the clocks of this process alone, in `copied` for the others.
    std::vector<IndexIntervalSet> ownWritten(flowClocks.size());
    std::vector<IndexIntervalSet> sharedWritten(flowClocks.size());
    if (copied != nullptr)
        for (std::size_t k = 0; k < flowClocks.size(); ++k)
            flowClocks[k].written.forEach([&](std::uint32_t clock) {
                (localClocks.contains(clock) ? ownWritten[k] : sharedWritten[k]).insert(clock);
            });
    const auto boundsOf = [&bounds](const Location& location) -> ExtrapolationInfo& {
        assert(static_cast<std::size_t>(location.id) < bounds.size() && bounds[static_cast<std::size_t>(location.id)]);
        return *bounds[static_cast<std::size_t>(location.id)];
    };

    // Every merge only raises bounds, monotonically in the target's bounds, so the passes
    // below reach the same least fixed point whichever merges they repeat.
    bool anyChange = false;
    std::vector<bool> changed(locations.size(), true);
    std::vector<bool> next(locations.size(), false);
    for (;;) {
        bool passChanged = false;
        for (const BoundFlow& flow : boundFlows) {
            const auto t = static_cast<std::size_t>(flow.target->number);
            if (!changed[t] && !next[t])
                continue;
            ExtrapolationInfo& source = boundsOf(*flow.source);
            const ExtrapolationInfo& target = boundsOf(*flow.target);
            const FlowClocks& clocks = flowClocks[flow.clocks];
            bool raised = source.mergeExcept(target, clocks.written);
            if (copied != nullptr && !clocks.copied.empty()) {
                raised = source.merge(ExtrapolationInfo(target, ownWritten[flow.clocks], clocks.copied)) || raised;
                raised = source.merge(ExtrapolationInfo(*copied, sharedWritten[flow.clocks], clocks.copied)) || raised;
            }
            if (raised) {
                next[static_cast<std::size_t>(flow.source->number)] = true;
                passChanged = true;
            }
        }
        if (!passChanged)
            return anyChange;
        anyChange = true;
        changed.swap(next);
        std::fill(next.begin(), next.end(), false);
    }
}

void Process::propagateBoundsOf(const std::vector<const Process*>& processes,
                                const std::vector<ExtrapolationInfo*>& bounds, bool copies)
{
    copies = copies && std::any_of(processes.begin(), processes.end(),
                                   [](const Process* process) { return process->copiesClocks(); });
    if (!copies) {
        for (const Process* process : processes)
            process->propagateBounds(bounds, nullptr);
        return;
    }
    // A copy of a clock that other processes share must carry the bounds that clock has
    // wherever those processes may be: the largest over all locations. Those grow with the
    // copies they carry, so the propagation runs again until they stay.
    for (;;) {
        ExtrapolationInfo everywhere;
        for (const Process* process : processes)
            for (const Location* location : process->locations)
                if (location != nullptr)
                    everywhere.merge(*bounds[static_cast<std::size_t>(location->id)]);
        bool changed = false;
        for (const Process* process : processes)
            changed = process->propagateBounds(bounds, &everywhere) || changed;
        if (!changed)
            return;
    }
}

std::vector<ExtrapolationInfo*> Process::locationBounds(System& system, const std::vector<const Process*>& processes)
{
    std::vector<ExtrapolationInfo*> bounds(system.locationTable.locationCount(), nullptr);
    for (const Process* process : processes)
        for (Location* location : process->locations)
            if (location != nullptr) {
                if (static_cast<std::size_t>(location->id) >= bounds.size())
                    bounds.resize(static_cast<std::size_t>(location->id) + 1, nullptr);
                bounds[static_cast<std::size_t>(location->id)] = &location->extrapolation;
            }
    return bounds;
}

#include "pipeline/zones/extrapolation_filters.h"

#include "base/exceptions.h"
#include "model/system/location.h"
#include "model/system/process.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "pipeline/properties.h"
#include "pipeline/stage_support.h"

#include <algorithm>
#include <cassert>

namespace pipeline {

namespace {

// The zone library's minus infinity: a clock with this constant loses every bound.
constexpr std::int32_t noBound = -1073741823;

std::int32_t boundOf(const ExtrapolationInfo::BoundMap& bounds, std::uint32_t clock)
{
    const auto found = bounds.find(clock);
    return found == bounds.end() ? noBound : found->second;
}

// Walks one bound map in clock order alongside others: the bound of `clock` when the next
// entry is that clock's (and steps past it), minus infinity otherwise.
struct BoundCursor
{
    ExtrapolationInfo::BoundMap::const_iterator at;
    ExtrapolationInfo::BoundMap::const_iterator end;

    explicit BoundCursor(const ExtrapolationInfo::BoundMap& bounds) : at(bounds.begin()), end(bounds.end()) {}
    // The clock of the next entry, or past every clock.
    std::uint64_t nextClock() const { return at == end ? ~std::uint64_t{0} : at->first; }
    std::int32_t take(std::uint32_t clock)
    {
        if (at == end || at->first != clock)
            return noBound;
        return (at++)->second;
    }
};

// Extrapolates the zones of the item's state, which the stage owns until it passes it on: a
// stop heard inside the extrapolation (a closure on many clocks) gives it back to its pool.
void extrapolateOwned(Extrapolator& extrapolator, Successor& item)
{
    StateGuard owned(item.state);
    extrapolator.extrapolate(*item.state, item.state->getFed());
    owned.release();
}

}  // namespace

void ExtrapolationFilter::setProperty(const char* key, const void* value)
{
    if (key == key::SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value));
        clockCount = std::max<std::uint64_t>(system->clocks.size(), 1);
    } else if (key == key::EXPRESSION_INFO) {
        info = *static_cast<const ExtrapolationInfo*>(value);
    } else if (key == key::EARLIEST_TIME) {
        earliestTime = *static_cast<const std::uint8_t*>(value) != 0;
    }
}

void carryOverClockCopies(const System& system, ExtrapolationInfo& bounds)
{
    if (!system.hasClockCopy)
        return;
    // A copy x := y gives x the value y had: what tells values of x apart after it tells
    // values of y apart before it, wherever the copy is made.
    for (bool changed = true; changed;) {
        changed = false;
        for (const auto& process : system.processes)
            for (const Process::FlowClocks& clocks : process->flowClocks)
                if (!clocks.copied.empty())
                    changed = bounds.merge(ExtrapolationInfo(bounds, clocks.written, clocks.copied)) || changed;
    }
}

std::vector<std::int32_t> maximalConstants(System& system, const ExtrapolationInfo& query)
{
    ExtrapolationInfo collected = query;
    system.accept(collected);
    carryOverClockCopies(system, collected);
    return maximalConstants(collected, std::max<std::size_t>(system.clocks.size(), 1));
}

std::vector<std::int32_t> maximalConstants(const ExtrapolationInfo& collected, std::size_t clockCount)
{
    std::vector<std::int32_t> constants(clockCount, noBound);
    for (std::uint32_t c = 0; c < clockCount; ++c)
        constants[c] = std::max(boundOf(collected.getLowerBounds(), c), boundOf(collected.getUpperBounds(), c));
    return constants;
}

void ExtrapolationFilter::init()
{
    assert(system != nullptr);
    ExtrapolationInfo collected = info;
    system->accept(collected);
    carryOverClockCopies(*system, collected);
    maxBounds = maximalConstants(collected, clockCount);
    const auto& constraints = collected.getDifferenceConstraints();
    diagonals.assign(constraints.begin(), constraints.end());
}

void ExtrapolationFilter::extrapolate(const SymbolicState&, dbm::fed_t& zone)
{
    zone.splitExtrapolate(diagonals.data(), diagonals.data() + diagonals.size(), maxBounds.data());
    // Kept, the latest times would tell apart states that only loop in time, without end
    // below the time clock's bound.
    if (earliestTime && system->timeClockIndex < zone.dimension())
        zone.dropUpperBounds(system->timeClockIndex);
}

bool ExtrapolationFilter::put(Successor* item)
{
    extrapolateOwned(*this, *item);
    return next->put(item);
}

void LocationExtrapolation::setProperty(const char* key, const void* value)
{
    if (key == key::SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value));
        clockCount = static_cast<std::uint32_t>(std::max<std::size_t>(system->clocks.size(), 1));
    } else if (key == key::EXPRESSION_INFO) {
        info = *static_cast<const ExtrapolationInfo*>(value);
    }
}

void LocationExtrapolation::init()
{
    assert(system != nullptr);
    boundsByLocation.assign(system->locationTable.locationCount(), {});
    carryQueryOverClockCopies();
    system->accept(*this);
    finishTable();
    lowerScratch.assign(system->clocks.size() + 1, noBound);
    upperScratch.assign(system->clocks.size() + 1, noBound);
}

void LocationExtrapolation::carryQueryOverClockCopies()
{
    withQuery.clear();
    carried.clear();
    // The locations' own bounds carry the model's constants over its clock copies; the
    // query's must be carried over them as well, from every location back.
    if (!system->hasClockCopy || info == ExtrapolationInfo())
        return;
    std::vector<const Process*> processes;
    for (const auto& process : system->processes)
        processes.push_back(process.get());
    std::size_t ids = system->locationTable.locationCount();
    for (const Process* process : processes)
        for (const Location* location : process->locations)
            if (location != nullptr)
                ids = std::max(ids, static_cast<std::size_t>(location->id) + 1);
    withQuery.resize(ids);
    carried.assign(ids, false);
    std::vector<ExtrapolationInfo*> bounds(ids, nullptr);
    for (const Process* process : processes)
        for (const Location* location : process->locations)
            if (location != nullptr) {
                const auto id = static_cast<std::size_t>(location->id);
                withQuery[id] = location->extrapolation;
                withQuery[id].merge(info);
                bounds[id] = &withQuery[id];
                carried[id] = true;
            }
    Process::propagateBoundsOf(processes, bounds, true);
}

void LocationExtrapolation::visitLocation(Location& location)
{
    // The query's bounds merged with the location's, read in one walk of the four maps in
    // clock order: a bound is the larger of the two (absent entries counting as minus
    // infinity), and only the clocks that some map bounds can have an entry. Carried over
    // clock copies, the query's bounds are the location's already.
    const auto id = static_cast<std::size_t>(location.id);
    const bool withCopies = id < carried.size() && carried[id];
    const ExtrapolationInfo none;
    const ExtrapolationInfo& query = withCopies ? none : info;
    const ExtrapolationInfo& own = withCopies ? withQuery[id] : location.extrapolation;
    if (!query.getDifferenceConstraints().empty() || !own.getDifferenceConstraints().empty())
        throw RuntimeException("$Local_extrapolation_is_used_with_diagonal_constraints");
    if (id >= boundsByLocation.size())
        boundsByLocation.resize(id + 1);
    std::vector<Entry>& entries = boundsByLocation[id];
    entries.clear();
    BoundCursor queryLower(query.getLowerBounds());
    BoundCursor queryUpper(query.getUpperBounds());
    BoundCursor ownLower(own.getLowerBounds());
    BoundCursor ownUpper(own.getUpperBounds());
    for (;;) {
        const std::uint64_t next = std::min({queryLower.nextClock(), queryUpper.nextClock(), ownLower.nextClock(),
                                             ownUpper.nextClock()});
        if (next >= clockCount)
            break;
        const auto c = static_cast<std::uint32_t>(next);
        const std::int32_t lower = std::max(queryLower.take(c), ownLower.take(c));
        const std::int32_t upper = std::max(queryUpper.take(c), ownUpper.take(c));
        const std::int32_t larger = std::max(lower, upper);
        if (c == 0 ? larger > 0 : larger >= noBound + 1)
            entries.push_back({static_cast<std::int32_t>(c), lower, upper});
    }
}

void LocationExtrapolation::collect(const SymbolicState& state, std::size_t dimension, bool separate)
{
    if (lowerScratch.size() < dimension) {
        lowerScratch.resize(dimension);
        upperScratch.resize(dimension);
    }
    std::fill(lowerScratch.begin(), lowerScratch.begin() + static_cast<std::ptrdiff_t>(dimension), noBound);
    std::fill(upperScratch.begin(), upperScratch.begin() + static_cast<std::ptrdiff_t>(dimension), noBound);
    lowerScratch[0] = 0;
    upperScratch[0] = 0;
    for (const Location* location : state.locations) {
        if (location == nullptr || static_cast<std::size_t>(location->id) >= boundsByLocation.size())
            continue;
        for (const Entry& entry : boundsByLocation[static_cast<std::size_t>(location->id)]) {
            const auto c = static_cast<std::size_t>(entry.clock);
            if (c >= dimension)
                continue;
            if (separate) {
                lowerScratch[c] = std::max(lowerScratch[c], entry.lower);
                upperScratch[c] = std::max(upperScratch[c], entry.upper);
            } else {
                lowerScratch[c] = std::max(lowerScratch[c], std::max(entry.lower, entry.upper));
            }
        }
    }
}

bool LocationExtrapolation::put(Successor* item)
{
    extrapolateOwned(*this, *item);
    return next->put(item);
}

void LocalExtrapolationFilter::extrapolate(const SymbolicState& state, dbm::fed_t& zone)
{
    collect(state, zone.dimension(), false);
    zone.extrapolateMax(lowerScratch.data());
}

void LULocalExtrapolationFilter::setProperty(const char* key, const void* value)
{
    if (key == key::EXTRAPOLATE_LU)
        extrapolateLU = *static_cast<const std::uint8_t*>(value) != 0;
    LocationExtrapolation::setProperty(key, value);
}

void LULocalExtrapolationFilter::finishTable()
{
    if (extrapolateLU)
        return;
    // Maximal constants in lower/upper form. The time clock keeps its separate bounds: its
    // upper bound only serves the search for the fastest trace.
    for (auto& entries : boundsByLocation)
        for (Entry& entry : entries)
            if (static_cast<std::uint32_t>(entry.clock) != system->timeClockIndex) {
                const std::int32_t larger = std::max(entry.lower, entry.upper);
                entry.lower = larger;
                entry.upper = larger;
            }
}

void LULocalExtrapolationFilter::extrapolate(const SymbolicState& state, dbm::fed_t& zone)
{
    collect(state, zone.dimension(), true);
    zone.extrapolateLU(lowerScratch.data(), upperScratch.data());
}

}  // namespace pipeline

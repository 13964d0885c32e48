/*
 * Turns the clock indices that the clock variables evaluate to into a lookup table from index to
 * name, and walks a zone's bound matrix by a single running number. In that walk, position p
 * stands for row p / dimension and column p % dimension. The constructor fixes the range and, in
 * minimal mode, copies a bit mask; begin and next pass over clear bits, and get decodes a
 * position.
 */
#include "model/system/clock_access.h"

#include "model/states/discrete_state.h"
#include "model/expressions/evaluation_context.h"
#include "model/system/system.h"

#include <limits>

namespace {

constexpr std::uint32_t noPosition = std::numeric_limits<std::uint32_t>::max();

// Positions run through the three groups in turn: with 2 ordinary clocks and 1 hybrid clock,
// position 3 is the first dynamic clock. The last group is indexed without a range check, so
// position must be below the sum of the three sizes.
const ClockVariable* clockAt(const System& system, std::uint64_t position)
{
    if (position < system.clocks.size())
        return system.clocks[position];
    position -= system.clocks.size();
    if (position < system.hybridClocks.size())
        return system.hybridClocks[position];
    return system.dynamicClocks[position - system.hybridClocks.size()];
}

}  // namespace

SystemClockAccessor::SystemClockAccessor(const System& system, const DiscreteState& state)
    : system(system), positionOfClock(system.clockCount(), noPosition)
{
    // The inverse of the numbering, built from what each clock variable evaluates to: right
    // for any number of hybrid clocks, whose indices count down.
    EvaluationContext context(const_cast<DiscreteState*>(&state));
    const std::uint64_t count = system.clockCount();
    for (std::uint64_t position = 0; position < count; ++position) {
        const std::int32_t clock = const_cast<ClockVariable*>(clockAt(system, position))->evaluate(context);
        // An index outside the table is skipped, which leaves that clock without a name here.
        if (clock >= 0 && static_cast<std::uint64_t>(clock) < count)
            positionOfClock[static_cast<std::size_t>(clock)] = static_cast<std::uint32_t>(position);
    }
}

const std::string& SystemClockAccessor::getClockName(dbm::cindex_t clock) const
{
    // Static because the function returns a reference, which must stay valid after the call.
    static const std::string unknown;
    if (clock >= positionOfClock.size() || positionOfClock[clock] == noPosition)
        return unknown;
    return clockAt(system, positionOfClock[clock])->getName();
}

ZoneConstraintIterator::ZoneConstraintIterator(const dbm::zone_t& zone, bool minimal)
    : zone(&zone), dimension(zone.dimension()),
      positions(zone.isEmpty() ? 0 : std::uint64_t{zone.dimension()} * zone.dimension()), minimal(minimal)
{
    if (!minimal || positions == 0)
        return;
    std::uint32_t count = 0;
    const std::uint32_t* bits = zone.minGraph(&count);
    // One bit per matrix entry, rounded up to whole words: dimension 6 has 36 entries and takes
    // (36 + 31) / 32 = 2 words.
    const std::uint64_t words = (std::uint64_t{dimension} * dimension + 31) / 32;
    minimalBits.assign(bits, bits + words);
}

bool ZoneConstraintIterator::selected(std::uint64_t position) const noexcept
{
    return !minimal || (minimalBits[position / 32] & (std::uint32_t{1} << (position % 32))) != 0;
}

std::uint64_t ZoneConstraintIterator::begin() const
{
    // Position 0 is tested here because next moves forward before it tests anything.
    if (end() == 0 || selected(0))
        return 0;
    return next(0);
}

std::uint64_t ZoneConstraintIterator::next(std::uint64_t position) const
{
    ++position;
    while (position < end() && !selected(position))
        ++position;
    return position;
}

ZoneConstraintIterator::Entry ZoneConstraintIterator::get(std::uint64_t position) const
{
    const auto i = static_cast<std::uint32_t>(position / dimension);
    const auto j = static_cast<std::uint32_t>(position % dimension);
    return Entry{i, j, zone->bound(i, j) ^ 1};
}

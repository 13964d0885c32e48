#ifndef VASKEL_MODEL_CLOCK_ACCESS_H
#define VASKEL_MODEL_CLOCK_ACCESS_H

// Two small services over the System's clocks for printers and state replies.
//
// `SystemClockAccessor` names clocks by clock index for the zone and valuation printers.
// `ZoneConstraintIterator` walks the bound matrix of one non-empty zone, every entry or (in
// minimal mode) only the entries of its minimal graph, giving each bound with its lowest bit
// inverted (set for a strict bound), as the state replies write it.

#include "dbm/print.h"
#include "dbm/zone.h"

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

class DiscreteState;
class System;

class SystemClockAccessor : public dbm::ClockAccessor
{
public:
    // Evaluates every clock variable of the three groups over the state to learn its clock
    // index. The System must outlive the accessor.
    SystemClockAccessor(const System& system, const DiscreteState& state);

    // The name of the clock with that clock index; "" for an index no clock has.
    const std::string& getClockName(dbm::cindex_t clock) const override;

private:
    const System& system;
    // Indexed by clock index: the position of the clock in the concatenated groups
    // (ordinary, hybrid, dynamic), or none.
    std::vector<std::uint32_t> positionOfClock;
};

class ZoneConstraintIterator
{
public:
    struct Entry
    {
        std::uint32_t i;
        std::uint32_t j;
        std::int32_t bound;
    };

    // The zone must outlive the iterator. An empty zone has no bounds: begin() == end().
    ZoneConstraintIterator(const dbm::zone_t& zone, bool minimal);

    std::uint64_t begin() const;
    std::uint64_t end() const noexcept { return positions; }
    std::uint64_t next(std::uint64_t position) const;
    Entry get(std::uint64_t position) const;

private:
    bool selected(std::uint64_t position) const noexcept;

    const dbm::zone_t* zone;
    std::uint32_t dimension;
    std::uint64_t positions;
    std::vector<std::uint32_t> minimalBits;
    bool minimal;
};

#endif

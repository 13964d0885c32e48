#include "smc/checkers/observers/write_log.h"

#include "model/states/concrete_state.h"
#include "model/system/edge.h"
#include "model/system/location.h"
#include "model/system/process.h"
#include "model/system/system.h"
#include "model/expressions/variable.h"
#include "vm/read_write_visitor.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

std::uint32_t index32(std::uint64_t index) { return static_cast<std::uint32_t>(index); }

}  // namespace

RegionBits RegionBits::of(const IndexIntervalSet& region)
{
    RegionBits bits;
    for (const auto& interval : region) {
        for (std::uint32_t index = interval.lo; index <= interval.hi && index < 64; ++index)
            bits.low |= std::uint64_t{1} << index;
        bits.high = bits.high || interval.hi >= 64;
    }
    return bits;
}

bool WrittenCells::listedMeet(const IndexIntervalSet& region) const noexcept
{
    // Cells are folded only once `listed` is full.
    if (region.empty())
        return false;
    for (const std::uint32_t index : listedCells())
        if (region.contains(index))
            return true;
    return !folded.empty() && intersects(folded, region);
}

IndexIntervalSet WrittenCells::cells() const
{
    IndexIntervalSet set = folded;
    for (const std::uint32_t index : listedCells())
        set.insert(index);
    return set;
}

void ConcreteDWLogCtx::setClockDouble(std::uint32_t clock, const TIRNA::position_t* position, double value)
{
    log->writtenClocks.insert(clock);
    ConcreteEvalContext::setClockDouble(clock, position, value);
}

void ConcreteDWLogCtx::setDouble(std::size_t index, const TIRNA::position_t* position, double value)
{
    // NaN compares unequal to everything, itself included: writing it always counts.
    if (getDouble(index, position) == value)
        return;
    ConcreteEvalContext::setDouble(index, position, value);
    log->writtenDoubles.insert(index32(index));
}

void ConcreteDWLogCtx::setMeta(std::size_t index, std::int32_t value)
{
    if (getMeta(index) == value)
        return;
    ConcreteEvalContext::setMeta(index, value);
    log->writtenMetas.insert(index32(index));
}

void ConcreteDWLogCtx::metaChanged(std::size_t index) { log->writtenSystemMetas.insert(index32(index)); }

void ConcreteDWLogCtx::metaFPChanged(std::size_t index) { log->writtenSystemMetas.insert(index32(index)); }

MemoryRegionVisitor::MemoryRegionVisitor(System& system, Expression& expression)
{
    ReadWriteVisitor reads(system);
    reads.accept(expression);
    IndexIntervalSet variables = reads.getDataReads();
    variables.insertAll(reads.getClockReads());
    // The cells of a state array are taken as one range of words (or of meta variables),
    // without their variables.
    for (const IndexIntervalSet::Interval& interval : variables) {
        for (std::uint64_t j = interval.lo; j <= interval.hi && j < system.variableCount(); ++j) {
            if (const StateArray* array = system.variables.arrayAt(j)) {
                const std::uint64_t last = std::min<std::uint64_t>(interval.hi, array->firstIndex() + array->size() - 1);
                // An array of meta cells is a range of meta variables, as its cells would be;
                // an array of other cells than plain words is taken whole (its words and
                // slots), which can only add regions; constants (channel ids) are no memory.
                const StateArray::Shape& shape = array->shape();
                if (array->holdsValues()) {
                    systemMetas.insert(index32(j), index32(last));
                } else if (array->holdsConstants()) {
                    // channel ids: nothing of the state to log
                } else if (array->isPlainWords()) {
                    integers.insert(index32(array->firstWord() + (j - array->firstIndex())),
                                    index32(array->firstWord() + (last - array->firstIndex())));
                } else {
                    if (shape.words() != 0)
                        integers.insert(index32(array->firstWord()), index32(array->firstWord() + shape.words() - 1));
                    if (shape.slots() != 0)
                        doubles.insert(index32(array->firstSlot()), index32(array->firstSlot() + shape.slots() - 1));
                }
                j = last;
                continue;
            }
            system.getVariable(j)->acceptVariable(*this);
        }
    }
    processes.insertAll(reads.getAccessedLocations());
    integerBits = RegionBits::of(integers);
    doubleBits = RegionBits::of(doubles);
    metaBits = RegionBits::of(metas);
    systemMetaBits = RegionBits::of(systemMetas);
    clockBits = RegionBits::of(clocks);
}

bool MemoryRegionVisitor::movesProcess(const Edge* const* transition) const
{
    for (const Edge* const* edge = transition; *edge != nullptr; ++edge)
        if (processes.contains(index32((*edge)->process->index)))
            return true;
    return false;
}

void MemoryRegionVisitor::visitStateVariable(StateVariable& variable) { integers.insert(index32(variable.getWord())); }

void MemoryRegionVisitor::visitStateBitVariable(StateBitVariable& variable)
{
    integers.insert(index32(variable.getWord()));
}

void MemoryRegionVisitor::visitFPVariable(FPVariable& variable) { doubles.insert(index32(variable.getSlot())); }

void MemoryRegionVisitor::visitStateMetaVariable(StateMetaVariable& variable)
{
    metas.insert(index32(variable.getWord()));
}

void MemoryRegionVisitor::visitStateMetaBitVariable(StateMetaBitVariable& variable)
{
    metas.insert(index32(variable.getWord()));
}

void MemoryRegionVisitor::visitSystemMetaFPVariable(SystemMetaFPVariable& variable)
{
    systemMetas.insert(index32(variable.getIndex()));
}

void MemoryRegionVisitor::visitSystemMetaVariable(SystemMetaVariable& variable)
{
    systemMetas.insert(index32(variable.getIndex()));
}

void MemoryRegionVisitor::visitLocationVariable(LocationVariable& variable)
{
    processes.insert(index32(variable.getProcessIndex()));
    locations.insert(index32(static_cast<std::uint64_t>(variable.getLocation()->number)));
}

void MemoryRegionVisitor::visitClockVariable(ClockVariable& variable)
{
    clocks.insert(index32(static_cast<std::uint64_t>(variable.getClockIndex())));
}

namespace {

using IntervalIterator = std::vector<IndexIntervalSet::Interval>::const_iterator;

// The last interval in [from, end) whose low is at most `low` (from itself when none is):
// the only one there that can hold `low` or an index after it before the next low.
IntervalIterator lastStartingBy(IntervalIterator from, IntervalIterator end, std::uint32_t low)
{
    const auto after = std::upper_bound(from, end, low, [](std::uint32_t value, const IndexIntervalSet::Interval& interval) {
        return value < interval.lo;
    });
    return after == from ? from : after - 1;
}

}  // namespace

bool intersects(const IndexIntervalSet& a, const IndexIntervalSet& b) noexcept
{
    // Runs of intervals of one list that end before the other list's current interval
    // starts are skipped by bisection, so that a test costs about the logarithm of the
    // lengths per overlap candidate (a region of an array against a log of scattered writes).
    auto x = a.begin();
    auto y = b.begin();
    while (x != a.end() && y != b.end()) {
        if (x->lo < y->lo)
            x = lastStartingBy(x, a.end(), y->lo);
        else if (y->lo < x->lo)
            y = lastStartingBy(y, b.end(), x->lo);
        const auto& earlier = x->lo <= y->lo ? *x : *y;
        if (std::max(x->lo, y->lo) <= earlier.hi)
            return true;
        if (x->hi < y->hi)
            ++x;
        else
            ++y;
    }
    return false;
}

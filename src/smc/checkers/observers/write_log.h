#ifndef VASKEL_SMC_CHECKERS_OBSERVERS_WRITE_LOG_H
#define VASKEL_SMC_CHECKERS_OBSERVERS_WRITE_LOG_H

// What a transition wrote (lists of indexes) and what an observed expression reads (sorted
// lists of index intervals), so that an observer re-evaluates an expression only when a
// transition may have changed it.
//
// - `WriteLog`: the integer, double and meta variables whose values a transition changed,
//   the clocks it set (changed or not) and the system meta variables it changed.
// - `ConcreteDWLogCtx`: a ConcreteEvalContext that records every such write into a WriteLog
//   (borrowed; the observer keeps it and clears it before each transition).
// - `MemoryRegionVisitor`: the cells an expression reads (its region), found from the
//   variables a ReadWriteVisitor lists for the expression. Locations are collected but take
//   no part in `touchedBy`: a location change is seen through the processes whose location
//   the expression tests.
//
// Indices: integers and metas by state word, doubles by state slot, clocks by clock index,
// system metas and processes by their number in the System.

#include "model/expressions/evaluation_context.h"
#include "model/expressions/interval_set.h"
#include "model/states/concrete_state.h"
#include "model/expressions/visitors.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class Edge;
class Expression;
class System;

// Whether some index lies in both sets.
bool intersects(const IndexIntervalSet& a, const IndexIntervalSet& b) noexcept;

// The cells of one kind of a region in the form a log is tested against: the indexes below
// 64 as bits, and whether the region holds any index from 64 on (those are looked up in the
// region's set).
struct RegionBits
{
    std::uint64_t low = 0;
    bool high = false;

    static RegionBits of(const IndexIntervalSet& region);
};

// The cells of one kind that a transition wrote. A transition writes a few: they are listed
// as they come (a repeated write listed again) in a fixed array, so that listing and clearing
// them, at every step of a statistical run, is a count and a store; only past `listLimit` of
// them are the others folded into an interval set, so that code writing cells over and over
// keeps the log small.
class WrittenCells
{
public:
    void insert(std::uint32_t index)
    {
        if (count < listLimit)
            listed[count++] = index;
        else
            folded.insert(index);
    }
    void clear() noexcept
    {
        // Cells are folded only once the list is full.
        if (count == listLimit)
            folded.clear();
        count = 0;
    }
    bool empty() const noexcept { return count == 0; }
    // Whether one of the cells lies in `region`.
    bool meets(const IndexIntervalSet& region) const noexcept { return count != 0 && listedMeet(region); }
    // The same, with the region's bits (`RegionBits::of(region)`).
    bool meets(const IndexIntervalSet& region, const RegionBits& bits) const noexcept
    {
        if (count == 0 || (bits.low == 0 && !bits.high))
            return false;
        for (const std::uint32_t index : listedCells())
            if (index < 64 ? ((bits.low >> index) & 1u) != 0 : bits.high && region.contains(index))
                return true;
        return !folded.empty() && intersects(folded, region);
    }
    // The cells as a set.
    IndexIntervalSet cells() const;

    friend bool operator==(const WrittenCells& written, const IndexIntervalSet& set) { return written.cells() == set; }

private:
    static constexpr std::uint32_t listLimit = 16;

    std::span<const std::uint32_t> listedCells() const noexcept { return {listed.data(), count}; }
    bool listedMeet(const IndexIntervalSet& region) const noexcept;

    std::array<std::uint32_t, listLimit> listed{};
    std::uint32_t count = 0;
    IndexIntervalSet folded;
};

struct WriteLog
{
    WrittenCells writtenIntegers;
    WrittenCells writtenDoubles;
    WrittenCells writtenClocks;
    WrittenCells writtenSystemMetas;
    WrittenCells writtenMetas;

    void clear() noexcept
    {
        writtenIntegers.clear();
        writtenDoubles.clear();
        writtenClocks.clear();
        writtenSystemMetas.clear();
        writtenMetas.clear();
    }
};

class ConcreteDWLogCtx final : public ConcreteEvalContext
{
public:
    // Both must outlive the context.
    ConcreteDWLogCtx(ConcreteState* state, WriteLog& log) noexcept : ConcreteEvalContext(state), log(&log) {}

    // Inline: the updates of statistical runs write through here at every step.
    void setClock(std::uint32_t clock, std::int32_t value) override
    {
        log->writtenClocks.insert(clock);
        // Straight to the state, as the base class passes it on (it refuses a missing one).
        if (continuous == nullptr)
            ConcreteEvalContext::setClock(clock, value);
        else
            static_cast<ConcreteState*>(continuous)->ConcreteState::setClock(clock, value);
    }
    void setClockDouble(std::uint32_t clock, const TIRNA::position_t* position, double value) override;
    // A write of the value already held is no write.
    void setInt(std::size_t index, std::int32_t value) override
    {
        if (getInt(index) == value)
            return;
        ConcreteEvalContext::setInt(index, value);
        log->writtenIntegers.insert(static_cast<std::uint32_t>(index));
    }
    void setDouble(std::size_t index, const TIRNA::position_t* position, double value) override;
    void setMeta(std::size_t index, std::int32_t value) override;
    void metaChanged(std::size_t index) override;
    void metaFPChanged(std::size_t index) override;

private:
    WriteLog* log;
};

class MemoryRegionVisitor final : public VariableVisitor
{
public:
    // The region of an expression in the System: every variable the expression reads
    // visited, and the processes whose location it tests.
    MemoryRegionVisitor(System& system, Expression& expression);

    // Whether the transition may have changed a value the expression reads: one of its
    // edges belongs to a process whose location the expression tests, or the log shows a
    // write to a cell of the region. (Inline: observers ask after every transition.)
    bool touchedBy(const Edge* const* transition, const WriteLog& log) const
    {
        if (!processes.empty() && movesProcess(transition))
            return true;
        return log.writtenIntegers.meets(integers, integerBits) || log.writtenDoubles.meets(doubles, doubleBits) ||
               log.writtenClocks.meets(clocks, clockBits) ||
               log.writtenSystemMetas.meets(systemMetas, systemMetaBits) || log.writtenMetas.meets(metas, metaBits);
    }

    void visitVariable(Variable&) override {}
    void visitStateVariable(StateVariable& variable) override;
    void visitStateBitVariable(StateBitVariable& variable) override;
    void visitFPVariable(FPVariable& variable) override;
    void visitStateMetaVariable(StateMetaVariable& variable) override;
    void visitStateMetaBitVariable(StateMetaBitVariable& variable) override;
    void visitSystemMetaFPVariable(SystemMetaFPVariable& variable) override;
    void visitSystemMetaVariable(SystemMetaVariable& variable) override;
    void visitLocationVariable(LocationVariable& variable) override;
    void visitClockVariable(ClockVariable& variable) override;

    // Final once the region is made (`touchedBy` tests their bits).
    IndexIntervalSet integers;
    IndexIntervalSet doubles;
    IndexIntervalSet metas;
    IndexIntervalSet systemMetas;
    IndexIntervalSet clocks;
    IndexIntervalSet processes;
    IndexIntervalSet locations;

private:
    // One of the transition's edges belongs to a process of `processes`.
    bool movesProcess(const Edge* const* transition) const;

    RegionBits integerBits;
    RegionBits doubleBits;
    RegionBits metaBits;
    RegionBits systemMetaBits;
    RegionBits clockBits;
};

#endif

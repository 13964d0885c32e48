#ifndef VASKEL_VM_READ_WRITE_VISITOR_H
#define VASKEL_VM_READ_WRITE_VISITOR_H

// `ReadWriteVisitor`: which variables, clocks and locations an expression may read or write,
// found without running anything. It walks an expression tree once and collects variable
// indexes, classified by the System's three index sets into data variables, clock variables
// (variable indexes, not clock numbers) and location tests.
//
// The sets come from what the compiler stored in the expressions: the read and write ranges
// of compiled code, the read ranges of clock terms, the clock ranges of suprema and infima,
// the clocks of simple constraints, and the variables themselves. Writes are known only
// through compiled code (every assignment of a model is byte code); a variable reached as an
// expression counts as read.
//
// A plain value over one System (not owned), usually on the stack of an analysis; reusable
// after `clear`. It remembers how it split each of compiled code's read and write sets, which
// the program stores once however many expressions share them (the copies of an edge, the
// edges that call the same functions), and each distinct read set of a clock term: the
// System's variables must not change while it lives. It is also the run-time model's
// `ReadWriteSets`, the interface through which the process analysis asks for these sets.

#include "model/expressions/interval_set.h"
#include "model/expressions/read_write_sets.h"
#include "model/expressions/visitors.h"

#include <algorithm>
#include <map>
#include <span>
#include <unordered_map>

class System;

class ReadWriteVisitor final : public ExpressionVisitor, public ReadWriteSets
{
public:
    explicit ReadWriteVisitor(System& system) : system(&system) {}

    // Empties the six sets (the stop flag stays).
    void clear() override;
    // Visits one more expression, accumulating.
    void accept(Expression& expression) override;
    // Clears, then visits the edge's clock guard, guard, synchronisation and, when asked, its
    // update, in this order.
    void analyseEdge(Edge& edge, bool includeUpdate) override;
    // Clears and visits `expression`, stopping a double clock bound's visit as soon as a clock
    // read is known; answers whether the expression reads a clock.
    bool analyse(Expression& expression);
    // Compiled code is analysed by its read and write sets, which its program stores once
    // for every piece of code that has them: their addresses are the key. A constant, which
    // reads and writes nothing, has the key of nothing.
    AccessKey accessKey(const Expression& expression) const override;

    const IndexIntervalSet& getDataReads() const override { return dataReads; }
    const IndexIntervalSet& getClockReads() const override { return clockReads; }
    const IndexIntervalSet& getDataWrites() const override { return dataWrites; }
    const IndexIntervalSet& getClockWrites() const override { return clockWrites; }
    // The ids of the locations that the location variables read test.
    const IndexIntervalSet& getLocationReads() const { return locationReads; }
    // The processes whose current location the visited expressions test (built on the first
    // request after a clearing).
    const IndexIntervalSet& getAccessedLocations();
    // Records the locations tested by the location variables among `indexes`.
    void addLocationReads(const IndexIntervalSet& indexes);

    void visitVariable(Variable& variable) override;
    void visitLocationVariable(LocationVariable& variable) override;
    void visitProduct(Product&) override {}
    void visitCommaExpression(CommaExpression&) override {}
    void visitConstant(Constant&) override {}
    void visitNotExpression(NotExpression& expression) override;
    void visitDeadlockExpr(DeadlockExpr&) override {}
    void visitNotDeadlockExpr(NotDeadlockExpr&) override {}
    void visitClockExpr(ClockExpr& expression) override;
    void visitAndExpr(AndExpr&) override {}
    void visitOrExpr(OrExpr&) override {}
    void visitSumExpr(SumExpr&) override {}
    void visitSimpleConstraintExpr(SimpleConstraintExpr& expression) override;
    void visitClockSupExpr(ClockSupExpr& expression) override;
    void visitUnaryWrapper(ClockSupExpr& expression) override { visitClockSupExpr(expression); }
    void visitDoubleClockExpr(DoubleClockExpr& expression) override;
    void visitProgramExpression(ProgramExpression& expression) override;

private:
    // A set of variable indexes split by the System's sets.
    struct Split
    {
        IndexIntervalSet data;
        IndexIntervalSet clocks;
        IndexIntervalSet locations;  // location ids
    };

    using RangesView = std::span<const std::pair<std::int32_t, std::int32_t>>;

    void addClockOf(std::uint64_t clockIndex);
    // Reads (and writes) given as ranges of variable indexes, split by the System's sets.
    void addReads(const IndexIntervalSet& indexes);
    void addReads(const Split& split);
    // The ids of the locations tested by the location variables among `indexes`.
    IndexIntervalSet locationsOf(const IndexIntervalSet& indexes) const;
    Split splitOf(const IndexIntervalSet& indexes) const;
    // The split of a set that a program stores (its address names it while the visitor lives).
    const Split& splitOfStored(const IndexIntervalSet& indexes);
    // The split of a clock term's read ranges, by their value: the clock terms of the copies
    // of an edge, and of the edges of a process, read the same few clocks and indexes.
    const Split& splitOfRanges(RangesView ranges);

    System* system;
    bool stop = false;
    IndexIntervalSet dataReads;
    IndexIntervalSet clockReads;
    IndexIntervalSet dataWrites;
    IndexIntervalSet clockWrites;
    IndexIntervalSet accessedProcesses;
    bool accessedBuilt = false;
    IndexIntervalSet locationReads;
    std::unordered_map<const IndexIntervalSet*, Split> storedSplits;
    // Ordered as the lists themselves; looked up by a term's view without a copy.
    struct RangesLess
    {
        using is_transparent = void;
        bool operator()(RangesView a, RangesView b) const
        {
            return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
        }
    };
    std::map<IndexRanges, Split, RangesLess> rangeSplits;
};

#endif

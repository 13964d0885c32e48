/*
 * Sorts the variable indexes that expressions touch into sets of data, clocks and location ids.
 * `analyse`, `analyseEdge` and `accept` start a walk, and the visit methods feed what each node
 * stores into the accumulating sets. For compiled code and clock terms the sorting is cached as a
 * `Split`, by address for the former and by value for the latter. `stop`, set by the last
 * `analyse` or `analyseEdge`, stays in force for later `accept` calls.
 */
#include "vm/read_write_visitor.h"

#include "model/expressions/clock_constraints.h"
#include "model/expressions/expression.h"
#include "model/system/edge.h"
#include "model/system/location.h"
#include "model/system/system.h"
#include "model/expressions/variable.h"
#include "vm/index_ranges.h"
#include "vm/program_expression.h"

#include <typeinfo>

std::unique_ptr<ReadWriteSets> makeReadWriteSets(System& system)
{
    return std::make_unique<ReadWriteVisitor>(system);
}

// The two split caches stay: they depend on the System's variables and not on what was visited.
void ReadWriteVisitor::clear()
{
    dataReads.clear();
    clockReads.clear();
    dataWrites.clear();
    clockWrites.clear();
    locationReads.clear();
    accessedProcesses.clear();
    accessedBuilt = false;
}

void ReadWriteVisitor::accept(Expression& expression)
{
    expression.accept(*this);
}

void ReadWriteVisitor::analyseEdge(Edge& edge, bool includeUpdate)
{
    clear();
    stop = false;
    for (Expression* part : {edge.clockGuard.get(), edge.guard.get(), edge.sync.get(),
                             includeUpdate ? edge.update.get() : nullptr})
        if (part != nullptr)
            part->accept(*this);
}

// Only the answer about clocks is complete: once a clock is found, the rest of a double bound is
// skipped, so the data reads may be partial.
bool ReadWriteVisitor::analyse(Expression& expression)
{
    clear();
    stop = true;
    expression.accept(*this);
    return !clockReads.empty();
}

ReadWriteSets::AccessKey ReadWriteVisitor::accessKey(const Expression& expression) const
{
    // Both classes are final: comparing the dynamic type is a cast that cannot miss a
    // derived class, at a fraction of a cast's price.
    const std::type_info& type = typeid(expression);
    if (type == typeid(ProgramExpression)) {
        const auto& code = static_cast<const ProgramExpression&>(expression);
        return {&code.getReads(), &code.getWrites()};
    }
    if (type == typeid(Constant))
        return {nullptr, nullptr};
    return ReadWriteSets::accessKey(expression);
}

// Maps location ids to process indexes, so two locations of one process give one entry. Reads
// added after the first request do not show until the next `clear`, so finish visiting before
// asking.
const IndexIntervalSet& ReadWriteVisitor::getAccessedLocations()
{
    if (!accessedBuilt) {
        locationReads.forEach([&](std::uint32_t id) {
            accessedProcesses.insert(static_cast<std::uint32_t>(system->locationTable.getLocation(id)->processIndex));
        });
        accessedBuilt = true;
    }
    return accessedProcesses;
}

IndexIntervalSet ReadWriteVisitor::locationsOf(const IndexIntervalSet& indexes) const
{
    IndexIntervalSet tests;
    // The intersection keeps the cast below valid: only indexes of location variables get through.
    tests.insertIntersection(indexes, system->locationVariableIndices);
    IndexIntervalSet ids;
    tests.forEach([&](std::uint32_t index) {
        const auto& location = static_cast<const LocationVariable&>(*system->getVariable(index));
        ids.insert(static_cast<std::uint32_t>(location.getLocation()->id));
    });
    return ids;
}

void ReadWriteVisitor::addLocationReads(const IndexIntervalSet& indexes)
{
    locationReads.insertAll(locationsOf(indexes));
}

void ReadWriteVisitor::addReads(const IndexIntervalSet& indexes)
{
    dataReads.insertIntersection(indexes, system->dataVariableIndices);
    clockReads.insertIntersection(indexes, system->clockVariableIndices);
    addLocationReads(indexes);
}

void ReadWriteVisitor::addReads(const Split& split)
{
    dataReads.insertAll(split.data);
    clockReads.insertAll(split.clocks);
    locationReads.insertAll(split.locations);
}

ReadWriteVisitor::Split ReadWriteVisitor::splitOf(const IndexIntervalSet& indexes) const
{
    Split split;
    split.data.insertIntersection(indexes, system->dataVariableIndices);
    split.clocks.insertIntersection(indexes, system->clockVariableIndices);
    split.locations = locationsOf(indexes);
    return split;
}

// `try_emplace` adds an empty split for a new address, which is then filled in place. The address
// must keep naming the same unchanged set while the visitor lives; references into the map survive
// later insertions.
const ReadWriteVisitor::Split& ReadWriteVisitor::splitOfStored(const IndexIntervalSet& indexes)
{
    const auto [entry, added] = storedSplits.try_emplace(&indexes);
    if (added)
        entry->second = splitOf(indexes);
    return entry->second;
}

const ReadWriteVisitor::Split& ReadWriteVisitor::splitOfRanges(RangesView ranges)
{
    const auto known = rangeSplits.find(ranges);
    if (known != rangeSplits.end())
        return known->second;
    // Only a miss copies the ranges into an owned key, so the entry does not depend on the term
    // that the view came from.
    return rangeSplits.emplace(IndexRanges(ranges.begin(), ranges.end()), splitOf(intervalSetOf(ranges))).first->second;
}

// Constraints name clocks by number while `clockReads` holds variable indexes, hence the lookup.
void ReadWriteVisitor::addClockOf(std::uint64_t clockIndex)
{
    clockReads.insert(static_cast<std::uint32_t>(system->getClockVariable(clockIndex)->getIndex()));
}

// The one-index set goes through the same intersections as larger ones, so a clock variable lands
// in `clockReads` and a data variable in `dataReads`.
void ReadWriteVisitor::visitVariable(Variable& variable)
{
    const auto index = static_cast<std::uint32_t>(variable.getIndex());
    IndexIntervalSet single;
    single.insert(index);
    addReads(single);
}

void ReadWriteVisitor::visitLocationVariable(LocationVariable& variable)
{
    locationReads.insert(static_cast<std::uint32_t>(variable.getLocation()->id));
}

void ReadWriteVisitor::visitNotExpression(NotExpression& expression)
{
    // The operand was visited already by the negation's own accept; visiting it again adds
    // nothing new.
    expression.getOperand()->accept(*this);
}

void ReadWriteVisitor::visitClockExpr(ClockExpr& expression)
{
    for (const ClockTerm& term : expression.getTerms())
        addReads(splitOfRanges(term.readRanges()));
}

void ReadWriteVisitor::visitSimpleConstraintExpr(SimpleConstraintExpr& expression)
{
    const dbm::diff_constraint_t& constraint = expression.getConstraint();
    // Clock 0 is the reference clock, never recorded.
    if (constraint.i != 0)
        addClockOf(constraint.i);
    if (constraint.j != 0)
        addClockOf(constraint.j);
}

void ReadWriteVisitor::visitClockSupExpr(ClockSupExpr& expression)
{
    expression.getClockExpression()->accept(*this);
    // These ranges hold clock numbers: {1, 2} records the variables of clocks 1 and 2. The
    // expression inside was visited for its own reads.
    intervalSetOf(expression.getClockRanges()).forEach([&](std::uint32_t clock) { addClockOf(clock); });
}

void ReadWriteVisitor::visitDoubleClockExpr(DoubleClockExpr& expression)
{
    addReads(intervalSetOf(expression.getReadRanges()));
    for (const auto& part :
         {expression.getIExpression(), expression.getJExpression(), expression.getBoundExpression()}) {
        // Checked before each part, as the read ranges or an earlier part may already have given a
        // clock.
        if (stop && !clockReads.empty())
            return;
        part->accept(*this);
    }
}

void ReadWriteVisitor::visitProgramExpression(ProgramExpression& expression)
{
    // Locations in the write split are dropped: only a read of a location variable counts as a
    // test.
    const Split& writes = splitOfStored(expression.getWrites());
    dataWrites.insertAll(writes.data);
    clockWrites.insertAll(writes.clocks);
    addReads(splitOfStored(expression.getReads()));
}

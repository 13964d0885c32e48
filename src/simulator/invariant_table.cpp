/*
 * Sorts each location's invariant into a kind on its first test and answers later tests from the
 * stored result. entryOf looks up or builds the entry, using flatten to pull constant constraints
 * out of the expression tree. holdsInGeneral then replays those constraints through the context,
 * or evaluates the expression when flatten rejected it. Entries hold offsets into the shared
 * constraints and runs vectors, which only grow.
 */
#include "simulator/invariant_table.h"

#include "model/expressions/clock_constraints.h"
#include "model/expressions/expression.h"

bool InvariantTable::holdsInGeneralAtPoint(const Location& location, ConcreteState& state)
{
    ConcreteEvalContext context(&state);
    return holdsInGeneral(location, context);
}

bool InvariantTable::holdsInGeneral(const Location& location, EvaluationContext& context)
{
    // A negative id cannot index the table, so such a location is evaluated directly and never
    // cached.
    if (location.id < 0)
        return location.invariant == nullptr || location.invariant->evaluate(context) != 0;
    const Entry entry = entryOf(location);
    switch (entry.kind) {
    case Kind::alwaysTrue:
        return true;
    case Kind::oneComparison:
        return context.tighten(constraints.data() + entry.begin, entry.count);
    case Kind::comparisons: {
        // With runs holding 5, 7, 8 from entry.begin and a count of 2, this tightens constraints 5
        // and 6 together, then constraint 7.
        std::uint32_t from = runs[entry.begin];
        for (std::uint32_t k = 1; k <= entry.count; ++k) {
            const std::uint32_t end = runs[entry.begin + k];
            if (!context.tighten(constraints.data() + from, end - from))
                return false;
            from = end;
        }
        return true;
    }
    default:
        // The invariant is non-null here, because entryOf files a null one as alwaysTrue.
        return location.invariant->evaluate(context) != 0;
    }
}

const InvariantTable::Entry& InvariantTable::entryOf(const Location& location)
{
    const auto id = static_cast<std::size_t>(location.id);
    // Ids skipped by the resize start as unknown and are classified on their own first test.
    // Growing may move the entries, so references returned earlier do not survive it.
    if (id >= entries.size())
        entries.resize(id + 1);
    if (entries[id].kind != Kind::unknown)
        return entries[id];
    Entry entry;
    std::vector<dbm::diff_constraint_t> found;
    std::vector<std::uint32_t> ends;
    if (location.invariant == nullptr) {
        entry.kind = Kind::alwaysTrue;
    } else if (!flatten(*location.invariant, found, ends)) {
        // A failed flatten may leave constraints in found; they are dropped, since only the two
        // comparison kinds are appended below.
        entry.kind = Kind::expression;
    } else if (ends.empty()) {
        entry.kind = Kind::alwaysTrue;
    } else if (ends.size() == 1) {
        entry.kind = Kind::oneComparison;
        // Must be read before the append below, while the size is still the index of this
        // location's first constraint.
        entry.begin = static_cast<std::uint32_t>(constraints.size());
        entry.count = ends.front();
    } else {
        // The runs of this location: its first constraint's place, then each comparison's end.
        entry.kind = Kind::comparisons;
        entry.begin = static_cast<std::uint32_t>(runs.size());
        entry.count = static_cast<std::uint32_t>(ends.size());
        const auto base = static_cast<std::uint32_t>(constraints.size());
        runs.push_back(base);
        // Ends count from the start of found, so base shifts them: base 5 with ends 2 and 3 stores
        // 5, 7, 8.
        for (const std::uint32_t end : ends)
            runs.push_back(base + end);
    }
    if (entry.kind == Kind::oneComparison || entry.kind == Kind::comparisons)
        constraints.insert(constraints.end(), found.begin(), found.end());
    entries[id] = entry;
    return entries[id];
}

bool InvariantTable::flatten(Expression& expression, std::vector<dbm::diff_constraint_t>& found,
                             std::vector<std::uint32_t>& ends)
{
    // AndExpr: the left operand first, the right one only when the left holds.
    if (auto* both = dynamic_cast<AndExpr*>(&expression))
        return flatten(*both->getLeft(), found, ends) && flatten(*both->getRight(), found, ends);
    // Zero yields false meaning "not this shape", so the invariant is then evaluated as written.
    if (auto* constant = dynamic_cast<Constant*>(&expression))
        return constant->getValue() != 0;
    auto* comparison = dynamic_cast<ClockExpr*>(&expression);
    if (comparison == nullptr)
        return false;
    // A comparison of constant terms tightens the same constraints in every context.
    const auto isConstant = [](const std::shared_ptr<Expression>& part) {
        return dynamic_cast<const Constant*>(part.get()) != nullptr;
    };
    for (const ClockTerm& term : comparison->getTerms()) {
        if (!isConstant(term.iExpression) || !isConstant(term.jExpression) || !isConstant(term.boundExpression))
            return false;
        found.push_back(term.evaluate(globalEvaluationContext));
    }
    // The end is cumulative over the whole conjunction: comparisons of two terms and one term give
    // 2 and 3.
    ends.push_back(static_cast<std::uint32_t>(found.size()));
    return true;
}

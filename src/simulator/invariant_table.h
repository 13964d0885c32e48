#ifndef VASKEL_SIMULATOR_INVARIANT_TABLE_H
#define VASKEL_SIMULATOR_INVARIANT_TABLE_H

// The invariants of a System's locations in the form the trace generator tests them at
// every step.
//
// An invariant that is a conjunction of non-zero integer constants and clock comparisons
// whose terms are all constants evaluates, in any context, to this: the comparisons tighten
// their constraints one comparison after the other, and the first that answers false makes
// the invariant false. The table keeps that list of constraints per location (found at the
// location's first test) and makes the same tighten calls without walking the expression;
// any other invariant is evaluated as written. Either way the context sees the same calls,
// in the same order, with the same constraints, and the answer is the same.
//
// The table refers to locations by their id and never outlives their System; it is filled
// lazily and is not thread-safe.

#include "dbm/constraints.h"
#include "model/expressions/evaluation_context.h"
#include "model/states/concrete_state.h"
#include "model/states/delay_context.h"
#include "model/system/location.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <typeinfo>
#include <vector>

class Expression;

class InvariantTable
{
public:
    // The location has no invariant, or its invariant holds in the context (which it may
    // tighten, as the expression would). Inline for the common case, one comparison.
    bool holds(const Location& location, EvaluationContext& context)
    {
        return holdsWith(
            location, [&](const dbm::diff_constraint_t* found, std::size_t count) { return context.tighten(found, count); },
            [&] { return holdsInGeneral(location, context); });
    }
    // The same in a context of exactly the class DelayEvalContext that the caller made: a
    // single comparison goes to its window without a virtual call.
    bool holdsForDelay(const Location& location, DelayEvalContext& context)
    {
        assert(typeid(context) == typeid(DelayEvalContext));
        return holdsWith(
            location,
            [&](const dbm::diff_constraint_t* found, std::size_t count) { return context.applyConstraints(found, count); },
            [&] { return holdsInGeneral(location, context); });
    }
    // The same in a context of exactly the class ConcreteEvalContext over `state` that the
    // caller made: a single comparison is tested on the state directly, as the context would
    // have it tested.
    bool holdsAtPoint(const Location& location, ConcreteState& state, ConcreteEvalContext& context)
    {
        assert(typeid(context) == typeid(ConcreteEvalContext) && context.getConcreteState() == &state);
        return holdsWith(location, TightenAtPoint{state}, [&] { return holdsInGeneral(location, context); });
    }
    // The same in a fresh ConcreteEvalContext over `state`, made only when the invariant is
    // evaluated as written: a location without invariant or with a single comparison needs
    // none (the trace generator tests the location a process entered at nearly every step).
    bool holdsAtPoint(const Location& location, ConcreteState& state)
    {
        return holdsWith(location, TightenAtPoint{state}, [&] { return holdsInGeneralAtPoint(location, state); });
    }

    // The location's invariant when it is one constraint (a single comparison that makes one
    // tighten call with one constraint), null otherwise.
    const dbm::diff_constraint_t* singleConstraint(const Location& location)
    {
        if (location.id < 0)
            return nullptr;
        const Entry& entry = entryOf(location);
        return entry.kind == Kind::oneComparison && entry.count == 1 ? constraints.data() + entry.begin : nullptr;
    }

    // Appends the constraints of a conjunction of the recognised shape and the end of each
    // comparison; false for any other shape. (Also the shape of the guards `EdgeTable` tests.)
    static bool flatten(Expression& expression, std::vector<dbm::diff_constraint_t>& found,
                        std::vector<std::uint32_t>& ends);

private:
    enum class Kind : std::uint8_t { unknown, alwaysTrue, oneComparison, comparisons, expression };
    struct Entry
    {
        // oneComparison: constraints[begin, begin + count). comparisons: the comparisons
        // runs[begin, begin + count), each ending before constraints[run end].
        std::uint32_t begin = 0;
        std::uint32_t count = 0;
        Kind kind = Kind::unknown;
    };

    // A single comparison goes to `tighten`; the other shapes to `general` (through a context).
    template <typename Tighten, typename General>
    bool holdsWith(const Location& location, Tighten&& tighten, General&& general)
    {
        const auto id = static_cast<std::uint32_t>(location.id);
        if (id < entries.size()) {
            const Entry& entry = entries[id];
            if (entry.kind == Kind::oneComparison)
                return tighten(constraints.data() + entry.begin, entry.count);
            if (entry.kind == Kind::alwaysTrue)
                return true;
        }
        return general();
    }
    // Tests constraints on the state's clocks as a ConcreteEvalContext over it would.
    struct TightenAtPoint
    {
        ConcreteState& state;
        bool operator()(const dbm::diff_constraint_t* found, std::size_t count) const
        {
            return state.ConcreteState::tighten(found, count);
        }
    };
    bool holdsInGeneral(const Location& location, EvaluationContext& context);
    bool holdsInGeneralAtPoint(const Location& location, ConcreteState& state);
    const Entry& entryOf(const Location& location);

    std::vector<Entry> entries;  // by location id
    std::vector<dbm::diff_constraint_t> constraints;
    // The end of each comparison of the locations of several comparisons.
    std::vector<std::uint32_t> runs;
};

#endif

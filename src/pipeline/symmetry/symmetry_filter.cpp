/*
 * Sorts the elements of each scalarset and rewrites passing states to match. `setProperty` stores
 * the scalarsets, `init` builds one permutation for each, and `put` then runs `canonicalise` on
 * the states it emits, except one whose federation is empty. Sorting touches only the permutation;
 * the state changes afterwards, by swaps read off that permutation, which ends as the identity
 * again and is ready for the next state. New scalarsets therefore need another `init` before the
 * next `put`.
 */
#include "pipeline/symmetry/symmetry_filter.h"

#include "model/expressions/evaluation_context.h"
#include "model/system/location.h"
#include "model/system/process.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "model/expressions/variable.h"
#include "pipeline/properties.h"

#include <cassert>
#include <utility>

namespace pipeline {

namespace {

std::int32_t locationNumber(const SymbolicState& state, int process)
{
    return state.getLocation(static_cast<std::size_t>(process))->number;
}

// The sign follows `compare`: the smaller number goes first, and 0 leaves the decision to the next
// criterion.
int order(std::int32_t a, std::int32_t b)
{
    if (a < b)
        return 1;
    if (a > b)
        return -1;
    return 0;
}

// The order of two clocks in the zone: 1 when c <= d throughout (and not always equal), -1
// when d <= c throughout, 0 when equal or unordered.
int clockOrder(const dbm::zone_t& zone, int c, int d)
{
    const auto i = static_cast<dbm::cindex_t>(c);
    const auto j = static_cast<dbm::cindex_t>(d);
    const dbm::raw_t cMinusD = zone.bound(i, j);
    const dbm::raw_t dMinusC = zone.bound(j, i);
    // A raw bound of at most 1 says the difference is <= 0, because "<= 0" is encoded as 2*0+1.
    // Raw 1 in both directions means equal clocks and gives 0; c - d <= -2 is raw -3 and gives 1.
    if (cMinusD <= 1)
        return cMinusD == 1 && dMinusC == 1 ? 0 : 1;
    if (dMinusC <= 1)
        return -1;
    return 0;
}

}  // namespace

void SymmetryFilter::setProperty(const char* key, const void* value)
{
    // Keys are matched by address, so the caller must pass the constant itself, not another string
    // with the same text.
    if (key == key::SCALARSET_INFO) {
        scalarsets.clear();
        if (value != nullptr)
            for (const Scalarset& set : static_cast<const ScalarsetInfo*>(value)->getScalarsets())
                scalarsets.push_back(set);
    } else if (key == key::SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value));
    }
}

void SymmetryFilter::init()
{
    permutations.clear();
    for (const Scalarset& set : scalarsets) {
        std::vector<std::uint64_t> identity(set.elements.size());
        for (std::size_t i = 0; i < identity.size(); ++i)
            identity[i] = i;
        permutations.push_back(std::move(identity));
    }
}

bool SymmetryFilter::put(Successor* successor)
{
    SymbolicState* state = successor->state;
    bool accepted = false;
    dbm::fed_t zones = state->getFed();
    if (zones.size() > 1) {
        try {
            bool first = true;
            // The incoming state keeps its locations and values until the loop ends, so each
            // duplicate starts from the unrenamed state and is sorted by its own zone.
            for (const dbm::zone_t& z : zones) {
                if (first) {
                    first = false;
                    continue;
                }
                SymbolicState* copy = state->duplicate();
                copy->getFed().assignZone(z);
                canonicalise(*copy);
                Successor item{copy, successor->edges, nullptr};
                // The call stands to the left of `||` so that it runs even after an earlier zone
                // was accepted.
                accepted = next->put(&item) || accepted;
            }
        } catch (...) {
            // The incoming state has not been handed on at this point, so it returns to the pool
            // before the exception travels on.
            System::releaseSymbolicState(state);
            throw;
        }
        state->getFed().assignZone(zones.front());
    }
    // `compare` reads the front zone, which an empty federation lacks; such a successor goes
    // downstream unsorted.
    if (!state->getFed().isEmpty())
        canonicalise(*state);
    return next->put(successor) || accepted;
}

void SymmetryFilter::canonicalise(SymbolicState& state)
{
    assert(permutations.size() == scalarsets.size());
    SymbolicEvalContext context(&state);
    for (std::size_t s = 0; s < scalarsets.size(); ++s) {
        const Scalarset& set = scalarsets[s];
        std::vector<std::uint64_t>& p = permutations[s];
        if (p.size() < 2)
            continue;
        sortElements(state, context, set, p);
        // p[i] names the element whose contents belong at position i. After the exchange, the old
        // contents of i sit at a, so the entry that asked for i is redirected to a. For p = {2, 0,
        // 1}: exchanging 2 and 0 gives {0, 2, 1}, then exchanging 2 and 1 gives {0, 1, 2}.
        for (std::size_t i = 0; i < p.size(); ++i) {
            const std::uint64_t a = p[i];
            if (a == i)
                continue;
            // Positions up to i - 1 are settled, so the entry equal to i lies to the right and the
            // search stays within p.
            std::size_t j = i + 1;
            while (p[j] != i)
                ++j;
            exchange(state, context, set, set.elements[a], set.elements[i]);
            p[j] = a;
            p[i] = i;
        }
    }
}

void SymmetryFilter::sortElements(SymbolicState& state, EvaluationContext& context, const Scalarset& set,
                                  std::vector<std::uint64_t>& p) const
{
    const auto before = [&](std::size_t k) {
        return compare(state, context, set, set.elements[p[k - 1]], set.elements[p[k]]) == -1;
    };
    // Bubble sort in both directions: the forward pass settles the right end, the backward pass
    // the left. Only a result of -1 swaps, so alike elements keep their relative order. Starting
    // lo at 1 keeps k - 1 valid and stops the unsigned k from wrapping below zero.
    std::size_t lo = 1;
    std::size_t hi = p.size();
    while (hi > lo) {
        bool swapped = false;
        for (std::size_t k = lo; k < hi; ++k)
            if (before(k)) {
                std::swap(p[k - 1], p[k]);
                swapped = true;
            }
        --hi;
        if (!swapped)
            break;
        for (std::size_t k = hi - 1; k >= lo; --k)
            if (before(k))
                std::swap(p[k - 1], p[k]);
        ++lo;
    }
}

int SymmetryFilter::compare(SymbolicState& state, EvaluationContext& context, const Scalarset& set,
                            const ScalarsetElementData& a, const ScalarsetElementData& b) const
{
    // Entry k of A's lists is paired with entry k of B's, so both elements must list their
    // locations, variables and clocks in the same order and number.
    for (std::size_t k = 0; k < a.locations.size(); ++k)
        if (const int result = order(locationNumber(state, a.locations[k]), locationNumber(state, b.locations[k])))
            return result;

    // The element variables, merged by variable number with the scalarset-valued ones.
    const std::vector<Variable*>& values = set.valueVariables;
    std::size_t w = 0;
    // Whichever element's id the variable holds goes first. A variable holding some third value
    // says nothing about this pair.
    const auto valueDecides = [&](Variable* x) {
        const std::int32_t held = x->getValue(context, nullptr);
        if (held == a.id)
            return 1;
        if (held == b.id)
            return -1;
        return 0;
    };
    for (std::size_t k = 0; k < a.variables.size(); ++k) {
        Variable* va = a.variables[k];
        Variable* vb = b.variables[k];
        // The merge relies on both lists ascending by variable number; w moves only forward, so no
        // scalarset-valued variable is consulted twice.
        while (w < values.size() && values[w]->getIndex() < va->getIndex()) {
            if (const int result = valueDecides(values[w]))
                return result;
            ++w;
        }
        const std::int32_t x = va->getValue(context, nullptr);
        std::int32_t y = vb->getValue(context, nullptr);
        if (w < values.size() && values[w]->getIndex() == va->getIndex()) {
            // Both an element variable and scalarset-valued: compare under the exchange.
            if (y == a.id)
                y = b.id;
            else if (y == b.id)
                y = a.id;
            ++w;
            // Here y is what A's variable would hold after the exchange. With ids 0 and 1, x = 1
            // and y = 0 become 1 against 1: exchanging would change nothing, so the next criterion
            // decides.
            if (y > x)
                return 1;
            if (y < x)
                return -1;
            continue;
        }
        if (const int result = order(x, y))
            return result;
    }
    for (; w < values.size(); ++w)
        if (const int result = valueDecides(values[w]))
            return result;

    const dbm::zone_t& zone = state.getFed().front();
    for (std::size_t k = 0; k < a.clocks.size(); ++k)
        if (const int result = clockOrder(zone, a.clocks[k], b.clocks[k]))
            return result;
    return 0;
}

void SymmetryFilter::exchange(SymbolicState& state, EvaluationContext& context, const Scalarset& set,
                              const ScalarsetElementData& a, const ScalarsetElementData& b) const
{
    // Renames the ids where they stand; values other than the two ids are left alone.
    for (Variable* v : set.valueVariables) {
        const std::int32_t held = v->getValue(context, nullptr);
        if (held == a.id)
            v->setValue(context, b.id, nullptr);
        else if (held == b.id)
            v->setValue(context, a.id, nullptr);
    }
    for (std::size_t k = 0; k < a.locations.size(); ++k) {
        const auto p = static_cast<std::size_t>(a.locations[k]);
        const auto q = static_cast<std::size_t>(b.locations[k]);
        // Both numbers are read before either location is set, since the first `setLocation`
        // overwrites what the second needs.
        const auto la = static_cast<std::size_t>(locationNumber(state, a.locations[k]));
        const auto lb = static_cast<std::size_t>(locationNumber(state, b.locations[k]));
        const System& owner = system != nullptr ? *system : *state.system;
        // A location belongs to one process, so the numbers are exchanged and each process looks
        // up its own location under the other's number.
        state.setLocation(p, owner.getProcess(p)->locations[lb]);
        state.setLocation(q, owner.getProcess(q)->locations[la]);
    }
    for (std::size_t k = 0; k < a.variables.size(); ++k) {
        const std::int32_t x = a.variables[k]->getValue(context, nullptr);
        const std::int32_t y = b.variables[k]->getValue(context, nullptr);
        a.variables[k]->setValue(context, y, nullptr);
        b.variables[k]->setValue(context, x, nullptr);
    }
    for (std::size_t k = 0; k < a.clocks.size(); ++k)
        state.getFed().swapClocks(static_cast<dbm::cindex_t>(a.clocks[k]), static_cast<dbm::cindex_t>(b.clocks[k]));
}

}  // namespace pipeline

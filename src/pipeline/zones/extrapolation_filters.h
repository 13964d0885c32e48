#ifndef VASKEL_PIPELINE_ZONES_EXTRAPOLATION_FILTERS_H
#define VASKEL_PIPELINE_ZONES_EXTRAPOLATION_FILTERS_H

// The extrapolation stages of the symbolic search. Each widens the zone of every successor
// in place by the maximal constants against which the model and the query compare clocks,
// so that zones no guard, invariant or query can tell apart become equal and the search
// stays finite; each hands every successor on (they never drop one).
//
// - ExtrapolationFilter ("extrapolation-filter", "difference-extrapolation-filter"): one
//   maximal constant per clock for the whole system; diagonal (clock difference) constraints
//   are respected by splitting zones along them. With EARLIEST_TIME set the time clock also
//   loses every upper bound, as under the lower/upper extrapolation: no guard reads it, and a
//   search for the fastest trace compares its earliest values only, so a state reached
//   earlier covers the same state reached later.
//
// Every stage carries constants over the clock copies (x := y) of the model, the query's
// as well as the model's: a clock copied into another keeps every bound that one needs.
// - LocalExtrapolationFilter ("local-extrapolation-filter"): maximal constants per location,
//   combined over the current locations of all processes by maximum.
// - LULocalExtrapolationFilter ("lu-local-extrapolation-filter"): lower and upper constants
//   per location; with EXTRAPOLATE_LU false each entry's two bounds are merged into one
//   (except the time clock's, whose upper bound serves the fastest trace).
//
// Keys: SYSTEM (must precede `init`), EXPRESSION_INFO (the query's constants, copied and
// replaced by each setting), EXTRAPOLATE_LU (the LU stage only), EARLIEST_TIME (the
// system-wide stage only). All analysis of the model
// happens in `init`; per successor a stage only fills prepared arrays. The location-based
// stages refuse diagonal constraints in `init` with RuntimeException
// "$Local_extrapolation_is_used_with_diagonal_constraints".

#include "dbm/constraints.h"
#include "dbm/fed.h"
#include "model/expressions/extrapolation_info.h"
#include "model/system/model_element.h"
#include "pipeline/pipeline.h"
#include "pipeline/successor.h"

#include <cstdint>
#include <vector>

class SymbolicState;
class System;

namespace pipeline {

// Per clock (the reference clock first, `clocks` of them) the largest constant `collected`
// bounds it with from below or above; minus infinity (-1073741823) for a clock it does not
// bound.
std::vector<std::int32_t> maximalConstants(const ExtrapolationInfo& collected, std::size_t clocks);
// The same over the System's guards and invariants together with `query`, carried over the
// System's clock copies.
std::vector<std::int32_t> maximalConstants(System& system, const ExtrapolationInfo& query);
// Raises `bounds`, the constants of the whole System, until every clock copy x := y of an
// analysed System gives y every bound of x and each diagonal of x its counterpart for y.
void carryOverClockCopies(const System& system, ExtrapolationInfo& bounds);

// Widens a zone of a state; the state's current locations may select the constants.
class Extrapolator
{
public:
    virtual void extrapolate(const SymbolicState& state, dbm::fed_t& zone) = 0;

protected:
    ~Extrapolator() = default;
};

class ExtrapolationFilter : public Extrapolator, public AbstractFilter<Successor, Successor>
{
public:
    void setProperty(const char* key, const void* value) override;
    void init() override;
    bool put(Successor* item) override;
    void extrapolate(const SymbolicState& state, dbm::fed_t& zone) override;

    const std::vector<std::int32_t>& maximalBounds() const noexcept { return maxBounds; }
    const std::vector<dbm::diff_constraint_t>& diagonalConstraints() const noexcept { return diagonals; }

private:
    System* system = nullptr;
    std::uint64_t clockCount = 1;
    bool earliestTime = false;
    std::vector<dbm::diff_constraint_t> diagonals;
    std::vector<std::int32_t> maxBounds;
    ExtrapolationInfo info;
};

// The common part of the two location-based stages: the per-location table, built in
// `init` by visiting every location of the system.
class LocationExtrapolation : public AbstractFilter<Successor, Successor>, public ModelVisitor, public Extrapolator
{
public:
    void setProperty(const char* key, const void* value) override;
    void init() override;
    bool put(Successor* item) override;

    void visitLocation(Location& location) override;
    void visitEdge(Edge&) override {}
    void visitProcess(Process&) override {}
    void visitSystem(System&) override {}

protected:
    struct Entry
    {
        std::int32_t clock;
        std::int32_t lower;
        std::int32_t upper;
    };

    // Per location id: the entries of the clocks bounded there, in ascending clock order.
    std::vector<std::vector<Entry>> boundsByLocation;
    // By location id, the location's bounds with the query's carried over the clock copies,
    // where `carried` is set; elsewhere (no copies) the location's own bounds and the
    // query's serve.
    std::vector<ExtrapolationInfo> withQuery;
    std::vector<bool> carried;
    System* system = nullptr;
    std::uint32_t clockCount = 1;
    ExtrapolationInfo info;
    std::vector<std::int32_t> lowerScratch;
    std::vector<std::int32_t> upperScratch;

    void carryQueryOverClockCopies();
    // Raises the scratch arrays to the entries of every current location.
    void collect(const SymbolicState& state, std::size_t dimension, bool separate);
    virtual void finishTable() {}
};

class LocalExtrapolationFilter : public LocationExtrapolation
{
public:
    void extrapolate(const SymbolicState& state, dbm::fed_t& zone) override;
};

class LULocalExtrapolationFilter : public LocationExtrapolation
{
public:
    void setProperty(const char* key, const void* value) override;
    void extrapolate(const SymbolicState& state, dbm::fed_t& zone) override;

private:
    void finishTable() override;

    bool extrapolateLU = true;
};

}  // namespace pipeline

#endif

/*
 * Carries out, on the zone set of a symbolic state, the clock operations that evaluating
 * expressions asks for, and prints that set. Constraints, tests and clock copies first check that
 * each clock has an index inside the zones and refuse one outside by name, while a plain
 * assignment to such a clock is ignored. Values that are not whole numbers raise an error, since
 * zones hold integer bounds. recordConstraints evaluates through a context that writes to a list
 * instead, so the zones stay as they were.
 */
#include "model/states/symbolic_state.h"

#include "base/exceptions.h"
#include "model/system/clock_access.h"
#include "model/system/edge.h"
#include "model/expressions/double_clock_bound.h"
#include "model/expressions/evaluation_error.h"
#include "model/states/hybrid_clock_error.h"
#include "model/system/location.h"
#include "model/states/step_back_context.h"
#include "model/system/system.h"

#include <cmath>
#include <sstream>
#include <string>

namespace {

constexpr double infinityConstant = 1073741823.0;

// The zones hold the ordinary clocks only: a clock beyond them (a hybrid clock) is refused
// before any zone operation could index it.
void requireZoneClock(const dbm::fed_t& zones, const System& system, std::uint32_t clock)
{
    if (clock >= zones.dimension()) {
        const ClockVariable* variable = system.getClockVariable(clock);
        throw HybridClockConstraintError(variable != nullptr ? variable->getName() : "#" + std::to_string(clock));
    }
}

}  // namespace

SymbolicState::SymbolicState(System& system)
    : DiscreteState(system), zones(static_cast<dbm::cindex_t>(system.clocks.size()))
{}

bool SymbolicState::tighten(const dbm::diff_constraint_t* constraints, std::size_t count)
{
    // All clocks are checked before any constraint is added, so a refused list leaves the zones
    // unchanged.
    for (std::size_t k = 0; k < count; ++k) {
        requireZoneClock(zones, *system, constraints[k].i);
        requireZoneClock(zones, *system, constraints[k].j);
    }
    return zones.addConstraints(constraints, count);
}

bool SymbolicState::tightenDouble(std::uint32_t, std::uint32_t, bool, double, const TIRNA::position_t*)
{
    throw Bug("SymbolicState::tightenDouble should never be called");
}

bool SymbolicState::satisfies(std::uint32_t i, std::uint32_t j, dbm::ebound_t bound)
{
    requireZoneClock(zones, *system, i);
    requireZoneClock(zones, *system, j);
    return zones.satisfies(i, j, bound);
}

bool SymbolicState::satisfiesDouble(std::uint32_t i, std::uint32_t j, bool strict, double bound,
                                    const TIRNA::position_t* position)
{
    // A guard such as x > 2.5 reaches here when a symbolic search tests it: the model asks
    // for what zones cannot hold, which is the model's error at that guard.
    if (bound != infinityConstant)
        refuseDoubleClockBound(*system, i, j, strict, bound, position);
    // These are the raw forms of the infinite bound: 2 * 1073741823 is 0x7ffffffe for "<", and one
    // more is 0x7fffffff for "<=".
    return satisfies(i, j, strict ? 0x7ffffffe : 0x7fffffff);
}

void SymbolicState::setClock(std::uint32_t clock, std::int32_t value)
{
    if (clock < zones.dimension())
        zones.assignValue(clock, value);
}

void SymbolicState::copyClock(std::uint32_t destination, std::uint32_t source)
{
    // Unlike setClock, this refuses a clock outside the zones: they hold no value that could be
    // copied from it.
    requireZoneClock(zones, *system, destination);
    requireZoneClock(zones, *system, source);
    zones.assignClock(destination, source);
}

void SymbolicState::setClockDouble(std::uint32_t clock, const TIRNA::position_t* position, double value)
{
    // 2.5 fails the floor test, and NaN fails the comparisons, so both reach the error below. The
    // upper limit keeps the raw form in range: 2 * 1073741823 + 1 is the largest 32-bit signed
    // integer.
    if (value >= 0.0 && value <= infinityConstant && std::floor(value) == value) {
        setClock(clock, static_cast<std::int32_t>(value));
        return;
    }
    std::string name = system->getClockVariable(clock)->getName();
    std::ostringstream message;
    message << "Symbolic methods cannot use values other than integers.\n"
            << "SymbolicState: clock: " << name << " attempted set to " << value;
    throw SymbolicEvaluationError(message.str(), position != nullptr ? *position : TIRNA::position_t{},
                                  std::move(name), -1);
}

void SymbolicState::getClock(std::uint32_t, double*, const TIRNA::position_t*)
{
    throw Bug("SymbolicState::getClock should never be called");
}

void SymbolicState::recordConstraints(std::vector<dbm::diff_constraint_t>& target, const Edge* const* edges)
{
    ConstraintRecorderContext context(this, target);
    for (; *edges != nullptr; ++edges) {
        const Edge& edge = **edges;
        // The synchronisation is evaluated even when the source has no invariant, because
        // evaluating it may itself record constraints; a negative value marks a receiving edge.
        if (edge.sync->evaluate(context) < 0 || edge.source->invariant == nullptr)
            continue;
        try {
            // The value is ignored: what counts is the constraints that the context appends on the
            // way.
            edge.source->invariant->evaluate(context);
        } catch (const HybridClockConstraintError& error) {
            throw error.placedOn(edge.source->invariant->getPosition(), edge.source->invariantSource.toString());
        }
    }
}

std::ostream& SymbolicState::print(std::ostream& out) const
{
    DiscreteState::print(out);
    const SystemClockAccessor names(*system, *this);
    return out << zones.toString(names, false) << "\n";
}

void SymbolicState::printConstraints(std::ostream& out) const
{
    const SystemClockAccessor names(*system, *this);
    const auto time = static_cast<dbm::cindex_t>(system->timeClockIndex);
    // Parentheses appear only with two or more zones; a federation without zones prints nothing.
    const bool several = zones.size() > 1;
    bool firstZone = true;
    for (const dbm::zone_t& zone : zones) {
        out << (firstZone ? "" : " or ") << (several ? "(" : "");
        firstZone = false;
        const dbm::cindex_t n = zone.dimension();
        bool firstConstraint = true;
        auto separate = [&] {
            out << (firstConstraint ? "" : ", ");
            firstConstraint = false;
        };
        for (dbm::cindex_t i = 0; i < n; ++i) {
            for (dbm::cindex_t j = 0; j < n; ++j) {
                // An empty zone reads as unbounded everywhere, so its bounds are not looked at and
                // it adds no constraint to the text.
                const dbm::raw_t e = zone.isEmpty() ? dbm::BOUND_INFINITY : zone.bound(i, j);
                // The limit lets neither infinite form through, 0x7ffffffe or 0x7fffffff.
                if (i == time || j == time || e > 0x7ffffffd)
                    continue;
                if (i != 0 && i != j) {
                    separate();
                    out << names.getClockName(i);
                    if (j != 0)
                        out << "-" << names.getClockName(j);
                    // The lowest bit tells "<=" from "<" and the rest is the limit: raw 11 prints
                    // as "<=5", raw 10 as "<5".
                    out << ((e & 1) != 0 ? "<=" : "<") << (e >> 1);
                } else if (i == 0 && j != 0 && e != 1) {
                    separate();
                    // Row 0 bounds 0 - x, so sign and direction turn round: raw -9 means 0 - x <=
                    // -5, and -9 >> 1 is -5, which prints as "x>=5". Raw 1 is the x >= 0 left out
                    // above.
                    out << names.getClockName(j) << ((e & 1) != 0 ? ">=" : ">") << -(e >> 1);
                }
            }
        }
        out << (several ? ")" : "");
    }
}

void SymbolicState::printDebug(std::ostream& out) const
{
    out << "\n";
    system->printLocations(*this, out, nullptr);
    out << "\n";
    printConstraints(out);
    out << " ";
    system->printVariableValues(*this, out);
    out << "\n";
}

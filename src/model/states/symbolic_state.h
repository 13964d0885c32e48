#ifndef VASKEL_MODEL_SYMBOLIC_STATE_H
#define VASKEL_MODEL_SYMBOLIC_STATE_H

// A node of the symbolic state space: the discrete part together with a federation of zones
// over the System's ordinary clocks (reference clock included). Symbolic evaluation is
// integer-only: the floating-point clock operations refuse (Bug where no model can reach
// them; the symbolic context raises the modeller-facing errors before they get here).
//
// This header holds the record and its clock operations; the pool, copies, relations, delay
// and printing of symbolic states build on it.

#include "dbm/fed.h"
#include "model/states/discrete_state.h"
#include "model/expressions/evaluation_context.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

class Edge;
class Expression;

// The observation word of a state in a game under partial observation: one bit per property
// expression, bit i mod (bits of the word) set when expression i holds on the state. One alias,
// so that every holder of a word widens together.
using ObservationWord = std::uint32_t;

class SymbolicState : public ContinuousState, public DiscreteState
{
public:
    // The discrete part sized for the System, an empty federation of its zone dimension,
    // mark 0 and trace index -1.
    explicit SymbolicState(System& system);

    bool tighten(const dbm::diff_constraint_t* constraints, std::size_t count) override;
    bool tightenDouble(std::uint32_t i, std::uint32_t j, bool strict, double bound,
                       const TIRNA::position_t* position) override;
    bool satisfies(std::uint32_t i, std::uint32_t j, dbm::ebound_t bound) override;
    // Only the infinite bound 1073741823.0 is accepted.
    bool satisfiesDouble(std::uint32_t i, std::uint32_t j, bool strict, double bound,
                         const TIRNA::position_t* position) override;
    // Clocks outside the zone dimension (hybrid and dynamic ones) are ignored.
    void setClock(std::uint32_t clock, std::int32_t value) override;
    void copyClock(std::uint32_t destination, std::uint32_t source) override;
    // Accepts an integral value in [0, 1073741823]; SymbolicEvaluationError otherwise.
    void setClockDouble(std::uint32_t clock, const TIRNA::position_t* position, double value) override;
    void getClock(std::uint32_t clock, double* value, const TIRNA::position_t* position) override;

    dbm::fed_t& getFed() noexcept { return zones; }
    const dbm::fed_t& getFed() const noexcept { return zones; }
    void setFed(const dbm::fed_t& fed) { zones = fed; }

    std::int32_t getTraceIndex() const noexcept { return traceIndex; }
    void setTraceIndex(std::int32_t index) noexcept { traceIndex = index; }
    std::int32_t getMark() const noexcept { return mark; }
    void setMark(std::int32_t value) noexcept { mark = value; }

    // The game engine's may-delay flag (1 lets its delay stage let time pass; 0 in a new
    // state) and the auxiliary 8-byte values it carries from a state into the state's work
    // item and back (emptied when the state returns to the pool). Both are copied with the
    // discrete part.
    std::uint32_t getMayDelay() const noexcept { return mayDelay; }
    void setMayDelay(std::uint32_t value) noexcept { mayDelay = value; }
    std::vector<std::uintptr_t>& getAuxiliary() noexcept { return auxiliary; }
    const std::vector<std::uintptr_t>& getAuxiliary() const noexcept { return auxiliary; }

    // The observation word the partial-observability stages write on every state they emit
    // (0 in a new state); copied with the discrete part.
    ObservationWord getObservation() const noexcept { return observation; }
    void setObservation(ObservationWord word) noexcept { observation = word; }

    // --- Copies (states come from and go back to the System's pool) --------------------------
    // A state of the pool with the same discrete part, zone handle (shared copy-on-write),
    // mark and trace index.
    virtual SymbolicState* clone() const;
    // A state of the pool with this discrete part (`copyTo`); its zone set is whatever the
    // pooled state had, so callers assign one.
    SymbolicState* duplicate() const;
    // Copies locations, integer and meta words, trace index, mark, may-delay flag, auxiliary
    // values and observation word into `other`; the zone set and the doubles are not touched.
    void copyTo(SymbolicState& other) const;

    // A state of the pool with this discrete part and this zone handle (shared).
    SymbolicState* cloneSharingZone() const;

    // Same location pointers and same integer words (meta words and doubles ignored).
    bool sameDiscrete(const SymbolicState& other) const;
    // 0 different, 1 this includes the other, 2 this is included, 3 equal. With a global
    // state hook set, a state covers another only when its hook value is not larger.
    int relation(const SymbolicState& other) const;

    // Lets time pass on every zone with the clock rates of the current locations.
    void delay();
    // Called on the source state of a transition: `zone`, a zone set of the target, becomes
    // the valuations of this state from which the transition (clock guards, the extra
    // condition when given, then the clock assignments of its updates) leads into it.
    void stepBack(const Edge* const* edges, dbm::fed_t& zone, const std::shared_ptr<Expression>& extra) const;
    // False for a null or empty vector; otherwise true when no edge's process is in a current
    // location that is a loop entry.
    bool noEdgeFromFlaggedLocation(const Edge* const* edges) const;
    // Appends to `target` the clock constraints met by the synchronisation of each edge and,
    // unless the edge receives, by its source location's invariant; the zone set is unchanged.
    void recordConstraints(std::vector<dbm::diff_constraint_t>& target, const Edge* const* edges);

    // The discrete part, the zone set as text, a newline.
    std::ostream& print(std::ostream& out) const override;
    // The zone set in readable form ("x<=5, y-x<3"; zones in parentheses joined by " or "
    // when there are several); the "#time" clock and the implied x>=0 are left out.
    void printConstraints(std::ostream& out) const;
    // A newline, the locations, a newline, the constraints, a blank, the variables, a newline.
    void printDebug(std::ostream& out) const;

protected:
    friend class System;  // the pool empties the auxiliary values of a released state

    dbm::fed_t zones;
    std::int32_t mark = 0;
    std::uint32_t mayDelay = 0;
    std::vector<std::uintptr_t> auxiliary;
    std::int32_t traceIndex = -1;
    ObservationWord observation = 0;
};

// A process-wide refinement of `SymbolicState::relation` that the model checker may set: a
// value per state; null (the default) for none.
using GlobalStateHook = std::int32_t (*)(SymbolicState*);
void setGlobalStateHook(GlobalStateHook hook) noexcept;
// The hook's value for the state; 0 without a hook.
std::int32_t applyGlobalStateHook(SymbolicState* state);

#endif

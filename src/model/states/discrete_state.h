#ifndef VASKEL_MODEL_DISCRETE_STATE_H
#define VASKEL_MODEL_DISCRETE_STATE_H

// The discrete part of every state: the current location of each process and the values of
// the integer, meta and double variables. Symbolic and concrete states derive from it
// (second base, after `ContinuousState`); evaluation contexts read and write it.
//
// The record holds plain pointers to its System and to the System's locations and never
// outlives the System. Variables keep word and slot indices into the vectors; the
// constructor (and the concrete state's resize) size them from the System so that compiled
// code never indexes out of range.

#include <cassert>
#include <cstdint>
#include <ostream>
#include <vector>

class System;
class Location;
class Edge;

class DiscreteState
{
public:
    // An empty record without a System.
    DiscreteState() = default;
    // Sized for the System, every entry zero (no location):
    // locations: static + spawned processes; intValues: |storedVariables| + dynamic words;
    // metaValues: meta words; doubleValues: static + dynamic doubles.
    explicit DiscreteState(System& system);
    // Whether the four vectors have the sizes a state made for `owner` now would have. A
    // System grows after its load (spawned processes, meta variables a query adds), so a
    // state made before may be too small for it.
    bool hasSizesFor(const System& owner) const;
    DiscreteState(const DiscreteState& other) { assign(other); }
    DiscreteState(DiscreteState&&) noexcept = default;
    DiscreteState& operator=(const DiscreteState& other)
    {
        assign(other);
        return *this;
    }
    // Takes over the four vectors; the source's are left empty.
    DiscreteState& operator=(DiscreteState&& other) noexcept;
    virtual ~DiscreteState() = default;

    // Copies the System pointer and the four vectors; a state assigned to itself is unchanged.
    // The copies of large vectors pulse within (base/pulsed_passes.h).
    void assign(const DiscreteState& other);

    // The whole state in one line (locations, variable values, newline). States with a
    // continuous part print it as well.
    virtual std::ostream& print(std::ostream& out) const;
    void printVariables(std::ostream& out) const;
    void printLocations(std::ostream& out) const;

    Location* getLocation(std::size_t process) const { return locations[process]; }
    // Whether the slot holds a running instance of the dynamic template with that number: a
    // spawned process of that template that has not left. Static processes, other
    // templates' instances and slots beyond the state or the System answer false.
    bool runsInstanceOf(std::size_t slot, std::int32_t templateNumber) const;
    void setLocation(std::size_t process, Location* location)
    {
        assert(process < locations.size());
        locations[process] = location;
    }

    // Same location numbers slot by slot, same count of ordinary clocks, equal integer,
    // double (NaN never equal) and meta values. Every slot must hold a location.
    bool equals(const DiscreteState& other) const;
    // Only the processes whose mask byte is non-zero count (all when the mask is null); slots
    // of processes that are not running are skipped.
    bool hasUrgentOrCommittedLocation(const std::uint8_t* mask = nullptr) const;
    bool hasCommittedLocation() const;
    // Some synchronisation on an urgent channel is enabled: an urgent broadcast send, or a
    // send and a receive of two processes on one urgent channel, with their guards true.
    // Evaluates only the edges that the process analysis listed, and nothing at all in a
    // system without urgent channels.
    bool hasEnabledUrgentSync(const std::uint8_t* mask = nullptr) const;
    // Whether the transition (a null-terminated edge vector, first edge first) forbids time
    // to pass.
    //
    // The urgency tests evaluate guards over the state's own clock values when it has any (a
    // symbolic state's zone set is restored afterwards); over a plain discrete state a guard
    // that uses clocks raises CannotEvaluateExpression.
    bool isUrgentTransition(const Edge* const* edges) const;

    System* system = nullptr;
    std::vector<Location*> locations;
    std::vector<std::int32_t> intValues;
    std::vector<std::int32_t> metaValues;
    std::vector<double> doubleValues;
};

// Every current location's invariant is a constant that evaluates to 1 without a state.
bool allInvariantsTriviallyTrue(const DiscreteState& state);

#endif

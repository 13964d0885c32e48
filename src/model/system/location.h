#ifndef VASKEL_MODEL_LOCATION_H
#define VASKEL_MODEL_LOCATION_H

// Locations of a compiled network and the table that owns them.
//
// The compiler creates every location through the System's `LocationTable`, sets its
// invariant, exit rate, cost rate and clock rates; the process analysis then fills the
// derived members (outgoing sync values, urgent channels and edges, cycle flag, local
// extrapolation bounds, local timing). After that a location is read-only except for its
// statistics counters.
//
// Everything else (processes, edges, location variables, states) refers to a location by
// plain pointer: the table keeps every location at a stable address for the System's whole
// life, also when more locations are added than were announced.

#include "model/expressions/expression.h"
#include "model/expressions/extrapolation_info.h"
#include "model/expressions/interval_set.h"
#include "model/system/model_element.h"
#include "tirna/language/expression.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

class Edge;
class System;

// One bit per channel: bit (k mod 32) of word k / 32 for the channel with id k + 1. A set
// holds the words up to its last bit only, so that a location using a few channels of an
// array of millions holds and scans a few words.
using ChannelBitSet = std::vector<std::uint32_t>;

// A clock rate x' == e written in an invariant.
struct ClockRate
{
    std::shared_ptr<Expression> clock;  // evaluates to the clock index
    std::shared_ptr<Expression> rate;   // double-valued
    std::int32_t hybrid;                // 1 when the rate is not a compile-time constant
};

class Location : public ModelElement
{
public:
    Location(std::int32_t id, std::int32_t processIndex, std::int32_t number, std::string name, bool committed,
             bool urgent);

    void accept(ModelVisitor& visitor) override;

    void setCommitted(bool value) noexcept { committed = value; }
    void setUrgent(bool value) noexcept { urgent = value; }
    void setLoopEntry(bool value) noexcept { loopEntry = value; }
    void setInvariant(std::shared_ptr<Expression> expression, TIRNA::expression_t source);
    void setExitRate(std::shared_ptr<Expression> expression, TIRNA::expression_t source);
    void setCostRate(std::shared_ptr<Expression> expression);
    void addClockRate(std::shared_ptr<Expression> clock, std::shared_ptr<Expression> rate, std::int32_t hybrid);

    // Empties the channel bit sets (they grow to the channels marked).
    void resizeChannelSets(const System& system);
    void addUrgentEdge(std::shared_ptr<Edge> edge);
    void addUrgentBroadcastSend(std::shared_ptr<Edge> edge);
    void markUrgentReceive(std::uint32_t channel) { mark(urgentReceives, channel); }
    void markUrgentSend(std::uint32_t channel) { mark(urgentSends, channel); }
    void clearUrgentReceive(std::uint32_t channel) { clear(urgentReceives, channel); }
    void clearUrgentSend(std::uint32_t channel) { clear(urgentSends, channel); }
    bool hasUrgentChannels() const noexcept;
    // This location's receives meet the other's sends, or its sends the other's receives.
    bool urgentChannelsMeet(const Location& other) const noexcept;

    // "{ ", the invariant as written, "}", newline.
    std::ostream& print(std::ostream& out) const;

    const std::string& getName() const noexcept { return name; }
    bool isCommitted() const noexcept { return committed; }
    bool isUrgent() const noexcept { return urgent; }

    std::int32_t id;
    std::int32_t number;
    bool committed;
    bool urgent;
    bool loopEntry = false;
    std::string name;
    SyncIntervalSet syncIntervals;
    ChannelBitSet urgentReceives;
    ChannelBitSet urgentSends;
    std::vector<std::shared_ptr<Edge>> urgentEdges;
    std::vector<std::shared_ptr<Edge>> urgentBroadcastSends;
    std::shared_ptr<Expression> costRate;
    std::vector<ClockRate> rates;
    std::shared_ptr<Expression> invariant;
    std::shared_ptr<Expression> exponentialRate;
    TIRNA::expression_t invariantSource;
    TIRNA::expression_t exponentialRateSource;
    std::int32_t processIndex;
    ExtrapolationInfo extrapolation;
    std::uint64_t enteredCount = 0;
    double timeSpent = 0.0;
    bool localTiming = true;

private:
    static std::uint32_t bit(std::uint32_t channel) noexcept { return std::uint32_t{1} << (channel % 32); }
    static void mark(ChannelBitSet& set, std::uint32_t channel)
    {
        if (set.size() <= channel / 32)
            set.resize(channel / 32 + 1, 0);
        set[channel / 32] |= bit(channel);
    }
    static void clear(ChannelBitSet& set, std::uint32_t channel) noexcept
    {
        if (channel / 32 < set.size())
            set[channel / 32] &= ~bit(channel);
    }
};

// Owns every location of a System. Static locations get ids 0, 1, ... in creation order;
// locations of spawned processes follow them. Both groups keep their locations at stable
// addresses.
class LocationTable
{
public:
    // At most this many static locations.
    static constexpr std::uint64_t maximumLocationCount = 16777216;

    // Announces the number of static locations; refuses more than 16777216 with LogicError
    // "Cannot handle systems with more than 16777216 locations".
    void setLocationCount(std::uint64_t count);
    Location* addLocation(std::int32_t processIndex, std::int32_t number, std::string name, bool committed,
                          bool urgent, bool dynamic);
    // The number of static locations.
    std::uint64_t locationCount() const noexcept { return locations.size(); }
    std::uint64_t dynamicLocationCount() const noexcept { return dynamicLocations.size(); }
    // Static locations first, then dynamic ones.
    Location* getLocation(std::uint64_t id);

private:
    std::deque<Location> locations;
    std::vector<std::unique_ptr<Location>> dynamicLocations;
};

#endif

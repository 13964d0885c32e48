#ifndef VASKEL_MODEL_PROCESS_H
#define VASKEL_MODEL_PROCESS_H

// A process: one instance of a template in the compiled network, with its locations and
// edges, the variables and clocks that belong to it alone, the channels of its IO
// declaration, and the tables that `analyse` derives once the whole system is compiled
// (outgoing and incoming edges per location, urgent channels, cycle flags, local
// extrapolation bounds, local timing and shared writes).
//
// Created by the compiler with make_shared, registered with `System::addProcess` (which sets
// its index) and filled; analysed once; read-only afterwards.

#include "model/expressions/expression.h"
#include "model/expressions/interval_set.h"
#include "model/system/model_element.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace TIRNA {
struct template_t;
}

class Edge;
class ExtrapolationInfo;
class Location;
class ReadWriteSets;
class System;

// One bit per channel id (ids start at 1): bit (id mod 32) of word id / 32. Null until a
// first bit is set; then (channel count / 32) + 1 words.
class ChannelBitArray
{
public:
    void set(const System& system, std::uint32_t id);
    bool test(std::uint32_t id) const noexcept;
    bool isAllocated() const noexcept { return words != nullptr; }
    const std::uint32_t* data() const noexcept { return words.get(); }

private:
    std::unique_ptr<std::uint32_t[]> words;
    std::uint32_t wordCount = 0;
};

class Process : public ModelElement, public std::enable_shared_from_this<Process>
{
public:
    struct Argument
    {
        std::string value;
        std::string parameter;
    };

    // `locationCount` null slots in `locations`, and as many empty edge lists.
    explicit Process(std::size_t locationCount = 0);

    // Each location in number order, then each edge, then the visitor's visitProcess.
    void accept(ModelVisitor& visitor) override;
    std::ostream& print(std::ostream& out) const;

    void setLocationAt(std::size_t number, Location* location);
    void setEdges(const std::vector<std::shared_ptr<Edge>>& all) { edges = all; }
    void markIoChannelA(const System& system, std::uint32_t id) { ioChannelsA.set(system, id); }
    void markIoChannelB(const System& system, std::uint32_t id) { ioChannelsB.set(system, id); }
    void markCspChannel(const System& system, std::uint32_t id) { cspChannels.set(system, id); }
    // `edge` must be one of `edges` (the lists do not own their edges).
    void addOutgoing(std::size_t number, Edge* edge);
    void addIncoming(std::size_t number, Edge* edge);

    // Derives the per-location tables. `transferClockBounds` carries bounds over clock copies
    // (x := y) in the extrapolation fixed point; a non-zero `skipGlobal` stops after the
    // per-edge steps (a spawned process). Runs once per process, after every location and edge
    // exists and the channel table is complete. The read and write sets come from the
    // byte-code machine (`makeReadWriteSets`).
    void analyse(System& system, bool transferClockBounds, std::int32_t skipGlobal);
    // The same with the read and write sets given (tests and callers that own one). One
    // `sets` may serve every process of a System: it keeps what it learnt of the System's
    // variables.
    void analyse(System& system, bool transferClockBounds, std::int32_t skipGlobal, ReadWriteSets& sets);
    // `analyse` of every static process of the System, in order, with one set of read and
    // write sets for all; the bounds of shared clocks copied in one process reach the others.
    static void analyseAll(System& system, bool transferClockBounds);
    // The depth-first search that sets the cycle flags; colours by location number
    // (0 unvisited, 1 on the path, 2 done).
    void markLoopEntries(Location* location, std::vector<std::uint8_t>& colours);

    // How extrapolation bounds flow backwards along the edges, found by `analyse`: the bounds
    // at an edge's target hold at its source too, except for the clocks the edge writes; and
    // a clock its update copies into (x := y) passes its bounds to the clocks the update
    // reads, whichever value the copy takes. One flow per run of consecutive edges with the
    // same locations and clock sets.
    struct BoundFlow
    {
        Location* source;
        const Location* target;
        std::uint32_t clocks;  // the entry of `flowClocks`

        bool operator==(const BoundFlow&) const = default;
    };
    struct FlowClocks
    {
        IndexIntervalSet written;  // clock indices the edge writes (guard and update)
        IndexIntervalSet copied;   // clock indices its update reads, when it writes a clock
    };
    std::vector<BoundFlow> boundFlows;
    std::vector<FlowClocks> flowClocks;

    // Whether some update of the process reads a clock into a clock.
    bool copiesClocks() const;
    // Raises the bounds of this process's locations (`bounds` is indexed by location id and
    // has an entry for each of them) along `boundFlows` to their least fixed point. Without
    // `copied` the copies carry nothing; with it, a copy carries the bounds at its edge's
    // target for a clock of this process alone, and those in `copied` (which must hold at
    // every location the other processes may be in) for any other clock. Answers whether
    // anything changed.
    bool propagateBounds(const std::vector<ExtrapolationInfo*>& bounds, const ExtrapolationInfo* copied) const;
    // The least fixed point of the bounds of all the processes' locations (`bounds`, by
    // location id), their flows and, with `copies`, their clock copies: a copy of a clock
    // that is not one process's alone carries the bounds that clock has at any location.
    static void propagateBoundsOf(const std::vector<const Process*>& processes,
                                  const std::vector<ExtrapolationInfo*>& bounds, bool copies);
    // The `extrapolation` of every location of the processes, by location id (null for the
    // ids of other processes).
    static std::vector<ExtrapolationInfo*> locationBounds(System& system, const std::vector<const Process*>& processes);

    Location* initialLocation = nullptr;
    std::vector<Location*> locations;
    // Per location number, the edges leaving and entering it, in the order of `edges`. Plain
    // pointers: `edges` owns them, and a large model has tens of thousands.
    std::vector<std::vector<Edge*>> outgoing;
    std::vector<std::vector<Edge*>> incoming;
    std::vector<std::shared_ptr<Edge>> edges;
    IndexIntervalSet localIntVariables;
    IndexIntervalSet localDoubleVariables;
    IndexIntervalSet localClocks;
    IndexIntervalSet localMetaVariables;
    // Variables of the process's parameters (the compiler records them apart from its own).
    IndexIntervalSet localParameters;
    std::vector<std::shared_ptr<Expression>> memberExpressions;
    ChannelBitArray ioChannelsA;
    ChannelBitArray ioChannelsB;
    ChannelBitArray cspChannels;
    std::uint64_t index = ~std::uint64_t{0};
    std::string name;
    std::string templateName;
    std::vector<Argument> arguments;
    std::uint32_t priority = 0;  // the process priority: larger is higher
    std::int32_t documentIndex = -1;
    std::int32_t templateNumber = 0;
    TIRNA::template_t* dynamicTemplate = nullptr;
    std::shared_ptr<Expression> locationExpression;

private:
    // What one edge reads and writes (variable indices), found once for the analyses that
    // need it: its clock guard, guard and synchronisation, and apart from them its update.
    struct EdgeAccess
    {
        IndexIntervalSet guardDataReads;
        IndexIntervalSet guardClockReads;
        IndexIntervalSet guardClockWrites;
        IndexIntervalSet updateClockReads;
        IndexIntervalSet updateDataWrites;
        IndexIntervalSet updateClockWrites;
    };
    // The records of the edges: one per run of consecutive edges that access the same
    // variables (the copies of an edge made for its select values follow each other and
    // mostly differ in constants only), and the record of each edge.
    struct EdgeAccessTable
    {
        std::vector<EdgeAccess> records;
        std::vector<std::uint32_t> recordOf;  // per edge, in the order of `edges`

        const EdgeAccess& of(std::size_t edge) const { return records[recordOf[edge]]; }
    };
    EdgeAccessTable accessOfEdges(ReadWriteSets& sets) const;

    void analyseLocalTiming(const System& system, ReadWriteSets& sets, const EdgeAccessTable& access);
    void analyseEdge(System& system, const std::shared_ptr<Edge>& edge);
    // `analyse` up to the bounds' fixed point: answers false when `skipGlobal` ends it early.
    bool deriveTables(System& system, std::int32_t skipGlobal, ReadWriteSets& sets);
    void computeLocalExtrapolation();
    void findBoundFlows(System& system, const EdgeAccessTable& access);
};

#endif

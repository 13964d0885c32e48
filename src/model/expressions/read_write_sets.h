#ifndef VASKEL_MODEL_READ_WRITE_SETS_H
#define VASKEL_MODEL_READ_WRITE_SETS_H

// What the process analysis needs to know about the variables and clocks that expressions
// may read and write: the interface through which the run-time model asks the byte-code
// machine's read/write analysis (its `ReadWriteVisitor` implements it). The sets hold
// variable indices (clock variables' indices, not clock indices).
//
// Protocol: `clear` empties all sets; `accept` visits one more expression and accumulates;
// `analyseEdge` clears and then visits the edge's clock guard, guard, synchronisation and,
// when asked, its update; `accessKey` tells expressions that access alike.

#include "model/expressions/interval_set.h"

#include <memory>
#include <utility>

class Edge;
class Expression;
class System;

class ReadWriteSets
{
public:
    virtual ~ReadWriteSets() = default;

    virtual void clear() = 0;
    virtual void accept(Expression& expression) = 0;
    virtual void analyseEdge(Edge& edge, bool includeUpdate) = 0;

    // What a visit of `expression` finds depends on its key alone: expressions with equal
    // keys read and write the same (an analysis may skip a part whose key it has just
    // visited). Every expression is its own key; an implementation may give equal keys to
    // expressions it knows to access alike.
    using AccessKey = std::pair<const void*, const void*>;
    virtual AccessKey accessKey(const Expression& expression) const { return {&expression, nullptr}; }

    virtual const IndexIntervalSet& getDataReads() const = 0;
    virtual const IndexIntervalSet& getClockReads() const = 0;
    virtual const IndexIntervalSet& getDataWrites() const = 0;
    virtual const IndexIntervalSet& getClockWrites() const = 0;
};

// The byte-code machine's read/write analysis over the System. Defined by the byte-code
// machine (vaskel_vm); a program that analyses processes links it.
std::unique_ptr<ReadWriteSets> makeReadWriteSets(System& system);

#endif

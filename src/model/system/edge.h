#ifndef VASKEL_MODEL_EDGE_H
#define VASKEL_MODEL_EDGE_H

// Edges of a compiled network. Always held by shared pointer (the process's edge list, the
// locations' urgent lists, interned transitions).
//
// The compiler creates each edge and stores its compiled synchronisation (a sync value: 0
// none, +c send, -c receive on channel c), whole guard (byte code), clock guard (zone
// predicate), update and probability weight, and the source texts of those parts for
// printing and messages. The process analysis sets the owning process and `writesShared`.

#include "model/expressions/expression.h"
#include "model/expressions/interval_set.h"
#include "model/system/model_element.h"
#include "tirna/language/expression.h"

#include <cstdint>
#include <forward_list>
#include <memory>
#include <ostream>
#include <vector>

class EvaluationContext;
class Location;
class Process;
class System;

// The texts of an edge's guard, synchronisation, update and probability weight as the model
// document has them (an empty handle for a part the edge does not have). The copies that the
// compiler makes of one template edge, one per combination of select values, share one
// record that names the selects: each copy reads the texts with its own values in place of
// those names, exactly as it was compiled, so a large model does not keep a copy of the
// texts per combination. A copy with select values has exactly one part (below), whose values
// are the ones substituted.
struct EdgeTexts
{
    TIRNA::expression_t guard;
    TIRNA::expression_t sync;
    TIRNA::expression_t update;
    TIRNA::expression_t probability;
    std::vector<TIRNA::symbol_t> selects;
};

// The identity of an edge as the client knows it: its number in the template (a branch's
// number for a branch of a probabilistic edge) and the values chosen for its select variables.
struct EdgePart
{
    std::int32_t number;
    std::vector<std::int32_t> selectValues;

    friend bool operator==(const EdgePart&, const EdgePart&) = default;
};

class Edge : public ModelElement, public std::enable_shared_from_this<Edge>
{
public:
    Edge(Location* source, Location* target) noexcept : source(source), target(target) {}

    void accept(ModelVisitor& visitor) override;

    void setProcess(Process* owner) noexcept { process = owner; }
    void setSync(std::shared_ptr<Expression> expression, SyncIntervalSet values);
    void setGuards(std::shared_ptr<Expression> wholeGuard, std::shared_ptr<Expression> clockPart);
    void setUpdate(std::shared_ptr<Expression> expression);
    void setProbability(std::shared_ptr<Expression> expression);
    void setTexts(std::shared_ptr<const EdgeTexts> shared) noexcept { texts = std::move(shared); }

    // The source texts of this edge, with its select values in place of the select names:
    // the same tree as the one it was compiled from, positions included. An empty handle for
    // a part the edge has no text for.
    TIRNA::expression_t guardSource() const;
    TIRNA::expression_t syncSource() const;
    TIRNA::expression_t updateSource() const;
    TIRNA::expression_t probabilitySource() const;

    // The guard (respectively the clock guard) is non-zero in the context; on a symbolic
    // context the clock guard cuts the zone. An evaluation failure is re-thrown as a
    // CannotEvaluateExpression carrying the guard's own position.
    bool evaluateGuard(EvaluationContext& context) const;
    bool evaluateClockGuard(EvaluationContext& context) const;

    // "P.A->P.B { guard, sync, update }" with indent tabs before the line and before the
    // texts; "tau" when there is no synchronisation. No newline.
    std::ostream& print(std::ostream& out, int indent = 0) const;

    Location* source;
    Location* target;
    Process* process = nullptr;
    std::forward_list<EdgePart> parts;  // newest first
    bool controllable = true;
    std::int32_t actionIndex = -2;
    std::shared_ptr<Expression> sync;
    std::shared_ptr<Expression> clockGuard;
    std::shared_ptr<Expression> guard;
    std::shared_ptr<Expression> update;
    std::shared_ptr<Expression> probability;
    std::uint32_t branchGroup = 0;
    SyncIntervalSet syncValues;
    std::uint64_t visitCount = 0;
    bool writesShared = false;
    // The guard cannot be solved for a window of delays (it reads clocks as plain values, as
    // in x + y >= 2): the concrete simulators test the whole guard point by point.
    bool generalHybridGuard = false;

private:
    TIRNA::expression_t withSelectValues(const TIRNA::expression_t EdgeTexts::*part) const;

    std::shared_ptr<const EdgeTexts> texts;
};

// One identification record of an edge as the protocol reads it.
struct EdgeRecord
{
    std::int32_t processNumber;
    std::int32_t edgeNumber;
    std::vector<std::int32_t> selectValues;
};

// The edge of the named process whose parts equal the records' (edge number, select values)
// in any order. An empty list, a process or an edge that does not exist: std::logic_error
// "Invalid edge received".
std::shared_ptr<Edge> resolveEdges(const std::vector<EdgeRecord>& parts, System& system);

#endif

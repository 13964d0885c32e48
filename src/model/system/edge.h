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

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <ostream>
#include <utility>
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

// The parts of one edge, newest first (one for most edges, two for a branch of a
// probabilistic edge). A large model has tens of thousands of edges, and a list node and a
// vector per part cost more than most of the edge's own fields: the parts take one word. The
// usual edge, one part with at most one select value, is held in the word itself; other
// edges keep one block of integers. Iteration yields each part by value. Empty when no part
// was added.
class EdgeParts
{
public:
    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = EdgePart;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = EdgePart;

        const_iterator() = default;
        EdgePart operator*() const;
        const_iterator& operator++() noexcept;
        const_iterator operator++(int) noexcept
        {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const const_iterator&, const const_iterator&) = default;

    private:
        friend class EdgeParts;
        const_iterator(const std::int32_t* at, std::uint64_t inlinePart) noexcept : at(at), inlinePart(inlinePart) {}
        // The part in the block, or (when `inlinePart` is not 0) the part held in the word.
        const std::int32_t* at = nullptr;
        std::uint64_t inlinePart = 0;
    };

    EdgeParts() = default;
    EdgeParts(std::initializer_list<EdgePart> parts);
    EdgeParts(const EdgeParts& other);
    EdgeParts(EdgeParts&& other) noexcept : word(std::exchange(other.word, 0)) {}
    EdgeParts& operator=(const EdgeParts& other);
    EdgeParts& operator=(EdgeParts&& other) noexcept;
    EdgeParts& operator=(std::initializer_list<EdgePart> parts);
    ~EdgeParts() { release(); }

    // Adds `part` before the others.
    void push_front(const EdgePart& part);
    bool empty() const noexcept { return word == 0; }
    // The newest part; the edge must have one.
    EdgePart front() const { return *begin(); }
    const_iterator begin() const noexcept;
    const_iterator end() const noexcept;

private:
    // Bit 0 set: one part held here, bit 1 set when it has a select value, bits 2 to 31 its
    // number (0 to 2^30 - 1), bits 32 to 63 its select value. Bit 0 clear: the address of a
    // block (0 when there is no part) whose first word is the number of words after it; then,
    // per part, its number, its count of select values and the values.
    std::uint64_t word = 0;

    const std::int32_t* block() const noexcept { return reinterpret_cast<const std::int32_t*>(word); }
    bool held() const noexcept { return (word & 1) != 0; }
    void release() noexcept;
    // Takes the parts in block layout (without the leading count), held in the word when they
    // are one part that fits.
    void assign(const std::int32_t* words, std::size_t count);
};

// The values an edge's synchronisation may take (+c send, -c receive on channel c), the set
// of intervals the compiler found for it, in one word. Most synchronising edges name one
// channel or one contiguous range of an array of channels: one interval whose ends lie in
// [-2^30, 2^30) is held in the word itself. Any other non-empty set is held in a
// SyncIntervalSet on the heap. It reads as that set does: the same intervals in ascending
// order, the same values. Copies are deep.
class EdgeSyncValues
{
public:
    using Interval = SyncIntervalSet::Interval;

    EdgeSyncValues() = default;
    // Implicit: an edge's values are given as a set.
    EdgeSyncValues(const SyncIntervalSet& set);
    EdgeSyncValues(const EdgeSyncValues& other);
    EdgeSyncValues(EdgeSyncValues&& other) noexcept : word(std::exchange(other.word, 0)) {}
    EdgeSyncValues& operator=(const EdgeSyncValues& other);
    EdgeSyncValues& operator=(EdgeSyncValues&& other) noexcept;
    ~EdgeSyncValues() { release(); }

    bool empty() const noexcept { return word == 0; }
    // The number of intervals.
    std::size_t size() const noexcept { return held() ? 1 : empty() ? 0 : set().size(); }
    // The i-th interval in ascending order; i < size().
    Interval operator[](std::size_t i) const noexcept
    {
        assert(i < size());
        return held() ? heldInterval() : set()[i];
    }
    bool contains(std::int32_t value) const noexcept
    {
        if (!held())
            return !empty() && set().contains(value);
        const Interval interval = heldInterval();
        return interval.lo <= value && value <= interval.hi;
    }
    // Calls f(value) for every value in ascending order.
    template <typename F>
    void forEach(F&& f) const
    {
        if (!held()) {
            if (!empty())
                set().forEach(f);
            return;
        }
        const Interval interval = heldInterval();
        for (std::int64_t v = interval.lo; v <= interval.hi; ++v)
            f(static_cast<std::int32_t>(v));
    }
    // The values as a set of their own.
    SyncIntervalSet toSet() const
    {
        if (held())
            return SyncIntervalSet{heldInterval()};
        return empty() ? SyncIntervalSet{} : set();
    }
    // Adds one value.
    void insert(std::int32_t value);

    friend bool operator==(const EdgeSyncValues& a, const EdgeSyncValues& b) { return a.toSet() == b.toSet(); }

private:
    // Bit 0 set: one interval held here, bits 1 to 31 its upper end and bits 33 to 63 its lower
    // end, each plus 2^30. Bit 0 clear: the address of the heap set, or 0 for no value.
    std::uint64_t word = 0;

    static constexpr std::int64_t offset = std::int64_t{1} << 30;

    bool held() const noexcept { return (word & 1) != 0; }
    Interval heldInterval() const noexcept
    {
        return {static_cast<std::int32_t>(static_cast<std::int64_t>(word >> 33) - offset),
                static_cast<std::int32_t>(static_cast<std::int64_t>((word >> 1) & 0x7fffffffu) - offset)};
    }
    const SyncIntervalSet& set() const noexcept { return *reinterpret_cast<const SyncIntervalSet*>(word); }
    void release() noexcept;
};

class Edge : public ModelElement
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
    EdgeParts parts;  // newest first
    std::int32_t actionIndex = -2;
    std::uint32_t branchGroup = 0;
    bool controllable = true;
    bool writesShared = false;
    // The guard cannot be solved for a window of delays (it reads clocks as plain values, as
    // in x + y >= 2): the concrete simulators test the whole guard point by point.
    bool generalHybridGuard = false;
    std::shared_ptr<Expression> sync;
    std::shared_ptr<Expression> clockGuard;
    std::shared_ptr<Expression> guard;
    std::shared_ptr<Expression> update;
    std::shared_ptr<Expression> probability;
    EdgeSyncValues syncValues;
    std::uint64_t visitCount = 0;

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

#ifndef VASKEL_PIPELINE_SUCCESSORS_SORTING_FILTERS_H
#define VASKEL_PIPELINE_SUCCESSORS_SORTING_FILTERS_H

// The sorting stages ("sorting-filter") of the random depth-first search orders. They sit in
// the successor chain, collect the successors of the state being expanded, and release them
// in their own order when told that the expansion has finished: they are also the observer
// of the observable stage through which the search hands each waiting state to expansion,
// and `afterPut` releases the buffer.
//
// - RandomSortingFilter shuffles them (n-1 draws for n successors).
// - CostSortingFilter releases them by cost (pipeline::key::PRUNING), highest first, so that
//   the cheapest is explored first by the depth-first list; ties are broken at random.
//
// Random numbers come from the filter's own OrderDraws, in exactly the order described: a
// search's order depends on the seed it is made with alone, not on what else drew random
// numbers before it (earlier queries, statistical runs, learning). Buffered states belong to
// the filter until passed on; every buffered successor is passed on, whatever the next stage
// answers. When the next stage throws, the successors not passed on yet go back to the pool;
// so do those of an expansion that failed before its end (whose `afterPut` never came), at
// the start of the next expansion or when the filter is destroyed: no state of a failed
// search is lost or enters a later search.

#include "pipeline/combinators.h"
#include "pipeline/pipeline.h"
#include "pipeline/properties.h"
#include "pipeline/successor.h"

#include <cstdint>
#include <vector>

class SymbolicState;

namespace pipeline {

// The numbers lrand48 draws after srand48(seed), from a state of their own (nrand48).
class OrderDraws
{
public:
    explicit OrderDraws(std::int32_t seed) noexcept;
    // The next number, in [0, 2^31).
    std::int32_t next() noexcept;

private:
    unsigned short state[3];
};

class SortingFilter : public AbstractFilter<Successor, Successor>, public ObservableFilter<SymbolicState>::Observer
{
public:
    SortingFilter() = default;
    SortingFilter(const SortingFilter&) = delete;
    SortingFilter& operator=(const SortingFilter&) = delete;
    ~SortingFilter() override { discard(); }

    // Discards what a failed expansion left buffered; answers true.
    bool beforePut(SymbolicState* state) override;

protected:
    // Passes the buffer on in its order and empties it (keeping its capacity).
    void passOn();
    // Gives the buffered states back to the pool and empties the buffer.
    virtual void discard() noexcept;

    std::vector<Successor> buffered;
};

class CostSortingFilter : public SortingFilter
{
public:
    // Ties are broken by the draws of `seed`.
    explicit CostSortingFilter(std::int32_t seed) noexcept : draws(seed) {}

    void setProperty(const char* key, const void* value) override;
    // Draws the tie-break, then computes the cost; answers true. The item must not be null.
    bool put(Successor* item) override;
    bool afterPut(bool accepted) override { return flush(accepted); }
    // Passes the buffer on, highest cost first; answers `accepted`.
    bool flush(bool accepted);

private:
    struct SortKey
    {
        std::int32_t cost;
        std::int32_t tieBreak;
        std::size_t position;  // in the buffer
    };

    void discard() noexcept override;

    std::vector<SortKey> keys;
    std::vector<Successor> sorted;
    StateFunction costFunction = nullptr;
    OrderDraws draws;
};

class RandomSortingFilter : public SortingFilter
{
public:
    // Shuffles with the draws of `seed`.
    explicit RandomSortingFilter(std::int32_t seed) noexcept : draws(seed) {}

    // Answers true. The item must not be null.
    bool put(Successor* item) override;
    bool afterPut(bool) override { return flush(); }
    // Passes the buffer on in a random order; answers true.
    bool flush();

private:
    OrderDraws draws;
};

}  // namespace pipeline

#endif

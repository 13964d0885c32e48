#ifndef VASKEL_STORAGE_LIVENESS_PASSED_LISTS_H
#define VASKEL_STORAGE_LIVENESS_PASSED_LISTS_H

// The finished states of the depth-first liveness search (pipeline::PassedList), in three
// kinds chosen by the state representation:
//
// - CSSPassedList: exact inclusion on the shared hashed store (COLOR_STATE_SET, held by
//   shared pointer; std::bad_weak_ptr otherwise), one node per zone under a color of its
//   own. `put` drops a successor whose zones finished states cover and passes the others on
//   without their covered zones; `add` erases the nodes the state covers and stores its new
//   zones.
// - CHPassedList: one node per discrete state holding the convex hull of everything added;
//   `put` widens an unrelated successor to the hull with the stored zone (an
//   over-approximation), `add` replaces the node by the hull.
// - BitStatePassedList: one bit per zone in a table of 2^n bits (PASSEDSIZE, n from 5; 27
//   by default; allocated by `init`); `put` drops the zones whose bit is set (two zones may
//   share a bit: an under-approximation), `add` sets the bits.
//
// A CSS or CH list needs its store before `put` and `add` (Bug otherwise). Meta variables are
// no part of a state's identity. Every other key is ignored. Single-threaded.

#include "base/word_arrays.h"
#include "pipeline/liveness/passed_list.h"
#include "storage/state_store/css.h"

#include <cstdint>
#include <memory>

namespace storage {

class CSSPassedList : public pipeline::PassedList
{
public:
    ~CSSPassedList() override;

    void setProperty(const char* key, const void* value) override;
    bool put(Successor* successor) override;
    void clear() override;
    void add(SymbolicState* state) override;

protected:
    CSS& requireStore() const;

    std::shared_ptr<CSS> store;
    CSS::ColorSet ownColors;
    int ownColor = 0;
};

class CHPassedList : public CSSPassedList
{
public:
    bool put(Successor* successor) override;
    void add(SymbolicState* state) override;
};

class BitStatePassedList : public pipeline::PassedList
{
public:
    static constexpr std::uint32_t defaultExponent = 27;
    static constexpr std::uint32_t smallestExponent = 5;

    void setProperty(const char* key, const void* value) override;
    void init() override;
    bool put(Successor* successor) override;
    void clear() override;
    void add(SymbolicState* state) override;

    std::uint32_t exponent() const noexcept { return bits; }

private:
    std::uint32_t bitIndex(const SymbolicState& state, const dbm::zone_t& z) const;
    bool isSet(std::uint32_t bit) const { return (table[bit >> 5] >> (bit & 31)) & 1U; }

    std::uint32_t bits = defaultExponent;
    base::ZeroedWords table;
};

}  // namespace storage

#endif

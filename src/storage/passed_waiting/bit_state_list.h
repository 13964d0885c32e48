#ifndef VASKEL_STORAGE_PASSED_WAITING_BIT_STATE_LIST_H
#define VASKEL_STORAGE_PASSED_WAITING_BIT_STATE_LIST_H

// CSSBitStateHashingPassedWaitingList: the passed/waiting list of bit-state hashing. Only
// waiting states are kept in the hashed store (one node per zone, one color); an explored
// state is recorded as one bit of a table of 2^n bits, indexed by the top n bits of a hash of
// its discrete part and zone. A waiting state whose bit is set when it comes up is skipped,
// so the search may miss states whose hash collides with an explored one (an
// under-approximation) in exchange for a fixed 2^n bits for all passed states.
//
// Configuration (setProperty; every key is first forwarded to the orders):
//   COLOR_STATE_SET  the store (shared pointer; std::bad_weak_ptr otherwise); one color
//   STATE_ORDER      0 queue, 1 stack, 2 priority, other: no order
//   PASSEDSIZE       n, from 5 (smaller values give 5) to 32 (larger values give 32); a
//                    changed n frees the table, which `init` allocates again
//   STATISTICS       entry 1 "Load" (waiting nodes)
//   MINCOST, PRUNING as for the other lists
// put, get and clear need a store and an order (Bug otherwise).

#include "base/word_arrays.h"
#include "pipeline/search/passed_waiting_list.h"
#include "storage/passed_waiting/list_nodes.h"
#include "storage/state_store/css.h"
#include "storage/statistics.h"
#include "storage/waiting_orders.h"

#include <cstdint>
#include <memory>

class CSSBitStateHashingPassedWaitingList : public CompoundPassedWaitingList,
                                            public AbstractStatisticsProvider,
                                            public SymbolicStateReference
{
public:
    // A waiting zone: its bit, the state's mark, where the store keeps it, and the record of
    // the path to it in the trace store (-1 without one), which the state takes back when it
    // comes up, so that its successors' records name it as their parent.
    struct Element
    {
        std::uint32_t bit = 0;
        std::int32_t keep = 0;
        void* reference = nullptr;
        std::int32_t trace = -1;
    };

    static constexpr std::uint32_t defaultExponent = 27;
    static constexpr std::uint32_t smallestExponent = 5;
    static constexpr std::uint32_t largestExponent = 32;

    CSSBitStateHashingPassedWaitingList() = default;
    ~CSSBitStateHashingPassedWaitingList() override;

    void setProperty(const char* key, const void* value) override;
    void init() override;
    void read(SymbolicState& state) override;
    void release(bool discard) override;
    bool put(Successor* successor) override;
    bool get(SymbolicStateReference** out) override;
    std::size_t size() const override;
    std::int32_t getStatistic(std::int32_t id) override;

    std::unique_ptr<pipeline::Source<SymbolicStateReference*>> enumerate() override { return nullptr; }
    void clear() override;
    std::int64_t storedCount() override { return 0; }

    // The table index of zone z of the state (top n bits of its hash).
    std::uint32_t bitIndex(const SymbolicState& state, const dbm::zone_t& z) const;
    bool isBitSet(std::uint32_t bit) const { return (table[bit / 32] >> (bit % 32) & 1) != 0; }

    std::uint32_t exponent() const noexcept { return n; }
    std::uint64_t tableWords() const noexcept { return table == nullptr ? 0 : std::uint64_t{1} << (n - 5); }

private:
    void letGo(const Element& element) noexcept { store->letGo(CSS::nodeOf(element.reference), 0); }

    std::shared_ptr<CSS> store;
    std::uint32_t n = defaultExponent;
    base::ZeroedWords table;
    StateOrder<Element>* order = nullptr;
    Element current;
    std::int32_t bestCost = storage::noCost;
    pipeline::StateFunction pruning = nullptr;
    int color = 0;
    CSS::ColorSet colors;
};

#endif

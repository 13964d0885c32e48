#ifndef VASKEL_GAMES_PO_LOCAL_EXPANSION_MEMO_H
#define VASKEL_GAMES_PO_LOCAL_EXPANSION_MEMO_H

// molv::POExpansionMemo: the expansions the action filter has made in one solve, so that a
// state expanded again under the same actions hands on its successors without computing them.
//
// The local search of every observation set starts from nothing, and the same state is
// expanded under the same pending actions in set after set (in a game of 49,146 sets, 1.3
// million expansions were of fewer than 1,500 distinct (state, actions) pairs). An expansion
// depends on nothing but its source state (locations, integer, meta and double values, its one
// zone, its observation word) and its ordered action list; the memo keeps, per such pair, what
// the expansion handed on, in order: every emitted item (a copy of its state, its actions,
// whether time alone led there, its origin) and every wait it recorded in the passed/waiting
// list. Replaying them hands on the same items in the same order.
//
// An expansion is recorded between `begin` and `commit` (or `abandon`, when it failed); only
// sources with exactly one zone are recorded (the states of the passed/waiting list have one),
// and only from the third time their key comes: in a game whose sets do not share their
// states an expansion is made once or twice, and copying what it hands on (which makes every
// later change of those states copy their zones first) would cost more than it saves.
// The memo holds at most `capacity` state copies: filing an expansion that would pass it
// forgets every expansion first, so a large game costs a bounded amount of memory and the
// answers stay the same. The copies come from the System's pool and go back to it with `clear`
// and the destructor, so the System must outlive what the memo holds. Single-threaded.

#include "dbm/fed.h"
#include "games/po/items.h"
#include "games/po/local/sighting_counts.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class Location;
class SymbolicState;

namespace molv {

// One thing an expansion handed on: an item (`state` not null) or a wait (`state` null,
// `actions` and `enabled` as POStatePWList::recordWaiting takes them).
struct POExpansionEvent
{
    SymbolicState* state = nullptr;
    ActionList actions;
    bool byDelay = false;
    std::shared_ptr<const POStepOrigin> origin;
    std::vector<std::pair<std::int32_t, dbm::fed_t>> enabled;
};

class POExpansionMemo
{
public:
    static constexpr std::size_t defaultCapacity = std::size_t{1} << 16;

    explicit POExpansionMemo(std::size_t capacity = defaultCapacity) : capacity(capacity) {}
    POExpansionMemo(const POExpansionMemo&) = delete;
    POExpansionMemo& operator=(const POExpansionMemo&) = delete;
    ~POExpansionMemo() { clear(); }

    // What the expansion of the source under the actions handed on, in order, or null when it
    // is not known.
    const std::vector<POExpansionEvent>* find(const SymbolicState& source, const ActionList& actions) const;

    // Starts recording the expansion of the source under the actions (both are copied), when
    // their key came twice before; otherwise, and for a source without exactly one zone,
    // nothing is recorded (the calls below then do nothing).
    void begin(const SymbolicState& source, const ActionList& actions);
    // While recording: an emitted item (its state is copied) and a recorded wait.
    void recordItem(const SymbolicState& state, const ActionList& actions, bool byDelay,
                    const std::shared_ptr<const POStepOrigin>& origin);
    void recordWait(const ActionList& actions, const std::vector<std::pair<std::int32_t, dbm::fed_t>>& enabled);
    // Files the recording (forgetting everything first when it would pass the capacity).
    void commit();
    // Drops the recording.
    void abandon();

    // Forgets every expansion and the recording; the state copies go back to their pool.
    void clear();

    // The expansions known and the state copies held; for tests.
    std::size_t size() const noexcept { return expansions; }
    std::size_t statesHeld() const noexcept { return heldStates; }

private:
    struct Expansion
    {
        std::vector<Location*> locations;
        std::vector<std::int32_t> integers;
        std::vector<std::int32_t> metas;
        std::vector<double> doubles;
        dbm::zone_t zone;
        ObservationWord word = 0;
        ActionList actions;
        std::vector<POExpansionEvent> events;
        std::size_t states = 0;
    };

    static std::uint64_t keyOf(const SymbolicState& source, const ActionList& actions);
    static bool matches(const Expansion& known, const SymbolicState& source, const ActionList& actions);
    static void release(Expansion& expansion);

    std::size_t capacity;
    std::size_t expansions = 0;
    std::size_t heldStates = 0;
    std::unordered_map<std::uint64_t, std::vector<std::unique_ptr<Expansion>>> known;
    // The keys of the expansions begun and not recorded, with the times they came.
    POSightingCounts sightings;
    std::unique_ptr<Expansion> recording;
    std::uint64_t recordingKey = 0;
};

}  // namespace molv

#endif

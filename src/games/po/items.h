#ifndef VASKEL_GAMES_PO_ITEMS_H
#define VASKEL_GAMES_PO_ITEMS_H

// What every stage of the partial-observability solver shares: the observation word and its
// bit rule, the action lists and their markers, the item molv::POSuccessor, and how a stage
// takes its shared reference to one of the solve's stores from a configuration key.
//
// The observation word of a symbolic state has one bit per property expression: the
// observation predicates of the query in order, then the losing and the winning predicate.
// Expression i sets bit i modulo the width of the word, so with more expressions than bits
// two expressions share a bit. The word's type is the one alias `observation_t`; every holder
// of a word (the symbolic state, the stored state, the set graph) uses it.
//
// Action lists (molv::ActionList, action_list.h) hold system action indices (0 and up) in
// list order. Their first entry may be a marker: `complementMarker` (-2) makes the list
// stand for every action except the entries that follow ([-2] alone is every action);
// `withdrawalMarker` (-3) makes an item a notice that withdraws the actions that follow
// (explicit or in complement form) from the choice in the set being explored. On the edges
// of the set graph `defaultAction` (-1) stands for every action that no list named (and for
// delay).
//
// The stores of a solve (state storage, set graph, passed/waiting list of states) are pipeline
// components held by shared pointers and handed to the stages by key; `sharedStore` takes a
// stage's reference, and `releaseAll` empties a store's table.

#include "base/hash_table.h"
#include "dbm/fed.h"
#include "games/po/action_list.h"
#include "model/states/symbolic_state.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

class Edge;
class Expression;

namespace molv {

using observation_t = ObservationWord;

inline constexpr std::size_t observationBits = std::numeric_limits<observation_t>::digits;

// The bit that expression `expression` (counted from 0) sets in an observation word.
constexpr observation_t observationBit(std::size_t expression) noexcept
{
    return observation_t{1} << (expression % observationBits);
}

inline constexpr std::int32_t defaultAction = -1;
inline constexpr std::int32_t complementMarker = -2;
inline constexpr std::int32_t withdrawalMarker = -3;

inline bool isComplement(const ActionList& actions) noexcept
{
    return !actions.empty() && actions.front() == complementMarker;
}
inline bool isWithdrawal(const ActionList& actions) noexcept
{
    return !actions.empty() && actions.front() == withdrawalMarker;
}

// How a successor is reached from its source state, so that the step can be followed back
// on zones: the source valuations it is taken from, and the move (its null-terminated edges
// and extra condition, as SymbolicState::stepBack takes them) or, with no edges, time
// passing. Shared by the pieces of one successor; immutable once made.
struct POStepOrigin
{
    dbm::fed_t from;
    std::vector<const Edge*> edges;
    std::shared_ptr<Expression> attachment;

    bool byDelay() const noexcept { return edges.empty(); }
};

// The item the stages pass between them: a successor reached under `actions`, or, when the
// actions start with `withdrawalMarker`, a withdrawal notice whose state only routes it by
// its observation word. The receiver owns `state`: it returns it to the System's pool or
// hands it on.
struct POSuccessor
{
    SymbolicState* state = nullptr;
    ActionList actions;
    // Reached from the source by letting time pass alone (no move).
    bool byDelay = false;
    // How it is reached, where the sender tells (the reachability search); null otherwise.
    std::shared_ptr<const POStepOrigin> origin = nullptr;
};

// The shared reference a stage keeps to one of the solve's stores, given as the value of its
// configuration key. Throws std::bad_weak_ptr when no shared pointer owns the store any more.
template <typename Store>
std::shared_ptr<Store> sharedStore(const void* value)
{
    return const_cast<Store*>(static_cast<const Store*>(value))->shared_from_this();
}

// Empties the table and hands every node it held, as a Node, to `release` (which may free
// it): how the solve's stores let go of everything at once.
template <typename Node, typename Release>
void releaseAll(HashTable& table, Release release)
{
    for (std::uint64_t b = 0; b < table.bucketCount(); ++b) {
        for (HashTable::Node* node = table.takeBucket(b); node != nullptr;) {
            HashTable::Node* following = node->next;
            release(static_cast<Node*>(node));
            node = following;
        }
    }
}

}  // namespace molv

#endif

#ifndef VASKEL_GAMES_PO_STORES_SET_GRAPH_H
#define VASKEL_GAMES_PO_STORES_SET_GRAPH_H

// molv::POMolvSetGraph: the graph of observation sets that a partial-observability solve
// explores. A node (molv::POSetNode) is a set of stored states sharing one observation word,
// kept as a list of state lists (the set builder puts the zones of one discrete state in one
// list); edges (molv::POSetEdge) lead from a set to a successor set under an action (a system
// action index, or `defaultAction`). On each node the solver's stages keep their marks:
// queued forward or backward, winning, losing, the actions removed from choice inside the set,
// the winning and the safe actions, and the winning cover or losing witness that decided it.
//
// Under a safety objective an undecided set may stand in for another (`cover`): a set of the
// same word that holds every state of a smaller one. The smaller set is at least as safe (a
// controller that knows more can play as one that knows less), so it is played as the larger
// one and not explored while that one is not losing. A set is explored when the solver takes
// it forward (`isExplored`); one that no explored set still needs is left dormant until one
// does (`isDormant`).
//
// The set builder makes sets and edges, the local reachability stage reads a set's states,
// back-propagation reads edges and writes verdicts, the solver reads the initial set's verdict
// and the strategy printer walks the graph. Several nodes may share one observation word:
// `setsWithObservation` gives all of them and callers tell them apart by their states;
// `setsLike` gives only those that may hold a given content, and the decided ones, in the
// same order.
//
// Ownership: the graph owns its nodes, each node its successor edges and one reference to
// every stored state in its state lists (molv::POMolvStateStorage). Destroying the graph frees
// every node and releases those references, so the stored states of a solve go with it.
//
// Set-up: the solver makes the graph with a shared owner and sets "molv:POMOLVSTATESTORAGE"
// (a storage owned by a shared pointer, else std::bad_weak_ptr) before the first set is made.
// Single-threaded.

#include "base/hash_table.h"
#include "games/po/items.h"
#include "games/waiting/waiting_key.h"
#include "pipeline/connectable.h"

#include <cstdint>
#include <forward_list>
#include <list>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class SymbolicState;

namespace molv {

class POMolvStateStorage;
struct POStoredState;
struct POSetNode;

// The sets of one observation word, filed for lookups by content (see POMolvSetGraph::setsLike).
struct POWordSets
{
    // The sets by their content signatures.
    std::unordered_multimap<std::uint32_t, POSetNode*> byContent;
    // The sets flagged winning or losing, in the order they were flagged.
    std::vector<POSetNode*> decided;
    // The sets that may stand in for another (POMolvSetGraph::openSets), in the order they
    // were filed; some may have been decided or covered since.
    std::vector<POSetNode*> open;
};

struct POSetEdge
{
    POSetNode* from = nullptr;
    POSetNode* to = nullptr;
    std::int32_t action = defaultAction;
};

// A singly linked list of actions, in list order (no markers but a first -2 in removed actions).
using ActionSequence = std::forward_list<std::int32_t>;
// The states of one group of a set, and the groups of a set, as callers hand them over and
// receive them.
using StateGroup = std::list<POStoredState*>;
using StateGroups = std::list<StateGroup>;

// A node of the graph's table, filed under a spread of its observation word.
struct POSetNode : HashTable::Node
{
    static constexpr std::uint32_t queuedForward = 1u << 3;
    static constexpr std::uint32_t queuedBackward = 1u << 4;
    static constexpr std::uint32_t explored = 1u << 5;
    static constexpr std::uint32_t dormant = 1u << 6;
    static constexpr std::uint32_t filedOpen = 1u << 7;
    static constexpr std::uint32_t winning = 1u << 8;
    static constexpr std::uint32_t losing = 1u << 9;

    std::uint32_t flags = 0;
    observation_t observation = 0;
    // The node's state lists, each holding one reference to each of its stored states.
    std::forward_list<std::forward_list<POStoredState*>> stateLists;
    // Fixed when the node is made, so that callers looking for a set of given content can
    // pass over most nodes without reading their states: the number of state lists, and the
    // state keys of their first states, sorted, without repeats.
    std::uint32_t listCount = 0;
    std::vector<std::uint32_t> listKeys;
    // The node's content signature (POMolvSetGraph::contentSignature), its place among the
    // sets of its word in the order `setsWithObservation` gives them (see
    // POMolvSetGraph::offeredBefore), and the index entry of its word.
    std::uint32_t signature = 0;
    std::int64_t place = 0;
    POWordSets* wordSets = nullptr;
    // Edges leaving the node (owned), and references to the edges entering it; newest first.
    std::forward_list<POSetEdge> successors;
    std::forward_list<const POSetEdge*> predecessors;
    // A first -2 means all actions except the entries that follow.
    ActionSequence removedActions;
    ActionSequence winningActions;
    ActionSequence safeActions;
    // Actions named in the set whose successors all stay inside it.
    ActionSequence stayingActions;
    POSetNode* winningCover = nullptr;
    POSetNode* losingWitness = nullptr;
    // The set this one is played as (see the file comment); null when it is played itself.
    POSetNode* cover = nullptr;
    // The sets given this one as their cover; some may have been given up since.
    std::vector<POSetNode*> covered;
};

class POMolvSetGraph : public pipeline::Connectable, public std::enable_shared_from_this<POMolvSetGraph>
{
public:
    POMolvSetGraph() = default;
    // Frees every node with its edges and releases its stored states.
    ~POMolvSetGraph() override;

    // "molv:POMOLVSTATESTORAGE": keeps a shared reference to the storage; other keys are
    // ignored.
    void setProperty(const char* key, const void* value) override;

    // Stores the state (one reference, owned by the node) and makes the initial set: one state
    // list with that state, the state's observation word. Replaces the initial set pointer.
    POSetNode* makeInitialSet(const SymbolicState& state);
    // A node holding the given groups (one reference per stored state), filed under `word`,
    // the word its states share (a stored state keeps the word it was first stored with, so
    // every state must have been labelled with its true word). The first group must not be
    // empty.
    POSetNode* makeSet(const StateGroups& groups, observation_t word);
    // The same, for groups whose content signature (contentSignature) the caller has made.
    POSetNode* makeSet(const StateGroups& groups, observation_t word, std::uint32_t signature);
    // The same, under the word of the first state of the first group.
    POSetNode* makeSet(const StateGroups& groups);
    // Frees the node: releases its stored states, unlinks its edges in both directions (edges of
    // other nodes that lead to it go too), forgets it as the initial set and as a cover (the
    // sets it stood in for are played as themselves).
    void removeSet(POSetNode* node);
    // A new edge from -> to: at the head of from's successors, its reference at the head of
    // to's predecessors. Equal edges are not merged.
    void addEdge(POSetNode* from, POSetNode* to, std::int32_t action);

    // Prepends to `out` every node with the word, in chain order (the first ends up deepest).
    // The resulting order (oldest first, reversed as a whole at every growth of the table)
    // decides which of several matching sets a caller meets first and last.
    void setsWithObservation(observation_t word, std::forward_list<POSetNode*>& out) const;
    // A hash of the content of a set made of the groups, equal for two sets whose groups pair
    // off by discrete part with the same maximal zones (the zones no other zone of their group
    // strictly contains): the sets a comparison of zone unions finds equal. It reads the list
    // count, and for each group the state keys and zone hashes (POStoredState::hash) of its
    // maximal zones; groups and members in any order.
    std::uint32_t contentSignature(const StateGroups& groups) const;
    // Its two steps, for callers that hold a set's content in another form: the signature of
    // one group from the zone hashes of its maximal zones, and the content signature from
    // the signatures of the groups (each in any order, with repeats; sorted in place).
    static std::uint32_t groupSignature(std::vector<std::uint32_t>& maximalHashes);
    static std::uint32_t contentSignature(std::vector<std::uint32_t>& groupSignatures);
    // The group signature of `count` zones: the hashes (`hashOf(i)`) of the zones no other
    // strictly contains, by `relation(i, j)` (zone i against zone j, i < j) for every pair
    // when `relatable` is set; without it every zone counts. `inside` and `maximal` are the
    // caller's scratch.
    template <typename Relation, typename HashOf>
    static std::uint32_t maximalGroupSignature(std::size_t count, bool relatable, Relation relation, HashOf hashOf,
                                               std::vector<std::uint8_t>& inside,
                                               std::vector<std::uint32_t>& maximal)
    {
        inside.assign(count, 0);
        if (relatable) {
            for (std::size_t i = 0; i < count; ++i)
                for (std::size_t j = i + 1; j < count; ++j) {
                    const dbm::relation_t related = relation(i, j);
                    if (related == dbm::Subset)
                        inside[i] = 1;
                    else if (related == dbm::Superset)
                        inside[j] = 1;
                }
        }
        maximal.clear();
        for (std::size_t i = 0; i < count; ++i)
            if (inside[i] == 0)
                maximal.push_back(hashOf(i));
        return groupSignature(maximal);
    }
    // Replaces `out` with the nodes of the word whose content signature is `signature` and,
    // when `withDecided` is set, every node of the word flagged winning or losing; each once,
    // in the order setsWithObservation gives them. A caller looking for a set equal to given
    // content, or for any decided set, misses none.
    void setsLike(observation_t word, std::uint32_t signature, bool withDecided, std::vector<POSetNode*>& out) const;
    // Appends copies of the node's groups to the front of `out`: a node made from groups
    // G1..Gn gives back G1..Gn, each in its own order. No reference is taken.
    static void stateLists(const POSetNode* node, StateGroups& out);
    // The node's state lists in place: the groups and their members in reverse order.
    static const std::forward_list<std::forward_list<POStoredState*>>& lists(const POSetNode* node) noexcept
    {
        return node->stateLists;
    }
    static std::uint32_t listCount(const POSetNode* node) noexcept { return node->listCount; }
    static const std::vector<std::uint32_t>& listKeys(const POSetNode* node) noexcept { return node->listKeys; }

    // Queue marks of an item's node: forward for direction 1, backward for any other.
    static void markQueued(const waitingkey_t& key) noexcept { nodeOf(key)->flags |= queueBit(key); }
    static void unmarkQueued(const waitingkey_t& key) noexcept { nodeOf(key)->flags &= ~queueBit(key); }
    static bool isQueued(const waitingkey_t& key) noexcept { return (nodeOf(key)->flags & queueBit(key)) != 0; }

    // Puts the entries of `actions`, in their order, in front of the node's removed actions.
    static void addRemovedActions(POSetNode* node, const ActionSequence& actions);
    // Replace the node's list with a copy of `actions` (nothing when it is the node's own).
    static void setWinningActions(POSetNode* node, const ActionSequence& actions);
    static void setSafeActions(POSetNode* node, const ActionSequence& actions);

    static observation_t observationOf(const POSetNode* node) noexcept { return node->observation; }
    static const std::forward_list<const POSetEdge*>& predecessorEdges(const POSetNode* node) noexcept
    {
        return node->predecessors;
    }
    static const std::forward_list<POSetEdge>& successorEdges(const POSetNode* node) noexcept
    {
        return node->successors;
    }
    static const ActionSequence& removedActions(const POSetNode* node) noexcept { return node->removedActions; }
    static const ActionSequence& stayingActions(const POSetNode* node) noexcept { return node->stayingActions; }
    static void setStayingActions(POSetNode* node, ActionSequence actions) { node->stayingActions = std::move(actions); }
    static const ActionSequence& winningActions(const POSetNode* node) noexcept { return node->winningActions; }
    static const ActionSequence& safeActions(const POSetNode* node) noexcept { return node->safeActions; }
    static bool isWinning(const POSetNode* node) noexcept { return (node->flags & POSetNode::winning) != 0; }
    static bool isLosing(const POSetNode* node) noexcept { return (node->flags & POSetNode::losing) != 0; }
    // Flags the node (once decided, a node stays decided) and files it among the decided sets
    // of its word.
    static void setWinning(POSetNode* node) { decide(node, POSetNode::winning); }
    static void setLosing(POSetNode* node) { decide(node, POSetNode::losing); }
    static void setWinningCover(POSetNode* node, POSetNode* cover) noexcept { node->winningCover = cover; }
    static void setLosingWitness(POSetNode* node, POSetNode* witness) noexcept { node->losingWitness = witness; }

    // Standing in for sets (safety objectives, see the file comment). `cover` must have the
    // node's word and hold every state of it.
    static void setCover(POSetNode* node, POSetNode* cover);
    static POSetNode* coverOf(const POSetNode* node) noexcept { return node->cover; }
    // The set the node is played as: itself, or the last of its chain of covers.
    static const POSetNode* playedAs(const POSetNode* node) noexcept;
    // Gives up every set that the node (found losing) stood in for; returns them.
    static std::vector<POSetNode*> releaseCovered(POSetNode* node);
    // Whether some set still has the node as its cover.
    static bool coversSome(const POSetNode* node) noexcept;
    static bool isExplored(const POSetNode* node) noexcept { return (node->flags & POSetNode::explored) != 0; }
    static void setExplored(POSetNode* node) noexcept { node->flags |= POSetNode::explored; }
    static bool isDormant(const POSetNode* node) noexcept { return (node->flags & POSetNode::dormant) != 0; }
    static void setDormant(POSetNode* node, bool dormant) noexcept
    {
        node->flags = dormant ? node->flags | POSetNode::dormant : node->flags & ~POSetNode::dormant;
    }
    // Explored, played as itself and undecided: its successors are needed.
    static bool isLive(const POSetNode* node) noexcept
    {
        return isExplored(node) && node->cover == nullptr && !isWinning(node) && !isLosing(node);
    }
    // Files the node among the sets of its word that may stand in for another.
    void addOpen(POSetNode* node);
    // The undecided sets of the word that are explored or waiting to be, played as themselves
    // and not dormant, in the order they were filed: those that may stand in for another.
    // Sets that no longer qualify are dropped from the word's list on the way.
    const std::vector<POSetNode*>& openSets(observation_t word);

    // The initial set; null before makeInitialSet.
    POSetNode* initialSet() const noexcept { return initial; }
    bool isInitial(const POSetNode* node) const noexcept { return node == initial; }

    std::uint64_t size() const noexcept { return table.size(); }
    const std::shared_ptr<POMolvStateStorage>& storage() const noexcept { return states; }

private:
    static POSetNode* nodeOf(const waitingkey_t& key) noexcept { return static_cast<POSetNode*>(key.target); }
    static std::uint32_t queueBit(const waitingkey_t& key) noexcept
    {
        return key.isForward() ? POSetNode::queuedForward : POSetNode::queuedBackward;
    }
    // Files a new node under its word and fixes its list count, keys and place.
    void link(POSetNode* node, observation_t word);
    // The same, given the content signature of the node's lists.
    void link(POSetNode* node, observation_t word, std::uint32_t signature);
    void freeNode(POSetNode* node);
    static void decide(POSetNode* node, std::uint32_t flag);
    template <typename Lists>
    std::uint32_t signatureOf(const Lists& lists) const;
    // Whether setsWithObservation gives `a` before `b` (two nodes of one word).
    bool offeredBefore(const POSetNode* a, const POSetNode* b) const noexcept
    {
        return chainReversed ? a->place < b->place : a->place > b->place;
    }

    HashTable table;
    // The table's chain of a word holds its nodes by ascending place, negated while
    // `chainReversed` is set: a new node goes to the head of its chain (a place below every
    // other), and every growth of the table reverses each chain (and flips the flag).
    std::int64_t lowestPlace = 0;
    std::int64_t highestPlace = 0;
    bool chainReversed = false;
    std::unordered_map<observation_t, POWordSets> words;
    std::shared_ptr<POMolvStateStorage> states;
    POSetNode* initial = nullptr;
};

}  // namespace molv

#endif

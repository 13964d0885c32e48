#ifndef VASKEL_GAMES_PO_SOLVER_BUILD_SET_H
#define VASKEL_GAMES_PO_SOLVER_BUILD_SET_H

// POBuildSetFilter turns the successors that leave the observation set being explored into
// its successor sets.
//
// While a set is explored, every successor (molv::POSuccessor: a state of another observation
// and the controller actions under which it occurs) joins one group per pair (action,
// observation word). A group holds state classes: the zones of one discrete part, an
// antichain, stored (molv::POMolvStateStorage) only if the group becomes a new set. A complement-form list ([-2, excluded...]) joins the default
// group (action -2: every action no list has named) and the groups of the actions already
// named elsewhere that it does not exclude; an action named for the first time inherits what
// the default groups hold so far. A withdrawal notice (-3 first) records actions withdrawn
// from the set; their groups are dropped at the flush.
//
// The flush (a null item) ends the set: every group becomes an edge from the current set (the
// node `currentSetSlot` points to) to a successor set, labelled with the group's action (-1
// for the default group). An existing node of the same content is reused; otherwise a node is
// made, flagged losing at once when its observation holds the losing predicate, winning when it
// holds the winning one and not the losing one (the last two property expressions: a state of
// both is lost, winsByWord), or when it lies inside a winning node or contains a losing one,
// and queued forward when undecided. The current set is queued backward (once per flush) when
// an edge leads to a decided set. Then every table is emptied.
//
// Under a safety objective (`setStandsIn`) an undecided new set that some set of its word
// may stand in for (POMolvSetGraph::openSets: one holding all its states, in the union of its
// zones of each discrete part) gets that set as its cover and is not queued; otherwise it is
// queued and becomes the cover of every such set that it holds, explored or not. An edge into
// a dormant set wakes it: it is queued forward. The zones of a new set's discrete part whose
// union is one zone are joined first (in a System without meta variables: a stored state
// keeps the meta values of the state it was first stored from), so that sets of the same
// states hold the same zones more often and are found equal or held zone by zone.
//
// Keys: "molv:POMOLVSETGRAPH", "molv:POMOLVSTATESTORAGE" (std::bad_weak_ptr for expired
// stores), "verifier:SYSTEM" (action count, zone dimension), "verifier:JOB" (the positions of
// the objective bits). Every put answers true; the stage owns the state of every item it is
// given and returns it to the System's pool. Single-threaded.

#include "base/hash_table.h"
#include "dbm/constraints.h"
#include "games/po/items.h"
#include "games/po/spare_pool.h"
#include "games/po/stores/set_graph.h"
#include "games/po/stores/state_storage.h"
#include "games/waiting/waiting_key.h"
#include "pipeline/pipeline.h"
#include "storage/zone_signature.h"

#include <cstdint>
#include <forward_list>
#include <list>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

namespace molv {

class POBuildSetFilter : public pipeline::AbstractFilter<POSuccessor, waitingkey_t>
{
public:
    POBuildSetFilter();
    ~POBuildSetFilter() override;

    void setProperty(const char* key, const void* value) override;
    void init() override;
    void done() override;
    bool put(POSuccessor* item) override;

    // The solver's current-set field, read at every flush.
    void setCurrentSetSlot(POSetNode* const* slot) noexcept { currentSetSlot = slot; }
    // Safety objectives: sets stand in for the smaller sets of their word (see above). Off by
    // default.
    void setStandsIn(bool standsIn) noexcept { standIn = standsIn; }

    // How the objective judges a state of the word, before any move. A state that satisfies
    // the losing predicate is lost even where it satisfies the winning one too: an until is
    // lost where its goal is reached and its kept predicate fails, as the full-observation
    // game judges it; a controller that sees less must never win what such a state loses.
    bool winsByWord(observation_t word) const noexcept;
    bool losesByWord(observation_t word) const noexcept;
    // Groups held since the last flush.
    std::uint64_t groupCount() const noexcept { return groups.size(); }

private:
    // A zone of a class, kept as a live zone with its signature (so that the antichain merges
    // rule most members out without reading them), its storage::hashZone and the hash a
    // stored state of it is filed under. Its stored state is made when the group becomes a
    // new set (or at once, in a System with meta variables: a stored state keeps the meta
    // values of the state it was first stored from); a member holds one reference to it.
    struct Member
    {
        dbm::zone_t zone;
        storage::ZoneSignature signature;
        std::uint32_t zoneHash = 0;
        std::uint32_t hash = 0;
        POStoredState* stored = nullptr;
    };
    // A live member's signature and place in its class's pool, side by side with the others,
    // so that the merges scan them without reading the members.
    struct Ranked
    {
        storage::ZoneSignature signature;
        std::size_t place = 0;
    };
    // The zones of one discrete part in a group: an antichain. The class holds one reference
    // to the vectors of its part (POMolvStateStorage::intern).
    struct Class
    {
        PODiscretePart part;
        // Every member that joined, in joining order; a dropped member stays, emptied, so
        // that dropping one moves no member.
        std::vector<Member> pool;
        // The live members in reverse list order: the newest last.
        std::vector<Ranked> ranked;

        std::size_t size() const noexcept { return ranked.size(); }
        const Member& at(std::size_t index) const noexcept { return pool[ranked[index].place]; }
        // Adds a member after the newest.
        void push(Member member);
    };
    struct Group : HashTable::Node
    {
        // Each class is one discrete part, the newest last.
        std::vector<Class*> classes;
        // The classes by the state key of their discrete part, once there are more than
        // `scannedClasses` (fewer are scanned).
        std::unordered_multimap<std::uint32_t, Class*> classByKey;
        std::int32_t action = 0;
        observation_t observation = 0;
    };
    static constexpr std::size_t scannedClasses = 8;
    static constexpr std::size_t keptMembers = 16;

    Group* findGroup(std::int32_t action, observation_t observation) const;
    Group* makeGroup(std::int32_t action, observation_t observation);
    Group* findOrMakeGroup(std::int32_t action, observation_t observation);
    // The successor being put, read once for all the groups it joins: its discrete part, its
    // zones with their signatures, and the members made of them (hashed on first use).
    struct Arrival
    {
        const SymbolicState* state = nullptr;
        PODiscretePart part;
        std::vector<dbm::zone_t> zones;
        std::vector<storage::ZoneSignature> signatures;
        std::vector<Member> members;
        std::vector<std::uint8_t> hashed;
    };
    void arrive(const SymbolicState& state);
    // The member of the arrived zone of that index, its stored state made (and one reference
    // taken) in a System with meta variables.
    Member memberOf(std::size_t zone);
    // Adds the arrived state to the group of the action and word.
    void addToGroup(std::int32_t action, observation_t observation);
    // A class of the arrived state's zones.
    void newClass(Group& group);
    // Puts a class of the part (one reference to its vectors, passed over) and members (in
    // reverse list order) in front of the group's classes and files it under its key.
    void addClass(Group& group, const PODiscretePart& part, const std::vector<Member>& members);
    // Releases the member at `index` of the class and drops it.
    void dropMember(Class& found, std::size_t index);
    // Releases what a class holds and keeps it for another.
    void releaseClass(Class* found);
    // One more reference to what the member holds, for a copy of it.
    void share(const Member& member);
    // The group's class of the part, or null.
    static Class* findClass(Group& group, const PODiscretePart& part);
    // The relation of two members' zones (both of the solve's dimension).
    dbm::relation_t relation(const Member& a, const Member& b) const;
    void copyDefaultGroups(const ActionList& actions);
    void mergeRemovedActions(ActionList withdrawn);
    void pruneRemovedActions();
    void dropGroup(Group* group);
    void releaseGroup(Group* group);
    void flush();
    // The group's classes as stored states, in list order, for a new set: members without a
    // stored state get theirs now.
    StateGroups storedGroups(Group& group);
    // Joins zones of the class whose union is one zone; the class holds the same states.
    void mergeZones(Class& found);
    void connectGroup(Group& group, POSetNode* current, bool& backwardQueued);
    // The actions named in the set that have no group: all their successors stay inside.
    void recordStayingActions(POSetNode* current);
    // A group's classes as compareWithSet reads them, made once per group at the flush.
    struct GroupContent
    {
        struct Class
        {
            std::uint32_t key = 0;
            const POBuildSetFilter::Class* members = nullptr;
            // Its live members in `live`.
            std::size_t first = 0;
            std::size_t count = 0;
        };
        // By key; the keys again, without repeats.
        std::vector<Class> classes;
        std::vector<std::uint32_t> keys;
        std::vector<const Member*> live;

        std::span<const Member* const> liveOf(const Class& c) const { return {live.data() + c.first, c.count}; }
    };
    void contentOf(const Group& group, GroupContent& content) const;
    // POMolvSetGraph::contentSignature of the group's classes, from their live zones.
    std::uint32_t contentSignatureOf(const Group& group);
    // How the union of the inner zones relates to that of the outer zones, zone by zone (as
    // dbm::fed_t::approxRelation relates federations): dbm::Different unless every inner
    // zone lies in some outer zone, then dbm::Equal when every outer zone also lies in some
    // inner zone, else dbm::Subset. With `exact`, a zone in no single zone of the other side
    // is related to the union of that side: the relation of the two unions.
    template <typename Inner, typename Outer>
    dbm::relation_t zoneWiseInclusion(const Inner& inner, const Outer& outer, bool exact);
    // 3 same content, 2 the group lies in the node, 1 the node lies in the group, 0 otherwise
    // (the modes ask 3, 2 or 1). Nodes whose state keys or list count rule the mode out are
    // answered without reading their states; zones whose signatures rule an inclusion out
    // are not decoded for it. `exact` relates the unions of zones (zoneWiseInclusion).
    int compareWithSet(GroupContent& group, const POSetNode* node, int mode, bool exact = false);
    void queue(POSetNode* target, std::int32_t direction);
    // An edge from the current set, which wakes a dormant target.
    void addEdgeFrom(POSetNode* current, POSetNode* target, std::int32_t label);
    // An open set of the group's word that holds every state of the group, or null.
    POSetNode* coverFor(GroupContent& group, observation_t word);
    // Makes `target`, the new set of the group, the cover of every open set of its word that
    // the group holds.
    void standInFor(GroupContent& group, POSetNode* target);
    void reset();

    std::shared_ptr<POMolvSetGraph> setGraph;
    std::shared_ptr<POMolvStateStorage> stateStorage;
    POSetNode* const* currentSetSlot = nullptr;
    std::int32_t winBit = -1;
    std::int32_t loseBit = -1;
    bool standIn = false;
    std::int32_t actionCount = 0;
    std::uint32_t dimension = 1;
    ActionList seenActions;
    std::vector<std::uint8_t> seenFlag;
    ActionList removedActions;
    std::vector<std::uint8_t> removedFlag;
    HashTable groups;
    std::forward_list<Group*> defaultGroups;
    // The sets a group is compared with, kept between groups for its capacity.
    std::vector<POSetNode*> candidateBuffer;
    Arrival arrival;
    // addToGroup's arrived zones not placed yet, kept for its capacity.
    std::vector<std::uint32_t> openZones;
    // Emptied groups and classes, made again without allocating (groups live until the next
    // flush, and a set makes a few of them).
    SparePool<Group> spareGroups;
    SparePool<Class> spareClasses;
    // contentSignatureOf's and compareWithSet's working vectors, kept for their capacity.
    std::vector<std::uint32_t> classSignatures;
    std::vector<std::uint32_t> maximalHashes;
    std::vector<std::uint8_t> insideFlags;
    std::vector<std::pair<std::uint32_t, const std::forward_list<POStoredState*>*>> nodeLists;
    GroupContent groupContent;
};

}  // namespace molv

#endif

/*
 * Gathers successor states of the set being explored and, once a null item arrives, turns them
 * into observation sets linked to it by labelled edges. States are sorted into groups by action
 * and observation word, and each group into classes by discrete part; merging into a class drops
 * zones that lie inside others. Actions not named yet share the default groups. A flush prunes
 * withdrawn actions, then connects each group to an equal set or a new one, which may take its
 * verdict from a set it is compared with. The scratch lives until the flush ends, when reset gives
 * it back.
 */
#include "games/po/solver/build_set.h"

#include "dbm/fed.h"
#include "games/discrete_hash.h"
#include "games/po/stores/state_storage.h"
#include "games/properties.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "pipeline/properties.h"
#include "storage/hashing.h"
#include "verifier/abstract_job.h"

#include <algorithm>
#include <cassert>
#include <type_traits>
#include <utility>

namespace molv {

namespace {

constexpr int groupTableBits = 3;

std::uint32_t groupHash(std::int32_t action, observation_t observation)
{
    return storage::mixHashes(static_cast<std::uint32_t>(action), observation, 1);
}

// A negative position means that the bit does not exist and answers false. With one expression,
// winBit is 0 and loseBit is -1, so no word can lose.
bool hasBit(observation_t word, std::int32_t position)
{
    return position >= 0 && (word & observationBit(static_cast<std::size_t>(position))) != 0;
}

struct ReturnToPool
{
    SymbolicState* state;
    ~ReturnToPool()
    {
        if (state != nullptr)
            System::releaseSymbolicState(state);
    }
};

bool contains(const ActionList& list, std::int32_t action)
{
    return std::find(list.begin(), list.end(), action) != list.end();
}

}  // namespace

POBuildSetFilter::POBuildSetFilter() : groups(groupTableBits) {}

POBuildSetFilter::~POBuildSetFilter() { reset(); }

void POBuildSetFilter::setProperty(const char* key, const void* value)
{
    if (key == key::POMOLVSETGRAPH) {
        setGraph = sharedStore<POMolvSetGraph>(value);
    } else if (key == key::POMOLVSTATESTORAGE) {
        stateStorage = sharedStore<POMolvStateStorage>(value);
    } else if (key == pipeline::key::SYSTEM) {
        const auto* system = static_cast<const System*>(value);
        actionCount = system->actionCount;
        dimension = static_cast<std::uint32_t>(system->clocks.size());
    } else if (key == pipeline::key::JOB) {
        // The last two expressions decide the outcome: with 5 of them, bit 4 wins and bit 3 loses.
        // Signed arithmetic lets 0 or 1 expressions give negative positions.
        const auto count = static_cast<std::int32_t>(static_cast<const AbstractJob*>(value)->expressionCount());
        winBit = count - 1;
        loseBit = count - 2;
    }
}

// Losing takes precedence: a word carrying both bits does not win, and losesByWord accepts it.
bool POBuildSetFilter::winsByWord(observation_t word) const noexcept
{
    return hasBit(word, winBit) && !hasBit(word, loseBit);
}

bool POBuildSetFilter::losesByWord(observation_t word) const noexcept { return hasBit(word, loseBit); }

// Both arrays have one entry per action index and none for a marker, so a marker has to be skipped
// before a list is used to index them. The system property must be set by now, because it gives
// the size.
void POBuildSetFilter::init()
{
    seenFlag.assign(static_cast<std::size_t>(actionCount), 0);
    removedFlag.assign(static_cast<std::size_t>(actionCount), 0);
}

void POBuildSetFilter::done()
{
    // Goes first because it writes seenFlag at every seen action; with the array already cleared
    // those writes would land outside it.
    reset();
    seenFlag.clear();
    removedFlag.clear();
}

// --- Successors -----------------------------------------------------------------------------------

bool POBuildSetFilter::put(POSuccessor* item)
{
    if (item == nullptr) {
        flush();
        return true;
    }
    const ReturnToPool pooled{item->state};
    ActionList actions = item->actions;
    // Behind the withdrawal marker the list may itself be explicit or a complement;
    // mergeRemovedActions handles both. The state of such an item is not looked at, only returned
    // to its pool.
    if (isWithdrawal(actions)) {
        actions.pop_front();
        mergeRemovedActions(std::move(actions));
        return true;
    }
    const SymbolicState* state = item->state;
    // An empty federation has no zone to make a class from, and addClass requires at least one
    // member.
    if (state == nullptr || state->getFed().isEmpty() || actions.empty())
        return true;
    arrive(*state);
    const observation_t word = state->getObservation();

    // An explicit list touches just the groups it names and does not enter its actions in
    // seenActions. Flush later gives the unseen ones the default groups as well.
    if (!isComplement(actions)) {
        for (const std::int32_t action : actions)
            addToGroup(action, word);
        return true;
    }
    // The list now names the actions that do not get this state. With seenActions {1, 2} and the
    // list {2, 3}, flag 2 is cleared, and 3 is set and kept. The next loop adds the state for 1
    // and sets flag 2 again, 3 receives the earlier default groups, and seenActions becomes {1, 2,
    // 3}. An action must appear only once in the list, as a second mention would clear the flag
    // set by the first.
    actions.pop_front();
    // Afterwards `actions` holds the excluded actions met for the first time; the flags of the
    // excluded actions seen before are clear.
    for (auto x = actions.begin(); x != actions.end();) {
        std::uint8_t& flag = seenFlag[static_cast<std::size_t>(*x)];
        if (flag != 0) {
            flag = 0;
            x = actions.erase(x);
        } else {
            flag = 1;
            ++x;
        }
    }
    for (const std::int32_t y : seenActions) {
        std::uint8_t& flag = seenFlag[static_cast<std::size_t>(y)];
        if (flag != 0)
            addToGroup(y, word);
        else
            flag = 1;
    }
    // Named now for the first time, these actions get what the default groups hold so far.
    if (!actions.empty())
        copyDefaultGroups(actions);
    // Added after the copy, so the state does not reach the actions that this very list excludes.
    // Every action not yet named gets it through this group.
    addToGroup(complementMarker, word);
    seenActions.splice(seenActions.end(), actions);
    return true;
}

// Work that depends on the state alone is done once here, however many actions receive it. The
// pointer in arrival.state is good only until put returns the state to its pool.
void POBuildSetFilter::arrive(const SymbolicState& state)
{
    arrival.state = &state;
    arrival.part = stateStorage->discretePart(state);
    arrival.zones.assign(state.getFed().begin(), state.getFed().end());
    arrival.signatures.clear();
    for (const dbm::zone_t& zone : arrival.zones)
        arrival.signatures.push_back(stateStorage->signatureOf(zone));
    arrival.members.resize(arrival.zones.size());
    // The resized members may still carry data of the preceding state; a zero here makes memberOf
    // fill them afresh.
    arrival.hashed.assign(arrival.zones.size(), 0);
}

// Hashes a zone on first request and answers later ones from the cache. With meta kept, each call
// also stores the state and hands the caller a reference of its own; otherwise stored stays null
// until storedGroups fills it. The part must be found, which newClass ensures by interning it.
POBuildSetFilter::Member POBuildSetFilter::memberOf(std::size_t zone)
{
    assert(arrival.state != nullptr && zone < arrival.zones.size() && arrival.part.found);
    Member& member = arrival.members[zone];
    if (arrival.hashed[zone] == 0) {
        member.zone = arrival.zones[zone];
        member.signature = arrival.signatures[zone];
        member.zoneHash = storage::hashZone(member.zone);
        member.hash = POMolvStateStorage::tableHash(arrival.part.hashes.discrete, member.zone, member.zoneHash);
        arrival.hashed[zone] = 1;
    }
    // The reference goes into a copy, so the cached member never holds one that two classes would
    // both release.
    Member made = member;
    if (stateStorage->keepsMeta())
        made.stored = stateStorage->store(*arrival.state, arrival.part, made.zone, made.signature);
    return made;
}

POBuildSetFilter::Group* POBuildSetFilter::findGroup(std::int32_t action, observation_t observation) const
{
    const std::uint32_t hash = groupHash(action, observation);
    for (HashTable::Node* node = groups.buckets()[groups.bucketOf(hash)]; node != nullptr; node = node->next) {
        auto* group = static_cast<Group*>(node);
        if (group->hash == hash && group->action == action && group->observation == observation)
            return group;
    }
    return nullptr;
}

POBuildSetFilter::Group* POBuildSetFilter::makeGroup(std::int32_t action, observation_t observation)
{
    Group* group = spareGroups.take();
    group->hash = groupHash(action, observation);
    group->action = action;
    group->observation = observation;
    groups.insert(group);
    return group;
}

POBuildSetFilter::Group* POBuildSetFilter::findOrMakeGroup(std::int32_t action, observation_t observation)
{
    Group* group = findGroup(action, observation);
    return group != nullptr ? group : makeGroup(action, observation);
}

void POBuildSetFilter::newClass(Group& group)
{
    // The class holds its part; the arrival's part then stays interned as long as it.
    arrival.part = stateStorage->intern(*arrival.state, arrival.part);
    // Collected outside the class so that a failure halfway can be undone: the references taken so
    // far and the part are released before the exception goes on.
    std::vector<Member> members;
    try {
        for (std::size_t zone = 0; zone < arrival.zones.size(); ++zone)
            members.push_back(memberOf(zone));
        // Lists are read from the back, so zones z0, z1, z2 are kept as z2, z1, z0 and z0 is still
        // met first.
        std::reverse(members.begin(), members.end());
    } catch (...) {
        for (const Member& member : members)
            if (member.stored != nullptr)
                stateStorage->release(member.stored);
        stateStorage->release(arrival.part);
        throw;
    }
    addClass(group, arrival.part, members);
}

// ranked gives the order and points into pool by position. dropMember shortens ranked but leaves
// the pool slot in place, so positions held by other entries stay valid.
void POBuildSetFilter::Class::push(Member member)
{
    ranked.push_back({member.signature, pool.size()});
    pool.push_back(std::move(member));
}

void POBuildSetFilter::addClass(Group& group, const PODiscretePart& part, const std::vector<Member>& members)
{
    assert(!members.empty() && part.found);
    Class* added = spareClasses.take();
    added->part = part;
    for (const Member& member : members)
        added->push(member);
    group.classes.push_back(added);
    // Small groups are searched by scanning. The first class beyond the limit files all classes,
    // itself included, in classByKey; later ones file only themselves. An empty index therefore
    // tells findClass to scan.
    if (group.classes.size() > scannedClasses) {
        if (group.classByKey.empty())
            for (Class* filed : group.classes)
                group.classByKey.emplace(filed->part.hashes.discrete, filed);
        else
            group.classByKey.emplace(part.hashes.discrete, added);
    }
}

void POBuildSetFilter::dropMember(Class& found, std::size_t index)
{
    Member& member = found.pool[found.ranked[index].place];
    if (member.stored != nullptr)
        stateStorage->release(member.stored);
    // Blanking the slot clears stored, so releaseClass, which walks the whole pool, does not
    // release the state a second time.
    member = Member{};
    found.ranked.erase(found.ranked.begin() + static_cast<std::ptrdiff_t>(index));
}

void POBuildSetFilter::releaseClass(Class* found)
{
    for (const Member& member : found->pool)
        if (member.stored != nullptr)
            stateStorage->release(member.stored);
    found->pool.clear();
    found->ranked.clear();
    stateStorage->release(found->part);
    // A spare class keeps room for a few members; a large class gives its memory back.
    if (found->pool.capacity() > keptMembers) {
        found->pool.shrink_to_fit();
        found->ranked.shrink_to_fit();
    }
    spareClasses.give(found);
}

// Needed whenever a member is copied into another class, since each class releases the stored
// states of its own members.
void POBuildSetFilter::share(const Member& member)
{
    if (member.stored != nullptr)
        stateStorage->addRef(member.stored);
}

// A part that was not found when the state arrived has no class here. Once newClass has interned
// it, arrival.part counts as found, so the next action of the same state does reach the search.
POBuildSetFilter::Class* POBuildSetFilter::findClass(Group& group, const PODiscretePart& part)
{
    // A group holds one class per discrete part, so the order of the candidates does not matter.
    if (!part.found)
        return nullptr;
    const auto same = [&part](const Class* found) {
        return found->part.hashes.discrete == part.hashes.discrete && found->part.locations == part.locations &&
               found->part.integers == part.integers;
    };
    if (group.classByKey.empty()) {
        for (Class* found : group.classes)
            if (same(found))
                return found;
        return nullptr;
    }
    const auto [first, last] = group.classByKey.equal_range(part.hashes.discrete);
    for (auto entry = first; entry != last; ++entry)
        if (same(entry->second))
            return entry->second;
    return nullptr;
}

dbm::relation_t POBuildSetFilter::relation(const Member& a, const Member& b) const
{
    // Zones without clocks are all equal (as their stored states are).
    if (dimension <= 1)
        return dbm::Equal;
    if (!storage::ZoneSignature::mayBeRelated(a.signature, b.signature))
        return dbm::Different;
    return a.zone.relation(b.zone);
}

void POBuildSetFilter::addToGroup(std::int32_t action, observation_t observation)
{
    Group* group = findGroup(action, observation);
    if (group == nullptr) {
        // A new group has nothing to merge with, so the arrived zones become its first class as
        // they are. Default groups are also listed in defaultGroups, from where copyDefaultGroups
        // reads them.
        group = makeGroup(action, observation);
        if (action == complementMarker)
            defaultGroups.push_front(group);
        newClass(*group);
        return;
    }
    Class* same = findClass(*group, arrival.part);
    if (same == nullptr) {
        newClass(*group);
        return;
    }
    // Merge into the antichain: a zone inside a member is not added, a member inside a new
    // zone is dropped. The members are met in list order (from the back); once every new
    // zone is placed, the rest of them cannot change. `open` holds the arrived zones not
    // placed yet, in their order.
    std::vector<std::uint32_t>& open = openZones;
    open.resize(arrival.zones.size());
    for (std::size_t z = 0; z < open.size(); ++z)
        open[z] = static_cast<std::uint32_t>(z);
    // For a class holding x <= 5 and arriving zones x <= 3 and x <= 9, the first is erased from
    // open because it lies inside the member. The second contains the member, which is dropped,
    // and x <= 9 is pushed after the loop. Counting down keeps the lower indexes right when an
    // entry is erased.
    for (std::size_t index = same->size(); index-- > 0 && !open.empty();) {
        const Ranked& ranked = same->ranked[index];
        for (std::size_t z = 0; z < open.size();) {
            const std::uint32_t zone = open[z];
            if (!storage::ZoneSignature::mayBeRelated(arrival.signatures[zone], ranked.signature)) {
                ++z;
                continue;
            }
            const dbm::relation_t relation =
                dimension <= 1 ? dbm::Equal : arrival.zones[zone].relation(same->pool[ranked.place].zone);
            if (relation == dbm::Subset || relation == dbm::Equal) {
                open.erase(open.begin() + static_cast<std::ptrdiff_t>(z));
            } else if (relation == dbm::Superset) {
                // The reference ranked dies with the erased entry, so the inner loop has to end
                // here. The zone stays open because it may contain further members.
                dropMember(*same, index);
                break;
            } else {
                ++z;
            }
        }
    }
    // memberOf runs only for zones that survived, so an absorbed zone is neither hashed nor stored
    // for this group.
    for (const std::uint32_t zone : open)
        same->push(memberOf(zone));
}

// Merges every default group into the group of the same word for each given action. The target may
// already exist with zones of its own, from explicit lists that named the action, so classes
// present on both sides are merged zone by zone.
void POBuildSetFilter::copyDefaultGroups(const ActionList& actions)
{
    for (const std::int32_t action : actions) {
        for (Group* source : defaultGroups) {
            Group* target = findOrMakeGroup(action, source->observation);
            for (auto newest = source->classes.rbegin(); newest != source->classes.rend(); ++newest) {
                const Class& from = **newest;
                Class* same = findClass(*target, from.part);
                if (same == nullptr) {
                    std::vector<Member> members;
                    for (std::size_t index = 0; index < from.size(); ++index) {
                        share(from.at(index));
                        members.push_back(from.at(index));
                    }
                    // The part is now held by two classes, and releaseClass gives it back once for
                    // each.
                    stateStorage->retain(from.part);
                    addClass(*target, from.part, members);
                    continue;
                }
                // The incoming members in list order.
                std::vector<Member> incoming;
                for (std::size_t index = from.size(); index-- > 0;)
                    incoming.push_back(from.at(index));
                // Each present member is set against the incoming ones. An incoming zone inside it
                // is erased and the search goes on, and an equal one is erased and ends it. A
                // larger one, such as x <= 8 against x <= 5, drops the member and ends it too,
                // because the reference then names a blanked slot. What is left in incoming is new
                // to the class.
                for (std::size_t index = same->size(); index-- > 0;) {
                    const Member& member = same->at(index);
                    for (auto t = incoming.begin(); t != incoming.end();) {
                        const dbm::relation_t relation = this->relation(*t, member);
                        if (relation == dbm::Subset) {
                            t = incoming.erase(t);
                        } else if (relation == dbm::Equal) {
                            incoming.erase(t);
                            break;
                        } else if (relation == dbm::Superset) {
                            dropMember(*same, index);
                            break;
                        } else {
                            ++t;
                        }
                    }
                }
                for (const Member& member : incoming) {
                    share(member);
                    same->push(member);
                }
            }
        }
    }
}

// --- Withdrawn actions --------------------------------------------------------------------------------

void POBuildSetFilter::mergeRemovedActions(ActionList withdrawn)
{
    // An explicit list names removed actions; a complement list holds the marker and the actions
    // that stay allowed. An empty list therefore removes nothing, while a lone marker removes
    // everything and must not be taken for empty.
    if (withdrawn.empty())
        return;
    ActionList& removed = removedActions;
    if (removed.empty()) {
        removed = std::move(withdrawn);
        return;
    }
    const auto flagged = [this](std::int32_t action) { return removedFlag[static_cast<std::size_t>(action)] != 0; };
    const auto setFlags = [this](ActionList::const_iterator first, ActionList::const_iterator last, std::uint8_t v) {
        for (; first != last; ++first)
            removedFlag[static_cast<std::size_t>(*first)] = v;
    };
    const auto body = [](const ActionList& list) {
        return isComplement(list) ? std::next(list.begin()) : list.begin();
    };
    // With 1, 2, 3 still allowed, a withdrawal of everything but 2 and 4 leaves 2, the one action
    // allowed by both. An explicit withdrawal of 2 leaves 1 and 3. A result without allowed
    // actions keeps its marker.
    if (isComplement(removed)) {
        // Y: the actions that stay allowed.
        setFlags(body(withdrawn), withdrawn.cend(), 1);
        if (isComplement(withdrawn))
            removed.erase(std::remove_if(std::next(removed.begin()), removed.end(),
                                         [&](std::int32_t a) { return !flagged(a); }),
                          removed.end());
        else
            removed.erase(std::remove_if(std::next(removed.begin()), removed.end(), flagged), removed.end());
        setFlags(body(withdrawn), withdrawn.cend(), 0);
        return;
    }
    setFlags(removed.cbegin(), removed.cend(), 1);
    // With 5 removed so far, a withdrawal of everything but 5 and 6 allows only 6. The flags are
    // cleared before removed is overwritten, since afterwards the old entries would be lost.
    if (isComplement(withdrawn)) {
        withdrawn.erase(std::remove_if(std::next(withdrawn.begin()), withdrawn.end(), flagged), withdrawn.end());
        setFlags(removed.cbegin(), removed.cend(), 0);
        removed = std::move(withdrawn);
        return;
    }
    ActionList added;
    // Only actions not removed already are taken over: {5, 6} joined with {1, 5} becomes {1, 5,
    // 6}.
    for (const std::int32_t action : withdrawn)
        if (!flagged(action))
            added.push_front(action);
    setFlags(removed.cbegin(), removed.cend(), 0);
    removed.splice(removed.begin(), added);
}

void POBuildSetFilter::releaseGroup(Group* group)
{
    for (Class* found : group->classes)
        releaseClass(found);
    group->classes.clear();
    group->classByKey.clear();
    spareGroups.give(group);
}

// The group leaves the table and the default list before it becomes a spare; otherwise either
// would still lead to a group that makeGroup can hand out again.
void POBuildSetFilter::dropGroup(Group* group)
{
    groups.remove(group);
    defaultGroups.remove(group);
    releaseGroup(group);
}

void POBuildSetFilter::pruneRemovedActions()
{
    if (removedActions.empty())
        return;
    // Gathered first and dropped after the walk, because dropping removes nodes from the table
    // being walked.
    std::vector<Group*> doomed;
    HashTable::iterator walk;
    walk.begin(groups);
    const bool complement = isComplement(removedActions);
    for (HashTable::Node* node = nullptr; walk.next(node);) {
        auto* group = static_cast<Group*>(node);
        if (group->action < 0)
            continue;
        // An explicit list dooms the actions it contains, a complement list those it lacks. With 1
        // and 3 allowed, a group of action 2 gives true != false and goes, while one of action 1
        // gives true != true and stays.
        if (complement != contains(removedActions, group->action))
            doomed.push_back(group);
    }
    for (Group* group : doomed)
        dropGroup(group);
    if (!complement || defaultGroups.empty())
        return;
    // Only the allowed actions remain: the default groups go to those not named yet.
    ActionList allowed;
    for (auto a = std::next(removedActions.begin()); a != removedActions.end(); ++a)
        if (!contains(seenActions, *a))
            allowed.push_back(*a);
    // Allowed actions already in seenActions had their share of the default groups earlier. The
    // copies must be made before those groups are dropped, for they read from them.
    copyDefaultGroups(allowed);
    while (!defaultGroups.empty())
        dropGroup(defaultGroups.front());
}

// --- Flush ----------------------------------------------------------------------------------------------

void POBuildSetFilter::flush()
{
    POSetNode* current = *currentSetSlot;
    try {
        // Pruning comes first so that the steps after it neither fill nor connect the groups it
        // drops.
        pruneRemovedActions();
        if (!defaultGroups.empty()) {
            // Actions named only in explicit lists still get what every other action gets.
            ActionList named;
            HashTable::iterator walk;
            walk.begin(groups);
            for (HashTable::Node* node = nullptr; walk.next(node);) {
                const auto* group = static_cast<const Group*>(node);
                // An action can have one group per observation word, so named is checked to list
                // it once. The copy waits until the walk is over because it may insert groups.
                if (group->action >= 0 && !contains(seenActions, group->action) && !contains(named, group->action))
                    named.push_back(group->action);
            }
            copyDefaultGroups(named);
        }
        // Shared by all groups, so the current set is queued backward at most once in this flush.
        bool backwardQueued = false;
        HashTable::iterator walk;
        walk.begin(groups);
        for (HashTable::Node* node = nullptr; walk.next(node);)
            connectGroup(*static_cast<Group*>(node), current, backwardQueued);
        ActionSequence removed(removedActions.begin(), removedActions.end());
        POMolvSetGraph::addRemovedActions(current, removed);
        recordStayingActions(current);
    } catch (...) {
        reset();
        throw;
    }
    reset();
}

// Finds the actions in seenActions that have no group at this point. With 1, 2, 3 seen and groups
// for 1 and 3, the walk clears flags 1 and 3, and staying receives 2. The clearing also keeps an
// action with several groups from entering grouped twice.
void POBuildSetFilter::recordStayingActions(POSetNode* current)
{
    // The seen flags are all set here: they mark the named actions without a group.
    HashTable::iterator walk;
    walk.begin(groups);
    std::vector<std::int32_t> grouped;
    for (HashTable::Node* node = nullptr; walk.next(node);) {
        const auto* group = static_cast<const Group*>(node);
        if (group->action >= 0 && seenFlag[static_cast<std::size_t>(group->action)] != 0) {
            seenFlag[static_cast<std::size_t>(group->action)] = 0;
            grouped.push_back(group->action);
        }
    }
    ActionSequence staying;
    for (const std::int32_t action : seenActions)
        if (seenFlag[static_cast<std::size_t>(action)] != 0)
            staying.push_front(action);
    for (const std::int32_t action : grouped)
        seenFlag[static_cast<std::size_t>(action)] = 1;
    POMolvSetGraph::setStayingActions(current, std::move(staying));
}

void POBuildSetFilter::connectGroup(Group& group, POSetNode* current, bool& backwardQueued)
{
    // The default groups stand for the actions not named, and their edge carries defaultAction
    // instead of an action index.
    const std::int32_t label = group.action == complementMarker ? defaultAction : group.action;
    const auto queueBackward = [&] {
        if (!backwardQueued)
            queue(current, backwardDirection);
        backwardQueued = true;
    };
    // Where sets stand in for others, the zones of a class are joined where their union is
    // one zone: fewer zones to compare, and sets of the same states found equal more often.
    if (standIn && !stateStorage->keepsMeta() && dimension > 1)
        for (Class* found : group.classes)
            mergeZones(*found);
    // content keeps pointers to the classes and members, so zones have to be joined before it is
    // built. storedGroups later fills in stored states without moving any member.
    GroupContent& content = groupContent;
    contentOf(group, content);
    const bool wins = winsByWord(group.observation);
    const bool decidedByWord = wins || losesByWord(group.observation);
    // Only a set of the group's signature can be equal to it, and only a decided set can cover
    // it or be covered: every other set of the word would be answered 0.
    std::vector<POSetNode*>& candidates = candidateBuffer;
    const std::uint32_t signature = contentSignatureOf(group);
    setGraph->setsLike(group.observation, signature, !decidedByWord, candidates);

    if (decidedByWord) {
        POSetNode* target = nullptr;
        for (POSetNode* node : candidates)
            if (compareWithSet(content, node, 3) == 3) {
                target = node;
                break;
            }
        if (target == nullptr) {
            target = setGraph->makeSet(storedGroups(group), group.observation, signature);
            if (wins)
                POMolvSetGraph::setWinning(target);
            else
                POMolvSetGraph::setLosing(target);
        }
        // The verdict is known without exploring the target, so the current set goes back for
        // evaluation at once.
        addEdgeFrom(current, target, label);
        queueBackward();
        return;
    }

    bool found = false;
    bool lastWinning = false;
    POSetNode* cover = nullptr;
    POSetNode* witness = nullptr;
    // A winning set passes its verdict to a group it contains, a losing set to a group that
    // contains it. Undecided sets count only when equal.
    for (POSetNode* node : candidates) {
        int relation;
        if (POMolvSetGraph::isWinning(node)) {
            relation = compareWithSet(content, node, 2);
            if (relation == 2) {
                found = true;
                lastWinning = true;
                cover = node;
                // The walk goes on after a match, since an equal set further on is used in
                // preference to a new one. If several sets match, the last one decides the
                // verdict.
                continue;
            }
        } else if (POMolvSetGraph::isLosing(node)) {
            relation = compareWithSet(content, node, 1);
            if (relation == 1) {
                found = true;
                lastWinning = false;
                witness = node;
                continue;
            }
        } else {
            relation = compareWithSet(content, node, 3);
            if (relation == 3) {
                addEdgeFrom(current, node, label);
                if (found)
                    queueBackward();
                return;
            }
            continue;
        }
        if (relation == 3) {
            addEdgeFrom(current, node, label);
            queueBackward();
            return;
        }
    }
    POSetNode* target = setGraph->makeSet(storedGroups(group), group.observation, signature);
    if (found) {
        if (lastWinning) {
            POMolvSetGraph::setWinningCover(target, cover);
            POMolvSetGraph::setWinning(target);
        } else {
            POMolvSetGraph::setLosingWitness(target, witness);
            POMolvSetGraph::setLosing(target);
        }
        addEdgeFrom(current, target, label);
        queueBackward();
    } else if (POSetNode* standing = standIn ? coverFor(content, group.observation) : nullptr) {
        // This branch neither queues the target itself nor lists it as open; the covering open set
        // stands in for it.
        POMolvSetGraph::setCover(target, standing);
        addEdgeFrom(current, target, label);
    } else {
        if (standIn) {
            // Done before addOpen, or the target would meet itself among the open sets and become
            // its own cover.
            standInFor(content, target);
            setGraph->addOpen(target);
        }
        queue(target, forwardDirection);
        addEdgeFrom(current, target, label);
    }
}

void POBuildSetFilter::mergeZones(Class& found)
{
    if (found.size() < 2)
        return;
    dbm::fed_t all(dimension);
    for (std::size_t index = found.size(); index-- > 0;)
        all.unionWithZone(found.at(index).zone);
    all.mergeReduce(0, 0);
    // An unchanged count leaves the class alone. If x <= 2 and 2 <= x <= 4 were joined into x <=
    // 4, the class is rebuilt whole, since its stored states, signatures and hashes describe the
    // old zones.
    if (all.size() == found.size())
        return;
    for (const Member& member : found.pool)
        if (member.stored != nullptr)
            stateStorage->release(member.stored);
    found.pool.clear();
    found.ranked.clear();
    for (const dbm::zone_t& zone : all) {
        Member member;
        member.zone = zone;
        member.signature = stateStorage->signatureOf(zone);
        member.zoneHash = storage::hashZone(zone);
        member.hash = POMolvStateStorage::tableHash(found.part.hashes.discrete, zone, member.zoneHash);
        found.push(std::move(member));
    }
}

// Stores the members that have no stored state yet, newest class first and each class from the
// back. The references stay with the members, which give them up at reset, so they do not belong
// to the caller.
StateGroups POBuildSetFilter::storedGroups(Group& group)
{
    StateGroups stored;
    for (auto newest = group.classes.rbegin(); newest != group.classes.rend(); ++newest) {
        Class& found = **newest;
        StateGroup& list = stored.emplace_back();
        for (std::size_t index = found.size(); index-- > 0;) {
            Member& member = found.pool[found.ranked[index].place];
            if (member.stored == nullptr)
                member.stored =
                    stateStorage->store(found.part, group.observation, member.zone, member.zoneHash, member.signature);
            list.push_back(member.stored);
        }
    }
    return stored;
}

void POBuildSetFilter::contentOf(const Group& group, GroupContent& content) const
{
    content.classes.clear();
    content.keys.clear();
    content.live.clear();
    for (auto newest = group.classes.rbegin(); newest != group.classes.rend(); ++newest) {
        const Class& found = **newest;
        // Each entry records where its members start in live and how many follow. With a newest
        // class of 3 members and an older one of 2, the entries start at 0 and 3. Sorting then
        // moves entries only, so these positions stay right.
        content.classes.push_back({found.part.hashes.discrete, &found, content.live.size(), found.size()});
        for (std::size_t index = 0; index < found.size(); ++index)
            content.live.push_back(&found.at(index));
    }
    std::stable_sort(content.classes.begin(), content.classes.end(),
                     [](const auto& a, const auto& b) { return a.key < b.key; });
    // keys has each hash once and ascending, as std::includes in compareWithSet needs. Two classes
    // with colliding hashes share one key.
    for (const auto& c : content.classes)
        if (content.keys.empty() || content.keys.back() != c.key)
            content.keys.push_back(c.key);
}

std::uint32_t POBuildSetFilter::contentSignatureOf(const Group& group)
{
    // As POMolvSetGraph::contentSignature reads stored states: the hashes of the members
    // no other member of their class strictly contains.
    classSignatures.clear();
    std::vector<std::uint32_t>& maximal = maximalHashes;
    std::vector<std::uint8_t>& inside = insideFlags;
    for (const Class* newest : group.classes) {
        const Class& found = *newest;
        classSignatures.push_back(POMolvSetGraph::maximalGroupSignature(
            found.size(), dimension > 1,
            [&](std::size_t i, std::size_t j) { return relation(found.at(i), found.at(j)); },
            [&](std::size_t i) { return found.at(i).hash; }, inside, maximal));
    }
    return POMolvSetGraph::contentSignature(classSignatures);
}

// Answers Equal when each side covers the other, Subset when only the inner side is covered, and
// Different otherwise. Either side may be members or stored states. With exact set, x <= 4 lies in
// the union of x <= 2 and 2 <= x <= 4; without it the answer is Different, as neither zone holds
// it alone.
template <typename Inner, typename Outer>
dbm::relation_t POBuildSetFilter::zoneWiseInclusion(const Inner& inner, const Outer& outer, bool exact)
{
    // A zone inside a zone of a union lies inside one of its maximal zones, so comparing the
    // zones answers what comparing their unions (which keep the maximal ones) would.
    const auto signatureOf = [](const auto* side) -> const storage::ZoneSignature& { return side->signature; };
    const auto relate = [this](const auto* zone, const auto* other) {
        if constexpr (std::is_same_v<decltype(zone), const Member*>)
            return stateStorage->relation(zone->zone, other);
        else
            return dbm::converse(stateStorage->relation(other->zone, zone));
    };
    const auto coveredBy = [&](const auto& zones, const auto& zone) {
        return std::any_of(zones.begin(), zones.end(), [&](const auto& other) {
            if (!storage::ZoneSignature::mayBeInside(signatureOf(zone), signatureOf(other)))
                return false;
            const dbm::relation_t relation = relate(zone, other);
            return relation == dbm::Subset || relation == dbm::Equal;
        });
    };
    // A zone inside no single zone of a union may still lie inside the union: what is left
    // of it once every zone of the union is taken away tells.
    const auto zoneOf = [this](const auto* side) {
        if constexpr (std::is_same_v<decltype(side), const Member*>) {
            return side->zone;
        } else {
            dbm::zone_t zone;
            stateStorage->zoneOf(zone, side);
            return zone;
        }
    };
    const auto insideUnion = [&](const auto& zones, const auto& zone) {
        if (coveredBy(zones, zone))
            return true;
        if (!exact)
            return false;
        dbm::fed_t rest(zoneOf(zone));
        for (const auto& other : zones) {
            rest.subtractZone(zoneOf(other));
            if (rest.isEmpty())
                return true;
        }
        return false;
    };
    for (const auto& zone : inner)
        if (!insideUnion(outer, zone))
            return dbm::Different;
    for (const auto& zone : outer)
        if (!insideUnion(inner, zone))
            return dbm::Subset;
    return dbm::Equal;
}

// The mode states the question: 3 asks for equality, 2 whether the group lies inside the node, 1
// whether the node lies inside the group. Equality answers 3 in every mode, a proper inclusion
// answers the mode when that is 1 or 2, and the rest is 0.
int POBuildSetFilter::compareWithSet(GroupContent& group, const POSetNode* node, int mode, bool exact)
{
    const std::size_t inGroup = group.classes.size();
    const std::size_t inNode = POMolvSetGraph::listCount(node);
    // Each class needs a partner with the same discrete part, so counts alone can rule the answer
    // out: 3 classes never fit into a node with 2 lists.
    if ((mode == 3 && inNode != inGroup) || (mode == 2 && inNode < inGroup) || (mode == 1 && inNode > inGroup))
        return 0;
    // Every class of the side that must be included finds its discrete part on the other
    // side, with a zone union inside the other's. A key missing from the other side settles it.
    const std::vector<std::uint32_t>& nodeKeys = POMolvSetGraph::listKeys(node);
    const bool keysIncluded = mode == 1
                                  ? std::includes(group.keys.begin(), group.keys.end(), nodeKeys.begin(), nodeKeys.end())
                                  : std::includes(nodeKeys.begin(), nodeKeys.end(), group.keys.begin(), group.keys.end());
    if (!keysIncluded)
        return 0;

    using NodeList = std::forward_list<POStoredState*>;
    auto& lists = nodeLists;
    lists.clear();
    // The first state speaks for its list when the hash and the discrete part are taken, so no
    // list may be empty and its states must share one part.
    for (const NodeList& list : POMolvSetGraph::lists(node))
        lists.emplace_back(POMolvStateStorage::hashOf(list.front()), &list);
    const auto byKey = [](const auto& a, const auto& b) { return a.first < b.first; };
    std::stable_sort(lists.begin(), lists.end(), byKey);

    // Equality needs the same number of classes and an Equal answer for each pair; one Subset
    // turns it off, and Different ends the comparison with 0.
    bool equal = inNode == inGroup;
    const auto account = [&](dbm::relation_t relation) {
        if (relation == dbm::Subset)
            equal = false;
        return relation == dbm::Subset || relation == dbm::Equal;
    };
    if (mode == 1) {
        const auto keyOf = [](const GroupContent::Class& c) { return c.key; };
        for (const auto& [key, list] : lists) {
            std::size_t match = inGroup;
            // Jumps to the first class with this hash, then tries its neighbours of equal hash, as
            // only sameDiscrete tells a true match from a collision.
            const auto first = std::lower_bound(group.classes.begin(), group.classes.end(), key,
                                                [&](const auto& c, std::uint32_t k) { return keyOf(c) < k; });
            for (auto c = first; c != group.classes.end() && c->key == key && match == inGroup; ++c)
                if (POMolvStateStorage::sameDiscrete(c->members->part, list->front()))
                    match = static_cast<std::size_t>(c - group.classes.begin());
            if (match == inGroup)
                return 0;
            if (dimension > 1 && !account(zoneWiseInclusion(*list, group.liveOf(group.classes[match]), exact)))
                return 0;
        }
    } else {
        for (std::size_t index = 0; index < inGroup; ++index) {
            const GroupContent::Class& c = group.classes[index];
            const NodeList* match = nullptr;
            const auto first = std::lower_bound(lists.begin(), lists.end(), std::make_pair(c.key, nullptr), byKey);
            for (auto l = first; l != lists.end() && l->first == c.key && match == nullptr; ++l)
                if (POMolvStateStorage::sameDiscrete(c.members->part, l->second->front()))
                    match = l->second;
            if (match == nullptr)
                return 0;
            if (dimension > 1 && !account(zoneWiseInclusion(group.liveOf(c), *match, exact)))
                return 0;
        }
    }
    if (equal)
        return 3;
    return mode == 3 ? 0 : mode;
}

void POBuildSetFilter::addEdgeFrom(POSetNode* current, POSetNode* target, std::int32_t label)
{
    setGraph->addEdge(current, target, label);
    if (!POMolvSetGraph::isDormant(target))
        return;
    // The set being explored is live: the target is needed again.
    POMolvSetGraph::setDormant(target, false);
    // Listed as open again, so that coverFor can choose it for later groups.
    setGraph->addOpen(target);
    queue(target, forwardDirection);
}

// The first open set of the word that contains the group will do; >= 2 takes an equal one as well.
POSetNode* POBuildSetFilter::coverFor(GroupContent& group, observation_t word)
{
    for (POSetNode* node : setGraph->openSets(word))
        if (compareWithSet(group, node, 2, true) >= 2)
            return node;
    return nullptr;
}

// The opposite of coverFor: open sets that lie inside the group get the new target as their cover.
// The group must hold the content of target, since only the group is compared.
void POBuildSetFilter::standInFor(GroupContent& group, POSetNode* target)
{
    for (POSetNode* node : setGraph->openSets(POMolvSetGraph::observationOf(target))) {
        const int relation = compareWithSet(group, node, 1, true);
        if (relation == 1 || relation == 3)
            POMolvSetGraph::setCover(node, target);
    }
}

void POBuildSetFilter::queue(POSetNode* target, std::int32_t direction)
{
    // The direction is part of the key, so a set waiting forward can still be queued backward.
    waitingkey_t key{target, direction, {}};
    if (POMolvSetGraph::isQueued(key))
        return;
    next->put(&key);
    POMolvSetGraph::markQueued(key);
}

// Flags are cleared while seenActions still lists them, and defaultGroups is emptied before the
// groups it points to become spares. The flag arrays keep their size, so the next batch can start
// without init.
void POBuildSetFilter::reset()
{
    for (const std::int32_t action : seenActions)
        seenFlag[static_cast<std::size_t>(action)] = 0;
    seenActions.clear();
    defaultGroups.clear();
    releaseAll<Group>(groups, [this](Group* group) { releaseGroup(group); });
    removedActions.clear();
}

}  // namespace molv

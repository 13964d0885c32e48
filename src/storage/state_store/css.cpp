/*
 * Keeps symbolic states as hash-table nodes that hold handles into a discrete storage and a zone
 * storage, and decides whether new zones are covered by stored ones. A key from `keyOf` leads
 * through `nodeHash` to a chain. `isCovered` signs the federation's zones, then visits the nodes
 * of one discrete state, along the chain or through its group's array; both ways meet in
 * `relateInWalk`. Erasures end in `unlinkAndRelease`, which keeps color counts, chains and handles
 * in step. With zone groups, insertions and erasures also keep each array in chain order, on which
 * `chainLinkTo` relies.
 */
#include "storage/state_store/css.h"

#include "base/exceptions.h"
#include "model/states/location_hash.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "storage/hashing.h"
#include "storage/state_store/pooled_states.h"

#include <algorithm>
#include <cassert>
#include <new>

namespace {

// Empty, so `matches` accepts every color with it, while `holds` would accept none. It has static
// lifetime because iterators keep a pointer to their color set.
const CSS::ColorSet everyColor;

}  // namespace

// `colorCounts` and `blockSizes` are both indexed by color and start with an entry for color 0, so
// the first call of `newColor` returns 1.
CSS::CSS(System&, bool reduce, std::shared_ptr<base::DataAllocator> allocator,
         std::shared_ptr<storage::DiscreteStorage> discreteStorage, bool zoneGroups)
    : zoneGroups(zoneGroups),
      colorCounts{-1},
      blockSizes{sizeof(node_t)},
      discrete(std::move(discreteStorage)),
      zones(storage::createZoneStorage(std::move(allocator), 0, reduce ? 3 : 1))
{
}

// The discrete storage is shared and may outlive this store, so the handles of every linked node
// are released one by one. The nodes' blocks are not given back singly; their memory belongs to
// the pool's chunks. Nodes erased while pinned are no longer in the table and released their
// handles then.
CSS::~CSS()
{
    std::vector<Group*> groups;
    for (std::uint64_t b = 0; b < table.bucketCount(); ++b) {
        for (HashTable::Node* node = table.buckets()[b]; node != nullptr; node = node->next) {
            releaseHandles(static_cast<node_t*>(node));
            if (zoneGroups)
                groups.push_back(static_cast<node_t*>(node)->group);
        }
    }
    // Every member of a group pushed the same pointer: three zones of one discrete state give
    // three entries. Sorting brings equal pointers together so that each group is deleted once.
    std::sort(groups.begin(), groups.end());
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
    for (Group* group : groups)
        delete group;
}

// The key points to the state and does not copy it, so the state must outlive the key, and its
// locations and integers must not change while the key is in use. Sizes are in bytes: three
// integers hash 12 bytes.
CSS::lookup_t CSS::keyOf(SymbolicState& state)
{
    return {hashLocations(state),
            storage::hashBytes(state.intValues.data(), state.intValues.size() * sizeof(std::int32_t)), &state};
}

// Meta variables take no part, so states that differ only in them get one hash and meet in the
// same chain.
std::uint32_t CSS::nodeHash(const lookup_t& key) noexcept
{
    return storage::mixHashes(key.locationHash, key.variableHash, 0);
}

// The next color is the current length of the vectors. The limit keeps it within the low 28 bits
// of `colorWord`: at length 0x10000000 the color would run into the pinned bit.
int CSS::newColor(std::size_t trailingBytes)
{
    if (colorCounts.size() > colorMask)
        throw Bug("CSS: out of colors");
    colorCounts.push_back(0);
    blockSizes.push_back(sizeof(node_t) + trailingBytes);
    return static_cast<int>(colorCounts.size() - 1);
}

// The caller provides `memory` of the size that belongs to the color. Linking and counting come
// last, after the steps that take handles, so a failure there leaves the table and the counts as
// they were.
CSS::node_t* CSS::insert(const lookup_t& key, const dbm::zone_t& z, int color, void* memory)
{
    assert(color > 0 && !z.isEmpty());
    SymbolicState& state = *key.state;
    auto* node = new (memory) node_t;
    // The zone first: filing it (its minimal graph, on many clocks) is long work that may hear
    // a stop, and nothing is held yet. The handles taken after it are given back when a later
    // one cannot be had.
    node->zone = zones->store(z, storage::hashZone(z));
    // Cleared before the first of them is taken, so that after a failure halfway `releaseHandles`
    // passes 0 instead of an indeterminate value for the handles not yet obtained.
    node->variables = node->metaVariables = node->locations = 0;
    try {
        const std::uint32_t metaHash =
            storage::hashBytes(state.metaValues.data(), state.metaValues.size() * sizeof(std::int32_t));
        node->variables = discrete->storeVariables(state, key.variableHash, false).first;
        node->metaVariables = discrete->storeMeta(state, metaHash, false).first;
        node->locations = discrete->storeLocations(state, key.locationHash, false).first;
    } catch (...) {
        releaseHandles(node);
        throw;
    }
    node->signature = storage::ZoneSignature::of(z);
    node->group = nullptr;
    node->rank = storage::rankOf(state);
    // Color 2, for example, is stored as 0x10000002, with the client's bits 29 to 31 clear.
    node->colorWord = static_cast<std::uint32_t>(color) | pinnedBit;
    node->hash = nodeHash(key);
    if (!zoneGroups) {
        table.insert(node);
    } else {
        // Looked up before the node is linked: afterwards the search could return the node itself,
        // whose `group` is still null. Any color will do, since all nodes of a discrete state
        // share one group.
        node_t* sibling = lookup(key, everyColor).node;
        // `insert` on the table does not report a doubling here; a changed bucket count reveals
        // it.
        const std::uint64_t buckets = table.bucketCount();
        table.insert(node);
        joinGroup(node, node->signature, sibling, table.bucketCount() != buckets);
    }
    ++colorCounts.at(static_cast<std::size_t>(color));
    return node;
}

// The color must have been made without trailing bytes. The block taken here has `sizeof(node_t)`
// bytes, but a later erasure gives it back with the size recorded for the color, and the pool
// files blocks by exact size.
void CSS::insertNode(const lookup_t& key, const dbm::zone_t& z, int color, void*& reference)
{
    if (color == 0)
        return;
    void* memory = pool.allocate(sizeof(node_t));
    try {
        reference = referenceOf(insert(key, z, color, memory));
    } catch (...) {
        // `insert` has already released the handles it took, so just the block is left to return.
        pool.deallocate(memory, sizeof(node_t));
        throw;
    }
}

// The fields keep their old values, so this must run once per node; a second call would release
// the same handles again.
void CSS::releaseHandles(node_t* node)
{
    discrete->releaseVariables(node->variables);
    discrete->releaseMeta(node->metaVariables);
    discrete->releaseLocations(node->locations);
    zones->release(node->zone);
}

// With groups the node's place is searched first, and `memberIndex` throws before anything has
// been changed. Callers that already know the place use `eraseMember` directly.
void CSS::erase(node_t* node, HashTable::Node** link)
{
    if (zoneGroups)
        eraseMember(node, memberIndex(node), link);
    else
        unlinkAndRelease(node, link);
}

// The group may be deleted here, so a caller must not touch it afterwards without knowing that
// other members remained. A pinned node that outlives this call keeps a `group` pointer that must
// not be followed.
void CSS::eraseMember(node_t* node, std::size_t index, HashTable::Node** link)
{
    Group* group = node->group;
    assert(index < group->members.size() && group->members[index].second == node);
    // Found while the array is still complete, because `chainLinkTo` starts from the neighboring
    // member.
    if (link == nullptr)
        link = chainLinkTo(node, index);
    group->members.erase(group->members.begin() + static_cast<std::ptrdiff_t>(index));
    if (group->members.empty())
        delete group;
    unlinkAndRelease(node, link);
}

// The color is read before it can be cleared, since both the count and the block size depend on
// it.
void CSS::unlinkAndRelease(node_t* node, HashTable::Node** link)
{
    const int color = node->color();
    assert(color != 0);
    --colorCounts.at(static_cast<std::size_t>(color));
    if (link != nullptr)
        table.removeAt(link);
    else
        table.remove(node);
    releaseHandles(node);
    // Clearing the color bits tells `letGo` that the block is now the holder's to return. The
    // other bits stay: 0x10000002 becomes 0x10000000.
    if (node->isPinned())
        node->colorWord &= ~colorMask;
    else
        pool.deallocate(node, blockSizeOf(color));
}

// Counts down because the newest members are at the back while `chainsFromBack` is set. The test
// comes before the decrement, so the unsigned index ends the loop at 0 without wrapping.
std::size_t CSS::memberIndex(const node_t* node) const
{
    const auto& members = node->group->members;
    for (std::size_t k = members.size(); k-- > 0;)
        if (members[k].second == node)
            return k;
    throw Bug("CSS: a stored node is missing from its zone group");
}

HashTable::Node** CSS::chainLinkTo(const node_t* node, std::size_t index)
{
    // The member of the group just before the node in the chain is only the nodes of other
    // discrete states that share the bucket away from it, where the bucket's head may be the
    // whole group away.
    const auto& members = node->group->members;
    // With the array A, B, C and `chainsFromBack` set, the chain runs C, B, A: B at index 1
    // follows index 2, and C has no member before it. With the flag clear the chain runs A, B, C,
    // and index 0 has none.
    const bool followsMember = chainsFromBack ? index + 1 < members.size() : index > 0;
    if (followsMember) {
        node_t* before = members[chainsFromBack ? index + 1 : index - 1].second;
        for (HashTable::Node** link = &before->next; *link != nullptr; link = &(*link)->next)
            if (*link == node)
                return link;
        assert(false && "a zone group out of its chain's order");
    }
    HashTable::Node** link = &table.buckets()[table.bucketOf(node->hash)];
    // There is no test for the chain's end, so the node must be linked in the bucket of its hash.
    while (*link != node)
        link = &(*link)->next;
    return link;
}

// Without a sibling the node starts a new group. The new entry goes to the end of the array that
// stands for the chain's head under the flag as it was before the insertion.
void CSS::joinGroup(node_t* node, const storage::ZoneSignature& signature, node_t* sibling, bool grew)
{
    node->group = sibling != nullptr ? sibling->group : new Group;
    auto& members = node->group->members;
    // The node went to the head of its chain, which the doubling then reversed along with
    // every other chain.
    if (chainsFromBack)
        members.emplace_back(signature, node);
    else
        members.emplace(members.begin(), signature, node);
    // Flipping the one flag spares reordering every array. With A, B, C listed from the back,
    // adding D gives the chain D, C, B, A and the array A, B, C, D; after the doubling the chain
    // is A, B, C, D, which is the same array read from the front.
    if (grew)
        chainsFromBack = !chainsFromBack;
}

// Moving to another color changes counts and color bits alone; the node keeps its chain, its place
// in the group and its handles.
void CSS::setColor(node_t* node, int color)
{
    const int old = node->color();
    if (color == old)
        return;
    if (color == 0) {
        erase(node);
        return;
    }
    // The block is later returned with the size of the color the node has then, so both colors
    // need equal sizes.
    assert(blockSizeOf(color) == blockSizeOf(old));
    --colorCounts.at(static_cast<std::size_t>(old));
    ++colorCounts.at(static_cast<std::size_t>(color));
    // The pinned bit and the client's bits survive the change.
    node->colorWord = (node->colorWord & ~colorMask) | static_cast<std::uint32_t>(color);
}

// An empty set selects nothing here, unlike in `lookup` and `enumerate`, where it stands for every
// color. The walk carries the link to the current node, so erasing needs no second search of the
// chain.
void CSS::recolor(const ColorSet& colors, int color)
{
    if (colors.empty())
        return;
    for (std::uint64_t b = 0; b < table.bucketCount(); ++b) {
        HashTable::Node** link = &table.buckets()[b];
        while (*link != nullptr) {
            auto* node = static_cast<node_t*>(*link);
            if (!holds(colors, node->color())) {
                link = &node->next;
            } else if (color == 0) {
                erase(node, link);  // *link now names the following node
            } else {
                setColor(node, color);
                link = &node->next;
            }
        }
    }
}

void CSS::releaseMeta(void* reference)
{
    node_t* node = nodeOf(reference);
    discrete->releaseMeta(node->metaVariables);
    // Cleared so that a later `releaseHandles` does not release the same handle twice.
    node->metaVariables = 0;
}

// The node must still be stored: an erased pinned node keeps its memory, but its handles have been
// released.
void CSS::restore(void* reference, SymbolicState& state)
{
    node_t* node = nodeOf(reference);
    discrete->decodeLocations(state, node->locations);
    discrete->decodeVariables(state, node->variables);
    discrete->decodeMeta(state, node->metaVariables);
    dbm::zone_t z;
    zones->decode(z, node->zone);
    state.getFed().assignZone(z);
}

void CSS::hullWith(dbm::fed_t& fed, void* reference)
{
    fed.convexHull();
    // Taken after `convexHull`, so `front` stands for the whole federation. An empty one has no
    // front, and an empty zone of the same dimension takes its place.
    dbm::zone_t z = fed.isEmpty() ? dbm::zone_t::empty(fed.dimension()) : fed.front();
    zones->hull(z, nodeOf(reference)->zone);
    fed.assignZone(z);
}

CSS::node_t* CSS::findInChain(HashTable::Node* node, const lookup_t& key, std::uint32_t hash,
                              const ColorSet& colors)
{
    for (; node != nullptr; node = node->next) {
        auto* candidate = static_cast<node_t*>(node);
        // The tests on the node's own fields come first and spare most calls into the storage. An
        // equal hash is not enough, since different discrete states can share it.
        if (candidate->hash == hash && matches(colors, candidate->color()) &&
            discrete->equalLocations(*key.state, candidate->locations) &&
            discrete->equalVariables(*key.state, candidate->variables))
            return candidate;
    }
    return nullptr;
}

CSS::iterator_t CSS::lookup(const lookup_t& key, const ColorSet& colors)
{
    const std::uint32_t hash = nodeHash(key);
    iterator_t it;
    it.colors = &colors;
    it.bucket = table.bucketOf(hash);
    it.node = findInChain(table.buckets()[it.bucket], key, hash, colors);
    return it;
}

// Compares handles instead of contents, so no key is needed; this relies on the discrete storage
// giving equal parts the same handle. Nodes of one discrete state have one hash, so the rest of
// this chain suffices.
void CSS::lookupNext(iterator_t& it)
{
    assert(it.node != nullptr);
    const node_t* current = it.node;
    for (HashTable::Node* node = current->next; node != nullptr; node = node->next) {
        auto* candidate = static_cast<node_t*>(node);
        if (candidate->locations == current->locations && candidate->variables == current->variables &&
            matches(*it.colors, candidate->color())) {
            it.node = candidate;
            return;
        }
    }
    it.node = nullptr;
}

// `node` must belong to bucket `it.bucket`, or be null when that bucket has nothing left. The
// bucket number therefore advances before the next chain is read. At the end `it.node` is null.
void CSS::settle(iterator_t& it, HashTable::Node* node)
{
    for (;;) {
        for (; node != nullptr; node = node->next) {
            if (matches(*it.colors, static_cast<node_t*>(node)->color())) {
                it.node = static_cast<node_t*>(node);
                return;
            }
        }
        if (++it.bucket >= table.bucketCount()) {
            it.node = nullptr;
            return;
        }
        node = table.buckets()[it.bucket];
    }
}

// Nothing should be inserted between the steps: a doubling reverses the chains and changes the
// bucket count, so nodes could be skipped or come up twice.
CSS::iterator_t CSS::enumerate(const ColorSet& colors)
{
    iterator_t it;
    it.colors = &colors;
    it.bucket = 0;
    settle(it, table.buckets()[0]);
    return it;
}

void CSS::enumerateNext(iterator_t& it)
{
    assert(it.node != nullptr);
    settle(it, it.node->next);
}

void CSS::signZones(const dbm::fed_t& fed)
{
    signedZones.clear();
    for (const dbm::zone_t& z : fed)
        signedZones.emplace_back(z.handleWord(), storage::ZoneSignature::of(z));
}

storage::ZoneSignature CSS::signatureOf(const dbm::zone_t& z) const
{
    // Federations hold a handful of zones; a relating call only removes some of them.
    for (const auto& [word, signature] : signedZones)
        if (word == z.handleWord())
            return signature;
    return storage::ZoneSignature::of(z);
}

// Zones removed from the federation since signing still count here. That can give a needless true,
// which costs one more comparison, but not a false for a zone that remains.
bool CSS::mayRelateToSigned(const storage::ZoneSignature& stored) const
{
    for (const auto& zone : signedZones)
        if (storage::ZoneSignature::mayBeRelated(zone.second, stored))
            return true;
    return false;
}

int CSS::relateAndEliminate(dbm::fed_t& fed, std::int32_t rank, node_t* node)
{
    fed.makeUnique();
    signZones(fed);
    return relateSigned(fed, rank, node);
}

// One side covers the other only if its rank is not higher. For equal zones a tie favors the
// stored node: with stored rank 3 and `rank` 3 the new zone is dropped, with stored rank 5 the
// result is 1. A federation that is empty on entry gives 2.
int CSS::relateSigned(dbm::fed_t& fed, std::int32_t rank, node_t* node)
{
    fed.makeUnique();
    const std::int32_t stored = node->rank;
    // Collected first, because removing zones inside the loop would change the federation being
    // iterated.
    std::vector<std::uintptr_t> covered;
    int result = -1;
    for (const dbm::zone_t& z : fed) {
        const dbm::relation_t relation = storage::ZoneSignature::mayBeRelated(signatureOf(z), node->signature)
                                             ? zones->relation(z, node->zone)
                                             : dbm::Different;
        switch (relation) {
        case dbm::Different: break;
        case dbm::Superset:
            if (stored >= rank)
                result = 1;
            break;
        case dbm::Subset:
            if (stored <= rank)
                covered.push_back(z.handleWord());
            break;
        case dbm::Equal:
            if (stored > rank)
                result = 1;
            else
                covered.push_back(z.handleWord());
            break;
        default: throw Bug("Invalid relation in CSS::relateAndEliminate");
        }
        if (result == 1)
            break;
    }
    // Also done when the result is 1: at equal ranks one zone may lie inside the stored zone while
    // another contains it.
    for (std::uintptr_t word : covered)
        fed.removeZoneHandle(word);
    if (result == 1)
        return 1;
    return fed.isEmpty() ? 2 : 0;
}

bool CSS::relationWithNode(const dbm::fed_t& fed, std::int32_t rank, node_t* node)
{
    signZones(fed);
    return coversSomeSigned(fed, rank, node);
}

// Ranks are compared once for the whole node, and a tie still counts as covering. `mayBeInside` is
// enough as a filter because just `Subset` and `Equal` matter here.
bool CSS::coversSomeSigned(const dbm::fed_t& fed, std::int32_t rank, node_t* node)
{
    if (fed.isEmpty() || node->rank > rank)
        return false;
    for (const dbm::zone_t& z : fed) {
        if (!storage::ZoneSignature::mayBeInside(signatureOf(z), node->signature))
            continue;
        switch (zones->relation(z, node->zone)) {
        case dbm::Different:
        case dbm::Superset: break;
        case dbm::Subset:
        case dbm::Equal: return true;
        default: throw Bug("Invalid relation in CSS::relationWithNode");
        }
    }
    return false;
}

bool CSS::isCovered(const lookup_t& key, dbm::fed_t& fed, const ColorSet& eraseColors, const ColorSet& ownColors,
                    const ColorSet& lookupColors)
{
    const std::int32_t rank = storage::rankOf(*key.state);
    signZones(fed);
    if (!zoneGroups) {
        for (iterator_t it = lookup(key, lookupColors); it.node != nullptr;) {
            node_t* node = it.node;
            lookupNext(it);  // before `node` may be erased
            if (mayRelateInWalk(fed, node->signature) &&
                relateInWalk(fed, rank, node, eraseColors, ownColors, 0) == WalkStep::covered)
                return true;
        }
        return false;
    }
    // Serves to find the group, which holds nodes of all colors; `walkMember` applies
    // `lookupColors` to each member.
    const iterator_t first = lookup(key, everyColor);
    if (first.node == nullptr)
        return false;
    // The group lists the chain from the back while `chainsFromBack` is set: the walk visits
    // its members in the chain's order, like the walk along the chain. It erases at most the
    // member it stands on, which moves only the members after it in the array (and deletes
    // the group with its last member).
    Group* group = first.node->group;
    // Nearly every stored zone is unrelated to the new ones, and the signatures in the array
    // rule those out before any node is read; a federation of one zone (the common case)
    // needs one comparison per member.
    const bool oneZone = signedZones.size() == 1 && !fed.isEmpty();
    // One copy lasts the whole walk: if the single zone is removed, the federation is empty and
    // the walk ends as covered.
    const storage::ZoneSignature zone = oneZone ? signedZones.front().second : storage::ZoneSignature{};
    auto mayRelate = [&](const storage::ZoneSignature& stored) {
        return oneZone ? storage::ZoneSignature::mayBeRelated(zone, stored) : mayRelateInWalk(fed, stored);
    };
    if (chainsFromBack) {
        // Erasing member k moves members that were already visited, so every step simply counts
        // down: in A, B, C, D, erasing C at 2 moves D there, and B at 1 is next.
        for (std::size_t k = group->members.size(); k-- > 0;) {
            if (!mayRelate(group->members[k].first))
                continue;
            const WalkStep step = walkMember(fed, rank, group, k, eraseColors, ownColors, lookupColors);
            if (step == WalkStep::covered)
                return true;
            // The group has been deleted, so not even its size may be read again.
            if (step == WalkStep::lastErased)
                return false;
        }
        return false;
    }
    for (std::size_t k = 0; k < group->members.size();) {
        if (!mayRelate(group->members[k].first)) {
            ++k;
            continue;
        }
        const WalkStep step = walkMember(fed, rank, group, k, eraseColors, ownColors, lookupColors);
        if (step == WalkStep::covered)
            return true;
        if (step == WalkStep::lastErased)
            return false;
        // After an erasure the following member has moved into place k, so the index stays.
        if (step == WalkStep::next)
            ++k;
    }
    return false;
}

CSS::WalkStep CSS::walkMember(dbm::fed_t& fed, std::int32_t rank, Group* group, std::size_t index,
                              const ColorSet& eraseColors, const ColorSet& ownColors, const ColorSet& lookupColors)
{
    // A copy, not a reference, since an erasure removes this entry from the array.
    const auto [signature, node] = group->members[index];
    // The signature first: it spares reading the node itself.
    if (!mayRelateInWalk(fed, signature) || !matches(lookupColors, node->color()))
        return WalkStep::next;
    // Read beforehand, because the group may no longer exist after `relateInWalk`.
    const bool last = group->members.size() == 1;
    switch (relateInWalk(fed, rank, node, eraseColors, ownColors, index)) {
    case WalkStep::covered: return WalkStep::covered;
    case WalkStep::erased: return last ? WalkStep::lastErased : WalkStep::erased;
    default: return WalkStep::next;
    }
}

bool CSS::mayRelateInWalk(const dbm::fed_t& fed, const storage::ZoneSignature& signature) const
{
    // Nearly every stored zone is unrelated to every zone of the federation: skip those
    // without relating them (an empty federation is covered by any own node, though).
    return fed.isEmpty() || mayRelateToSigned(signature);
}

// An own node can cover zones or be covered; it is erased just when its color is also in
// `eraseColors`. With own colors 1 and 2 and erase color 1, a covered node of color 2 stays. A
// foreign node is erased if it covers some zone, and the federation is left unchanged.
CSS::WalkStep CSS::relateInWalk(dbm::fed_t& fed, std::int32_t rank, node_t* node, const ColorSet& eraseColors,
                                const ColorSet& ownColors, std::size_t index)
{
    if (holds(ownColors, node->color())) {
        const int relation = relateSigned(fed, rank, node);
        if (relation == 2)
            return WalkStep::covered;
        if (relation == 1 && holds(eraseColors, node->color())) {
            eraseWalked(node, index);
            return WalkStep::erased;
        }
    } else if (coversSomeSigned(fed, rank, node)) {
        eraseWalked(node, index);
        return WalkStep::erased;
    }
    return WalkStep::next;
}

// With groups the known index saves the search in `erase`, and the null link makes `eraseMember`
// find it. Without groups the index is not used.
void CSS::eraseWalked(node_t* node, std::size_t index)
{
    if (zoneGroups)
        eraseMember(node, index, nullptr);
    else
        erase(node);
}

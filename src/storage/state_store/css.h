#ifndef VASKEL_STORAGE_STATE_STORE_CSS_H
#define VASKEL_STORAGE_STATE_STORE_CSS_H

// CSS: the hashed store of explored symbolic states behind the passed lists and the
// passed/waiting lists. It keeps one node per stored zone: the discrete part as three handles
// into the shared discrete storage (locations, integer variables, meta variables), the zone
// as a handle into its zone storage, the state's rank and a color. Nodes are chained in a
// HashTable under a hash of the discrete part; among the nodes of one discrete state zone
// inclusion decides whether a new state is covered. Each node also keeps the signature of its
// zone (storage::ZoneSignature), so that relating a zone to the stored zones of its discrete
// state decodes and compares only the few that the signatures leave possibly related.
//
// Zone groups (optional, for searches that keep many zones per discrete state, such as the
// liveness searches under location-based extrapolation): beside the chains, the store then
// lists the nodes of every discrete state with their signatures in one array, in chain order
// (`Group`), and `isCovered` reads that array and touches only the nodes that the signatures
// leave open, instead of following the chain node by node. The answers are the same either
// way; the groups cost some 30 bytes per node.
//
// Clients own colors (1, 2, 3 ... from `newColor`, never reused) and look only at nodes of
// their colors. A client may allocate each node with a trailing area of its own behind it
// (the size is fixed per color: every color of one client has the same area); the reference
// of a stored state is the address of that area, just past the node.
//
// Pinned nodes: a node is pinned from its insertion while someone outside the table (a
// waiting order, the list's current state) holds its reference. Erasing a pinned node
// unlinks it and sets its color to 0 but leaves its memory to the holder, who gives the block
// back (`giveBack`) when it lets go. An unpinned erased node goes back to the pool at once.
//
// Walking chains: `lookup`/`lookupNext` and `enumerate`/`enumerateNext` iterators hold the
// current node; to erase the node an iterator stands on, advance the iterator first (an
// erased node's memory may already serve the pool's free list).
//
// Meta variables are stored but never compared: two states that differ only in them are
// one discrete state here. Single-threaded; the store is held by shared pointer.

#include "base/allocator.h"
#include "base/hash_table.h"
#include "dbm/fed.h"
#include "storage/discrete_storage.h"
#include "storage/state_store/block_pool.h"
#include "storage/zone_signature.h"
#include "storage/zone_storage.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

class System;
class SymbolicState;

class CSS : public std::enable_shared_from_this<CSS>
{
public:
    using ColorSet = std::set<int>;

    static constexpr std::uint32_t colorMask = 0x0FFFFFFF;
    static constexpr std::uint32_t pinnedBit = std::uint32_t{1} << 28;

    struct Group;

    // The fields a walk along a chain reads for every node come first.
    struct node_t : HashTable::Node
    {
        std::uint32_t colorWord;  // bits 0-27 color, bit 28 pinned, bits 29-31 the client's
        storage::DiscreteHandle locations;
        storage::DiscreteHandle variables;
        storage::ZoneSignature signature;  // of the stored zone
        Group* group;                      // with zone groups: the nodes of its discrete state
        storage::ZoneStorage::Handle zone;
        storage::DiscreteHandle metaVariables;
        std::int32_t rank;

        int color() const noexcept { return static_cast<int>(colorWord & colorMask); }
        bool isPinned() const noexcept { return (colorWord & pinnedBit) != 0; }
        void unpin() noexcept { colorWord &= ~pinnedBit; }
    };

    // The nodes of one discrete state with the signatures of their zones, side by side in
    // chain order (see `chainsFromBack`).
    struct Group
    {
        std::vector<std::pair<storage::ZoneSignature, node_t*>> members;
    };

    // The key of a lookup: the hashes of the state's location vector and integer vector.
    struct lookup_t
    {
        std::uint32_t locationHash;
        std::uint32_t variableHash;
        SymbolicState* state;
    };

    // Position in the chain of one discrete state (lookup) or in the whole table (enumerate).
    // It refers to the color set it was made with, which must outlive it.
    struct iterator_t
    {
        const ColorSet* colors = nullptr;
        node_t* node = nullptr;
        std::uint64_t bucket = 0;
    };

    // The store of a System's states: zone storage kind 3 (minimal graph on 16-bit bounds)
    // when `reduce` is set, else kind 1 (copy on 16-bit bounds), taking its entries from the
    // allocator. The System is not kept. `zoneGroups` keeps the zone groups.
    CSS(System& system, bool reduce, std::shared_ptr<base::DataAllocator> allocator,
        std::shared_ptr<storage::DiscreteStorage> discrete, bool zoneGroups = false);
    CSS(const CSS&) = delete;
    CSS& operator=(const CSS&) = delete;
    ~CSS();

    // The key of a state: fold32 of XXH3 over its location pointers and its integer values.
    static lookup_t keyOf(SymbolicState& state);

    // A new color whose nodes carry `trailingBytes` of the client's behind them.
    int newColor(std::size_t trailingBytes = 0);
    // Number of nodes of the color in the table; -1 for color 0.
    std::int32_t colorCount(int color) const { return colorCounts.at(static_cast<std::size_t>(color)); }
    std::uint64_t size() const noexcept { return table.size(); }

    static void* referenceOf(node_t* node) noexcept { return node + 1; }
    static node_t* nodeOf(void* reference) noexcept { return static_cast<node_t*>(reference) - 1; }

    // A block for a node of the color (node plus the color's trailing area) from the pool.
    void* allocateNode(int color) { return pool.allocate(blockSizeOf(color)); }
    // Gives back the block of a node with `trailingBytes` (an erased pinned node, or a block
    // that was never inserted).
    void giveBack(node_t* node, std::size_t trailingBytes) noexcept
    {
        pool.deallocate(node, sizeof(node_t) + trailingBytes);
    }
    // A holder lets go of a pinned node: it is unpinned while stored, its block given back
    // when it was erased meanwhile.
    void letGo(node_t* node, std::size_t trailingBytes) noexcept
    {
        if (node->color() != 0)
            node->unpin();
        else
            giveBack(node, trailingBytes);
    }

    // Fills the node in `memory` with the key's state and zone z (not empty), links it with
    // the color, pinned. When it fails (filing the zone heard a stop), the node holds nothing
    // and is not linked: the caller gives `memory` back.
    node_t* insert(const lookup_t& key, const dbm::zone_t& z, int color, void* memory);
    // Color 0 does nothing (and leaves `reference`); otherwise a new pinned node without
    // trailing area, whose reference goes to `reference` (nothing is stored when it fails).
    void insertNode(const lookup_t& key, const dbm::zone_t& z, int color, void*& reference);

    // Unlinks the node (through `link` when the caller has it), releases its handles, and
    // either gives its block back (not pinned) or leaves it to its holder with color 0.
    void erase(node_t* node, HashTable::Node** link = nullptr);
    // 0 erases the node; its own color does nothing; another color moves it.
    void setColor(node_t* node, int color);
    // Every node whose color is in the set is erased (0) or moved to the color.
    void recolor(const ColorSet& colors, int color);
    void releaseMeta(void* reference);
    // Writes the stored discrete part into the state and makes the stored zone its whole
    // federation.
    void restore(void* reference, SymbolicState& state);
    // The federation becomes the convex hull of its zones and the node's zone.
    void hullWith(dbm::fed_t& fed, void* reference);

    // Colors: an empty set stands for every color.
    iterator_t lookup(const lookup_t& key, const ColorSet& colors);
    void lookupNext(iterator_t& it);
    iterator_t enumerate(const ColorSet& colors);
    void enumerateNext(iterator_t& it);

    // 0: unrelated; 1: the federation (at rank r) covers the node; 2: every zone of the
    // federation was covered by the node and removed. Removes covered zones from the
    // federation (made unique first). Throws Bug on an invalid relation code.
    int relateAndEliminate(dbm::fed_t& fed, std::int32_t rank, node_t* node);
    // Whether the node covers some zone of the federation (at rank r); changes nothing.
    bool relationWithNode(const dbm::fed_t& fed, std::int32_t rank, node_t* node);
    // Whether the stored nodes of `lookupColors` cover the key's state. Removes from `fed`
    // the zones that nodes of `ownColors` cover; erases nodes of `eraseColors` that the
    // state covers, and nodes of foreign colors that cover part of it.
    bool isCovered(const lookup_t& key, dbm::fed_t& fed, const ColorSet& eraseColors, const ColorSet& ownColors,
                   const ColorSet& lookupColors);

    storage::ZoneStorage& zoneStorage() noexcept { return *zones; }
    storage::DiscreteStorage& discreteStorage() noexcept { return *discrete; }
    const pdalloc::pool& nodePool() const noexcept { return pool; }
    const HashTable& hashTable() const noexcept { return table; }

private:
    static std::uint32_t nodeHash(const lookup_t& key) noexcept;
    static bool matches(const ColorSet& colors, int color) { return colors.empty() || colors.count(color) != 0; }
    static bool holds(const ColorSet& colors, int color) { return colors.count(color) != 0; }
    std::size_t blockSizeOf(int color) const { return blockSizes.at(static_cast<std::size_t>(color)); }
    void releaseHandles(node_t* node);
    // From `node` on down its chain, the first node of the state's discrete part and a
    // matching color; null when none.
    node_t* findInChain(HashTable::Node* node, const lookup_t& key, std::uint32_t hash, const ColorSet& colors);
    // From `node` on, the first node with the colors in the table order.
    void settle(iterator_t& it, HashTable::Node* node);
    // Signs the zones of the federation about to be related to stored nodes. Every public
    // call that relates a federation signs it first: a zone's handle word may name another
    // zone in a later call.
    void signZones(const dbm::fed_t& fed);
    // The signature of a zone of the federation signed last (computed when it is not there).
    storage::ZoneSignature signatureOf(const dbm::zone_t& z) const;
    // Whether some zone signed last may relate to a stored zone of that signature.
    bool mayRelateToSigned(const storage::ZoneSignature& stored) const;
    // One node of the walk of `isCovered` over the stored zones of a discrete state: whether
    // the node covers the federation (which ends the walk), was erased because the federation
    // covers it (or it covers part of a foreign client's federation), or neither. `lastErased`:
    // the erased node was the last of its zone group, which went with it.
    enum class WalkStep { next, covered, erased, lastErased };
    bool mayRelateInWalk(const dbm::fed_t& fed, const storage::ZoneSignature& signature) const;
    // `index`: the node's place in its zone group (with zone groups).
    WalkStep relateInWalk(dbm::fed_t& fed, std::int32_t rank, node_t* node, const ColorSet& eraseColors,
                          const ColorSet& ownColors, std::size_t index);
    WalkStep walkMember(dbm::fed_t& fed, std::int32_t rank, Group* group, std::size_t index,
                        const ColorSet& eraseColors, const ColorSet& ownColors, const ColorSet& lookupColors);
    void eraseWalked(node_t* node, std::size_t index);
    // relateAndEliminate and relationWithNode for a federation signed with signZones.
    int relateSigned(dbm::fed_t& fed, std::int32_t rank, node_t* node);
    bool coversSomeSigned(const dbm::fed_t& fed, std::int32_t rank, node_t* node);

    // Lists a node, just linked at the head of its chain, in the group of its discrete state
    // (`sibling`, a node of that state already stored, or null for a new group); the table's
    // doubling during that insertion (`grew`) reversed every chain.
    void joinGroup(node_t* node, const storage::ZoneSignature& signature, node_t* sibling, bool grew);
    // Erases a node with zone groups, given its place in its group (and its chain link when
    // the caller has it).
    void eraseMember(node_t* node, std::size_t index, HashTable::Node** link);
    // Unlinks the node (through `link` when not null), counts it out, releases its handles and
    // its block (or leaves a pinned one to its holder with color 0).
    void unlinkAndRelease(node_t* node, HashTable::Node** link);
    std::size_t memberIndex(const node_t* node) const;
    // The link that points to the node in its chain, found from the member of its group just
    // before it in the chain.
    HashTable::Node** chainLinkTo(const node_t* node, std::size_t index);

    HashTable table;
    bool zoneGroups;
    // Chains hold the nodes of a discrete state newest first, and doubling the table reverses
    // every chain: a group's array lists its chain from the back (the newest member last)
    // while `chainsFromBack` is set, from the front otherwise.
    bool chainsFromBack = true;
    std::vector<std::int32_t> colorCounts;
    std::vector<std::size_t> blockSizes;
    std::shared_ptr<storage::DiscreteStorage> discrete;
    std::shared_ptr<storage::ZoneStorage> zones;
    std::vector<std::pair<std::uintptr_t, storage::ZoneSignature>> signedZones;  // by zone handle word
    pdalloc::pool pool;
};

#endif

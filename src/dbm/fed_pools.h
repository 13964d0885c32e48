#ifndef VASKEL_DBM_FED_POOLS_H
#define VASKEL_DBM_FED_POOLS_H

// Federation bodies and list nodes, and the two pools they come from. Nodes and bodies are
// carved from blocks (600 nodes, 200 bodies) and recycled through free lists; blocks go back
// to the system only at exit.

#include "dbm/constraints.h"
#include "dbm/zone.h"

#include <cstddef>
#include <cstdint>

namespace dbm {

// One member of a federation's zone list: the next node and one zone handle. A node on the
// free list holds the empty zone of dimension 1 (word 3), which owns nothing.
struct fed_node_t
{
    fed_node_t* next;
    zone_t zone;

    // A node from the pool holding `zone`, linked in front of `next`.
    static fed_node_t* make(zone_t zone, fed_node_t* next);
    // Releases the node's zone and gives the node back to the pool.
    static void dispose(fed_node_t* node);

    // Prepends a node sharing each zone of `source` (in order) onto *destination: a copy
    // holds the zones in reverse order.
    static void copyList(const fed_node_t* source, fed_node_t** destination);
    // `first` followed by `second`; either may be null.
    static fed_node_t* concat(fed_node_t* first, fed_node_t* second);
    // Gives every node of the list back to the pool (releasing their zones).
    static void releaseList(fed_node_t* list);
    // Unlinks *link's node, gives it back and lowers *count.
    static void unlink(fed_node_t** link, uint64_t* count);
    // For each zone a of the first list and each b of the second (zone relation): b strictly
    // inside a drops b; a inside or equal to b drops a. Ends when the second list is empty.
    static void removeMutualInclusions(fed_node_t** first, uint64_t* firstCount, fed_node_t** second,
                                       uint64_t* secondCount);
};

// The shared body of a federation. While on the free list its first word links to the next
// free body.
struct fed_body_t
{
    uint64_t count;
    fed_node_t* head;
    int32_t refCount;
    cindex_t dimension;
};

// Fixed-size items carved from blocks; each block starts with a link word to the next block.
template <typename Item, std::size_t BlockSize>
class BlockPool
{
public:
    BlockPool() = default;
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;
    ~BlockPool() { freeBlocks(); }

    Item* take()
    {
        if (freeList == nullptr) addBlock();
        FreeItem* item = freeList;
        freeList = item->next;
        return reinterpret_cast<Item*>(item);
    }
    void give(Item* item)
    {
        FreeItem* freed = reinterpret_cast<FreeItem*>(item);
        freed->next = freeList;
        freeList = freed;
    }
    // Frees every block and forgets the chain and the free list.
    void freeBlocks();

private:
    struct FreeItem
    {
        FreeItem* next;
    };
    static_assert(sizeof(Item) >= sizeof(FreeItem));
    void addBlock();

    void* blocks = nullptr;
    FreeItem* freeList = nullptr;
};

template <typename Item, std::size_t BlockSize>
void BlockPool<Item, BlockSize>::addBlock()
{
    constexpr std::size_t header = (sizeof(void*) + alignof(Item) - 1) / alignof(Item) * alignof(Item);
    char* block = static_cast<char*>(::operator new(header + BlockSize * sizeof(Item)));
    *reinterpret_cast<void**>(block) = blocks;
    blocks = block;
    Item* items = reinterpret_cast<Item*>(block + header);
    for (std::size_t k = 0; k < BlockSize; ++k) {
        reinterpret_cast<FreeItem*>(items + k)->next =
            k + 1 < BlockSize ? reinterpret_cast<FreeItem*>(items + k + 1) : nullptr;
    }
    freeList = reinterpret_cast<FreeItem*>(items);
}

template <typename Item, std::size_t BlockSize>
void BlockPool<Item, BlockSize>::freeBlocks()
{
    while (blocks != nullptr) {
        void* next = *static_cast<void**>(blocks);
        ::operator delete(blocks);
        blocks = next;
    }
    freeList = nullptr;
}

class FedNodePool : public BlockPool<fed_node_t, 600>
{
public:
    static FedNodePool& instance();
};

class FedBodyPool : public BlockPool<fed_body_t, 200>
{
public:
    static FedBodyPool& instance();
};

}  // namespace dbm

#endif

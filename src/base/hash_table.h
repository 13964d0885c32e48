#ifndef VASKEL_BASE_HASH_TABLE_H
#define VASKEL_BASE_HASH_TABLE_H

// Small hash containers shared by the state stores and the game engines. None of them owns
// the elements it holds: users allocate and free their elements, and the containers only
// link, unlink and look up.
//
// - HashTable: an intrusive chained table of caller-owned nodes, bucket picked from the top
//   bits of a 32-bit hash. Users compute hashes and walk a bucket's chain themselves to look
//   elements up; the table links, unlinks, detaches and iterates.
// - PointerSet: an open-addressing set of object pointers with tombstones.
// - rehashSinglyLinked / rehashDoublyLinked: doubling of chained tables that users manage
//   themselves, with the bucket picked from the low bits of the hash; their bucket arrays
//   come from newBucketArray and go back through deleteBucketArray.
//
// Single-threaded.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

class HashTable
{
public:
    // The head of every node. Users derive their node types from it; the table reads and
    // writes only these two fields.
    struct Node
    {
        Node* next = nullptr;
        std::uint32_t hash = 0;
    };

    // Walks every node once, bucket by bucket in increasing index and along each chain.
    // The table must not change during an iteration.
    class iterator
    {
    public:
        // Positions the iterator on the first node of the first non-empty bucket.
        void begin(const HashTable& table) noexcept;
        // False at the end; otherwise stores the current node and advances.
        bool next(Node*& node) noexcept;

    private:
        void enterNextNonEmptyBucket() noexcept;

        const HashTable* table = nullptr;
        std::uint64_t nextBucket = 0;
        std::uint64_t bucketCount = 0;
        Node* current = nullptr;
        Node* chainHead = nullptr;
    };

    static constexpr int defaultBits = 12;

    // An empty table with 2^bits buckets (bits from 1 to 31; other values are a defect of the caller and throw Bug).
    explicit HashTable(int bits = defaultBits);
    HashTable(HashTable&&) noexcept = default;
    HashTable& operator=(HashTable&&) noexcept = default;
    HashTable(const HashTable&) = delete;
    HashTable& operator=(const HashTable&) = delete;
    ~HashTable() = default;

    // Links the node at the head of bucket `bucketOf(node->hash)` and grows the table when it
    // then holds more than `growLimit()` nodes. The node must not be in any table.
    void insert(Node* node);
    // Unlinks a node that is in this table and sets its next pointer to null.
    void remove(Node* node) noexcept;
    // Unlinks the node that *link points to (a bucket slot or the next field of the node
    // before it in the chain), for users that have already walked the chain to it.
    void removeAt(Node** link) noexcept;
    // Detaches the whole chain of one bucket and returns its head (null when empty).
    Node* takeBucket(std::uint64_t index) noexcept;
    // Empties every bucket; the nodes are left to the user.
    void clear() noexcept;

    std::uint64_t bucketOf(std::uint32_t hash) const noexcept { return hash >> shiftBits; }
    // Chain heads, null for an empty bucket; the array is null after `deleteArray`.
    Node** buckets() const noexcept { return bucketArray.get(); }
    std::uint64_t bucketCount() const noexcept { return bucketTotal; }
    std::uint64_t growLimit() const noexcept { return growThreshold; }
    std::uint32_t shift() const noexcept { return shiftBits; }
    std::uint64_t size() const noexcept { return nodeCount; }

private:
    friend void deleteArray(HashTable* table) noexcept;

    void grow();

    std::unique_ptr<Node*[]> bucketArray;
    std::uint64_t bucketTotal;
    std::uint64_t growThreshold;
    std::uint32_t shiftBits;
    std::uint64_t nodeCount = 0;
};

// Frees the bucket array of a table that is done with; its nodes are left to the user. Only
// destruction may follow. (The destructor frees the array too; this releases it early.)
void deleteArray(HashTable* table) noexcept;

// A set of object pointers by open addressing with linear probing. Pointers must be neither
// null nor all ones: those two values mark empty and erased slots (inserting one throws Bug).
class PointerSet
{
public:
    PointerSet() { init(); }
    PointerSet(PointerSet&&) noexcept = default;
    PointerSet& operator=(PointerSet&&) noexcept = default;
    PointerSet(const PointerSet&) = delete;
    PointerSet& operator=(const PointerSet&) = delete;
    ~PointerSet() = default;

    // Two empty slots, count 0 (any earlier slot array is released).
    void init();
    // Releases the slot array; the set is then empty until `init` or the next insert.
    void free() noexcept;
    // Empties every slot, tombstones too; the capacity stays.
    void clear() noexcept;

    bool contains(const void* p) const noexcept;
    // Adds p; false when p was already in the set.
    bool insert(const void* p);
    // Removes p; false when p was not in the set.
    bool erase(const void* p) noexcept;
    // Whether both sets hold the same pointers.
    bool equals(const PointerSet& other) const noexcept;

    std::uint64_t size() const noexcept { return count; }
    std::uint64_t capacity() const noexcept { return slotCount; }

private:
    static constexpr std::uintptr_t emptySlot = 0;
    static constexpr std::uintptr_t tombstone = ~std::uintptr_t{0};
    // Doubling is due when an insert passed more live pointers than this.
    static constexpr std::uint64_t longestProbe = 7;

    std::uint64_t homeSlot(std::uintptr_t p) const noexcept { return (p >> 3) & (slotCount - 1); }
    std::uint64_t nextSlot(std::uint64_t slot) const noexcept { return (slot + 1) & (slotCount - 1); }
    // The slot that holds p, or slotCount when p is absent.
    std::uint64_t find(std::uintptr_t p) const noexcept;
    void doubleCapacity();

    std::unique_ptr<std::uintptr_t[]> slots;
    std::uint64_t slotCount = 0;
    std::uint64_t count = 0;
};

namespace base::detail {

// `bytes` of zeroed memory for a bucket array (see newBucketArray); throws std::bad_alloc
// when the system refuses.
void* zeroedBucketMemory(std::uint64_t bytes);
// Gives back memory from zeroedBucketMemory (null is accepted).
void releaseBucketMemory(void* memory) noexcept;

}  // namespace base::detail

// A bucket array of `count` empty buckets for a user-managed chained table. Taken zeroed from
// the system rather than written with nulls: a state store starts with tens of thousands of
// buckets and a short search fills a few, and the pages of a large array that no bucket was
// written to then never become resident, even in a process whose heap already has that much
// free memory it would have to clear. Throws std::bad_alloc when the system refuses.
template <typename Entry>
Entry** newBucketArray(std::uint64_t count)
{
    return static_cast<Entry**>(base::detail::zeroedBucketMemory(count * sizeof(Entry*)));
}

// Frees an array that newBucketArray made (null is accepted).
template <typename Entry>
void deleteBucketArray(Entry** buckets) noexcept
{
    base::detail::releaseBucketMemory(buckets);
}

namespace base::detail {

// Doubles a user-managed chained table (bucket = hash AND mask): the chain of old bucket i is
// split between buckets i and i + mask + 1 by the hash bit mask + 1, each entry handed to
// `pushFront` with the head of its new chain.
template <typename Entry, typename PushFront>
void doubleChainedTable(Entry*** buckets, std::uint32_t* mask, PushFront pushFront)
{
    const std::uint64_t oldCount = std::uint64_t{*mask} + 1;
    Entry** const doubled = newBucketArray<Entry>(2 * oldCount);
    Entry** old = *buckets;
    for (std::uint64_t i = 0; i < oldCount; ++i) {
        for (Entry* entry = old[i]; entry != nullptr;) {
            Entry* following = entry->next;
            pushFront(doubled[(entry->hash & oldCount) ? i + oldCount : i], entry);
            entry = following;
        }
    }
    deleteBucketArray(old);
    *buckets = doubled;
    *mask = static_cast<std::uint32_t>(2 * oldCount - 1);
}

}  // namespace base::detail

// Doubles a user-managed chained table of singly linked entries (bucket = hash AND mask).
// Entry has the fields `Entry* next` and `std::uint32_t hash`. The bucket array must come from
// newBucketArray; it is replaced by a new array of twice the size and freed with
// deleteBucketArray. The chain of old bucket i is split between buckets i and i + mask + 1
// by the hash bit mask + 1, each entry pushed at the head of its new chain; *mask becomes
// 2 * mask + 1. The mask must be below 2^31 so that the doubled mask still fits.
template <typename Entry>
void rehashSinglyLinked(Entry*** buckets, std::uint32_t* mask)
{
    base::detail::doubleChainedTable(buckets, mask, [](Entry*& head, Entry* entry) {
        entry->next = head;
        head = entry;
    });
}

// As rehashSinglyLinked for doubly linked entries, which also have `Entry** previousLink`: the
// address of the link that points to the entry (its bucket slot or the previous entry's
// next field). Back links are kept right for every moved entry and its new successor.
template <typename Entry>
void rehashDoublyLinked(Entry*** buckets, std::uint32_t* mask)
{
    base::detail::doubleChainedTable(buckets, mask, [](Entry*& head, Entry* entry) {
        entry->next = head;
        entry->previousLink = &head;
        if (head != nullptr)
            head->previousLink = &entry->next;
        head = entry;
    });
}

#endif

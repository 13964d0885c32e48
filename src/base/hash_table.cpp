#include "base/hash_table.h"

#include "base/exceptions.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

namespace {

std::unique_ptr<HashTable::Node*[]> emptyBuckets(std::uint64_t count)
{
    return std::make_unique<HashTable::Node*[]>(count);
}

constexpr std::uint32_t hashBits = 32;

// Every bucket array is preceded by a header that records where it came from: zero for the
// heap, the length of the mapping otherwise. 16 bytes keep the array as aligned as malloc's.
constexpr std::uint64_t bucketHeaderBytes = 16;
// Arrays from this size on are mapped from the system: pages nobody writes to stay unbacked.
// A smaller one comes from the heap, which may hand out memory freed earlier and must then
// clear every byte of it (a large one from a heap that once freed one as large, too: the
// allocator then raises the size from which it maps).
constexpr std::uint64_t mappedBucketBytes = 64 * 1024;

}  // namespace

namespace base::detail {

void* zeroedBucketMemory(std::uint64_t bytes)
{
    if (bytes > (std::uint64_t{1} << 40))
        throw std::bad_alloc();
    const std::uint64_t total = bucketHeaderBytes + bytes;
    std::uint64_t mapped = 0;
    void* memory = nullptr;
    if (bytes >= mappedBucketBytes) {
        memory = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            throw std::bad_alloc();
        mapped = total;
    } else {
        memory = std::calloc(total, 1);
        if (memory == nullptr)
            throw std::bad_alloc();
    }
    *static_cast<std::uint64_t*>(memory) = mapped;
    return static_cast<char*>(memory) + bucketHeaderBytes;
}

void releaseBucketMemory(void* memory) noexcept
{
    if (memory == nullptr)
        return;
    char* const start = static_cast<char*>(memory) - bucketHeaderBytes;
    const std::uint64_t mapped = *reinterpret_cast<const std::uint64_t*>(start);
    if (mapped != 0)
        munmap(start, mapped);
    else
        std::free(start);
}

}  // namespace base::detail

HashTable::HashTable(int bits)
{
    if (bits < 1 || bits > 31)
        throw Bug("HashTable: %d bucket bits (1 to 31 allowed)", bits);
    bucketTotal = std::uint64_t{1} << bits;
    growThreshold = 2 * bucketTotal;
    shiftBits = hashBits - static_cast<std::uint32_t>(bits);
    bucketArray = emptyBuckets(bucketTotal);
}

void HashTable::insert(Node* node)
{
    Node*& head = bucketArray[bucketOf(node->hash)];
    node->next = head;
    head = node;
    if (++nodeCount > growThreshold)
        grow();
}

void HashTable::remove(Node* node) noexcept
{
    Node** link = &bucketArray[bucketOf(node->hash)];
    while (*link != node)
        link = &(*link)->next;
    removeAt(link);
}

void HashTable::removeAt(Node** link) noexcept
{
    Node* node = *link;
    *link = node->next;
    node->next = nullptr;
    --nodeCount;
}

HashTable::Node* HashTable::takeBucket(std::uint64_t index) noexcept
{
    Node* head = std::exchange(bucketArray[index], nullptr);
    for (const Node* node = head; node != nullptr; node = node->next)
        --nodeCount;
    return head;
}

void HashTable::clear() noexcept
{
    std::fill_n(bucketArray.get(), bucketTotal, nullptr);
    nodeCount = 0;
}

// Doubles the bucket array. With one more bit taken from the top of the hash, the chain of
// old bucket b splits into new buckets 2b and 2b + 1; walking it and pushing at the heads
// reverses each new chain's order, which nothing relies on. With the whole hash in use
// (shift 0) there is nothing left to split by, so the table stays as it is.
void HashTable::grow()
{
    if (shiftBits == 0)
        return;
    const std::uint64_t oldTotal = bucketTotal;
    std::unique_ptr<Node*[]> doubled = emptyBuckets(2 * oldTotal);
    const std::uint32_t newShift = shiftBits - 1;
    for (std::uint64_t b = 0; b < oldTotal; ++b) {
        for (Node* node = bucketArray[b]; node != nullptr;) {
            Node* following = node->next;
            Node*& head = doubled[node->hash >> newShift];
            node->next = head;
            head = node;
            node = following;
        }
    }
    bucketArray = std::move(doubled);
    bucketTotal = 2 * oldTotal;
    growThreshold = 2 * bucketTotal;
    shiftBits = newShift;
}

void deleteArray(HashTable* table) noexcept
{
    table->bucketArray.reset();
    table->bucketTotal = 0;
    table->nodeCount = 0;
}

void HashTable::iterator::begin(const HashTable& target) noexcept
{
    table = &target;
    nextBucket = 0;
    bucketCount = target.bucketCount();
    current = chainHead = nullptr;
    enterNextNonEmptyBucket();
}

void HashTable::iterator::enterNextNonEmptyBucket() noexcept
{
    Node* const* buckets = table->buckets();
    while (nextBucket < bucketCount) {
        Node* head = buckets[nextBucket++];
        if (head != nullptr) {
            current = chainHead = head;
            return;
        }
    }
    current = nullptr;
}

bool HashTable::iterator::next(Node*& node) noexcept
{
    if (current == nullptr)
        return false;
    node = current;
    current = current->next;
    if (current == nullptr)
        enterNextNonEmptyBucket();
    return true;
}

void PointerSet::init()
{
    constexpr std::uint64_t initialCapacity = 2;
    slots = std::make_unique<std::uintptr_t[]>(initialCapacity);
    slotCount = initialCapacity;
    count = 0;
}

void PointerSet::free() noexcept
{
    slots.reset();
    slotCount = 0;
    count = 0;
}

void PointerSet::clear() noexcept
{
    std::fill_n(slots.get(), slotCount, emptySlot);
    count = 0;
}

std::uint64_t PointerSet::find(std::uintptr_t p) const noexcept
{
    std::uint64_t slot = slotCount == 0 ? 0 : homeSlot(p);
    for (std::uint64_t probed = 0; probed < slotCount; ++probed, slot = nextSlot(slot)) {
        if (slots[slot] == p)
            return slot;
        if (slots[slot] == emptySlot)
            break;
    }
    return slotCount;
}

bool PointerSet::contains(const void* p) const noexcept
{
    return find(reinterpret_cast<std::uintptr_t>(p)) != slotCount;
}

bool PointerSet::insert(const void* pointer)
{
    const auto p = reinterpret_cast<std::uintptr_t>(pointer);
    if (p == emptySlot || p == tombstone)
        throw Bug("PointerSet: null or all-ones pointers cannot be stored");
    if (slotCount == 0)
        init();

    // One probe up to the first empty slot: it finds p if present and the first reusable
    // slot (tombstone or empty) for storing it otherwise.
    std::uint64_t freeSlot = slotCount;
    std::uint64_t livePassed = 0;
    std::uint64_t slot = homeSlot(p);
    for (std::uint64_t probed = 0; probed < slotCount; ++probed, slot = nextSlot(slot)) {
        const std::uintptr_t held = slots[slot];
        if (held == p)
            return false;
        if (held == emptySlot || held == tombstone) {
            if (freeSlot == slotCount)
                freeSlot = slot;
            if (held == emptySlot)
                break;
        } else if (freeSlot == slotCount) {
            ++livePassed;
        }
    }
    // The count never exceeds half the capacity, so the probe always met a free slot.
    slots[freeSlot] = p;
    ++count;
    if (livePassed > longestProbe || count > slotCount / 2)
        doubleCapacity();
    return true;
}

bool PointerSet::erase(const void* pointer) noexcept
{
    const std::uint64_t slot = find(reinterpret_cast<std::uintptr_t>(pointer));
    if (slot == slotCount)
        return false;
    slots[slot] = tombstone;
    --count;
    return true;
}

void PointerSet::doubleCapacity()
{
    const std::uint64_t oldCount = slotCount;
    std::unique_ptr<std::uintptr_t[]> old = std::exchange(slots, std::make_unique<std::uintptr_t[]>(2 * oldCount));
    slotCount = 2 * oldCount;
    for (std::uint64_t i = 0; i < oldCount; ++i) {
        const std::uintptr_t p = old[i];
        if (p == emptySlot || p == tombstone)
            continue;
        std::uint64_t slot = homeSlot(p);
        while (slots[slot] != emptySlot)
            slot = nextSlot(slot);
        slots[slot] = p;
    }
}

bool PointerSet::equals(const PointerSet& other) const noexcept
{
    if (count != other.count)
        return false;
    for (std::uint64_t i = 0; i < slotCount; ++i) {
        const std::uintptr_t p = slots[i];
        if (p != emptySlot && p != tombstone && !other.contains(reinterpret_cast<const void*>(p)))
            return false;
    }
    return true;
}

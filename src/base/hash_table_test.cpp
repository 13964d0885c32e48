/*
 * Exercises the intrusive chained table, the pointer set and the doubling of chained tables that
 * callers manage themselves. Hashes and fake addresses are chosen so that bucket, slot and moment
 * of growth can be worked out by hand. The tests own the nodes and entries, keep them at fixed
 * addresses while they are linked, and read the chains directly to compare them with the expected
 * order.
 */
#include "base/hash_table.h"

#include "base/exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace {

// Deriving from Node gives the table its link and hash; the value is the item's index and serves
// failure messages.
struct Item : HashTable::Node
{
    int value = 0;
};

// The caller must not resize the returned vector once its items are inserted, because the table
// links them by address.
std::vector<Item> itemsWithHashes(std::size_t count, std::uint32_t (*hashOf)(std::size_t))
{
    std::vector<Item> items(count);
    for (std::size_t i = 0; i < count; ++i) {
        items[i].hash = hashOf(i);
        items[i].value = static_cast<int>(i);
    }
    return items;
}

// A hash that spreads consecutive numbers over all top bits.
std::uint32_t spread(std::size_t i) { return static_cast<std::uint32_t>(i * 2654435761u); }

// Searches just the bucket that the table's present shift gives for the hash, so a node left in a
// wrong chain by growth counts as missing.
bool isInItsBucket(const HashTable& table, const HashTable::Node* node)
{
    for (const HashTable::Node* n = table.buckets()[table.bucketOf(node->hash)]; n; n = n->next)
        if (n == node)
            return true;
    return false;
}

std::vector<const HashTable::Node*> iterate(const HashTable& table)
{
    std::vector<const HashTable::Node*> visited;
    HashTable::iterator it;
    it.begin(table);
    HashTable::Node* node;
    // The node is unset until next returns true, so it is read inside the loop only.
    while (it.next(node))
        visited.push_back(node);
    return visited;
}

}  // namespace

TEST(HashTable, DefaultTableHas4096BucketsPickedByTopBits)
{
    HashTable table;
    EXPECT_EQ(table.bucketCount(), 4096u);
    EXPECT_EQ(table.growLimit(), 8192u);
    EXPECT_EQ(table.shift(), 20u);
    EXPECT_EQ(table.size(), 0u);
    // With 12 bucket bits the shift is 32 - 12 = 20, and 0xABC12345 >> 20 leaves 0xABC.
    EXPECT_EQ(table.bucketOf(0xABC12345u), 0xABCu);

    HashTable small(3);
    EXPECT_EQ(small.bucketCount(), 8u);
    EXPECT_EQ(small.shift(), 29u);
    EXPECT_EQ(small.bucketOf(0xffffffffu), 7u);
}

TEST(HashTable, RefusesBucketBitsOutsideOneTo31)
{
    // Zero bits would mean shifting a 32-bit hash by 32, which the language leaves undefined.
    for (int bits : {0, 32, -1})
        EXPECT_THROW(HashTable{bits}, Bug) << bits;
    // Only the lower limit is tried: 31 bits would ask for 2^31 bucket pointers.
    EXPECT_NO_THROW(HashTable{1});
}

TEST(HashTable, DoublesAfterTwiceItsBucketsAndKeepsEveryNodeFindable)
{
    HashTable table;
    std::vector<Item> items = itemsWithHashes(8193, spread);
    Item& marked = items[0];
    // The hash has to be final before the insert, since the table finds a node's bucket from it
    // again later.
    marked.hash = 0xABC00000u | 0x00080000u;  // top 12 bits 0xABC, next bit set

    for (std::size_t i = 0; i < 8192; ++i)
        table.insert(&items[i]);
    // 8192 nodes equal the limit of 2 * 4096; growth needs one more than that.
    EXPECT_EQ(table.bucketCount(), 4096u);
    EXPECT_EQ(table.bucketOf(marked.hash), 0xABCu);
    EXPECT_TRUE(isInItsBucket(table, &marked));
    EXPECT_EQ(table.size(), 8192u);

    table.insert(&items[8192]);  // more nodes than the limit 8192: the table doubles
    EXPECT_EQ(table.bucketCount(), 8192u);
    EXPECT_EQ(table.growLimit(), 16384u);
    EXPECT_EQ(table.shift(), 19u);
    EXPECT_EQ(table.size(), 8193u);
    // One more hash bit now counts: 0xABC becomes 2 * 0xABC + 1 = 0x1579, because the bit after
    // the first twelve is set.
    EXPECT_EQ(table.bucketOf(marked.hash), 0x1579u);
    for (const Item& item : items)
        ASSERT_TRUE(isInItsBucket(table, &item)) << item.value;
}

TEST(HashTable, GrowingSplitsEachChainInReverseOrder)
{
    HashTable table(1);  // 2 buckets, doubles past 4 nodes
    std::vector<Item> items(5);
    // The first four hashes have the top bit clear and share bucket 0 of two. The next bit is set
    // in the second and fourth, which decides the split; the last hash starts in bucket 1.
    const std::uint32_t hashes[] = {0x00000000u, 0x40000000u, 0x10000000u, 0x50000000u, 0x80000000u};
    for (std::size_t i = 0; i < items.size(); ++i) {
        items[i].hash = hashes[i];
        // The fifth insert links its node first and then grows, as 5 exceeds the limit of 4, so
        // that node is moved along with the others.
        table.insert(&items[i]);
    }
    ASSERT_EQ(table.bucketCount(), 4u);
    // Old bucket 0 held 3,2,1,0 (head first); bucket 0 gets 0 then 2 pushed, bucket 1 gets 1 then 3.
    auto chain = [&table](std::uint64_t b) {
        std::vector<const HashTable::Node*> nodes;
        for (const HashTable::Node* n = table.buckets()[b]; n; n = n->next)
            nodes.push_back(n);
        return nodes;
    };
    EXPECT_EQ(chain(0), (std::vector<const HashTable::Node*>{&items[0], &items[2]}));
    EXPECT_EQ(chain(1), (std::vector<const HashTable::Node*>{&items[1], &items[3]}));
    // The top two bits of 0x80000000 are 10, so old bucket 1 hands its node to bucket 2 and leaves
    // bucket 3 empty.
    EXPECT_EQ(chain(2), (std::vector<const HashTable::Node*>{&items[4]}));
    EXPECT_TRUE(chain(3).empty());
}

TEST(HashTable, RemoveUnlinksAndInsertRestores)
{
    HashTable table(2);
    // The shift keeps the two lowest bits of i as the top bits of the hash, so item i lands in
    // bucket i mod 4, and items 1 and 5 share bucket 1. Six nodes stay within the limit of 8, so
    // nothing grows.
    std::vector<Item> items = itemsWithHashes(6, [](std::size_t i) { return static_cast<std::uint32_t>(i) << 30; });
    for (Item& item : items)
        table.insert(&item);

    table.remove(&items[1]);  // in the middle of bucket 1's chain (5 then 1)
    EXPECT_EQ(items[1].next, nullptr);
    EXPECT_EQ(table.size(), 5u);
    EXPECT_FALSE(isInItsBucket(table, &items[1]));
    EXPECT_TRUE(isInItsBucket(table, &items[5]));

    // Inserting puts the node at the head, so bucket 1 now reads 1 then 5, the order the walk
    // below expects.
    table.insert(&items[1]);
    EXPECT_EQ(table.size(), 6u);
    EXPECT_TRUE(isInItsBucket(table, &items[1]));

    // Unlinking through a link the user found by walking the chain.
    HashTable::Node** link = &table.buckets()[1];
    ASSERT_EQ(*link, &items[1]);
    // The link is now the address of the next field of item 1, so removeAt can rewrite that field
    // without searching the chain.
    link = &(*link)->next;
    ASSERT_EQ(*link, &items[5]);
    table.removeAt(link);
    EXPECT_EQ(table.size(), 5u);
    EXPECT_FALSE(isInItsBucket(table, &items[5]));
    EXPECT_EQ(items[1].next, nullptr);
}

TEST(HashTable, TakeBucketDetachesOneChain)
{
    HashTable table(2);
    // With a shift of 30 the first three items fall into bucket 1 and the other two into bucket 3.
    std::vector<Item> items = itemsWithHashes(5, [](std::size_t i) { return i < 3 ? 0x40000000u : 0xC0000000u; });
    for (Item& item : items)
        table.insert(&item);

    EXPECT_EQ(table.takeBucket(0), nullptr);
    EXPECT_EQ(table.size(), 5u);

    HashTable::Node* head = table.takeBucket(1);
    EXPECT_EQ(head, &items[2]);
    // takeBucket walks the detached chain to lower the count: 5 - 3 = 2.
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table.buckets()[1], nullptr);
    int chainLength = 0;
    // Unlike remove, takeBucket leaves the next pointers alone, so the caller can still walk the
    // chain.
    for (; head; head = head->next)
        ++chainLength;
    EXPECT_EQ(chainLength, 3);

    table.clear();
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.buckets()[3], nullptr);
    EXPECT_TRUE(iterate(table).empty());
}

TEST(HashTable, IterationVisitsBucketsInOrderAndChainsHeadFirst)
{
    HashTable table(3);
    // Forty nodes make the table double twice, at the 17th and the 33rd insert, from 8 to 32
    // buckets. The expected order is therefore read from the table after the last insert.
    std::vector<Item> items = itemsWithHashes(40, spread);
    for (Item& item : items)
        table.insert(&item);

    std::vector<const HashTable::Node*> expected;
    for (std::uint64_t b = 0; b < table.bucketCount(); ++b)
        for (const HashTable::Node* n = table.buckets()[b]; n; n = n->next)
            expected.push_back(n);
    const std::vector<const HashTable::Node*> visited = iterate(table);
    EXPECT_EQ(visited, expected);
    // The expected list comes from the same chains and would miss a lost node too; counting the
    // distinct nodes against the items rules that out.
    EXPECT_EQ(std::set<const HashTable::Node*>(visited.begin(), visited.end()).size(), items.size());

    HashTable empty;
    EXPECT_TRUE(iterate(empty).empty());
}

TEST(HashTable, DeleteArrayReleasesTheBuckets)
{
    HashTable table;
    Item item;
    table.insert(&item);
    deleteArray(&table);
    EXPECT_EQ(table.buckets(), nullptr);
}

TEST(PointerSet, StartsWithTwoSlotsAndDoublesPastHalf)
{
    PointerSet set;
    EXPECT_EQ(set.capacity(), 2u);
    int a = 0, b = 0, c = 0;
    EXPECT_TRUE(set.insert(&a));
    EXPECT_EQ(set.capacity(), 2u);
    EXPECT_TRUE(set.insert(&b));
    // Two pointers exceed half of 2, so the set doubles to 4; the third exceeds half of 4 and
    // takes it to 8. The repeated insert between them returns before it counts anything.
    EXPECT_EQ(set.capacity(), 4u);
    EXPECT_FALSE(set.insert(&a));
    EXPECT_TRUE(set.insert(&c));
    EXPECT_EQ(set.size(), 3u);
    EXPECT_EQ(set.capacity(), 8u);
    for (const int* p : {&a, &b, &c})
        EXPECT_TRUE(set.contains(p));
}

namespace {

// Fake object addresses with a chosen home slot: the home slot is (p >> 3) masked.
const void* address(std::uintptr_t slotNumber) { return reinterpret_cast<const void*>((slotNumber << 3) | 0x1000000); }

}  // namespace

TEST(PointerSet, ReinsertingOverATombstoneKeepsOneCopy)
{
    PointerSet set;
    for (std::uintptr_t i = 0; i < 5; ++i)
        set.insert(address(8 * i));  // capacity grows to 16; all share home slot 0
    ASSERT_EQ(set.capacity(), 16u);
    const void* p = address(8 * 4);  // stored behind the other four
    EXPECT_TRUE(set.erase(address(0)));  // its home slot becomes a tombstone
    EXPECT_TRUE(set.contains(p)) << "found beyond the tombstone";
    // At capacity 16 the home slot of p is slot 0, now a tombstone, while p lies in slot 2. The
    // insert notes the tombstone as reusable but must probe on until it meets p, or it would store
    // a second copy.
    EXPECT_FALSE(set.insert(p));
    EXPECT_EQ(set.size(), 4u);
    EXPECT_TRUE(set.erase(p));
    // A second copy would still be found here after the first was erased.
    EXPECT_FALSE(set.contains(p));
    EXPECT_FALSE(set.erase(p));
}

TEST(PointerSet, LongProbeDoublesEarly)
{
    PointerSet set;
    for (std::uintptr_t i = 0; i < 9; ++i)
        set.insert(address(32 * i));  // all share one home slot at capacities up to 32
    // The ninth insert meets both reasons to double, 8 live pointers passed and 9 above half of
    // 16, yet doubles just once.
    ASSERT_EQ(set.capacity(), 32u);
    set.insert(address(32 * 9));
    // The 10th pointer passed 9 live ones: the set doubles although it is under half full.
    EXPECT_EQ(set.capacity(), 64u);
    for (std::uintptr_t i = 0; i < 10; ++i)
        EXPECT_TRUE(set.contains(address(32 * i)));
}

TEST(PointerSet, AnswersAfterAFullCycleOfTombstones)
{
    PointerSet set;
    std::vector<const void*> held;
    for (std::uintptr_t i = 0; i < 8; ++i) {
        held.push_back(address(i));
        set.insert(held.back());
    }
    // Eight pointers are exactly half of 16, so the set has not doubled again, and each sits in
    // its home slot from 0 to 7.
    ASSERT_EQ(set.capacity(), 16u);
    // Tombstones in every slot: erase the eight held, then fill and erase the free slots.
    for (const void* p : held)
        set.erase(p);
    // Each of these finds its own home slot still empty and leaves a tombstone there. The count
    // never passes 1, so no doubling sweeps the tombstones away.
    for (std::uintptr_t i = 8; i < 16; ++i) {
        set.insert(address(i));
        set.erase(address(i));
    }
    ASSERT_EQ(set.size(), 0u);
    ASSERT_EQ(set.capacity(), 16u);
    // With no empty slot left to stop at, the probe ends because it is bounded by the capacity.
    EXPECT_FALSE(set.contains(address(3)));
    EXPECT_FALSE(set.erase(address(3)));
    // The insert goes round the whole array without meeting the pointer and then reuses the first
    // tombstone it passed, which is the home slot 3.
    EXPECT_TRUE(set.insert(address(3)));
    EXPECT_TRUE(set.contains(address(3)));
}

TEST(PointerSet, EqualsComparesContents)
{
    PointerSet a, b;
    int x = 0, y = 0, z = 0;
    EXPECT_TRUE(a.equals(b));
    a.insert(&x);
    a.insert(&y);
    b.insert(&y);
    EXPECT_FALSE(a.equals(b));
    b.insert(&z);
    EXPECT_FALSE(a.equals(b)) << "same count, other pointer";
    // The erase leaves a tombstone in b, and the pointers went in in another order; neither may
    // affect equality.
    b.erase(&z);
    b.insert(&x);
    EXPECT_TRUE(a.equals(b));
    EXPECT_TRUE(b.equals(a));
}

TEST(PointerSet, ClearKeepsCapacityAndFreeReleasesIt)
{
    PointerSet set;
    int values[5];
    for (int& v : values)
        set.insert(&v);
    const std::uint64_t capacity = set.capacity();
    set.clear();
    EXPECT_EQ(set.size(), 0u);
    EXPECT_EQ(set.capacity(), capacity);
    EXPECT_FALSE(set.contains(&values[0]));

    set.free();
    EXPECT_EQ(set.capacity(), 0u);
    // With capacity 0 the lookup must not touch the released array; it returns 0, which equals the
    // capacity and so means absent.
    EXPECT_FALSE(set.contains(&values[0]));
    EXPECT_FALSE(set.erase(&values[0]));
    // An insert into a freed set first allocates the two initial slots again.
    EXPECT_TRUE(set.insert(&values[0]));
    EXPECT_EQ(set.capacity(), 2u);

    // Null and all ones mark empty and erased slots, so storing either would corrupt the probing.
    EXPECT_THROW(set.insert(nullptr), Bug);
    EXPECT_THROW(set.insert(reinterpret_cast<const void*>(~std::uintptr_t{0})), Bug);
}

namespace {

// The smallest entry that rehashSinglyLinked accepts: the template uses the fields next and hash
// by name, and the tests initialize them in this order.
struct Single
{
    Single* next = nullptr;
    std::uint32_t hash = 0;
};

// previousLink holds the address of whichever pointer leads to the entry, so a linked entry must
// not move in memory.
struct Double
{
    Double* next = nullptr;
    Double** previousLink = nullptr;
    std::uint32_t hash = 0;
};

template <typename Entry>
std::vector<Entry*> chainOf(Entry** buckets, std::uint32_t index)
{
    std::vector<Entry*> chain;
    for (Entry* e = buckets[index]; e; e = e->next)
        chain.push_back(e);
    return chain;
}

}  // namespace

// Bucket arrays of every size start with every bucket empty.
TEST(Rehash, NewBucketArraysHoldEmptyBuckets)
{
    for (const std::uint64_t count : {std::uint64_t{1}, std::uint64_t{4}, std::uint64_t{1} << 16}) {
        Single** buckets = newBucketArray<Single>(count);
        ASSERT_NE(buckets, nullptr);
        EXPECT_EQ(std::count(buckets, buckets + count, nullptr), static_cast<std::ptrdiff_t>(count)) << count;
        deleteBucketArray(buckets);
    }
}

// Whether a bucket array comes from the heap or is mapped from the system (from 64 KB on),
// it is empty even where the heap just had a block of that size written all over, and every
// bucket can be written.
TEST(Rehash, BucketArraysOverReusedMemoryHoldEmptyBuckets)
{
    // With 8-byte pointers, 8191 buckets take 65528 bytes and stay on the heap, while 8192 take
    // exactly 64 KB and are the first size to be mapped.
    for (const std::uint64_t count : {std::uint64_t{8191}, std::uint64_t{8192}, std::uint64_t{1} << 16}) {
        const std::size_t bytes = count * sizeof(Single*);
        void* used = std::malloc(bytes);
        ASSERT_NE(used, nullptr);
        std::memset(used, 0xA5, bytes);
        std::free(used);
        Single** buckets = newBucketArray<Single>(count);
        EXPECT_EQ(std::count(buckets, buckets + count, nullptr), static_cast<std::ptrdiff_t>(count)) << count;
        Single entry{nullptr, 7};
        // Writing up to the last bucket checks that the memory covers the whole array behind its
        // header.
        std::fill(buckets, buckets + count, &entry);
        EXPECT_EQ(buckets[count - 1], &entry) << count;
        deleteBucketArray(buckets);
    }
}

// A table doubled from a heap array into a mapped one keeps every entry in its bucket.
TEST(Rehash, DoublingPastTheMappedSizeKeepsEveryEntry)
{
    std::uint32_t mask = 4095;
    Single** buckets = newBucketArray<Single>(std::uint64_t{mask} + 1);
    std::vector<Single> entries(3 * 4096);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].hash = static_cast<std::uint32_t>(i * 2654435761u);
        // The doubling expects each entry in bucket hash AND mask, so the table is filled by that
        // rule.
        Single*& head = buckets[entries[i].hash & mask];
        entries[i].next = head;
        head = &entries[i];
    }
    rehashSinglyLinked(&buckets, &mask);  // 32 KB to 64 KB
    rehashSinglyLinked(&buckets, &mask);  // 64 KB to 128 KB
    EXPECT_EQ(mask, 16383u);
    std::size_t found = 0;
    for (std::uint32_t b = 0; b <= mask; ++b)
        for (const Single* e = buckets[b]; e != nullptr; e = e->next, ++found)
            EXPECT_EQ(e->hash & mask, b);
    // The bucket check alone would pass if entries were lost, hence the count.
    EXPECT_EQ(found, entries.size());
    deleteBucketArray(buckets);
}

TEST(Rehash, SinglyLinkedSplitsByTheNextLowBit)
{
    // Mask 0 means a single bucket, which takes every hash.
    std::uint32_t mask = 0;
    Single** buckets = newBucketArray<Single>(1);
    Single a{nullptr, 4}, b{nullptr, 5};
    b.next = &a;
    buckets[0] = &b;
    // The deciding bit is the old mask + 1 = 1: it is clear in 4 and set in 5, so only b moves.
    rehashSinglyLinked(&buckets, &mask);
    EXPECT_EQ(mask, 1u);
    EXPECT_EQ(chainOf(buckets, 0), std::vector<Single*>{&a});
    EXPECT_EQ(chainOf(buckets, 1), std::vector<Single*>{&b});

    rehashSinglyLinked(&buckets, &mask);  // 4 buckets: hash 4 -> 0, hash 5 -> 1
    rehashSinglyLinked(&buckets, &mask);  // 8 buckets: hash 5 moves from 1 to 5
    EXPECT_EQ(mask, 7u);
    EXPECT_EQ(chainOf(buckets, 5), std::vector<Single*>{&b});
    EXPECT_EQ(chainOf(buckets, 4), std::vector<Single*>{&a});
    EXPECT_TRUE(chainOf(buckets, 1).empty());
    deleteBucketArray(buckets);
}

TEST(Rehash, DoublyLinkedKeepsBackLinksRight)
{
    std::uint32_t mask = 3;
    Double** buckets = newBucketArray<Double>(4);
    std::vector<Double> entries(6);
    // Under mask 3 the first four hashes share bucket 1 and the last two bucket 2. Doubling splits
    // by the bit of value 4, which is set in 5, 13 and 6.
    const std::uint32_t hashes[] = {1, 5, 9, 13, 2, 6};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Double& e = entries[i];
        e.hash = hashes[i];
        Double*& head = buckets[e.hash & mask];
        e.next = head;
        e.previousLink = &head;
        // The old head is now reached through the new entry's next field, no longer through the
        // bucket slot, so its back link has to follow.
        if (head)
            head->previousLink = &e.next;
        head = &e;
    }
    rehashDoublyLinked(&buckets, &mask);
    EXPECT_EQ(mask, 7u);
    std::map<std::uint32_t, std::uint32_t> bucketOfHash;
    for (std::uint32_t b = 0; b <= mask; ++b) {
        // The walk carries the address of the pointer it came through, first the slot in the new
        // array. A back link into the freed old array would differ from it.
        Double** link = &buckets[b];
        for (Double* e = *link; e; link = &e->next, e = e->next) {
            EXPECT_EQ(e->previousLink, link) << "hash " << e->hash;
            bucketOfHash[e->hash] = b;
        }
    }
    EXPECT_EQ(bucketOfHash, (std::map<std::uint32_t, std::uint32_t>{{1, 1}, {5, 5}, {9, 1}, {13, 5}, {2, 2}, {6, 6}}));
    deleteBucketArray(buckets);
}

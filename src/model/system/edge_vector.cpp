#include "model/system/edge_vector.h"

#include "base/hash_table.h"
#include "model/system/edge.h"

#include <xxhash.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// One interned copy is one block: the table's node head (link and hash), then the pointers
// with their terminator.
struct InternedVector : HashTable::Node
{
    const Edge** edges() noexcept { return reinterpret_cast<const Edge**>(this + 1); }

    static InternedVector* create(const Edge* const* source, std::uint64_t size, std::uint32_t hash)
    {
        static_assert(sizeof(InternedVector) % alignof(const Edge*) == 0);
        void* memory = std::malloc(sizeof(InternedVector) + size * sizeof(const Edge*));
        if (memory == nullptr)
            throw std::bad_alloc();
        auto* entry = new (memory) InternedVector();
        entry->hash = hash;
        std::memcpy(entry->edges(), source, size * sizeof(const Edge*));
        return entry;
    }
};

void freeChain(HashTable::Node* node)
{
    while (node != nullptr) {
        HashTable::Node* following = node->next;
        std::free(static_cast<InternedVector*>(node));
        node = following;
    }
}

// The process-wide table. It is never destroyed: objects that are themselves destroyed at
// exit (the session's model checker among them) clear it from their destructors, in an order
// that static destruction cannot arrange. What is still interned at exit stays reachable.
HashTable& table()
{
    static HashTable* const instance = new HashTable();
    return *instance;
}

}  // namespace

std::uint32_t edgeVectorHash(const Edge* const* edges)
{
    const XXH64_hash_t h = XXH3_64bits(edges, edgeVectorSize(edges) * sizeof(const Edge*));
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

const Edge* const* internEdgeVector(const Edge* const* edges)
{
    const std::uint64_t size = edgeVectorSize(edges);
    const std::uint32_t hash = edgeVectorHash(edges);
    HashTable& interned = table();
    for (HashTable::Node* node = interned.buckets()[interned.bucketOf(hash)]; node != nullptr; node = node->next) {
        auto* entry = static_cast<InternedVector*>(node);
        if (entry->hash == hash && edgeVectorEquals(entry->edges(), edges))
            return entry->edges();
    }
    InternedVector* entry = InternedVector::create(edges, size, hash);
    interned.insert(entry);
    return entry->edges();
}

void clearEdgeVectorTable()
{
    HashTable& interned = table();
    for (std::uint64_t bucket = 0; bucket < interned.bucketCount(); ++bucket)
        freeChain(interned.takeBucket(bucket));
}

std::uint64_t edgeVectorTableSize() { return table().size(); }

std::uint64_t edgeVectorSize(const Edge* const* edges)
{
    std::uint64_t n = 0;
    while (edges[n] != nullptr)
        ++n;
    return n + 1;
}

bool edgeVectorIsEmpty(const Edge* const* edges) { return edges[0] == nullptr; }

bool edgeVectorEquals(const Edge* const* a, const Edge* const* b)
{
    if (a == b)
        return true;
    for (std::size_t k = 0;; ++k) {
        if (a[k] != b[k])
            return false;
        if (a[k] == nullptr)
            return true;
    }
}

bool edgeVectorIsControllable(const Edge* const* edges)
{
    for (; *edges != nullptr; ++edges)
        if (!(*edges)->controllable)
            return false;
    return true;
}

std::ostream& printEdgeVector(std::ostream& out, const Edge* const* edges)
{
    for (; *edges != nullptr; ++edges) {
        (*edges)->print(out, 0);
        out << "\n";
    }
    return out;
}

#ifndef VASKEL_STORAGE_NODE_POOL_H
#define VASKEL_STORAGE_NODE_POOL_H

// storage::NodePool: a pool of small fixed-size elements for the nodes of the storages'
// hash maps, and storage::NodePoolAllocator, the standard-library allocator over it.
//
// Elements come from the free list of released elements, else from the current chunk of
// 1,048,584 bytes (a new chunk is taken when the current one is used up); memory returns to
// the system only when the pool goes. The element size is fixed by the first element
// allocated. Requests for anything else (arrays, other sizes) go to the general heap, so a
// container's bucket arrays never come from the pool. The pool is shared by the copies of
// an allocator through a shared pointer; the last holder frees every chunk. Single-threaded.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace storage {

class NodePool
{
public:
    static constexpr std::size_t chunkBytes = 1048584;

    NodePool() = default;
    NodePool(const NodePool&) = delete;
    NodePool& operator=(const NodePool&) = delete;
    ~NodePool()
    {
        for (void* chunk : chunks)
            ::operator delete(chunk);
    }

    // Whether the pool serves elements of `size` bytes: the first size asked for fixes it.
    bool serves(std::size_t size) noexcept
    {
        if (elementSize == 0 && size <= UINT16_MAX)
            elementSize = static_cast<std::uint16_t>(size < sizeof(FreeElement) ? sizeof(FreeElement) : size);
        return size == elementSize || (size < sizeof(FreeElement) && elementSize == sizeof(FreeElement));
    }

    // An element of the size the pool serves.
    void* take()
    {
        if (freeList != nullptr) {
            FreeElement* element = freeList;
            freeList = element->next;
            return element;
        }
        if (chunks.empty() || cursor + elementSize > chunkBytes) {
            chunks.push_back(::operator new(chunkBytes));
            cursor = 0;
        }
        void* element = static_cast<char*>(chunks.back()) + cursor;
        cursor += elementSize;
        return element;
    }

    // Gives back an element that `take` returned.
    void give(void* element) noexcept
    {
        auto* free = static_cast<FreeElement*>(element);
        free->next = freeList;
        freeList = free;
    }

    std::size_t chunkCount() const noexcept { return chunks.size(); }

private:
    struct FreeElement
    {
        FreeElement* next;
    };

    std::vector<void*> chunks;
    FreeElement* freeList = nullptr;
    std::size_t cursor = 0;
    std::uint16_t elementSize = 0;
};

template <typename T>
class NodePoolAllocator
{
public:
    using value_type = T;

    NodePoolAllocator() : pool(std::make_shared<NodePool>()) {}
    template <typename U>
    NodePoolAllocator(const NodePoolAllocator<U>& other) noexcept : pool(other.pool)
    {
    }

    T* allocate(std::size_t n)
    {
        if (n == 1 && !std::is_pointer_v<T> && pool->serves(sizeof(T)))
            return static_cast<T*>(pool->take());
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }

    void deallocate(T* p, std::size_t n) noexcept
    {
        if (n == 1 && !std::is_pointer_v<T> && pool->serves(sizeof(T)))
            pool->give(p);
        else
            ::operator delete(p);
    }

    template <typename U>
    bool operator==(const NodePoolAllocator<U>& other) const noexcept
    {
        return pool == other.pool;
    }

private:
    template <typename U>
    friend class NodePoolAllocator;

    std::shared_ptr<NodePool> pool;
};

}  // namespace storage

#endif

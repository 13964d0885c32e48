#ifndef VASKEL_BENCH_ALLOCATION_COUNTER_H
#define VASKEL_BENCH_ALLOCATION_COUNTER_H

// Counts every heap allocation of the process, so that a benchmark can show that a run makes
// none, and the bytes the heap blocks now in use hold (as malloc sized them), so that it can
// tell what a structure costs. Include it in exactly one file of a benchmark program: it
// replaces the global operator new and delete (which pair malloc with free themselves).

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// The number of calls of operator new so far.
inline std::atomic<std::size_t> allocations{0};
// The usable bytes of the blocks operator new handed out and delete has not taken back.
inline std::atomic<std::size_t> liveBytes{0};

void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        liveBytes.fetch_add(malloc_usable_size(block), std::memory_order_relaxed);
        return block;
    }
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept
{
    if (block != nullptr)
        liveBytes.fetch_sub(malloc_usable_size(block), std::memory_order_relaxed);
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    operator delete(block);
}

#endif

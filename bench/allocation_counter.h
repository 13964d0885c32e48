#ifndef VASKEL_BENCH_ALLOCATION_COUNTER_H
#define VASKEL_BENCH_ALLOCATION_COUNTER_H

// Counts every heap allocation of the process, so that a benchmark can show that a run makes
// none. Include it in exactly one file of a benchmark program: it replaces the global
// operator new and delete (which pair malloc with free themselves).

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// The number of calls of operator new so far.
inline std::atomic<std::size_t> allocations{0};

void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

#endif

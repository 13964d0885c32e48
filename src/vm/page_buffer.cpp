/*
 * Wraps the Linux calls that map, grow, pre-fault and drop the anonymous pages behind
 * `PageBuffer`, which passes sizes already rounded by `roundToPages`.
 */
#include "vm/page_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <new>

namespace pagebuffer {

const std::size_t populateFrom = std::size_t{1} << 18;
const std::size_t populateBatch = std::size_t{1} << 17;

std::size_t roundToPages(std::size_t bytes) noexcept
{
    // Asked for here rather than at start-up: buffers may be made by other files' static
    // initialisers.
    static const auto pageBytes = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // With 4096-byte pages, 1 gives 4096, 4097 gives 8192 and 0 stays 0.
    return (bytes + pageBytes - 1) / pageBytes * pageBytes;
}

void* map(std::size_t bytes)
{
    void* address = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED)
        throw std::bad_alloc();
    return address;
}

void* remap(void* address, std::size_t oldBytes, std::size_t newBytes)
{
    void* moved = mremap(address, oldBytes, newBytes, MREMAP_MAYMOVE);
    // The old mapping survives a failure, so the caller's pointer and size stay valid.
    if (moved == MAP_FAILED)
        throw std::bad_alloc();
    return moved;
}

void unmap(void* address, std::size_t bytes) noexcept
{
    munmap(address, bytes);
}

void populate(void* address, std::size_t bytes) noexcept
{
#ifdef MADV_POPULATE_WRITE
    // Contents are kept, so the range may start on a page already holding values.
    madvise(address, bytes, MADV_POPULATE_WRITE);
#else
    (void)address;
    (void)bytes;
#endif
}

void release(void* address, std::size_t bytes) noexcept
{
    // Discards contents but keeps the mapping, so the range must start past the last value needed.
    madvise(address, bytes, MADV_DONTNEED);
}

}  // namespace pagebuffer

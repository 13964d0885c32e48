#ifndef VASKEL_VM_PAGE_BUFFER_H
#define VASKEL_VM_PAGE_BUFFER_H

// `PageBuffer<T>`: a growable array of trivially copyable values in memory mapped for it
// alone: a program's code, the source positions of that code and the interpreter stacks,
// which grow to megabytes on large models.
//
// Why not a vector: every doubling of a vector writes its whole contents into fresh pages,
// and on a large model those page faults were a good part of loading. Here growing never
// copies: the kernel enlarges the mapping or moves its pages, so only the pages written so
// far are resident, once. Room that was never written reads as zero (so a buffer grown with
// `resize` is zero past its old end, as a vector would be).
//
// A large buffer written from the front (`Writing::Sequential`, past `populateFrom` bytes)
// also has the pages just ahead of its end made resident in one call, a batch of
// `populateBatch` bytes at a time, which costs far less than a page fault for each; at most
// one batch lies ahead of its end.
//
// Element addresses change when the buffer grows. Move-only; one thread.

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

namespace pagebuffer {

extern const std::size_t populateFrom;
extern const std::size_t populateBatch;

// Anonymous private mappings of whole pages; `bytes` is rounded up to pages by the callers
// through `roundToPages`. Throw std::bad_alloc when the system refuses.
std::size_t roundToPages(std::size_t bytes) noexcept;
void* map(std::size_t bytes);
void* remap(void* address, std::size_t oldBytes, std::size_t newBytes);
void unmap(void* address, std::size_t bytes) noexcept;
// Makes [address, address + bytes) resident, written; a refusal only leaves the faults.
void populate(void* address, std::size_t bytes) noexcept;
// Gives the pages of [address, address + bytes) (whole pages) back to the system; they read
// as zero when next touched.
void release(void* address, std::size_t bytes) noexcept;

}  // namespace pagebuffer

template <typename T>
class PageBuffer
{
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    // How the buffer is written: `Sequential` ones (appended to, and read back) have the
    // pages ahead of their end made resident in batches once large; `Sparse` ones (stacks,
    // whose far end is seldom reached) are left to fault page by page.
    enum class Writing { Sparse, Sequential };

    explicit PageBuffer(Writing writing = Writing::Sparse) noexcept : sequential(writing == Writing::Sequential) {}
    ~PageBuffer()
    {
        if (items != nullptr)
            pagebuffer::unmap(items, mappedBytes);
    }
    PageBuffer(PageBuffer&& other) noexcept { swap(other); }
    PageBuffer& operator=(PageBuffer&& other) noexcept
    {
        PageBuffer moved(std::move(other));
        swap(moved);
        return *this;
    }
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;

    std::size_t size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    std::size_t capacity() const noexcept { return mappedBytes / sizeof(T); }
    T* data() noexcept { return items; }
    const T* data() const noexcept { return items; }
    T* begin() noexcept { return items; }
    T* end() noexcept { return items + count; }
    const T* begin() const noexcept { return items; }
    const T* end() const noexcept { return items + count; }
    T& operator[](std::size_t k) noexcept { return items[k]; }
    const T& operator[](std::size_t k) const noexcept { return items[k]; }
    T& back() noexcept { return items[count - 1]; }
    const T& back() const noexcept { return items[count - 1]; }

    void push_back(const T& value)
    {
        if (count == limit)
            makeRoom(1);
        items[count++] = value;
    }
    // Adds `n` values that the caller then writes, every one, and answers the first.
    T* extend(std::size_t n)
    {
        if (limit - count < n)
            makeRoom(n);
        T* first = items + count;
        count += n;
        return first;
    }
    // Grows with zero values, or keeps the first `n`.
    void resize(std::size_t n)
    {
        if (n <= count) {
            truncate(n);
            return;
        }
        const std::size_t old = count;
        const std::size_t dirty = written > old ? written : old;
        extend(n - old);
        // Past the highest size ever reached nothing was written: zero already.
        if (dirty > old)
            std::memset(static_cast<void*>(items + old), 0, ((dirty < n ? dirty : n) - old) * sizeof(T));
    }
    // Keeps the first `n` values (no more than there are).
    void truncate(std::size_t n) noexcept
    {
        if (count > written)
            written = count;
        count = n;
    }
    void pop_back() noexcept { truncate(count - 1); }
    void clear() noexcept { truncate(0); }
    // Room for `n` values without moving.
    void reserve(std::size_t n)
    {
        if (n > capacity())
            growTo(n);
    }
    // Gives back the pages of a sequential buffer's last batch that lie past everything ever
    // written (up to a batch, made resident for appends to come), when no more are expected
    // for a while. From then on the buffer no longer makes batches resident ahead: the few
    // appends to come make their pages resident as they write them.
    void releaseUnwritten() noexcept
    {
        const std::size_t kept = pagebuffer::roundToPages((written > count ? written : count) * sizeof(T));
        if (residentBytes > kept)
            pagebuffer::release(reinterpret_cast<char*>(items) + kept, residentBytes - kept);
        sequential = false;
        residentBytes = 0;
        setLimit();
    }

private:
    void swap(PageBuffer& other) noexcept
    {
        std::swap(items, other.items);
        std::swap(count, other.count);
        std::swap(limit, other.limit);
        std::swap(mappedBytes, other.mappedBytes);
        std::swap(residentBytes, other.residentBytes);
        std::swap(written, other.written);
        std::swap(sequential, other.sequential);
    }
    // Room for `n` more values past `count`: maps more, and for a large sequential buffer
    // makes the next batch resident.
    void makeRoom(std::size_t n)
    {
        const std::size_t needed = count + n;
        if (needed > capacity())
            growTo(needed > 2 * capacity() ? needed : 2 * capacity());
        const std::size_t neededBytes = needed * sizeof(T);
        if (sequential && neededBytes >= pagebuffer::populateFrom && neededBytes > residentBytes) {
            const std::size_t used = count * sizeof(T);
            // Whole pages only, from the page that holds the end; a page that is resident
            // already is passed over.
            const std::size_t from = (residentBytes > used ? residentBytes : used) & ~(pagebuffer::roundToPages(1) - 1);
            const std::size_t wanted = pagebuffer::roundToPages(neededBytes + pagebuffer::populateBatch);
            residentBytes = wanted < mappedBytes ? wanted : mappedBytes;
            pagebuffer::populate(reinterpret_cast<char*>(items) + from, residentBytes - from);
        }
        setLimit();
    }
    void growTo(std::size_t n)
    {
        const std::size_t bytes = pagebuffer::roundToPages(n * sizeof(T));
        items = static_cast<T*>(items == nullptr ? pagebuffer::map(bytes) : pagebuffer::remap(items, mappedBytes, bytes));
        mappedBytes = bytes;
        setLimit();
    }
    void setLimit() noexcept
    {
        limit = residentBytes > 0 && residentBytes < mappedBytes ? residentBytes / sizeof(T) : capacity();
    }

    T* items = nullptr;
    std::size_t count = 0;
    // `count` may grow to here without a call to `makeRoom`: the capacity, or the end of the
    // pages made resident.
    std::size_t limit = 0;
    std::size_t mappedBytes = 0;
    // The end of the pages made resident in batches (0 until the buffer is large).
    std::size_t residentBytes = 0;
    // The highest `count` before the last cut: values from there on were never written.
    std::size_t written = 0;
    bool sequential = false;
};

#endif

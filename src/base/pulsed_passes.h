#ifndef VASKEL_BASE_PULSED_PASSES_H
#define VASKEL_BASE_PULSED_PASSES_H

// base: the plain passes over the large arrays of a state (its variables, the codes the stores
// keep of them) made to pulse within (base/work_pulse.h). A model of arrays of millions of
// cells makes states of tens or hundreds of megabytes, and each state of a search is copied,
// compared, hashed and stored several times over: one copy of 10^8 cells into fresh memory
// takes about a second. These passes go a chunk at a time (base::inPulsedChunks), so that the
// job of the running query keeps its clock through them; below base::pulsedPassWords words
// they run at once and cost one comparison more than the plain operation.
//
// Every function here pulses within, never leaving its operation by a throw of the listener,
// so that none of them can leave a half-copied value behind.

#include "base/work_pulse.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace base {

namespace detail {
void copyLong(void* to, const void* from, std::size_t bytes) noexcept;
bool equalLong(const void* a, const void* b, std::size_t bytes) noexcept;
}  // namespace detail

// Whether a pass over that many bytes goes a chunk at a time.
constexpr bool isLongPass(std::size_t bytes) noexcept
{
    return bytes >= 4 * pulsedPassWords;
}

// memcpy of `bytes` bytes.
inline void copyPulsed(void* to, const void* from, std::size_t bytes) noexcept
{
    if (!isLongPass(bytes)) {
        if (bytes != 0)
            std::memcpy(to, from, bytes);
        return;
    }
    detail::copyLong(to, from, bytes);
}

// memcmp(a, b, bytes) == 0; the comparison stops at the first chunk that differs.
inline bool equalPulsed(const void* a, const void* b, std::size_t bytes) noexcept
{
    if (!isLongPass(bytes))
        return bytes == 0 || std::memcmp(a, b, bytes) == 0;
    return detail::equalLong(a, b, bytes);
}

// XXH3 (64 bits) of `bytes` bytes with `seed`: the value of the one-shot hash, the long inputs
// hashed as a stream.
std::uint64_t hashPulsed(const void* data, std::size_t bytes, std::uint64_t seed) noexcept;

namespace detail {
// The long case of assignPulsed, out of the way of the short one.
template <typename T>
[[gnu::noinline]] void assignLong(std::vector<T>& to, const std::vector<T>& from)
{
    if (&to == &from)
        return;
    if (to.size() == from.size()) {
        copyLong(to.data(), from.data(), from.size() * sizeof(T));
        return;
    }
    to.clear();
    to.reserve(from.size());
    // Grows by the chunks of the copy: fresh memory is written once, not zeroed first.
    inPulsedChunks<T>(from.size(), [&](std::size_t first, std::size_t count) {
        to.insert(to.end(), from.begin() + static_cast<std::ptrdiff_t>(first),
                  from.begin() + static_cast<std::ptrdiff_t>(first + count));
    });
}
}  // namespace detail

// `to = from` for vectors of plain values: `to` takes from's size (its memory is reused when
// it has room) and values.
template <typename T>
void assignPulsed(std::vector<T>& to, const std::vector<T>& from)
{
    static_assert(std::is_trivially_copyable_v<T>);
    if (!isLongPass(from.size() * sizeof(T)))
        to = from;
    else
        detail::assignLong(to, from);
}

// Whether two vectors hold the same values bit for bit (and have one size).
template <typename T>
bool equalPulsed(const std::vector<T>& a, const std::vector<T>& b) noexcept
{
    static_assert(std::has_unique_object_representations_v<T>);
    return a.size() == b.size() && equalPulsed(a.data(), b.data(), a.size() * sizeof(T));
}

// A vector of `size` value-initialised (zero) elements, its fresh memory zeroed a chunk at a
// time.
template <typename T>
std::vector<T> zeroedPulsed(std::size_t size)
{
    static_assert(std::is_trivially_copyable_v<T>);
    if (!isLongPass(size * sizeof(T)))
        return std::vector<T>(size);
    std::vector<T> values;
    values.reserve(size);
    inPulsedChunks<T>(size, [&values](std::size_t first, std::size_t count) { values.resize(first + count); });
    return values;
}

}  // namespace base

#endif

#ifndef VASKEL_BASE_WORD_ARRAYS_H
#define VASKEL_BASE_WORD_ARRAYS_H

// Operations on arrays of 32-bit words used throughout the matrix code, and the large zeroed
// word tables of the bit-state stores.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace base {

// The bitwise or of (a[k] xor value) over k < n: 0 exactly when every element equals value
// (and for n = 0).
std::uint32_t differsFromValue(const std::int32_t* a, std::size_t n, std::int32_t value) noexcept;

// Whether a[0 .. n) and b[0 .. n) hold the same words. The same pointer (null included) is
// equal to itself; otherwise a null array is equal to nothing; any two arrays of 0 words are
// equal.
bool arraysEqual(const std::int32_t* a, const std::int32_t* b, std::size_t n) noexcept;

// Sets every word from first up to, not including, last to value.
void fillWords(std::int32_t* first, std::int32_t* last, std::int32_t value) noexcept;

// An array of zero words that takes memory only as its words are written: the system hands
// out a large one as pages that read as zero, so a table of hundreds of megabytes (a bit-state
// table of 2^32 bits) costs nothing until it is used and takes no time to make.
struct FreeWords
{
    void operator()(std::uint32_t* words) const noexcept { std::free(words); }
};
using ZeroedWords = std::unique_ptr<std::uint32_t[], FreeWords>;
// Throws std::bad_alloc when the memory cannot be had.
ZeroedWords makeZeroedWords(std::size_t count);

}  // namespace base

#endif

#ifndef VASKEL_BASE_BIT_NUMBERING_H
#define VASKEL_BASE_BIT_NUMBERING_H

// Numbering the set bits of a clock-set bit string, used when zones move to another clock
// set: the clocks that stay get new consecutive indexes.

#include <cstddef>
#include <cstdint>

namespace base {

// Walks the bits of words[0 .. wordCount) in order (bit b of word w is position 32w + b); the
// m-th set bit, counting from 0, writes m into numbers[its position]. Entries at clear bits
// are left untouched; `numbers` needs room for 32 * wordCount entries up to the last set bit.
// Returns the number of set bits.
std::uint32_t numberSetBits(const std::uint32_t* words, std::size_t wordCount, std::uint32_t* numbers) noexcept;

}  // namespace base

#endif

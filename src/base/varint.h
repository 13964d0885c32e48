#ifndef VASKEL_BASE_VARINT_H
#define VASKEL_BASE_VARINT_H

// Variable-length numbers for compact in-memory tables (source positions, line tables): an
// unsigned number is written in groups of seven bits, lowest first, each byte's top bit set
// while more follow, so numbers below 128 take one byte and 64 bits at most ten. A signed
// number is folded first (0, -1, 1, -2, ... become 0, 1, 2, 3, ...) so that small changes
// either way stay short. The caller provides room for `maxBytes` per number written and
// reads only what was written.

#include <cstddef>
#include <cstdint>

namespace base::varint {

// The most bytes one 64-bit number takes.
inline constexpr std::size_t maxBytes = 10;

constexpr std::uint64_t fold(std::int64_t value) noexcept
{
    return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
}

constexpr std::int64_t unfold(std::uint64_t value) noexcept
{
    return static_cast<std::int64_t>(value >> 1) ^ -static_cast<std::int64_t>(value & 1);
}

// Writes `value` at `to` (a char or byte buffer) and answers the end of what it wrote.
template <typename Byte>
Byte* write(Byte* to, std::uint64_t value) noexcept
{
    static_assert(sizeof(Byte) == 1);
    while (value >= 0x80) {
        *to++ = static_cast<Byte>(value | 0x80);
        value >>= 7;
    }
    *to++ = static_cast<Byte>(value);
    return to;
}

// Reads a number `write` wrote at `at` and moves `at` past it.
template <typename Byte>
std::uint64_t read(const Byte*& at) noexcept
{
    static_assert(sizeof(Byte) == 1);
    std::uint64_t value = static_cast<std::uint8_t>(*at++);
    if (value < 0x80)
        return value;
    value &= 0x7f;
    for (unsigned shift = 7;; shift += 7) {
        const auto byte = static_cast<std::uint8_t>(*at++);
        value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0)
            return value;
    }
}

}  // namespace base::varint

#endif

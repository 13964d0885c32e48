#ifndef VASKEL_STORAGE_COMPRESSION_H
#define VASKEL_STORAGE_COMPRESSION_H

// The compressed code of integer vectors in the discrete storage: a 4-bit tag per value,
// two tags per tag byte (the first in the high nibble), each followed by the payload bytes of
// its values. Small values (-3..3), repeats of the previous value, steps of one and runs of
// up to 255 repeats cost half a byte; other values up to 16 bits one or two payload bytes.
//
//   tag  value          payload      tag  value           payload
//   0000 0              -            1000 the payload     4 bytes, int32 little-endian
//   0001 1              -            1001 g + 3           1 byte g (4 .. 258)
//   0010 2              -            1010 g + 3           2 bytes g, uint16 little-endian
//   0011 3              -            1011 p + 1           -
//   0100 p              -            1100 r copies of p   1 byte r (2 .. 255)
//   0101 -1             -            1101 -g - 4          1 byte g (-4 .. -259)
//   0110 -2             -            1110 -g - 4          2 bytes g, uint16 little-endian
//   0111 -3             -            1111 p - 1           -
//
// p is the previous value (0 before the first); the first value is always coded by value.
// Payloads go to the first free byte after the tag byte, so a tag byte and the payloads of
// its two values are contiguous, and the next tag byte follows them.

#include <cstdint>

namespace storage {

// Both directions pulse within on long vectors (base/pulsed_passes.h).

// Compresses n values into `out` (`capacity` bytes, whatever they hold: the bytes of the code
// are written or zeroed, those far past it are left untouched) and returns the length in
// bytes. Throws Bug "State variable compression overflow" when the code would reach the end
// of `out` (2 * ceil(n / 2) + 4n + 4 bytes always suffice).
std::uint32_t compressIntegers(const std::int32_t* values, std::uint32_t n, std::uint8_t* out,
                               std::uint32_t capacity);

// Decodes n values from `length` bytes: exactly 4n bytes are the plain little-endian values,
// anything shorter is the compressed code.
void decompressIntegers(const std::uint8_t* in, std::uint32_t length, std::int32_t* values, std::uint32_t n);

}  // namespace storage

#endif

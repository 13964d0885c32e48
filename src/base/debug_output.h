#ifndef VASKEL_BASE_DEBUG_OUTPUT_H
#define VASKEL_BASE_DEBUG_OUTPUT_H

// Diagnostic printers for bit strings, word arrays and byte sizes, bit-array utilities for
// tests and experiments, a path shortener and a console spinner.
//
// Every printer comes twice: on an output stream (returning it) and on a stdio stream, which
// is written through io::FileStreamBuffer and flushed when the printer is done. Colours are
// ANSI escape sequences. Bit k of a bit array is bit k mod 32 of word k / 32.
//
// The program itself uses only `printSize` (allocator statistics); the rest are developer
// tools.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ostream>

namespace base {

// n lines of n bits: line r holds bits r*n .. r*n + n - 1, each as 0 or 1 and a blank.
std::ostream& printBitMatrix(std::ostream& out, const std::uint32_t* bits, std::size_t n);
void printBitMatrix(std::FILE* out, const std::uint32_t* bits, std::size_t n);

// The 32 bits of v, least significant first; the high nibble of every byte in blue.
std::ostream& printBits(std::ostream& out, std::int32_t v);
void printBits(std::FILE* out, std::int32_t v);

// printBits of each element, separated by blanks.
std::ostream& printBitsArray(std::ostream& out, const std::int32_t* values, std::size_t n);
void printBitsArray(std::FILE* out, const std::int32_t* values, std::size_t n);

// The bits of a as printBits writes them, with every bit in which a and b differ in red.
std::ostream& printBitsDiff(std::ostream& out, std::int32_t a, std::int32_t b);
void printBitsDiff(std::FILE* out, std::int32_t a, std::int32_t b);

// Two lines: a against b, then b against a, element by element.
std::ostream& printBitsArrayDiff(std::ostream& out, const std::int32_t* a, const std::int32_t* b, std::size_t n);
void printBitsArrayDiff(std::FILE* out, const std::int32_t* a, const std::int32_t* b, std::size_t n);

// "(n)[ v0 v1 ... ]".
std::ostream& printIntArray(std::ostream& out, const std::int32_t* values, std::size_t n);
void printIntArray(std::FILE* out, const std::int32_t* values, std::size_t n);
std::ostream& printDoubleArray(std::ostream& out, const double* values, std::size_t n);
void printDoubleArray(std::FILE* out, const double* values, std::size_t n);

// Two bracketed lines, a then b, with the elements that differ in bold red.
std::ostream& printIntArraysDiff(std::ostream& out, const std::int32_t* a, const std::int32_t* b, std::size_t n);
void printIntArraysDiff(std::FILE* out, const std::int32_t* a, const std::int32_t* b, std::size_t n);

// "(n){ i j ... }" with the indexes of the set bits of n words, increasing.
std::ostream& printBitSet(std::ostream& out, const std::uint32_t* words, std::size_t n);
void printBitSet(std::FILE* out, const std::uint32_t* words, std::size_t n);

// A byte count as text: below 1000 as "<count>B"; otherwise scaled by 1024 until below 1000,
// with one rounded decimal and the unit kB, MB, GB or TB (1000 bytes print as 1.0kB, 2048 as
// 2.0kB, 2^25 as 32.0MB). Counts of 1000 TB and more get no unit and set the bad-state flag.
std::ostream& printSize(std::ostream& out, std::uint64_t bytes);
void printSize(std::FILE* out, std::uint64_t bytes);

// The tail of a path: its last two components, or three when the second-to-last begins with
// `prefix` (a null prefix matches nothing); the whole path when it has fewer components.
// Returns a pointer into `path`.
const char* pathTail(const char* path, const char* prefix);

// Fills n words from the system library's `rand` (each or-ed with the low byte of
// `seedByte`) so that exactly min(k, 32n) bits are set, the budget spent from word 0 on.
void fillRandomBits(std::uint32_t* words, std::size_t n, std::size_t k, std::uint32_t seedByte);

// Clears every set bit at or above bit `position` and sets as many clear bits going down
// from position - 1; those that find no room below are dropped.
void moveBitsDown(std::uint32_t* words, std::size_t n, std::size_t position);

// Whether table[index of each set bit] is that bit's rank (0, 1, ...) and `count` bits are set.
bool checkBitRanks(const std::uint32_t* words, std::size_t n, const std::uint32_t* table, std::size_t count);

// Writes the next character of "|/-\" and a backspace, and flushes; nothing when the terminal
// is dumb (TERM equal to "dumb" at start-up).
void spinner(std::FILE* out);

}  // namespace base

#endif

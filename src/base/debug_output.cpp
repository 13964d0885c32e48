/*
 * Formats bits, arrays and sizes as text, and edits and checks bit arrays. The formatting lives in
 * the stream overloads; the FILE overloads pass a lambda that calls their stream twin to
 * printToFile, so both forms write the same text. Coloured runs are closed with the reset
 * sequence, so later output is not tinted. The bit helpers do no range check, which leaves it to
 * the loops to stay below 32 times the word count. The spinner position is the only variable here
 * that changes and outlives a call.
 */
#include "base/debug_output.h"

#include "base/file_stream_buffer.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* resetColour = "\033[0;0m";
constexpr const char* blue = "\033[0;34m";
constexpr const char* red = "\033[0;31m";
constexpr const char* boldRed = "\033[1;31m";

constexpr int wordBits = 32;

// The FILE-pointer form of every printer: the stream form over a FileStreamBuffer, whose
// destructor flushes the FILE.
template <typename Print>
void printToFile(std::FILE* file, Print&& print)
{
    // Declared before the stream that uses it, so it is destroyed after it and its final flush
    // comes last.
    io::FileStreamBuffer buffer(file);
    std::ostream out(&buffer);
    print(out);
}

// Bit 35, for example, is bit 3 of word 1.
bool bitAt(const std::uint32_t* words, std::size_t k) { return (words[k / wordBits] >> (k % wordBits)) & 1u; }
void setBit(std::uint32_t* words, std::size_t k) { words[k / wordBits] |= 1u << (k % wordBits); }
void clearBit(std::uint32_t* words, std::size_t k) { words[k / wordBits] &= ~(1u << (k % wordBits)); }

// The colour of a bit's nibble: low nibbles of each byte in the default colour, high in blue.
const char* nibbleColour(int bit) { return bit % 8 < 4 ? resetColour : blue; }

std::ostream& printBitsWithColours(std::ostream& out, std::uint32_t a, std::uint32_t b, bool markDifferences)
{
    for (int bit = 0; bit < wordBits; ++bit) {
        const bool differs = ((a ^ b) >> bit) & 1u;
        // When marking, every bit gets its own colour code, because a red bit may be followed by
        // one that needs its nibble colour back. Without marking, a code at bits 0, 4, 8 and so on
        // is enough.
        if (markDifferences)
            out << (differs ? red : nibbleColour(bit));
        else if (bit % 4 == 0)
            out << nibbleColour(bit);
        out << ((a >> bit) & 1u);
    }
    return out << resetColour;
}

template <typename T>
std::ostream& printArray(std::ostream& out, const T* values, std::size_t n)
{
    out << '(' << n << ")[";
    for (std::size_t i = 0; i < n; ++i)
        out << ' ' << values[i];
    return out << " ]";
}

// Marks one side only; callers show both sides by calling it twice with the arrays swapped.
void printMarkedLine(std::ostream& out, const std::int32_t* values, const std::int32_t* other, std::size_t n)
{
    out << '[';
    for (std::size_t i = 0; i < n; ++i) {
        if (values[i] == other[i])
            out << ' ' << values[i];
        else
            out << boldRed << ' ' << values[i] << resetColour;
    }
    out << " ]";
}

// An unset TERM counts as not dumb. Changing TERM later in the process has no effect.
const bool terminalIsDumb = [] {
    const char* term = std::getenv("TERM");
    return term != nullptr && std::strcmp(term, "dumb") == 0;
}();

// Unsigned, so overflow wraps to 0; as 2^32 is a multiple of 4, the cycle of characters goes on
// without a jump.
unsigned spinnerStep = 0;

}  // namespace

namespace base {

std::ostream& printBitMatrix(std::ostream& out, const std::uint32_t* bits, std::size_t n)
{
    for (std::size_t row = 0; row < n; ++row) {
        for (std::size_t column = 0; column < n; ++column)
            out << (bitAt(bits, row * n + column) ? '1' : '0') << ' ';
        out << std::endl;
    }
    return out;
}

std::ostream& printBits(std::ostream& out, std::int32_t v)
{
    // Passing v as both operands makes the difference empty, so the loop is shared with
    // printBitsDiff.
    return printBitsWithColours(out, static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v), false);
}

std::ostream& printBitsArray(std::ostream& out, const std::int32_t* values, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0)
            out << ' ';
        printBits(out, values[i]);
    }
    return out;
}

std::ostream& printBitsDiff(std::ostream& out, std::int32_t a, std::int32_t b)
{
    return printBitsWithColours(out, static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b), true);
}

std::ostream& printBitsArrayDiff(std::ostream& out, const std::int32_t* a, const std::int32_t* b, std::size_t n)
{
    auto line = [&out, n](const std::int32_t* first, const std::int32_t* second) {
        for (std::size_t i = 0; i < n; ++i) {
            if (i > 0)
                out << ' ';
            printBitsDiff(out, first[i], second[i]);
        }
        out << '\n';
    };
    line(a, b);
    line(b, a);
    return out;
}

std::ostream& printIntArray(std::ostream& out, const std::int32_t* values, std::size_t n)
{
    return printArray(out, values, n);
}

std::ostream& printDoubleArray(std::ostream& out, const double* values, std::size_t n)
{
    return printArray(out, values, n);
}

std::ostream& printIntArraysDiff(std::ostream& out, const std::int32_t* a, const std::int32_t* b, std::size_t n)
{
    printMarkedLine(out, a, b, n);
    out << '\n';
    printMarkedLine(out, b, a, n);
    return out << '\n';
}

std::ostream& printBitSet(std::ostream& out, const std::uint32_t* words, std::size_t n)
{
    out << '(' << n << "){";
    for (std::size_t k = 0; k < n * wordBits; ++k)
        if (bitAt(words, k))
            out << ' ' << k;
    return out << " }";
}

// The tenths come from the remainder below the unit in 1024ths, rounded as hundredths of
// 1000. Rounding can reach a whole unit (10 tenths); it is carried into the integer part.
std::ostream& printSize(std::ostream& out, std::uint64_t bytes)
{
    constexpr std::uint64_t threshold = 1000;
    if (bytes < threshold)
        return out << bytes << 'B';

    int scale = 0;
    std::uint64_t whole = bytes;
    // 2^25 goes 33554432, 32768, 32 and ends with scale 2, MB. A count of 1000 to 1023 ends with
    // whole 0 and gets its 1 from the carry below.
    while (whole >= threshold) {
        whole >>= 10;
        ++scale;
    }
    const std::uint64_t remainder = bytes - (whole << (10 * scale));
    // At least one step was taken above, so scale - 1 is not negative, here or as a unit index.
    // 1536 has remainder 512, and (512 + 50) / 100 gives 5 tenths: 1.5kB.
    std::uint64_t tenths = ((remainder >> (10 * (scale - 1))) + 50) / 100;
    if (tenths >= 10) {
        ++whole;
        tenths -= 10;
    }
    out << whole << '.' << tenths;

    static constexpr const char* units[] = {"kB", "MB", "GB", "TB"};
    // The digits are already out when scale 5 or 6 finds no unit, so the caller is left with a
    // bare number and a stream that rejects further output until its state is cleared.
    if (scale <= 4)
        out << units[scale - 1];
    else
        out.setstate(std::ios::badbit);
    return out;
}

void printBitMatrix(std::FILE* file, const std::uint32_t* bits, std::size_t n)
{
    printToFile(file, [&](std::ostream& out) { printBitMatrix(out, bits, n); });
}

void printBits(std::FILE* file, std::int32_t v)
{
    printToFile(file, [&](std::ostream& out) { printBits(out, v); });
}

void printBitsArray(std::FILE* file, const std::int32_t* values, std::size_t n)
{
    printToFile(file, [&](std::ostream& out) { printBitsArray(out, values, n); });
}

void printBitsDiff(std::FILE* file, std::int32_t a, std::int32_t b)
{
    printToFile(file, [&](std::ostream& out) { printBitsDiff(out, a, b); });
}

void printBitsArrayDiff(std::FILE* file, const std::int32_t* a, const std::int32_t* b, std::size_t n)
{
    printToFile(file, [&](std::ostream& out) { printBitsArrayDiff(out, a, b, n); });
}

void printIntArray(std::FILE* file, const std::int32_t* values, std::size_t n)
{
    printToFile(file, [&](std::ostream& out) { printIntArray(out, values, n); });
}

void printDoubleArray(std::FILE* file, const double* values, std::size_t n)
{
    printToFile(file, [&](std::ostream& out) { printDoubleArray(out, values, n); });
}

void printIntArraysDiff(std::FILE* file, const std::int32_t* a, const std::int32_t* b, std::size_t n)
{
    printToFile(file, [&](std::ostream& out) { printIntArraysDiff(out, a, b, n); });
}

void printBitSet(std::FILE* file, const std::uint32_t* words, std::size_t n)
{
    printToFile(file, [&](std::ostream& out) { printBitSet(out, words, n); });
}

void printSize(std::FILE* file, std::uint64_t bytes)
{
    // A bad flag raised for a huge count stays on the temporary stream and is gone when this
    // returns.
    printToFile(file, [&](std::ostream& out) { printSize(out, bytes); });
}

const char* pathTail(const char* path, const char* prefix)
{
    // Start of each of the last three components (null when the path has fewer).
    const char* starts[3] = {nullptr, nullptr, nullptr};
    const char* component = path;
    for (const char* c = path; *c != '\0'; ++c) {
        // A component is recorded when the slash after it is met, so the last one is not in
        // starts. For a/b/c/d.cpp the scan ends with starts[2] at c/d.cpp and starts[1] at
        // b/c/d.cpp. A leading slash closes an empty first component, which counts like the
        // others.
        if (*c == '/') {
            starts[0] = starts[1];
            starts[1] = starts[2];
            starts[2] = component;
            component = c + 1;
        }
    }
    // starts[2] is the second-to-last component, starts[1] the one before it.
    const char* secondToLast = starts[2];
    if (secondToLast == nullptr)
        return path;
    const bool keepThree = prefix != nullptr && std::strncmp(secondToLast, prefix, std::strlen(prefix)) == 0;
    if (!keepThree)
        return secondToLast;
    return starts[1] != nullptr ? starts[1] : path;
}

void fillRandomBits(std::uint32_t* words, std::size_t n, std::size_t k, std::uint32_t seedByte)
{
    std::size_t budget = k;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t word = static_cast<std::uint32_t>(std::rand()) | (seedByte & 0xffu);
        // Trimming keeps the unsigned budget from wrapping in the subtraction below. With a budget
        // of 2, 0b1011 loses bit 3 and becomes 0b0011; once the budget is 0, the remaining words
        // come out as 0.
        while (static_cast<std::size_t>(std::popcount(word)) > budget)
            word &= ~(std::uint32_t{0x80000000u} >> std::countl_zero(word));  // drop the highest set bit
        budget -= static_cast<std::size_t>(std::popcount(word));
        words[i] = word;
    }
    // Whatever budget the random words left goes to the lowest clear bits. The end of the array
    // also stops the loop, which caps the total at 32n.
    for (std::size_t bit = 0; budget > 0 && bit < n * wordBits; ++bit) {
        if (!bitAt(words, bit)) {
            setBit(words, bit);
            --budget;
        }
    }
}

void moveBitsDown(std::uint32_t* words, std::size_t n, std::size_t position)
{
    std::size_t moved = 0;
    for (std::size_t bit = position; bit < n * wordBits; ++bit) {
        if (bitAt(words, bit)) {
            clearBit(words, bit);
            ++moved;
        }
    }
    // The first pass only counted and cleared; this one refills downwards. The minimum keeps a
    // position beyond the array in range, and testing before decrementing lets the unsigned index
    // reach bit 0 and stop. With position 32, bits 33 and 35 become bits 31 and 30.
    for (std::size_t bit = std::min(position, n * wordBits); moved > 0 && bit-- > 0;) {
        if (!bitAt(words, bit)) {
            setBit(words, bit);
            --moved;
        }
    }
}

// Accepts a table written by base::numberSetBits together with its returned count. Entries at
// clear bits are not looked at.
bool checkBitRanks(const std::uint32_t* words, std::size_t n, const std::uint32_t* table, std::size_t count)
{
    std::size_t rank = 0;
    for (std::size_t bit = 0; bit < n * wordBits; ++bit) {
        if (bitAt(words, bit)) {
            if (table[bit] != rank)
                return false;
            ++rank;
        }
    }
    return rank == count;
}

void spinner(std::FILE* out)
{
    if (terminalIsDumb)
        return;
    static constexpr char steps[] = {'|', '/', '-', '\\'};
    // The backspace puts the cursor back on the character, so the next step overwrites it.
    std::fprintf(out, "%c\b", steps[spinnerStep++ % 4]);
    // No newline is written, so a line-buffered stream would otherwise hold the character back.
    std::fflush(out);
}

}  // namespace base

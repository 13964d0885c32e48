#include "base/decimal_text.h"

#include <array>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

namespace {

using Wide = unsigned __int128;

constexpr std::array<std::uint64_t, 17> powersOfTen = [] {
    std::array<std::uint64_t, 17> powers{};
    powers[0] = 1;
    for (std::size_t k = 1; k < powers.size(); ++k)
        powers[k] = powers[k - 1] * 10;
    return powers;
}();
// The largest k for which x·10^k = m·5^k·2^(e+k) is formed exactly: m < 2^53, 5^32 < 2^75.
constexpr int largestScale = 32;

constexpr std::array<Wide, largestScale + 1> powersOfFive = [] {
    std::array<Wide, largestScale + 1> powers{};
    powers[0] = 1;
    for (std::size_t k = 1; k < powers.size(); ++k)
        powers[k] = powers[k - 1] * 5;
    return powers;
}();

// A positive value rounded to P significant digits: `digits` in [10^(P-1), 10^P) stands for
// digits·10^(exponent - P + 1).
struct Rounded
{
    std::uint64_t digits;
    int exponent;
};

// floor(x·10^k) and whether the exact rest rounds it up, half to even, for x = m·2^e.
struct Scaled
{
    std::uint64_t floor;
    bool roundsUp;
};

Scaled scale(std::uint64_t m, int e, int k)
{
    const Wide product = Wide{m} * powersOfFive[static_cast<std::size_t>(k)];  // x·10^k = product·2^(e+k)
    const int shift = -(e + k);
    if (shift <= 0)
        return {static_cast<std::uint64_t>(product << -shift), false};
    assert(shift < 128);
    const std::uint64_t floor = static_cast<std::uint64_t>(product >> shift);
    const Wide rest = product & ((Wide{1} << shift) - 1);
    const Wide half = Wide{1} << (shift - 1);
    return {floor, rest > half || (rest == half && (floor & 1) != 0)};
}

// The P significant digits of a positive, finite value from about 10^(P-33) up to 10^P,
// exact; nothing for the others.
template <int P>
std::optional<Rounded> roundToDigits(double x)
{
    constexpr std::uint64_t lowest = powersOfTen[P - 1];
    constexpr std::uint64_t past = powersOfTen[P];
    const auto bits = std::bit_cast<std::uint64_t>(x);
    const int biased = static_cast<int>(bits >> 52);
    if (biased == 0 || biased >= 0x7FF)
        return std::nullopt;
    const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    const int e = biased - 1075;  // x = m·2^e
    // An estimate of floor(log10 x) from the binary exponent, within one of it; the decade
    // found by the scaled value settles it.
    int exponent = ((biased - 1023) * 78913) >> 18;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int k = P - 1 - exponent;
        if (k < 0 || k > largestScale)
            return std::nullopt;
        const Scaled scaled = scale(m, e, k);
        if (scaled.floor >= past) {
            ++exponent;
            continue;
        }
        if (scaled.floor < lowest) {
            --exponent;
            continue;
        }
        std::uint64_t digits = scaled.floor + (scaled.roundsUp ? 1 : 0);
        if (digits == past) {
            digits = lowest;
            ++exponent;
        }
        return Rounded{digits, exponent};
    }
    return std::nullopt;
}

constexpr std::array<char, 200> digitPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
        pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// Writes the four digits of n < 10^4.
void writeFour(char* out, std::uint32_t n)
{
    std::memcpy(out, &digitPairs[2 * (n / 100)], 2);
    std::memcpy(out + 2, &digitPairs[2 * (n % 100)], 2);
}

// Writes the P digits, most significant first, in 32-bit steps.
template <int P>
void writeDigits(char* out, std::uint64_t digits)
{
    static_assert(P == 6 || P == 16);
    if constexpr (P == 6) {
        const auto six = static_cast<std::uint32_t>(digits);
        std::memcpy(out, &digitPairs[2 * (six / 10'000)], 2);
        writeFour(out + 2, six % 10'000);
        return;
    }
    const auto high = static_cast<std::uint32_t>(digits / 100'000'000);
    const auto low = static_cast<std::uint32_t>(digits % 100'000'000);
    writeFour(out, high / 10'000);
    writeFour(out + 4, high % 10'000);
    writeFour(out + 8, low / 10'000);
    writeFour(out + 12, low % 10'000);
}

// Writes "e+XX" or "e-XX" for an exponent of at most two digits, as printf writes it;
// answers the end.
char* writeExponent(char* out, int exponent)
{
    assert(exponent > -100 && exponent < 100);
    out[0] = 'e';
    out[1] = exponent < 0 ? '-' : '+';
    std::memcpy(out + 2, &digitPairs[2 * static_cast<std::size_t>(exponent < 0 ? -exponent : exponent)], 2);
    return out + 4;
}

// The number of the P digits left once trailing zeros are dropped, at least `least`.
template <int P>
std::size_t withoutTrailingZeros(const char* digits, std::size_t least)
{
    std::size_t used = P;
    while (used > least && digits[used - 1] == '0')
        --used;
    return used;
}

template <typename... Format>
char* writeFallback(char* out, double value, Format... format)
{
    return std::to_chars(out, out + base::decimalTextLimit, value, format...).ptr;
}

}  // namespace

char* base::writeScientific15(char* out, double value)
{
    const std::optional<Rounded> rounded = roundToDigits<16>(std::fabs(value));
    if (!rounded)
        return writeFallback(out, value, std::chars_format::scientific, 15);
    if (std::signbit(value))
        *out++ = '-';
    // The first digit moves before the point.
    writeDigits<16>(out + 1, rounded->digits);
    out[0] = out[1];
    out[1] = '.';
    return writeExponent(out + 17, rounded->exponent);
}

char* base::writeScientificExact(char* out, double value)
{
    assert(std::isfinite(value));
    char* const end = writeScientific15(out, value);
    // The largest double keeps its 16 digits, which round past it: the protocol reads
    // 1.797693134862316e+308 as that double, and writes the limit of an unbounded delay so.
    if (std::fabs(value) == std::numeric_limits<double>::max())
        return end;
    double back = 0.0;
    std::from_chars(out, end, back);
    if (back == value)
        return end;
    return writeFallback(out, value, std::chars_format::scientific, 16);
}

namespace {

// printf's "%.<P>g".
template <int P>
char* writeGeneral(char* out, double value)
{
    const std::optional<Rounded> rounded = roundToDigits<P>(std::fabs(value));
    if (!rounded)
        return writeFallback(out, value, std::chars_format::general, P);
    if (std::signbit(value))
        *out++ = '-';
    char digits[P];
    writeDigits<P>(digits, rounded->digits);
    const int exponent = rounded->exponent;
    if (exponent < -4 || exponent >= P) {
        // The exponent form: the point only before digits that are kept.
        const std::size_t used = withoutTrailingZeros<P>(digits, 1);
        *out++ = digits[0];
        if (used > 1) {
            *out++ = '.';
            std::memcpy(out, digits + 1, used - 1);
            out += used - 1;
        }
        return writeExponent(out, exponent);
    }
    if (exponent < 0) {
        // 0.000ddd: the digits after -exponent - 1 zeros.
        const auto zeros = static_cast<std::size_t>(-exponent - 1);
        std::memcpy(out, "0.000", 2 + zeros);
        out += 2 + zeros;
        const std::size_t used = withoutTrailingZeros<P>(digits, 1);
        std::memcpy(out, digits, used);
        return out + used;
    }
    // The integer part, then the fraction that is left, if any.
    const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
    const std::size_t used = withoutTrailingZeros<P>(digits, whole);
    std::memcpy(out, digits, whole);
    out += whole;
    if (used > whole) {
        *out++ = '.';
        std::memcpy(out, digits + whole, used - whole);
        out += used - whole;
    }
    return out;
}

}  // namespace

char* base::writeGeneral16(char* out, double value) { return writeGeneral<16>(out, value); }

char* base::writeGeneral6(char* out, double value) { return writeGeneral<6>(out, value); }

void base::appendScientific15(std::string& text, double value)
{
    char buffer[decimalTextLimit];
    text.append(buffer, writeScientific15(buffer, value));
}

void base::appendGeneral16(std::string& text, double value)
{
    char buffer[decimalTextLimit];
    text.append(buffer, writeGeneral16(buffer, value));
}

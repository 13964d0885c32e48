// The pair scan of the reductions, pair by pair and eight entries at a time.

#include "dbm/pair_scan.h"

#include "base/function_clones.h"

#if VASKEL_HAS_VERSIONS
#include <immintrin.h>
#endif

namespace dbm {

PairScan scanPair(const raw_t* a, const raw_t* b, cindex_t n)
{
    PairScan scan;
    if (n < 3) {
        scan.identicalPairs = 1;
        scan.sharesBound = true;
    }
    for (cindex_t i = 1; i < n; ++i) {
        bool identical = false;
        for (cindex_t k = 0; k < i; ++k) {
            const raw_t aki = a[k * n + i], aik = a[i * n + k];
            const raw_t bki = b[k * n + i], bik = b[i * n + k];
            if ((aki != BOUND_INFINITY && bik != BOUND_INFINITY && aki + bik - (aki & bik & 1) <= 0) ||
                (aik != BOUND_INFINITY && bki != BOUND_INFINITY && aik + bki - (aik & bki & 1) <= 0)) {
                scan.gap = true;
                return scan;
            }
            scan.secondInFirst = scan.secondInFirst && bki <= aki && bik <= aik;
            scan.firstInSecond = scan.firstInSecond && aki <= bki && aik <= bik;
            identical = identical || (aki == bki && aik == bik);
            scan.sharesBound = scan.sharesBound || (aki == bki && aki != BOUND_INFINITY) ||
                               (aik == bik && aik != BOUND_INFINITY);
        }
        if (identical) ++scan.identicalPairs;
    }
    return scan;
}

ScanSide::ScanSide(const raw_t* bounds, cindex_t n, bool first)
    : fixed(bounds), n(n), first(first), wide(n >= 3 && n <= 8)
{
    if (!wide) return;
    for (cindex_t i = 0; i < n; ++i)
        for (cindex_t j = 0; j < n; ++j)
            if (i != j) offDiagonalCells |= uint64_t{1} << (8 * i + j);
    // Beyond the dimension both layouts hold infinity, which leaves no gap; the other tests
    // are masked to the matrix.
    for (raw_t& entry : direct) entry = BOUND_INFINITY;
    for (raw_t& entry : transposed) entry = BOUND_INFINITY;
    take(bounds);
}

void ScanSide::take(const raw_t* bounds)
{
    fixed = bounds;
    if (!wide) return;
    for (cindex_t i = 0; i < n; ++i) {
        for (cindex_t j = 0; j < n; ++j) {
            direct[8 * i + j] = bounds[i * n + j];
            transposed[8 * j + i] = bounds[i * n + j];
        }
    }
}

namespace {

// The transpose of an 8 x 8 bit matrix (bit 8 * i + j for entry (i, j)).
uint64_t transposeBits(uint64_t x)
{
    uint64_t t = (x ^ (x >> 7)) & 0x00aa00aa00aa00aaULL;
    x ^= t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000cccc0000ccccULL;
    x ^= t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000f0f0f0f0ULL;
    x ^= t ^ (t << 28);
    return x;
}

// Bit 8 * i set when byte i of x is not zero.
uint64_t nonZeroBytes(uint64_t x)
{
    x |= x >> 4;
    x |= x >> 2;
    x |= x >> 1;
    return x & 0x0101010101010101ULL;
}

// The entries below the diagonal: (i, k) with k < i.
constexpr uint64_t BELOW_DIAGONAL = 0x7f3f1f0f07030100ULL;

// The scan decided from 8 x 8 bit masks of the other zone against the fixed one: `gap` where
// the other's entry and the fixed zone's opposite entry leave a gap, `fixedAbove` and
// `otherAbove` where one entry is looser than the other, `equal` where they agree, `infinite`
// where the other's entry is infinite. Clock i meets the clocks k < i on the entries (k, i)
// and (i, k): row i below the diagonal of the mask or of its transpose. (The gap mask of a
// fixed first operand is the transpose of the other order's, which holds the same pairs.)
PairScan decide(const ScanSide& side, uint64_t gap, uint64_t fixedAbove, uint64_t otherAbove, uint64_t equal,
                uint64_t infinite)
{
    const uint64_t offDiagonal = side.offDiagonal();
    const uint64_t gapRows = nonZeroBytes((gap | transposeBits(gap)) & BELOW_DIAGONAL);
    const uint64_t identicalRows = nonZeroBytes(equal & transposeBits(equal) & BELOW_DIAGONAL);
    PairScan scan;
    if (gapRows != 0) {
        // Only the clocks before the first with a gap count.
        scan.gap = true;
        const uint64_t before = (gapRows & -gapRows) - 1;
        scan.identicalPairs = static_cast<cindex_t>(__builtin_popcountll(identicalRows & before));
        return scan;
    }
    scan.identicalPairs = static_cast<cindex_t>(__builtin_popcountll(identicalRows));
    const bool firstAbove = (side.isFirst() ? fixedAbove : otherAbove) & offDiagonal;
    const bool secondAbove = (side.isFirst() ? otherAbove : fixedAbove) & offDiagonal;
    scan.firstInSecond = !firstAbove;
    scan.secondInFirst = !secondAbove;
    scan.sharesBound = (equal & ~infinite & offDiagonal) != 0;
    return scan;
}

// The scan without the prepared layouts, operand order restored.
PairScan pairByPair(const ScanSide& side, const raw_t* other)
{
    return side.isFirst() ? scanPair(side.bounds(), other, side.dimension())
                          : scanPair(other, side.bounds(), side.dimension());
}

#if VASKEL_HAS_VERSIONS
VASKEL_VERSION_FOR("avx2") inline uint64_t laneBits(__m256i mask)
{
    return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(mask)));
}
#endif

}  // namespace

#if VASKEL_HAS_VERSIONS
VASKEL_VERSION_DEFAULT
#endif
PairScan scanAgainst(const ScanSide& side, const raw_t* other)
{
    return pairByPair(side, other);
}

#if VASKEL_HAS_VERSIONS
VASKEL_VERSION_FOR("avx2") PairScan scanAgainst(const ScanSide& side, const raw_t* other)
{
    const cindex_t n = side.dimension();
    if (!side.isWide())
        return pairByPair(side, other);
    const __m256i infinity = _mm256_set1_epi32(BOUND_INFINITY);
    const __m256i one = _mm256_set1_epi32(1);
    // The other zone is read row by row, only within its n columns (zero beyond).
    const __m256i columns = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(n)),
                                               _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    uint64_t gap = 0, fixedAbove = 0, otherAbove = 0, equal = 0, infinite = 0;
    for (cindex_t i = 0; i < n; ++i) {
        const __m256i o = _mm256_maskload_epi32(other + i * n, columns);
        const __m256i f = _mm256_load_si256(reinterpret_cast<const __m256i*>(side.directRow(i)));
        const __m256i t = _mm256_load_si256(reinterpret_cast<const __m256i*>(side.transposedRow(i)));
        // Two finite opposite bounds leave a gap when their sum is below (<= 0); the sum of
        // an infinite one may wrap, so those lanes are dropped.
        const __m256i sum = _mm256_sub_epi32(_mm256_add_epi32(o, t), _mm256_and_si256(_mm256_and_si256(o, t), one));
        const __m256i otherInfinite = _mm256_cmpeq_epi32(o, infinity);
        const __m256i someInfinite = _mm256_or_si256(otherInfinite, _mm256_cmpeq_epi32(t, infinity));
        const unsigned shift = 8 * i;
        gap |= laneBits(_mm256_andnot_si256(someInfinite, _mm256_cmpgt_epi32(one, sum))) << shift;
        fixedAbove |= laneBits(_mm256_cmpgt_epi32(f, o)) << shift;
        otherAbove |= laneBits(_mm256_cmpgt_epi32(o, f)) << shift;
        equal |= laneBits(_mm256_cmpeq_epi32(o, f)) << shift;
        infinite |= laneBits(otherInfinite) << shift;
    }
    const uint64_t inMatrix = side.offDiagonal();
    return decide(side, gap & inMatrix, fixedAbove, otherAbove, equal & inMatrix, infinite);
}
#endif

PairScan ScanSide::against(const raw_t* other) const { return scanAgainst(*this, other); }

}  // namespace dbm

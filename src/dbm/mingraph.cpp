// Encoded zones (compact stored form of closed DBMs) and the minimal-graph analysis.

#include "dbm/mingraph.h"

#include "dbm/dbm.h"
#include "dbm/scratch.h"
#include "dbm/matrix_pulse.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#ifndef VASKEL_VERSION_TEXT
#define VASKEL_VERSION_TEXT "unknown"
#endif

using dbm::BOUND_INFINITY;
using dbm::BOUND_LE_ZERO;
using dbm::cindex_t;
using dbm::raw_t;

namespace {

// Header fields.
constexpr uint32_t DIMENSION_MASK = 0xffff;
constexpr uint32_t BOUNDS_16 = 0x10000;
constexpr uint32_t INDEX_PAIRS = 0x20000;
constexpr uint32_t MINIMAL_GRAPH = 0x40000;
constexpr uint32_t WIDTH_SHIFT = 19;
constexpr uint32_t COUNT_IN_NEXT_WORD = 0x200000;
constexpr uint32_t COUNT_SHIFT = 22;
constexpr uint32_t MAX_HEADER_COUNT = 1023;

// The form selected by header bits 16-18.
enum Form : uint32_t {
    Plain32 = 0,
    Plain16 = 1,
    Invalid2 = 2,
    Invalid3 = 3,
    Matrix32 = 4,
    Matrix16 = 5,
    Pairs32 = 6,
    Pairs16 = 7,
};

// 16-bit code of (< infinity) in the plain forms; larger OR-ed magnitudes need 32 bits.
constexpr int32_t INFINITY_16 = 32766;
constexpr uint32_t MAX_MAGNITUDE_16 = 32765;

[[noreturn]] void invalidEncoding(const char* what)
{
    std::fprintf(stderr, "\x1b[1;31mVaskel " VASKEL_VERSION_TEXT ": %s\x1b[0;0m\n", what);
    std::fflush(stderr);
    std::exit(2);
}

constexpr const char* TO_COMPARE = "fatal error: invalid encoded DBM to compare with";
constexpr const char* TO_TEST = "fatal error: invalid encoded DBM to test";
constexpr const char* TO_READ = "fatal error: invalid encoded DBM to read";
constexpr const char* TO_RELATE = "fatal error: invalid encoded DBM to compute relation with";

uint32_t matrixWords(cindex_t n) { return static_cast<uint32_t>((uint64_t{n} * n + 31) / 32); }

// Index width b of the pair form for dimension n, and its code w.
uint32_t pairIndexBits(cindex_t n) { return n <= 16 ? 4 : n <= 256 ? 8 : 16; }
uint32_t pairWidthCode(cindex_t n) { return n <= 16 ? 0 : n <= 256 ? 1 : 2; }

// Reads and writes 16-bit values in memory order (the first at the lower address).
inline int32_t load16(const int32_t* area, uint32_t k)
{
    int16_t value;
    std::memcpy(&value, reinterpret_cast<const char*>(area) + 2 * std::size_t{k}, sizeof value);
    return value;
}
inline void store16(int32_t* area, uint32_t k, int32_t value)
{
    const int16_t half = static_cast<int16_t>(value);
    std::memcpy(reinterpret_cast<char*>(area) + 2 * std::size_t{k}, &half, sizeof half);
}

inline uint32_t magnitude(raw_t raw) { return static_cast<uint32_t>(raw ^ (raw >> 31)); }

// The parsed header of an encoding.
struct Layout
{
    uint32_t header;
    cindex_t n;
    uint32_t form;
    bool int16;
    uint32_t count;         // stored constraints (minimal-graph forms)
    const int32_t* bounds;  // first bound word
    const uint32_t* tail;   // bit matrix or pair area after the bounds (minimal-graph forms)

    explicit Layout(mingraph_t e)
        : header(static_cast<uint32_t>(e[0])),
          n(header & DIMENSION_MASK),
          form((header >> 16) & 7),
          int16((header & BOUNDS_16) != 0),
          count(0),
          bounds(e + 1),
          tail(nullptr)
    {
        if ((header & MINIMAL_GRAPH) == 0) return;
        if (header & COUNT_IN_NEXT_WORD) {
            count = static_cast<uint32_t>(e[1]);
            bounds = e + 2;
        } else {
            count = header >> COUNT_SHIFT;
        }
        const uint32_t s = int16 ? 1 : 0;
        tail = reinterpret_cast<const uint32_t*>(bounds + ((count + s) >> s));
    }

    bool minimal() const { return form >= Matrix32; }
    bool pairs() const { return form >= Pairs32; }
    bool invalid() const { return form == Invalid2 || form == Invalid3; }

    // The k-th stored bound of a minimal graph (16-bit values sign-extended).
    raw_t minimalBound(uint32_t k) const { return int16 ? load16(bounds, k) : bounds[k]; }

    // The k-th stored entry of a plain copy (16-bit: sign-extended, 32766 is no bound).
    raw_t plainBound(uint32_t k) const
    {
        if (!int16) return bounds[k];
        const int32_t value = load16(bounds, k);
        return value == INFINITY_16 ? BOUND_INFINITY : value;
    }

    // Calls f(i, j, bound) for the stored constraints of a minimal graph in increasing entry
    // order while f returns true. Returns false when f stopped the walk.
    template <typename F>
    bool forEachStored(F&& f) const
    {
        if (pairs()) {
            const uint32_t b = 4u << ((header >> WIDTH_SHIFT) & 3);
            const uint32_t perWord = 32 / (2 * b);
            const uint32_t mask = (b == 32) ? ~0u : (1u << b) - 1;
            for (uint32_t k = 0; k < count; ++k) {
                const uint32_t pair = tail[k / perWord] >> ((k % perWord) * 2 * b);
                if (!f(pair & mask, (pair >> b) & mask, minimalBound(k))) return false;
            }
            return true;
        }
        uint32_t k = 0;
        const uint32_t words = matrixWords(n);
        for (uint32_t w = 0; w < words; ++w) {
            for (uint32_t bits = tail[w]; bits != 0; bits &= bits - 1) {
                const uint32_t entry = w * 32 + static_cast<uint32_t>(__builtin_ctz(bits));
                if (!f(entry / n, entry % n, minimalBound(k++))) return false;
            }
        }
        return true;
    }

    // Calls f(d, stored) for the off-diagonal entries of a DBM d and a plain copy, in
    // row-major order, while f returns true. Returns false when f stopped the walk.
    template <typename F>
    bool forEachPlain(const raw_t* dbm, F&& f) const
    {
        uint32_t k = 0;
        for (cindex_t i = 0; i < n; ++i)
            for (cindex_t j = 0; j < n; ++j)
                if (i != j && !f(dbm[i * n + j], plainBound(k++))) return false;
        return true;
    }
};

// --- Zero-cycle classes ---------------------------------------------------------------------

// Clocks whose bound constants sum to 0 in both directions move together; the minimal graph
// keeps one representative per class and a cycle through the members. Stack memory is
// given by the caller: `next` and `reps` hold n entries each.
struct ZeroCycleClasses
{
    static constexpr cindex_t END = ~cindex_t{0};
    cindex_t* next;  // next member of the same class, END after the last
    cindex_t* reps;  // representatives, increasing (clock 0 first)
    cindex_t repCount = 0;

    ZeroCycleClasses(const raw_t* dbm, cindex_t n, cindex_t* next, cindex_t* reps)
        : next(next), reps(reps)
    {
        for (cindex_t i = 0; i < n; ++i) next[i] = 0;  // 0: not yet in a class
        for (cindex_t i = 0; i < n; ++i) {
            if (next[i] != 0) continue;
            reps[repCount++] = i;
            cindex_t last = i;
            for (cindex_t j = i + 1; j < n; ++j) {
                if (next[j] != 0) continue;
                if (dbm::boundConstant(dbm[i * n + j]) + dbm::boundConstant(dbm[j * n + i]) == 0) {
                    next[last] = j;
                    last = j;
                    next[j] = END;  // provisional, marks j as taken
                }
            }
            next[last] = END;
            // A row reads a column of the matrix as well: on thousands of clocks the
            // classes alone take seconds, through which the job must keep its clock.
            if (n >= dbm::pulseDimension) base::pulse(n - i);
        }
    }
};

#define DBM_STACK_INDICES(count) reinterpret_cast<cindex_t*>(DBM_STACK_WORDS(count))

uint32_t countBits(const uint32_t* bits, uint32_t words)
{
    uint32_t count = 0;
    for (uint32_t w = 0; w < words; ++w) count += static_cast<uint32_t>(__builtin_popcount(bits[w]));
    return count;
}

// --- Writers ---------------------------------------------------------------------------------

int32_t* allocateEncoding(uint32_t prefix, uint64_t size, mingraph_allocator_t& allocator)
{
    return allocator.allocate(static_cast<uint32_t>(prefix + size), allocator.context);
}

// A one-word encoding (header only).
int32_t* writeWord(uint32_t header, uint32_t prefix, mingraph_allocator_t& allocator)
{
    int32_t* block = allocateEncoding(prefix, 1, allocator);
    block[prefix] = static_cast<int32_t>(header);
    return block;
}

// Dimension 2, whatever the options: the initial zone as one word, otherwise the two
// off-diagonal entries as 16-bit values when they fit, else as 32-bit values.
int32_t* writeDimension2(const raw_t* dbm, uint32_t prefix, mingraph_allocator_t& allocator)
{
    const raw_t lower = dbm[1];
    const raw_t upper = dbm[2];
    if (lower == BOUND_LE_ZERO && upper == BOUND_INFINITY)
        return writeWord(2 | MINIMAL_GRAPH | INDEX_PAIRS, prefix, allocator);
    const uint32_t bits = magnitude(lower) | (upper == BOUND_INFINITY ? 0 : magnitude(upper));
    if (bits > MAX_MAGNITUDE_16) {
        int32_t* block = allocateEncoding(prefix, 3, allocator);
        block[prefix] = 2;
        block[prefix + 1] = lower;
        block[prefix + 2] = upper;
        return block;
    }
    int32_t* block = allocateEncoding(prefix, 2, allocator);
    int32_t* e = block + prefix;
    e[0] = static_cast<int32_t>(2 | BOUNDS_16);
    e[1] = 0;
    store16(e + 1, 0, lower);
    store16(e + 1, 1, upper == BOUND_INFINITY ? INFINITY_16 : upper);
    return block;
}

int32_t* writePlain(const raw_t* dbm, cindex_t n, bool int16, uint32_t prefix,
                    mingraph_allocator_t& allocator)
{
    const uint64_t entries = uint64_t{n} * (n - 1);
    const uint64_t size = 1 + (int16 ? entries / 2 : entries);
    int32_t* block = allocateEncoding(prefix, size, allocator);
    int32_t* e = block + prefix;
    e[0] = static_cast<int32_t>(n | (int16 ? BOUNDS_16 : 0));
    int32_t* body = e + 1;
    uint32_t k = 0;
    for (cindex_t i = 0; i < n; ++i) {
        for (cindex_t j = 0; j < n; ++j) {
            if (i == j) continue;
            const raw_t bound = dbm[i * n + j];
            if (int16) store16(body, k++, bound == BOUND_INFINITY ? INFINITY_16 : bound);
            else body[k++] = bound;
        }
    }
    return block;
}

// Writes the c kept bounds of a minimal graph (at the set bits, increasing) from `area`;
// returns the first word after them.
int32_t* writeMinimalBounds(int32_t* area, const raw_t* dbm, cindex_t n, const uint32_t* bits,
                            uint32_t count, bool int16)
{
    const uint32_t words = matrixWords(n);
    uint32_t k = 0;
    for (uint32_t w = 0; w < words; ++w) {
        for (uint32_t set = bits[w]; set != 0; set &= set - 1) {
            const raw_t bound = dbm[w * 32 + static_cast<uint32_t>(__builtin_ctz(set))];
            if (int16) store16(area, k++, bound);
            else area[k++] = bound;
        }
    }
    if (int16 && (count & 1)) store16(area, count, 0);
    return area + (int16 ? (count + 1) / 2 : count);
}

// Chooses the smallest of the plain copy, the bit matrix and the index pairs for a minimal
// graph of count >= 1 constraints and writes it (ties: plain copy, then bit matrix).
int32_t* writeSmallest(const raw_t* dbm, cindex_t n, const uint32_t* bits, uint32_t count,
                       bool int16, uint32_t prefix, mingraph_allocator_t& allocator)
{
    const uint32_t s = int16 ? 1 : 0;
    const uint64_t boundWords = (uint64_t{count} + s) >> s;
    const uint64_t base = 1 + (count > MAX_HEADER_COUNT ? 1 : 0) + boundWords;
    const uint64_t plainSize = 1 + ((uint64_t{n} * (n - 1) + s) >> s);
    const uint64_t matrixSize = base + matrixWords(n);
    const uint32_t indexBits = pairIndexBits(n);
    const uint64_t pairsSize = base + (uint64_t{count} * 2 * indexBits + 31) / 32;

    if (plainSize <= matrixSize && plainSize <= pairsSize)
        return writePlain(dbm, n, int16, prefix, allocator);

    const bool usePairs = pairsSize < matrixSize;
    int32_t* block = allocateEncoding(prefix, usePairs ? pairsSize : matrixSize, allocator);
    int32_t* e = block + prefix;
    uint32_t header = n | MINIMAL_GRAPH | (int16 ? BOUNDS_16 : 0);
    if (usePairs) header |= INDEX_PAIRS | (pairWidthCode(n) << WIDTH_SHIFT);
    int32_t* area = e + 1;
    if (count > MAX_HEADER_COUNT) {
        header |= COUNT_IN_NEXT_WORD;
        e[1] = static_cast<int32_t>(count);
        area = e + 2;
    } else {
        header |= count << COUNT_SHIFT;
    }
    e[0] = static_cast<int32_t>(header);
    uint32_t* tail = reinterpret_cast<uint32_t*>(writeMinimalBounds(area, dbm, n, bits, count, int16));

    if (!usePairs) {
        std::memcpy(tail, bits, matrixWords(n) * sizeof(uint32_t));
        return block;
    }
    const uint32_t pairBits = 2 * indexBits;
    const uint32_t perWord = 32 / pairBits;
    std::memset(tail, 0, (uint64_t{count} * pairBits + 31) / 32 * sizeof(uint32_t));
    const uint32_t words = matrixWords(n);
    uint32_t k = 0;
    for (uint32_t w = 0; w < words; ++w) {
        for (uint32_t set = bits[w]; set != 0; set &= set - 1, ++k) {
            const uint32_t entry = w * 32 + static_cast<uint32_t>(__builtin_ctz(set));
            const uint32_t pair = (entry % n) << indexBits | (entry / n);
            tail[k / perWord] |= pair << ((k % perWord) * pairBits);
        }
    }
    return block;
}

bool wants16(const raw_t* dbm, cindex_t n, bool int16)
{
    return int16 && bm_maxAbsBits(dbm, n) <= MAX_MAGNITUDE_16;
}

// --- Readers ---------------------------------------------------------------------------------

void readPlain(raw_t* out, const Layout& layout)
{
    const cindex_t n = layout.n;
    uint32_t k = 0;
    for (cindex_t i = 0; i < n; ++i) {
        for (cindex_t j = 0; j < n; ++j)
            out[i * n + j] = (i == j) ? BOUND_LE_ZERO : layout.plainBound(k++);
        dbm::pulseRow(n);
    }
}

// Decodes a minimal graph: the initial zone, the stored bounds, and a closure through the
// clocks the non-row-0 constraints touch (only paths through them can have shortened).
void readMinimal(raw_t* out, const Layout& layout)
{
    const cindex_t n = layout.n;
    bm_makeInitial(out, n);
    if (layout.count == 0) return;
    uint32_t* touched = DBM_STACK_WORDS(dbm::bitWords(n));
    layout.forEachStored([&](cindex_t i, cindex_t j, raw_t bound) {
        out[i * n + j] = bound;
        if (i != 0) {
            dbm::setBit(touched, i);
            dbm::setBit(touched, j);
        }
        return true;
    });
    bm_closeTouched(out, n, touched);
    dbm::pulseMatrix(n);
}

cindex_t readChecked(raw_t* out, mingraph_t encoded, const char* what)
{
    const Layout layout(encoded);
    if (layout.header <= 1) {
        out[0] = BOUND_LE_ZERO;
        return layout.header;
    }
    if (layout.invalid()) invalidEncoding(what);
    if (layout.minimal()) readMinimal(out, layout);
    else readPlain(out, layout);
    return layout.n;
}

// Direct relation of a DBM to a plain copy. Exact: the full relation code; otherwise only
// inclusion (Subset or Different).
dbm::relation_t relatePlain(const raw_t* dbm, const Layout& layout, bool exact)
{
    if (!exact) {
        const bool included = layout.forEachPlain(dbm, [](raw_t d, raw_t s) { return d <= s; });
        return included ? dbm::Subset : dbm::Different;
    }
    dbm::relation_t relation = dbm::Equal;
    layout.forEachPlain(dbm, [&](raw_t d, raw_t s) {
        if (d == s) return true;
        const dbm::relation_t side = d > s ? dbm::Superset : dbm::Subset;
        if (relation == dbm::Equal) relation = side;
        else if (relation != side) relation = dbm::Different;
        return relation != dbm::Different;
    });
    return relation;
}

// Relation of a DBM to a minimal graph, computed from the stored constraints and, when the
// direct walk leaves it open and the caller allows it, by decoding into the scratch.
dbm::relation_t relateEncoded(const raw_t* dbm, cindex_t n, mingraph_t encoded, raw_t* scratch,
                              bool quickSubset)
{
    const Layout layout(encoded);
    if (layout.header == 1) {
        if (n == 1 && dbm[0] == BOUND_LE_ZERO) return scratch ? dbm::Equal : dbm::Subset;
        return dbm::Different;
    }
    if (layout.n != n) return dbm::Different;
    if (layout.invalid()) invalidEncoding(TO_RELATE);
    if (!layout.minimal()) return relatePlain(dbm, layout, scratch != nullptr);

    // A stored bound looser than the DBM's entry shows that the encoded zone is not
    // included in the DBM; a tighter one that the DBM is not included in it (the stored
    // bounds are entries of the closed zone, and the DBM is closed). One of each decides
    // Different without decoding, so the walk goes on past a tighter bound looking for a
    // looser one.
    bool storedLooser = false;
    dbm::relation_t relation = dbm::Subset;
    layout.forEachStored([&](cindex_t i, cindex_t j, raw_t bound) {
        const raw_t entry = dbm[i * n + j];
        if (bound < entry)
            relation = dbm::Different;
        else
            storedLooser |= bound > entry;
        return !(storedLooser && relation == dbm::Different);
    });
    const bool decided = storedLooser && layout.count != 0;
    if (decided || scratch == nullptr || (quickSubset && relation == dbm::Subset)) return relation;
    readMinimal(scratch, layout);
    return bm_relation(dbm, scratch, n);
}

// Equality of a DBM against an encoding; for minimal graphs the DBM's own minimal graph
// (bits, *count) is brought to the stored form first.
bool equalsWithGraph(const raw_t* dbm, cindex_t n, uint32_t* bits, uint32_t* count,
                     const Layout& layout)
{
    if (!layout.minimal()) {
        return layout.forEachPlain(dbm, [](raw_t d, raw_t s) { return d == s; });
    }
    *count = bm_dropImpliedLowerBounds(dbm, n, bits, *count);
    if (layout.count != *count) return false;
    if (!layout.pairs()) {
        if (std::memcmp(layout.tail, bits, matrixWords(n) * sizeof(uint32_t)) != 0) return false;
        return layout.forEachStored(
            [&](cindex_t i, cindex_t j, raw_t bound) { return dbm[i * n + j] == bound; });
    }
    if (layout.count == 0) return bm_isInitial(dbm, n);
    return layout.forEachStored([&](cindex_t i, cindex_t j, raw_t bound) {
        return dbm::testBit(bits, i * n + j) && dbm[i * n + j] == bound;
    });
}

}  // namespace

// --- Minimal-graph analysis --------------------------------------------------------------------

uint32_t bm_analyseMinGraph(const raw_t* dbm, cindex_t n, uint32_t* bits)
{
    if (n < 2) {
        bits[0] = 0;
        return 0;
    }
    if (n == 2) {
        bits[0] = dbm[2] == BOUND_INFINITY ? 2 : 6;
        return dbm[2] == BOUND_INFINITY ? 1 : 2;
    }
    const uint32_t words = matrixWords(n);
    std::memset(bits, 0, words * sizeof(uint32_t));
    const ZeroCycleClasses classes(dbm, n, DBM_STACK_INDICES(n), DBM_STACK_INDICES(n));
    const cindex_t* reps = classes.reps;
    const cindex_t r = classes.repCount;

    // Edges between representatives not implied by a path through a third one: a -> b is
    // implied when some k has finite bounds a -> k and k -> b whose sum is at most a -> b.
    // The candidates k are taken from the shorter of a's finite out-edges and b's finite
    // in-edges (positions in `reps`): extrapolated zones of many clocks are sparse, and most
    // of the r candidates would fail on an infinite bound.
    // Both lists of every representative, r entries each, and their lengths: on the stack
    // up to 32 KiB, on the heap beyond (the analysis is cubic there anyway).
    const std::size_t scratchCount = 2 * (std::size_t{r} * r + r);
    std::unique_ptr<cindex_t[]> heapScratch;
    cindex_t* const scratch = scratchCount <= 8192
                                  ? static_cast<cindex_t*>(alloca(scratchCount * sizeof(cindex_t)))
                                  : (heapScratch = std::make_unique_for_overwrite<cindex_t[]>(scratchCount)).get();
    cindex_t* const outs = scratch;
    cindex_t* const ins = outs + std::size_t{r} * r;
    cindex_t* const outCount = ins + std::size_t{r} * r;
    cindex_t* const inCount = outCount + r;
    std::memset(outCount, 0, 2 * std::size_t{r} * sizeof(cindex_t));
    for (cindex_t ai = 0; ai < r; ++ai) {
        const raw_t* row = dbm + std::size_t{reps[ai]} * n;
        for (cindex_t bi = 0; bi < r; ++bi) {
            if (bi == ai || row[reps[bi]] == BOUND_INFINITY) continue;
            outs[std::size_t{ai} * r + outCount[ai]++] = bi;
            ins[std::size_t{bi} * r + inCount[bi]++] = ai;
        }
        // A row writes to as many as r lists of `ins`, fresh memory that lies on thousands of
        // clocks a page apart: each counts as the first touch of a page of bounds.
        if (n >= dbm::pulseDimension) base::pulseWithin(std::uint64_t{r} * dbm::pageBounds);
    }
    for (cindex_t ai = 0; ai < r; ++ai) {
        const cindex_t a = reps[ai];
        const cindex_t* out = outs + std::size_t{ai} * r;
        // The candidates this row may try, for the work pulses of large matrices.
        std::uint64_t candidates = r;
        for (cindex_t t = 0; t < outCount[ai]; ++t) {
            const cindex_t bi = out[t];
            const cindex_t b = reps[bi];
            const raw_t direct = dbm[a * n + b];
            bool implied = false;
            candidates += std::min(outCount[ai], inCount[bi]);
            if (outCount[ai] <= inCount[bi]) {
                for (cindex_t u = 0; u < outCount[ai] && !implied; ++u) {
                    const cindex_t k = reps[out[u]];
                    const raw_t kb = dbm[k * n + b];
                    implied = out[u] != bi && kb != BOUND_INFINITY && direct >= dbm::addFiniteBounds(dbm[a * n + k], kb);
                }
            } else {
                const cindex_t* in = ins + std::size_t{bi} * r;
                for (cindex_t u = 0; u < inCount[bi] && !implied; ++u) {
                    const cindex_t k = reps[in[u]];
                    const raw_t ak = dbm[a * n + k];
                    implied = in[u] != ai && ak != BOUND_INFINITY && direct >= dbm::addFiniteBounds(ak, dbm[k * n + b]);
                }
            }
            if (!implied) dbm::setBit(bits, a * n + b);
        }
        if (n >= dbm::pulseDimension) base::pulse(candidates);
    }
    // A cycle through the members of each class.
    for (cindex_t ri = 0; ri < r; ++ri) {
        const cindex_t rep = reps[ri];
        if (classes.next[rep] == ZeroCycleClasses::END) continue;
        cindex_t previous = rep;
        for (cindex_t m = classes.next[rep]; m != ZeroCycleClasses::END; m = classes.next[m]) {
            dbm::setBit(bits, previous * n + m);
            previous = m;
        }
        dbm::setBit(bits, previous * n + rep);
    }
    return countBits(bits, words);
}

uint32_t bm_dropImpliedLowerBounds(const raw_t* dbm, cindex_t n, uint32_t* bits, uint32_t count)
{
    for (cindex_t j = 1; j < n; ++j) {
        if (dbm[j] > 0 && dbm::testBit(bits, j)) {
            dbm::clearBit(bits, j);
            --count;
        }
    }
    return count;
}

uint32_t mingraph_restoreImpliedLowerBounds(uint32_t* bits, const raw_t* dbm, cindex_t n,
                                            uint32_t count)
{
    const ZeroCycleClasses classes(dbm, n, DBM_STACK_INDICES(n), DBM_STACK_INDICES(n));
    const cindex_t* reps = classes.reps;
    for (cindex_t ri = 1; ri < classes.repCount; ++ri) {
        const cindex_t r = reps[ri];
        if (dbm[r] != BOUND_LE_ZERO || dbm::testBit(bits, r)) continue;
        bool implied = false;
        for (cindex_t si = 1; si < classes.repCount && !implied; ++si) {
            const cindex_t s = reps[si];
            if (s == r) continue;
            const raw_t lower = dbm[s];
            const raw_t difference = dbm[s * n + r];
            implied = lower != BOUND_INFINITY && difference != BOUND_INFINITY &&
                      dbm::addFiniteBounds(lower, difference) <= BOUND_LE_ZERO;
        }
        if (!implied) {
            dbm::setBit(bits, r);
            ++count;
        }
    }
    const cindex_t firstMember = n > 0 ? classes.next[0] : ZeroCycleClasses::END;
    if (firstMember != ZeroCycleClasses::END && !dbm::testBit(bits, firstMember)) {
        dbm::setBit(bits, firstMember);
        ++count;
    }
    return count;
}

// --- Writing -----------------------------------------------------------------------------------

int32_t* mingraph_write(const raw_t* dbm, cindex_t n, bool minimal, bool int16, uint32_t prefix,
                        mingraph_allocator_t allocator)
{
    if (n < 2) return writeWord(n, prefix, allocator);
    if (n == 2) return writeDimension2(dbm, prefix, allocator);
    if (!minimal) return writePlain(dbm, n, wants16(dbm, n, int16), prefix, allocator);
    uint32_t* bits = DBM_STACK_WORDS(matrixWords(n));
    uint32_t count = bm_analyseMinGraph(dbm, n, bits);
    count = bm_dropImpliedLowerBounds(dbm, n, bits, count);
    if (count == 0) return writeWord(n | MINIMAL_GRAPH | INDEX_PAIRS, prefix, allocator);
    return writeSmallest(dbm, n, bits, count, wants16(dbm, n, int16), prefix, allocator);
}

int32_t* mingraph_writeAnalysed(const raw_t* dbm, cindex_t n, uint32_t* bits, uint32_t* count,
                                bool int16, uint32_t prefix, mingraph_allocator_t allocator)
{
    if (n >= 2) *count = bm_dropImpliedLowerBounds(dbm, n, bits, *count);
    if (*count == 0) return writeWord(n | MINIMAL_GRAPH | INDEX_PAIRS, prefix, allocator);
    if (n < 2) return writeWord(n, prefix, allocator);
    if (n == 2) return writeDimension2(dbm, prefix, allocator);
    return writeSmallest(dbm, n, bits, *count, wants16(dbm, n, int16), prefix, allocator);
}

// --- Reading -----------------------------------------------------------------------------------

cindex_t mingraph_dimension(mingraph_t encoded) { return static_cast<uint32_t>(encoded[0]) & DIMENSION_MASK; }

uint32_t mingraph_sizeInWords(mingraph_t encoded)
{
    const Layout layout(encoded);
    const uint32_t s = layout.int16 ? 1 : 0;
    if (!layout.minimal() && !layout.invalid())
        return static_cast<uint32_t>(1 + ((uint64_t{layout.n} * (layout.n ? layout.n - 1 : 0) + s) >> s));
    const uint32_t countWord = (layout.header & COUNT_IN_NEXT_WORD) ? 1 : 0;
    const uint64_t base = 1 + countWord + ((uint64_t{layout.count} + s) >> s);
    if (!layout.pairs()) return static_cast<uint32_t>(base + matrixWords(layout.n));
    const uint32_t pairBits = 1u << (((layout.header >> WIDTH_SHIFT) & 3) + 3);
    return static_cast<uint32_t>(base + (uint64_t{layout.count} * pairBits + 31) / 32);
}

cindex_t mingraph_read(raw_t* out, mingraph_t encoded) { return readChecked(out, encoded, TO_READ); }

uint32_t mingraph_formatCode(mingraph_t encoded)
{
    static constexpr uint32_t codes[8] = {1, 4, 7, 7, 2, 5, 3, 6};
    const Layout layout(encoded);
    return layout.header == 1 ? 0 : codes[layout.form];
}

// --- Comparing ---------------------------------------------------------------------------------

bool mingraph_equals(const raw_t* dbm, cindex_t n, mingraph_t encoded)
{
    const Layout layout(encoded);
    if (layout.header == 1) return n == 1 && dbm[0] == BOUND_LE_ZERO;
    if (layout.n != n) return false;
    if (layout.invalid()) invalidEncoding(TO_COMPARE);
    uint32_t* bits = nullptr;
    uint32_t count = 0;
    if (layout.minimal()) {
        bits = DBM_STACK_WORDS(matrixWords(n));
        count = bm_analyseMinGraph(dbm, n, bits);
    }
    return equalsWithGraph(dbm, n, bits, &count, layout);
}

bool mingraph_equalsWithBuffer(const raw_t* dbm, cindex_t n, uint32_t* bits, uint32_t* count,
                               mingraph_t encoded)
{
    const Layout layout(encoded);
    if (layout.header == 1) return n == 1 && dbm[0] == BOUND_LE_ZERO;
    if (layout.n != n) return false;
    if (layout.invalid()) invalidEncoding(TO_COMPARE);
    return equalsWithGraph(dbm, n, bits, count, layout);
}

bool mingraph_equalsByDecoding(const raw_t* dbm, cindex_t n, mingraph_t encoded, raw_t* scratch)
{
    const Layout layout(encoded);
    if (!layout.minimal()) return layout.forEachPlain(dbm, [](raw_t d, raw_t s) { return d == s; });
    readMinimal(scratch, layout);
    return std::memcmp(dbm, scratch, std::size_t{n} * n * sizeof(raw_t)) == 0;
}

dbm::relation_t mingraph_relation(const raw_t* dbm, cindex_t n, mingraph_t encoded, raw_t* scratch)
{
    return relateEncoded(dbm, n, encoded, scratch, false);
}

dbm::relation_t mingraph_relationQuick(const raw_t* dbm, cindex_t n, mingraph_t encoded,
                                       raw_t* scratch)
{
    return relateEncoded(dbm, n, encoded, scratch, true);
}

void mingraph_hullInto(raw_t* dbm, cindex_t n, mingraph_t encoded, raw_t* scratch)
{
    if (n <= 1) return;
    const Layout layout(encoded);
    if (layout.invalid()) invalidEncoding(TO_READ);
    if (!layout.minimal()) {
        uint32_t k = 0;
        for (cindex_t i = 0; i < n; ++i) {
            for (cindex_t j = 0; j < n; ++j) {
                if (i == j) continue;
                const raw_t stored = layout.plainBound(k++);
                if (stored > dbm[i * n + j]) dbm[i * n + j] = stored;
            }
        }
    } else if (layout.count == 0) {
        bm_makeInitial(dbm, n);
    } else {
        readMinimal(scratch, layout);
        bm_hullWith(dbm, scratch, n);
    }
}

bool mingraph_containsOrigin(mingraph_t encoded)
{
    const Layout layout(encoded);
    // The zones of dimension 0 and 1 hold only the reference clock: the origin itself.
    if (layout.header < 2) return true;
    if (layout.invalid()) invalidEncoding(TO_TEST);
    if (layout.minimal())
        return layout.forEachStored([](cindex_t, cindex_t, raw_t bound) { return bound > 0; });
    for (uint32_t k = 0; k < layout.n; ++k)
        if (layout.plainBound(k) <= 0) return false;
    return true;
}

// --- Minimal graphs ----------------------------------------------------------------------------

uint32_t mingraph_getMinGraph(uint32_t* bits, mingraph_t encoded, bool decoded, raw_t* buffer)
{
    const Layout layout(encoded);
    const cindex_t n = layout.n;
    if (layout.header <= 1) {
        bits[0] = 0;
        return 0;
    }
    if (layout.invalid()) invalidEncoding(TO_READ);
    if (!layout.minimal()) {
        if (!decoded) readPlain(buffer, layout);
        return bm_analyseMinGraph(buffer, n, bits);
    }
    if (!layout.pairs()) {
        std::memcpy(bits, layout.tail, matrixWords(n) * sizeof(uint32_t));
        if (!decoded) readMinimal(buffer, layout);
        return mingraph_restoreImpliedLowerBounds(bits, buffer, n, layout.count);
    }
    std::memset(bits, 0, matrixWords(n) * sizeof(uint32_t));
    if (!decoded) bm_makeInitial(buffer, n);
    if (layout.count == 0 && !layout.int16) {
        for (cindex_t j = 1; j < n; ++j) dbm::setBit(bits, j);
        return n - 1;
    }
    layout.forEachStored([&](cindex_t i, cindex_t j, raw_t bound) {
        buffer[i * n + j] = bound;
        dbm::setBit(bits, i * n + j);
        return true;
    });
    if (!decoded) bm_close(buffer, n);
    return mingraph_restoreImpliedLowerBounds(bits, buffer, n, layout.count);
}

void mingraph_pairList(const uint32_t* bits, uint32_t m, uint32_t* out, cindex_t n)
{
    uint32_t listed = 0;
    for (uint32_t w = 0; listed < m; ++w) {
        for (uint32_t set = bits[w]; set != 0 && listed < m; set &= set - 1) {
            const uint32_t entry = w * 32 + static_cast<uint32_t>(__builtin_ctz(set));
            out[listed++] = (entry % n) << 16 | (entry / n);
        }
    }
}

#ifndef VASKEL_DBM_MATRIX_PULSE_H
#define VASKEL_DBM_MATRIX_PULSE_H

// The work pulses of the zone operations (base/work_pulse.h). A pass over a matrix of many
// clocks pulses once, with the bounds it went through; the closures, whose passes repeat once
// per clock, pulse after each pass. Matrices below `pulseDimension` pulse not at all: their
// passes take microseconds, and the search around them ticks often enough.
//
// A single pass may itself be long: the copy or fill of a matrix of thousands of clocks in
// fresh memory pays the first touch of each page, a second for 8192 clocks here. Such passes
// pulse within, a chunk of base::pulseChunkWords bounds at a time (`copyBounds`, `fillBounds`,
// `pulseRow`).

#include "base/work_pulse.h"
#include "dbm/constraints.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dbm {

inline constexpr cindex_t pulseDimension = 256;

// The bounds of a page of memory: its first touch costs about as much as a pass over them.
inline constexpr std::uint64_t pageBounds = 4096 / sizeof(raw_t);

// A pass over the bounds of a matrix below `pulseDimension` runs at once, a longer one pulses
// within a chunk at a time (base::inPulsedChunks, which counts 4-byte words as bounds).
static_assert(sizeof(raw_t) == 4 && std::size_t{pulseDimension} * pulseDimension == base::pulsedPassWords);
using base::inPulsedChunks;

// One pass over the n * n bounds of a matrix.
inline void pulseMatrix(cindex_t n)
{
    if (n >= pulseDimension)
        base::pulse(std::uint64_t{n} * n);
}

// One row of n bounds of a pass, from within the pass.
inline void pulseRow(cindex_t n) noexcept
{
    if (n >= pulseDimension)
        base::pulseWithin(n);
}

// Copies `count` bounds, pulsing within on a large matrix.
inline void copyBounds(raw_t* to, const raw_t* from, std::size_t count) noexcept
{
    inPulsedChunks(count, [to, from](std::size_t first, std::size_t chunk) {
        std::memcpy(to + first, from + first, sizeof(raw_t) * chunk);
    });
}

// Sets `count` bounds to `value`, pulsing within on a large matrix.
inline void fillBounds(raw_t* to, std::size_t count, raw_t value) noexcept
{
    inPulsedChunks(count, [to, value](std::size_t first, std::size_t chunk) {
        std::fill(to + first, to + first + chunk, value);
    });
}

}  // namespace dbm

#endif

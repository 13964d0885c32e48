#ifndef VASKEL_DBM_MATRIX_PULSE_H
#define VASKEL_DBM_MATRIX_PULSE_H

// The work pulses of the zone operations (base/work_pulse.h). A pass over a matrix of many
// clocks pulses once, with the bounds it went through; the closures, whose passes repeat once
// per clock, pulse after each pass. Matrices below `pulseDimension` pulse not at all: their
// passes take microseconds, and the search around them ticks often enough.

#include "base/work_pulse.h"
#include "dbm/constraints.h"

#include <cstdint>

namespace dbm {

inline constexpr cindex_t pulseDimension = 256;

// One pass over the n * n bounds of a matrix.
inline void pulseMatrix(cindex_t n)
{
    if (n >= pulseDimension)
        base::pulse(std::uint64_t{n} * n);
}

}  // namespace dbm

#endif

/*
 * Computes the doubles a run's clocks show from their anchors and the run's time. When the
 * reference is the only clock not at rate 1, `derive` calls through `rateOneMove`, a pointer
 * shared by the whole process, to a scalar or a four-lane loop that give equal results. Other
 * mixes of rates take a loop that chooses a formula per clock. When the time steps back within one
 * instant, the clocks set at that instant are anchored again.
 */
#include "base/run_instants.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VASKEL_RUN_INSTANTS_AVX 1
#else
#define VASKEL_RUN_INSTANTS_AVX 0
#endif

namespace base {

namespace {

RunInstants::RateOneMove widestMove() noexcept
{
    return RunInstants::avx2Available() ? &RunInstants::deriveAtRateOneAvx2 : &RunInstants::deriveAtRateOneBaseline;
}

}  // namespace

// The move `derive` takes for clocks at rate 1 (chosen when the program starts).
RunInstants::RateOneMove RunInstants::rateOneMove = widestMove();

bool RunInstants::avx2Available() noexcept
{
#if VASKEL_RUN_INSTANTS_AVX
    // This also runs while statics are initialised, when the processor data the next call reads
    // may not be filled in yet.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

void RunInstants::forceBaseline(bool baseline) noexcept
{
    rateOneMove = baseline ? &RunInstants::deriveAtRateOneBaseline : widestMove();
}

void RunInstants::deriveAtRateOneBaseline(double* values, std::uint64_t count, DoubleDouble time,
                                          const double* offsetHigh, const double* offsetLow) noexcept
{
    for (std::uint64_t i = 1; i < count; ++i)
        values[i] = atRateOne(time.hi, time.lo, offsetHigh[i], offsetLow[i]);
}

#if VASKEL_RUN_INSTANTS_AVX
// atRateOne on four lanes, operation by operation: the same roundings, so the same doubles.
__attribute__((target("avx2"))) void RunInstants::deriveAtRateOneAvx2(double* values, std::uint64_t count,
                                                                     DoubleDouble time, const double* offsetHigh,
                                                                     const double* offsetLow) noexcept
{
    const __m256d timeHigh = _mm256_set1_pd(time.hi);
    const __m256d timeLow = _mm256_set1_pd(time.lo);
    std::uint64_t i = 1;
    // Starts at 1 because clock 0 is the reference. With count 10 the lanes take 1 to 4 and 5 to
    // 8, and the scalar loop takes 9.
    for (; i + 3 < count; i += 4) {
        const __m256d high = _mm256_loadu_pd(offsetHigh + i);
        const __m256d low = _mm256_loadu_pd(offsetLow + i);
        const __m256d sum = _mm256_add_pd(timeHigh, high);
        const __m256d offsetPart = _mm256_sub_pd(sum, timeHigh);
        const __m256d timePart = _mm256_sub_pd(sum, offsetPart);
        // What rounding lost in `sum`; regrouping these operations would change the last bit
        // against `atRateOne`.
        const __m256d error =
            _mm256_add_pd(_mm256_sub_pd(timeHigh, timePart), _mm256_sub_pd(high, offsetPart));
        const __m256d rest = _mm256_add_pd(error, _mm256_add_pd(timeLow, low));
        _mm256_storeu_pd(values + i, _mm256_add_pd(sum, rest));
    }
    for (; i < count; ++i)
        values[i] = atRateOne(time.hi, time.lo, offsetHigh[i], offsetLow[i]);
}
#else
void RunInstants::deriveAtRateOneAvx2(double* values, std::uint64_t count, DoubleDouble time,
                                      const double* offsetHigh, const double* offsetLow) noexcept
{
    deriveAtRateOneBaseline(values, count, time, offsetHigh, offsetLow);
}
#endif

void RunInstants::keepValuesSetAt(DoubleDouble end) noexcept
{
    for (std::uint64_t i = 1; i < rates.size(); ++i) {
        const DoubleDouble set(setHigh[i], setLow[i]);
        // A clock reset to 0 at 3.0000000000000004 would show about -4e-16 once the time stands at
        // 3; anchored again there, it still shows 0.
        if (freeClocks[i] == 0 && !(set == end) && oneInstant(set, end))
            anchorAt(i, valueAt(i, set), end);
    }
}

void RunInstants::deriveAtRates(double* values, std::uint64_t count) const noexcept
{
    for (std::uint64_t i = 1; i < count; ++i) {
        const double rate = rates[i];
        // At rate 0 the offset is the value itself, so the time plays no part.
        if (rate == 1.0)
            values[i] = atRateOne(time.hi, time.lo, offsetHigh[i], offsetLow[i]);
        else if (rate == 0.0)
            values[i] = offsetHigh[i];
        else
            values[i] = (time * rate + DoubleDouble(offsetHigh[i], offsetLow[i])).value();
    }
}

}  // namespace base

#ifndef VASKEL_LEARNING_FEATURE_VALUES_H
#define VASKEL_LEARNING_FEATURE_VALUES_H

// `FeatureValues`: the values of a list of feature expressions in one state, the unit of
// data throughout learning: the key of a learned table, the point of a recorded decision,
// the point of a run filter's decision.
//
// The array is shared and, once a `FeatureValues` has been handed to a strategy, trainer or
// run filter, never written again: table entries, recorded steps and copies share it. The
// value with `count` 0 (and no array) is the terminal key, the state after the end of a run.
//
// Two values are equal when their counts are equal and their arrays are equal byte for
// byte, so 0.0 and -0.0 differ and a NaN equals the same NaN. The hash is XXH3-64 seeded
// with 9001 over the count x 8 bytes; the terminal key hashes to 0. `FeatureValuesOrder` is
// a strict total order consistent with that equality: counts first, then the values in IEEE
// total order (-0.0 before 0.0, NaNs by payload), so ordered tables list keys by value.

#include <cstddef>
#include <cstdint>
#include <memory>

struct FeatureValues
{
    std::shared_ptr<const double[]> values;
    std::uint64_t count = 0;

    // A new zero-filled array of `count` values (none for 0), returned writable so that the
    // maker can fill it before handing the result on.
    static std::shared_ptr<double[]> makeArray(std::uint64_t count);

    bool isTerminal() const noexcept { return count == 0; }
    double operator[](std::size_t i) const noexcept { return values[i]; }
    std::uint64_t hash() const noexcept;
};

bool operator==(const FeatureValues& a, const FeatureValues& b) noexcept;

struct FeatureValuesHash
{
    std::size_t operator()(const FeatureValues& v) const noexcept { return v.hash(); }
};

struct FeatureValuesOrder
{
    bool operator()(const FeatureValues& a, const FeatureValues& b) const noexcept;
};

#endif

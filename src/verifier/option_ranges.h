#ifndef VASKEL_VERIFIER_OPTION_RANGES_H
#define VASKEL_VERIFIER_OPTION_RANGES_H

// The ranges of the options with a number that the client's options dialog offers as a
// parameter (the description the server sends for getOptionsInfo lists each with its range).
// Applying option text refuses a value outside its option's range ("Invalid value ... used
// for --name"), so that the dialog's range is what the engine takes: values past them ask
// for histograms of billions of bars, runs without end, and the like.
//
// The options chosen from a list of values (search order, extrapolation, ...) are checked
// against the values the engine knows where they are applied.

#include <string_view>

struct OptionRange
{
    // The long name, without the dashes.
    const char* name;
    double low;
    double high;
};

inline constexpr OptionRange optionRanges[] = {
    // Learning.
    {"good-runs", 1, 1e6},
    {"total-runs", 1, 1e6},
    {"runs-pr-state", 1, 1e6},
    {"eval-runs", 1, 1e6},
    {"max-iterations", 1, 1e6},
    {"max-imitation", 1, 1e6},
    {"reset-no-better", 1, 1e6},
    {"max-reset-learning", 1, 1e6},
    {"qlearning-alpha", 1, 1e6},
    {"split-upper-t", 1, 1e6},
    {"split-lower-t", 0, 1},
    {"split-ks", 1e-99, 1},
    {"split-filter-rate", 1e-99, 1},
    {"split-filter-val", 1e-99, 1},
    {"discount", 1e-99, 1},
    {"random-search-limit", 0, 1},
    {"deterministic-search-limit", 0, 1},
    {"indifference-scale", 0, 1},
    {"indifference-smoothing", 1, 2e9},
    // Statistical model checking.
    {"lower-delta", 1e-99, 1},
    {"upper-delta", 1e-99, 1},
    {"alpha", 1e-99, 1},
    {"beta", 1e-99, 1},
    {"epsilon", 1e-99, 1},
    {"u0", 1e-99, 1e99},
    {"u1", 1e-99, 1e99},
    {"histogram-bar-width", 0, 1e9},
    {"histogram-bar-count", 0, 2000},
    {"resolution", 256, 20000},
    {"discretization", 1e-10, 1e6},
    {"truncation-error", 0, 1e6},
    {"truncation-time-error", 0, 1e6},
    // Randomized exploration.
    {"rdepth", 1, 2e9},
    {"rtimeout", 1, 2e9},
};

// The range of the option of that long name; it must have one.
const OptionRange& optionRange(std::string_view name);

#endif

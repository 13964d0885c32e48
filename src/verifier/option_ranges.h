#ifndef VASKEL_VERIFIER_OPTION_RANGES_H
#define VASKEL_VERIFIER_OPTION_RANGES_H

// The ranges of the options with a number that the client's options dialog offers as a
// parameter (the description the server sends for getOptionsInfo lists each with its range
// and kind, integer or decimal). Applying option text (the server's setOptions and
// vaskel-check's command line alike) refuses a value outside its option's range ("Invalid
// value ... used for ..."), so that what the dialog offers is what the engine takes: values
// past them ask for histograms of billions of bars, runs without end, and the like. An
// integer option read as an unsigned number refuses a fraction when it is read; the two read
// as real numbers ("resolution", "histogram-bar-count") round it to the nearest whole one.
//
// The other options chosen from a list of values (search order, extrapolation, ...) are
// checked against the values the engine knows where they are applied.

#include <cstdint>
#include <string_view>

struct OptionRange
{
    // How the options dialog offers the option: an integer one in whole steps.
    enum Kind : std::uint8_t { decimal, integer };

    // The long name, without the dashes.
    const char* name;
    double low;
    double high;
    Kind kind = decimal;
};

inline constexpr OptionRange optionRanges[] = {
    // Learning.
    {"good-runs", 1, 1e6, OptionRange::integer},
    {"total-runs", 1, 1e6, OptionRange::integer},
    {"runs-pr-state", 1, 1e6, OptionRange::integer},
    {"eval-runs", 1, 1e6, OptionRange::integer},
    {"max-iterations", 1, 1e6, OptionRange::integer},
    {"max-imitation", 1, 1e6, OptionRange::integer},
    {"reset-no-better", 1, 1e6, OptionRange::integer},
    {"max-reset-learning", 1, 1e6, OptionRange::integer},
    {"qlearning-alpha", 1, 1e6, OptionRange::integer},
    {"split-upper-t", 1, 1e6},
    {"split-lower-t", 0, 1},
    {"split-ks", 1e-99, 1},
    {"split-filter-rate", 1e-99, 1},
    {"split-filter-val", 1e-99, 1},
    {"discount", 1e-99, 1},
    {"random-search-limit", 0, 1},
    {"deterministic-search-limit", 0, 1},
    {"indifference-scale", 0, 1},
    {"indifference-smoothing", 1, 2e9, OptionRange::integer},
    // Statistical model checking.
    {"lower-delta", 1e-99, 1},
    {"upper-delta", 1e-99, 1},
    {"alpha", 1e-99, 1},
    {"beta", 1e-99, 1},
    {"epsilon", 1e-99, 1},
    {"u0", 1e-99, 1e99},
    {"u1", 1e-99, 1e99},
    {"histogram-bar-width", 0, 1e9},
    {"histogram-bar-count", 0, 2000, OptionRange::integer},
    {"resolution", 256, 20000, OptionRange::integer},
    {"discretization", 1e-10, 1e6},
    {"truncation-error", 0, 1e6},
    {"truncation-time-error", 0, 1e6},
    // Randomized exploration.
    {"rdepth", 1, 2e9, OptionRange::integer},
    {"rtimeout", 1, 2e9, OptionRange::integer},
};

// The range of the option of that long name; it must have one.
const OptionRange& optionRange(std::string_view name);

// One value of an option chosen from a list, and the label the options dialog shows for it.
struct OptionChoice
{
    std::int64_t value;
    const char* label;
};

// The bit-state hash table ("hashtable-size") has 2 to the power n bits, n from 5 to 32; the
// options dialog offers the sizes listed here, all inside that range.
inline constexpr std::uint32_t hashTableSizeLow = 5;
inline constexpr std::uint32_t hashTableSizeHigh = 32;
inline constexpr OptionChoice hashTableSizes[] = {{25, "4MB"}, {27, "16MB"}, {29, "64MB"}, {31, "256MB"}, {32, "512MB"}};

#endif

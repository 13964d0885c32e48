#ifndef VASKEL_SMC_COMPARISON_RECORD_H
#define VASKEL_SMC_COMPARISON_RECORD_H

// The curve of a parametric comparison of two probabilities: one decision per time point
// (or step count), 1 when the first probability was found larger, 0 when smaller and 0.5
// when the two could not be told apart. The comparison checker fills it; the result's
// comparison plot draws value k at lowest + k * spacing. A plain value.

#include <string>
#include <vector>

struct ComparisonRecord
{
    // The x-axis label: "time" or "steps".
    std::string label = "values";
    std::vector<double> values;
    double lowest = 0;
    double highest = 0;
    double spacing = 0;

    bool empty() const noexcept { return values.empty(); }
};

#endif

#ifndef VASKEL_PIPELINE_SUP_INF_VALUE_H
#define VASKEL_PIPELINE_SUP_INF_VALUE_H

// SupInfValue: the result slot of one observed expression of a sup or inf query. The model
// checker makes one slot per observed expression and hands the array to the search
// (pipeline::key::SUP_FEEDBACK); the search's supremum and infimum stages widen the slots
// with every state they see, and the checker prints them afterwards.
//
// For a clock the bounds are raw zone bounds (value shifted left by one, low bit set when
// the bound is non-strict): the supremum starts at 1 ("<= 0") and rises towards 0x7ffffffe
// ("< infinity"), the infimum starts at 0x7ffffffe and falls towards 1 (">= 0"), where
// ">= c" (2c+1) lies below "> c" (2c); `found` says whether a state gave the clock a bound.
// For an integer expression they are plain values, starting at the ends of its value range
// (infimum at the upper end, supremum at the lower end), and `found` is not used.

#include <cstdint>

struct SupInfValue
{
    bool found = false;
    std::int32_t infimum = 0;
    std::int32_t supremum = 0;

    bool operator==(const SupInfValue&) const = default;
};

#endif

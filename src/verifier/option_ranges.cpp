/*
 * Looks up an option's allowed range by exact long name, throwing invalid_argument when none is
 * listed.
 */
#include "verifier/option_ranges.h"

#include <stdexcept>
#include <string>

const OptionRange& optionRange(std::string_view name)
{
    for (const OptionRange& range : optionRanges)
        if (name == range.name)
            return range;
    throw std::invalid_argument("no range for the option " + std::string(name));
}

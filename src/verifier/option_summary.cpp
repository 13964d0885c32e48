/*
 * Turns an options record into readable text and prints the help listing. The summary uses the
 * record's codes as indexes into small name tables, so the order of each table must follow the
 * numbering that applyOptions stores. A code past the end of a table prints as empty text, so
 * records that were never validated can be printed too.
 */
#include "verifier/option_summary.h"

#include "verifier/option_groups.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace po = boost::program_options;

namespace {

// The entry at `index`, or the empty text past the end of the list.
template <std::size_t N>
const char* nameAt(const std::array<const char*, N>& names, std::size_t index)
{
    return index < N ? names[index] : "";
}

// Indexed by trace kind plus criterion: -t0 gives 1 + 0, -t2 gives 2 + 1 = 3 (fastest) and -t1
// gives 2 + 3 = 5 (shortest). Index 2 would be an optimised trace without a criterion and has no
// name.
constexpr std::array<const char*, 6> traceNames = {"no trace",      "some trace",    "",
                                                   "fastest trace", "slowest trace", "shortest trace"};
constexpr std::array<const char*, 6> searchOrderNames = {"breadth first", "depth first",
                                                         "random depth first", "optimal first",
                                                         "random optimal depth first", "smallest heur first"};
constexpr std::array<const char*, 4> representationNames = {"difference bound matrices",
                                                            "minimal constraint systems", "bit state hashing",
                                                            "convex hull approximation"};

const char* spaceOptimisationName(uint8_t level)
{
    switch (level) {
    case 0:
        return "no";
    case 1:
        return "conservative";
    case 2:
        return "aggressive";
    default:
        return "extreme";
    }
}

// 2**exponent, or 0 when that does not fit (only records that never went through
// validation have such sizes).
uint64_t powerOfTwo(int64_t exponent)
{
    // Shifting by a negative amount or by 64 and more is undefined, hence the test first.
    return exponent >= 0 && exponent < 64 ? uint64_t{1} << exponent : 0;
}

// A table of 2**n bits, in the largest unit that keeps it whole for the usual sizes.
void printHashTableSize(uint32_t n, std::ostream& out)
{
    // Signed, so that a size below 3 gives a negative exponent instead of wrapping around. A byte
    // is 2**3 bits, a KB 2**13 and an MB 2**23: 12 prints 512 bytes, 22 prints 512 KB and 23
    // prints 1 MB.
    const int64_t bits = n;
    if (bits < 13) {
        out << powerOfTwo(bits - 3) << " bytes\n";
    } else if (bits > 22) {
        out << powerOfTwo(bits - 23) << " MB\n";
    } else {
        out << powerOfTwo(bits - 13) << " KB\n";
    }
}

} // namespace

std::ostream& printOptionsHelp(std::ostream& out, const std::vector<std::string>& leftOut)
{
    // The description keeps pointers into its record, so both live together.
    VerificationOptions record;
    return out << makeDisplayOptions(record, leftOut);
}

std::ostream& printOptionsSummary(const VerificationOptions& options, std::ostream& out)
{
    out << "Options for the verification:\n";
    out << "  Generating "
        << nameAt(traceNames, std::size_t{options.traceKind} + std::size_t{options.traceCriterion}) << "\n";
    out << "  Search order is " << nameAt(searchOrderNames, options.searchOrder) << "\n";
    out << "  Using " << spaceOptimisationName(options.spaceOptimisation) << " space optimisation\n";
    if (options.reuseStateSpace) {
        out << "  Using reuse optimisation\n";
    }
    out << "  Seed is " << options.seed << "\n" << std::flush;
    if (options.stateRepresentation == 2) {
        out << "  Hash table size for bit state hashing is ";
        printHashTableSize(options.hashtableSize, out);
    }
    out << "  State space representation uses " << nameAt(representationNames, options.stateRepresentation);
    if (options.stateRepresentation > 0) {
        out << " with future testing";
    }
    out << "\n";
    // The stored code runs opposite to the option: --discrete-representation 1 is stored as 0 and
    // prints as the copy.
    out << "  Using " << (options.discreteStorage == 0 ? "HashMap + Copy integers" : "HashMap + Compress integers")
        << " for discrete state storage\n";
    return out;
}

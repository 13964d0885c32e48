#ifndef VASKEL_VERIFIER_OPTION_GROUPS_H
#define VASKEL_VERIFIER_OPTION_GROUPS_H

// The verification options as named groups of program options.
//
// Each group gives its options their long name, short letter, value kind and help text.
// Options with a field in the record are bound to that field of the record the group is
// built over: the record must outlive the group and every parse against it. The others
// only deliver a value that `applyOptions` (verifier/option_text.h) interprets.
// Switches are bound with the implicit value false, so every application of option text
// clears them unless they are given.

#include "verifier/verification_options.h"

#include <boost/program_options/options_description.hpp>

#include <string>
#include <vector>

namespace verifier_options {

// Every group uses a line length of 80 columns and a minimum description width of 40.
inline constexpr unsigned lineLength = 80;
inline constexpr unsigned minDescriptionLength = 40;

} // namespace verifier_options

// "General"; the help of "hashtable-size" shows the record's current hash-table size.
boost::program_options::options_description makeGeneralOptions(VerificationOptions& options);
// "Randomized Options".
boost::program_options::options_description makeRandomizedOptions(VerificationOptions& options);
// "Hidden": short-hands of the zone representation and of the search order.
boost::program_options::options_description makeHiddenOptions();
// "Miscellaneous".
boost::program_options::options_description makeMiscellaneousOptions(VerificationOptions& options);
// "MoLv": the timed-game engine and strategy learning.
boost::program_options::options_description makeMolvOptions(VerificationOptions& options);
// "SMC": statistical model checking.
boost::program_options::options_description makeSmcOptions(VerificationOptions& options);
// "Output".
boost::program_options::options_description makeOutputOptions(VerificationOptions& options);

// The help listing: "help,h" then General, Randomized Options, Output, Miscellaneous, SMC,
// MoLv, without the options whose long names are in `leftOut`.
boost::program_options::options_description makeDisplayOptions(VerificationOptions& options,
                                                                const std::vector<std::string>& leftOut = {});
// What option text is parsed against: General, Randomized Options, SMC, MoLv, Output,
// Miscellaneous, Hidden. It has no help option.
boost::program_options::options_description makeAllOptions(VerificationOptions& options);

#endif

#ifndef VASKEL_VERIFIER_OPTION_SUMMARY_H
#define VASKEL_VERIFIER_OPTION_SUMMARY_H

// Human-readable listings of the verification options.

#include "verifier/verification_options.h"

#include <ostream>
#include <string>
#include <vector>

// Prints the help listing ("Display" options) in the program-options layout, without the
// options whose long names are in `leftOut`. The listing is built over a default record, so
// the hash-table size it names is always the default.
std::ostream& printOptionsHelp(std::ostream& out, const std::vector<std::string>& leftOut = {});

// Prints the summary of the settings of a verification: trace, search order, space
// optimisation, reuse, seed (then flushes), hash-table size when bit-state hashing is
// used, zone representation and discrete storage.
std::ostream& printOptionsSummary(const VerificationOptions& options, std::ostream& out);

#endif

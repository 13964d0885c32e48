#ifndef VASKEL_VERIFIER_OPTION_SUMMARY_H
#define VASKEL_VERIFIER_OPTION_SUMMARY_H

// Human-readable listings of the verification options.

#include "verifier/verification_options.h"

#include <ostream>

// Prints the help listing ("Display" options) in the program-options layout. The listing is
// built once, over a default record, so the hash-table size it names is always the default.
std::ostream& printOptionsHelp(std::ostream& out);

// Prints the summary of the settings of a verification: trace, search order, space
// optimisation, reuse, seed (then flushes), hash-table size when bit-state hashing is
// used, zone representation and discrete storage.
std::ostream& printOptionsSummary(const VerificationOptions& options, std::ostream& out);

#endif

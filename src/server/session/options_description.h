#ifndef VASKEL_SERVER_OPTIONS_DESCRIPTION_H
#define VASKEL_SERVER_OPTIONS_DESCRIPTION_H

// The options description document, from which the client builds its options dialog.
//
// One line of XML, without line breaks and without double quotes: the choice options, then
// the parameter sets "learning", "statistical" and "randomized", each option with its type,
// its default (from the default record), its current value (from the current record), a
// display key that the client translates and, for choices, the allowed values. Integers are
// written in decimal; decimals in the default stream format (six significant digits, the
// shorter of fixed and exponent notation). The document is fixed in content and order.

#include "verifier/verification_options.h"

#include <ostream>

// Writes the document onto `out`, whatever the number format of `out`, and returns `out`.
// Writes nothing else and does not flush.
std::ostream& writeOptionsInfo(std::ostream& out, const VerificationOptions& defaults,
                               const VerificationOptions& current);

#endif

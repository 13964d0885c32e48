#ifndef VASKEL_VERIFIER_CHECKER_STORED_SPACE_KEY_H
#define VASKEL_VERIFIER_CHECKER_STORED_SPACE_KEY_H

// StoredSpaceKey: everything that shaped a stored state space, compared as a whole.
//
// A model checker keeps the states a search stored (the symbolic reachability stage's passed
// list, the game state set) for the next query only under the key of the query that built
// them; a later query reuses them only when its own key is equal, and builds afresh otherwise.
// Whatever decides which states a search stores or how it classifies them belongs here, so
// that no query form can be reused on states another one shaped. A key holds the strategies
// it names, so a strategy cannot be freed and another made at its address meanwhile.
//
// A plain value: copied and compared whole.

#include "model/expressions/extrapolation_info.h"
#include "verifier/verification_options.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class StrategyInterface;

struct StoredSpaceKey
{
    // The symbolic reachability queries (A[] and E<>) share one family; a game has the
    // family of its query type.
    std::uint32_t family = 0;
    // A game's objective as written, with the options given with the query. Empty for
    // symbolic reachability, whose stored states do not depend on the condition: a reused
    // search checks every stored state against the new condition and goes on from there.
    std::string objective;
    std::vector<std::pair<std::string, std::string>> queryOptions;
    // The strategies the search followed ("under"), by identity; null for a name that
    // names none.
    std::vector<std::shared_ptr<StrategyInterface>> followed;
    bool fromStartState = false;
    // The clock bounds of the query and whether the lower/upper extrapolation was allowed.
    ExtrapolationInfo bounds;
    bool lowerUpperAllowed = false;
    VerificationOptions options;

    bool operator==(const StoredSpaceKey&) const = default;
};

#endif

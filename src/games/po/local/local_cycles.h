#ifndef VASKEL_GAMES_PO_LOCAL_LOCAL_CYCLES_H
#define VASKEL_GAMES_PO_LOCAL_LOCAL_CYCLES_H

// The steps of the local search inside one observation set, and the actions under which a
// play can stay in the set for ever.
//
// For a reachability objective the controller must leave the set in finitely many steps:
// under the one action it plays throughout the set, a play that loops inside the set never
// reaches the goal. A loop of controllable moves is the controller's own endless play at one
// instant; a loop of the opponent's moves is an interruption the opponent may repeat for
// ever, as under full observation, where the opponent wins ties and a state from which its
// move keeps the play out of the winning states is not winning; a loop that lets time pass
// never reaches the goal either. So an action under which the steps close a cycle is not a
// winning choice in the set.
//
// A step goes from the entry being expanded to an entry that holds its successor, labelled
// with the successor's actions: explicit, or every action but the listed ones (`complement`).
// Steps may over-approximate (a covering entry, labels it was not reached under), never miss
// one: every endless play inside the set then shows as a cycle, and a withdrawn action errs
// toward losing. Single-threaded.

#include "games/po/items.h"

#include <cstdint>
#include <vector>

namespace molv {

struct POLocalStep
{
    const void* from = nullptr;
    const void* to = nullptr;
    // The explicit actions, or the excluded ones when `complement` is set.
    std::vector<std::int32_t> actions;
    bool complement = false;
};

// The actions (0 to actionCount - 1, and waiting with every unnamed action) under which the
// steps hold a cycle, as the body of a withdrawal: empty when there is none, the cyclic
// actions when waiting has no cycle, otherwise [-2] followed by the actions that stay allowed.
ActionList actionsWithEndlessPlay(const std::vector<POLocalStep>& steps, std::int32_t actionCount);

}  // namespace molv

#endif

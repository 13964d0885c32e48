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
// one: every endless play inside the set then shows as a cycle of the steps.
//
// A cycle of the steps need not be a play: a step into a covering entry continues from every
// state of that entry, while the play goes on only from the successor it reached. So, given
// the zones of the entries, how each step is followed back and how time passes inside each
// entry (POStepZones), a cycle found under an action counts only when some valuation can
// travel it for ever: the greatest set of states per entry from which, after waiting inside
// the entry (under the action, until the action's move is enabled), a step of the action
// leads back into the set (a greatest fixpoint over the steps, each followed back from the
// part of its successor that is still in the set) is not empty. Waiting alone is no endless
// play there: time passing inside a zone that an invariant bounds ends at the bound, and a
// zone in which it can pass for ever has a step of its own. Single-threaded.

#include "games/po/items.h"

#include "dbm/fed.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace molv {

struct POLocalStep
{
    const void* from = nullptr;
    const void* to = nullptr;
    // The explicit actions, or the excluded ones when `complement` is set.
    std::vector<std::int32_t> actions;
    bool complement = false;
    // The successor's zone (within the zone of `to`) and how it is reached from `from`; an
    // empty zone or a null origin stands for the whole of both entries' zones.
    dbm::fed_t reached = dbm::fed_t();
    std::shared_ptr<const POStepOrigin> origin = nullptr;
};

// Time passing inside an entry as one expansion of it lets it pass: under its actions (as
// the labels of a step) the controller waits, until the move of its action is enabled
// (`enabled`: per action met, the states of the entry where its move is enabled; nowhere for
// the others). An entry where time cannot pass has none.
struct POLocalWait
{
    const void* entry = nullptr;
    std::vector<std::int32_t> actions;
    bool complement = false;
    std::vector<std::pair<std::int32_t, dbm::fed_t>> enabled;
};

// The zones the steps are followed back on.
class POStepZones
{
public:
    virtual ~POStepZones() = default;
    // The zone of an entry.
    virtual dbm::fed_t zoneOf(const void* entry) const = 0;
    // The states of the step's source entry from which the step leads into `target`, a part
    // of the step's successor (every state of the source that can take the step when the
    // step does not tell how).
    virtual dbm::fed_t leadingInto(const POLocalStep& step, const dbm::fed_t& target) const = 0;
    // How time passes inside the entries.
    virtual const std::vector<POLocalWait>& waits() const = 0;
};

// The actions (0 to actionCount - 1, and waiting with every unnamed action) under which the
// steps hold a cycle, as the body of a withdrawal: empty when there is none, the cyclic
// actions when waiting has no cycle, otherwise [-2] followed by the actions that stay allowed.
// With `zones`, a cycle counts only when a valuation can travel it for ever (see above).
ActionList actionsWithEndlessPlay(const std::vector<POLocalStep>& steps, std::int32_t actionCount,
                                  const POStepZones* zones = nullptr);

}  // namespace molv

#endif

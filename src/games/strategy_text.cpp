// The text form of game strategies: a summary that shows the initial state and says what
// kind of strategy follows, then one block per stored discrete state listing in which zones
// the player waits or takes which transition.
//
// Printing leaves the strategy as it was: the cooperative part of a won cooperative query is
// written from the current table and the controller's own part from the other one, without
// exchanging them, so that a second print writes the same text and later zone queries read
// the same table.

#include "games/strategy.h"

#include "games/state_set/state_set.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "pipeline/stage_support.h"

#include <ostream>

namespace molv {

namespace {

const char* heading(bool safetyGame, bool winning, bool goalReached, bool badReached)
{
    if (!safetyGame) {
        if (winning)
            return "\nStrategy to win:\n";
        return badReached ? "\nCounter strategy to prevent from winning and maybe lose:\n"
                          : "\nCounter strategy to prevent from winning:\n";
    }
    if (winning)
        return goalReached ? "\nStragegy to avoid losing and maybe win:\n" : "\nStrategy to avoid losing:\n";
    return "\nCounter strategy to lose:\n";
}

}  // namespace

void Strategy::print(std::ostream& out) { printSummary(out); }

void Strategy::printSummary(std::ostream& out)
{
    out << "Initial state:\n";
    {
        pipeline::StateGuard initial(system->makeInitialSymbolicState());
        initial.get()->print(out);
    }
    const bool lostCooperative = isCooperativeQuery && !isWinning;
    if (strategyMode != 0 && !lostCooperative)
        out << "Note: The 'strategy' is not guaranteed to be a strategy.\n";
    if (lostCooperative) {
        out << "\nAll paths lead to states without winning strategy:\n";
        out << (hasCooperativePart ? "All paths lead to losing states.\n" : "Winning states are unreachable.\n");
        return;
    }
    const bool goalReached = stateSet != nullptr && stateSet->goalReached;
    const bool badReached = stateSet != nullptr && stateSet->badReached;
    // The table the controller's own part is in: the other one when the current table holds
    // the cooperative part.
    bool ownTableIsOther = false;
    if (isCooperativeQuery && hasCooperativePart) {
        out << "\n" << textColour::BLUE << "Cooperative strategy:" << textColour::DEFAULT << "\n";
        printTable(out, false);
        ownTableIsOther = true;
    }
    out << heading(isSafetyGame, isWinning, goalReached, badReached);
    printTable(out, ownTableIsOther);
}

}  // namespace molv

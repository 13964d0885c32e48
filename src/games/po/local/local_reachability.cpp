/*
 * Explores one observation set as a worklist loop whose stages form a ring. Each entry taken from
 * the queue goes through the action filter into the fork, where the check compares against the
 * shared observation word; successors then either return to the queue or go on downstream. The
 * passed/waiting list is shared by the stages and also supplies the recorded steps and zones for
 * the cycle analysis. One call of put therefore explores, withdraws, empties the local search and
 * flushes, in that order.
 */
#include "games/po/local/local_reachability.h"

#include "games/po/local/action_filter.h"
#include "games/po/local/stages.h"
#include "games/po/local/state_pw_list.h"
#include "games/po/stores/set_graph.h"
#include "games/properties.h"
#include "model/system/system.h"
#include "pipeline/properties.h"
#include "verifier/abstract_job.h"

#include <algorithm>

namespace molv {

POLocalReachabilityFilter::POLocalReachabilityFilter(ComponentRegistry& registry, std::uint8_t objective)
    : reachability(objective == 0)
{
    queue = children.add(new POStateWaitingList());
    if (objective == 1)
        actions = children.add(new POActionFilter(registry, 1));
    else
        actions = children.add(new POActionFilterD(registry, 1));
    fork = children.add(new POPidFork());
    check = children.add(new POPidCheck());
    pwList = std::make_shared<POStatePWList>();
}

// The list is not a child: it goes with its shared owners.
POLocalReachabilityFilter::~POLocalReachabilityFilter() = default;

// A stop request is kept here and not forwarded; nothing in this class resets it, so later sets
// also answer false.
void POLocalReachabilityFilter::setProperty(const char* key, const void* value)
{
    if (key == pipeline::key::STOP) {
        stopped = true;
        return;
    }
    if (key == key::POMOLVSETGRAPH)
        graph = sharedStore<POMolvSetGraph>(value);
    else if (key == pipeline::key::JOB)
        job = static_cast<AbstractJob*>(const_cast<void*>(value));
    else if (key == pipeline::key::SILENT)
        silent = value == nullptr || *static_cast<const bool*>(value);
    else if (key == pipeline::key::SYSTEM)
        actionCount = static_cast<const System*>(value)->actionCount;
    pwList->setProperty(key, value);
    CompoundFilter::setProperty(key, value);
}

void POLocalReachabilityFilter::init()
{
    actions->connect(fork);
    fork->connect(check);
    fork->setThen(queue);
    fork->setElse(next);
    // The check is given the field's address, so explore must set the word before it expands
    // anything.
    check->watch(&observationWord);
    // Handed out before the children are initialised; the list itself is no child and needs its
    // own init.
    setProperty(key::POMOLVPWLIST, pwList.get());
    pwList->init();
    CompoundFilter::init();
}

std::uint64_t POLocalReachabilityFilter::localSize() const noexcept { return pwList->size(); }

void POLocalReachabilityFilter::explore(const POSetNode* node)
{
    observationWord = POMolvSetGraph::observationOf(node);
    StateGroups lists;
    POMolvSetGraph::stateLists(node, lists);
    for (const StateGroup& list : lists)
        for (POStoredState* stored : list)
            queue->push(pwList->addStoredState(stored));
    const void* entry = nullptr;
    while (!stopped && queue->get(&entry)) {
        if (job != nullptr && !silent)
            job->tick();
        // The source must be set before the expansion, because the successors come back into the
        // list during the put below.
        if (reachability)
            pwList->recordStepsFrom(static_cast<const POStateEntry*>(entry));
        actions->put(&entry);
        ++expanded;
        peak = std::max(peak, pwList->size());
    }
    pwList->recordStepsFrom(nullptr);
}

void POLocalReachabilityFilter::withdrawEndlessActions()
{
    ActionList endless = actionsWithEndlessPlay(pwList->steps(), actionCount, pwList.get());
    if (endless.empty())
        return;
    // The marker goes in front of either form: cyclic actions [2] become [marker, 2], and [-2, 1]
    // becomes [marker, -2, 1].
    endless.push_front(withdrawalMarker);
    POSuccessor notice{nullptr, std::move(endless)};
    next->put(&notice);
}

bool POLocalReachabilityFilter::put(const void** item)
{
    const auto* node = static_cast<const POSetNode*>(*item);
    try {
        explore(node);
        if (stopped) {
            queue->clear();
            return false;
        }
        // Must come before the clear, since it reads the steps and zones of this set.
        if (reachability)
            withdrawEndlessActions();
    } catch (...) {
        queue->clear();
        throw;
    }
    queue->clear();
    return next->put(nullptr);
}

}  // namespace molv

#ifndef VASKEL_GAMES_PO_STRATEGY_H
#define VASKEL_GAMES_PO_STRATEGY_H

// molv::POStrategy: the strategy record of a game under partial observation. The game model
// checker makes it before the partial-observability solver runs and writes the objective and
// the verdict into it afterwards; the solver links it to its set graph and fills its nodes,
// which the record's printer walks. This file makes the record; its nodes, their builders
// and its text belong to the partial-observability solver.

#include "base/hash_table.h"

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

class AbstractJob;
class System;

namespace molv {

class POMolvSetGraph;
struct POStrategyNode;
struct POStrategyAction;

class POStrategy : public std::enable_shared_from_this<POStrategy>
{
public:
    // Over the System and the running query (whose expression list names the observations).
    POStrategy(System& system, std::shared_ptr<AbstractJob> property);
    POStrategy(const POStrategy&) = delete;
    POStrategy& operator=(const POStrategy&) = delete;

    // The solved set graph, given by the solver.
    std::shared_ptr<POMolvSetGraph> setGraph;
    System* system;
    std::shared_ptr<AbstractJob> property;
    // The number the next strategy node gets.
    std::int32_t nextId = 0;
    // Every strategy node, in creation order.
    std::list<POStrategyNode*> nodes;
    // Scratch of the node builders, indexed by action + 1 (actions from -1, waiting);
    // every entry null between two build steps.
    std::vector<POStrategyAction*> actionIndex;
    // The node built for the initial set.
    POStrategyNode* root = nullptr;
    // The objective is a safety objective, and the verdict of the solve.
    std::uint8_t safety = 0;
    std::uint8_t holds = 0;
    // Strategy nodes filed by the observation word of their set.
    HashTable table;
};

}  // namespace molv

#endif

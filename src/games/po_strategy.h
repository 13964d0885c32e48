#ifndef VASKEL_GAMES_PO_STRATEGY_H
#define VASKEL_GAMES_PO_STRATEGY_H

// molv::POStrategy: the strategy record of a game under partial observation. The game model
// checker makes it before the partial-observability solver runs and writes the objective and
// the verdict into it afterwards; the solver links it to its set graph and fills its nodes,
// which the record's printer walks. This file makes the record; its nodes, their builders
// and its text (po/solver/strategy_text.cpp) belong to the partial-observability solver.
//
// The text: for the verdict and objective kept here, either a one-line answer about the
// initial set ("Initset is winning." and the like, without a newline) or the strategy nodes
// built by a walk of the set graph from the initial set, each with its actions and, per
// action, the observation changes that lead to the next nodes ("GOTO" the node's number; a
// set met again is not built twice). The records of the walk are kept and freed with the
// record.

#include "base/hash_table.h"

#include <cstdint>
#include <forward_list>
#include <iosfwd>
#include <list>
#include <memory>
#include <string>
#include <vector>

class AbstractJob;
class System;

namespace molv {

class POMolvSetGraph;
struct POSetNode;
struct POStrategyNode;

// One action of a strategy node and the nodes its successor sets lead to.
struct POStrategyAction
{
    std::int32_t action = 0;
    std::list<POStrategyNode*> children;
};

// A strategy node: the observation set it shows and its actions; filed by the set's word.
struct POStrategyNode : HashTable::Node
{
    std::uint32_t key = 0;
    const POSetNode* set = nullptr;
    std::int32_t id = 0;
    std::forward_list<POStrategyAction> actions;
};

class POStrategy : public std::enable_shared_from_this<POStrategy>
{
public:
    // Over the System and the running query (whose expression list names the observations).
    POStrategy(System& system, std::shared_ptr<AbstractJob> property);
    POStrategy(const POStrategy&) = delete;
    POStrategy& operator=(const POStrategy&) = delete;
    ~POStrategy();

    // Writes the text (see above); builds the nodes on the first call.
    void print(std::ostream& out);

    // The strategy node of the set, built with its successors when not built yet: the set's
    // winning actions, its safe actions, the actions leading to losing sets, or those leading
    // to sets not winning. The safe view shows a set that another stands in for as that set.
    POStrategyNode* buildWinning(const POSetNode* set);
    POStrategyNode* buildSafe(const POSetNode* set);
    POStrategyNode* buildLosing(const POSetNode* set);
    POStrategyNode* buildCannotWin(const POSetNode* set);
    // The node built for the set, or null.
    POStrategyNode* findNode(const POSetNode* set) const;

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

private:
    enum class View { winning, safe, losing, cannotWin };
    POStrategyNode* build(const POSetNode* set, View view);
    void printNode(std::ostream& out, const POStrategyNode& node) const;
    void printChange(std::ostream& out, const char* sign, std::uint32_t bits) const;
    std::string actionName(std::int32_t action) const;
};

}  // namespace molv

#endif

// The strategy record of a game under partial observation: its nodes, built by walking the set
// graph from the initial set, and its text.

#include "games/po/stores/set_graph.h"
#include "games/po_strategy.h"
#include "model/system/system.h"
#include "storage/hashing.h"
#include "verifier/abstract_job.h"

#include <ostream>
#include <utility>
#include <vector>

namespace molv {

namespace {

// Observation words are small masks: spread before filing (the table buckets by high bits).
std::uint32_t spread(std::uint32_t word) noexcept { return storage::mixHashes(word, 0x9e3779b9u, 0); }

}  // namespace

// The table links nodes through their own base part, so it is emptied while they still exist;
// `nodes` owns them.
POStrategy::~POStrategy()
{
    table.clear();
    for (POStrategyNode* node : nodes)
        delete node;
}

// Walks the bucket chain for the set's observation word. Different sets can show the same word, so
// the set pointer decides the match. The view takes no part in it: a node already built for a set
// is returned under any view.
POStrategyNode* POStrategy::findNode(const POSetNode* set) const
{
    const std::uint32_t word = POMolvSetGraph::observationOf(set);
    const std::uint32_t hash = spread(word);
    for (HashTable::Node* node = table.buckets()[table.bucketOf(hash)]; node != nullptr; node = node->next) {
        auto* built = static_cast<POStrategyNode*>(node);
        if (built->key == word && built->set == set)
            return built;
    }
    return nullptr;
}

POStrategyNode* POStrategy::buildWinning(const POSetNode* set) { return build(set, View::winning); }
POStrategyNode* POStrategy::buildSafe(const POSetNode* set) { return build(set, View::safe); }
POStrategyNode* POStrategy::buildLosing(const POSetNode* set) { return build(set, View::losing); }
POStrategyNode* POStrategy::buildCannotWin(const POSetNode* set) { return build(set, View::cannotWin); }

// Makes the node, then builds its targets depth first, so ids follow the order in which sets are
// first entered: a target's new descendants are numbered before the next target.
POStrategyNode* POStrategy::build(const POSetNode* set, View view)
{
    // A set that another stands in for (safety objectives) is played as that set.
    if (view == View::safe)
        set = POMolvSetGraph::playedAs(set);
    if (POStrategyNode* built = findNode(set))
        return built;
    auto* node = new POStrategyNode;
    node->id = nextId++;
    node->set = set;
    node->key = POMolvSetGraph::observationOf(set);
    node->hash = spread(node->key);
    nodes.push_back(node);
    // Filed before any target is built, so a path that leads back to this set finds the node and
    // stops. Otherwise a cycle would recurse without end.
    table.insert(node);

    const auto entryOf = [this](std::int32_t action) -> POStrategyAction*& {
        // The shift gives action -1 slot 0 and action 3 slot 4. A null slot means that the action
        // has no entry yet.
        return actionIndex[static_cast<std::size_t>(action + 1)];
    };
    std::vector<std::int32_t> recorded;
    const auto makeEntry = [&](std::int32_t action) {
        // New entries go in front, so they end up in the reverse of the order they were made.
        // `actionIndex` and `pending` point at them, so earlier entries must not move.
        POStrategyAction& entry = node->actions.emplace_front();
        entry.action = action;
        entryOf(action) = &entry;
        recorded.push_back(action);
        return &entry;
    };
    // (entry, target), in the order the edges were made.
    std::forward_list<std::pair<POStrategyAction*, const POSetNode*>> pending;
    const auto& edges = POMolvSetGraph::successorEdges(set);
    if (view == View::winning || view == View::safe) {
        const ActionSequence& chosen =
            view == View::winning ? POMolvSetGraph::winningActions(set) : POMolvSetGraph::safeActions(set);
        for (const std::int32_t action : chosen)
            makeEntry(action);
        // Only chosen actions have their slot filled, so edges of other actions are dropped here.
        for (const POSetEdge& edge : edges)
            if (POStrategyAction* entry = entryOf(edge.action))
                pending.emplace_front(entry, edge.to);
    } else {
        for (const POSetEdge& edge : edges) {
            // The losing view needs a target marked losing; the other takes any target not marked
            // winning. An action gets an entry only once one of its edges is followed.
            const bool follow = view == View::losing ? POMolvSetGraph::isLosing(edge.to)
                                                     : !POMolvSetGraph::isWinning(edge.to);
            if (!follow)
                continue;
            POStrategyAction* entry = entryOf(edge.action);
            if (entry == nullptr)
                entry = makeEntry(edge.action);
            pending.emplace_front(entry, edge.to);
        }
    }
    // Nested calls of `build` use the same `actionIndex`, so the slots are cleared before the
    // recursion. A slot left set would hang a nested node's targets on this node's entry.
    for (const std::int32_t action : recorded)
        entryOf(action) = nullptr;
    for (const auto& [entry, target] : pending)
        entry->children.push_back(build(target, view));
    return node;
}

std::string POStrategy::actionName(std::int32_t action) const
{
    // Edges without an action name share the index after the named ones.
    if (action >= 0 && static_cast<std::uint64_t>(action) >= system->actionNameCount)
        return std::string();
    // Negative indexes skip the bound check above and are passed on unchanged.
    return system->getActionName(action);
}

void POStrategy::printChange(std::ostream& out, const char* sign, std::uint32_t bits) const
{
    out << "    " << sign << " (  ";
    // Bits repeat after 32 expressions: 0 and 32 share bit 0 and are printed together.
    for (std::size_t i = 0; i < property->expressionCount(); ++i)
        if ((bits & (std::uint32_t{1} << (i % 32))) != 0)
            out << property->getSourceExpression(i).toString() << "  ";
    out << ")\n";
}

void POStrategy::printNode(std::ostream& out, const POStrategyNode& node) const
{
    out << "Node n° " << static_cast<std::uint32_t>(node.id) << "\n";
    const std::uint32_t word = POMolvSetGraph::observationOf(node.set);
    if (node.actions.empty()) {
        out << "  Observations: ";
        for (std::size_t i = 0; i < property->expressionCount(); ++i)
            if ((word & (std::uint32_t{1} << (i % 32))) != 0)
                out << property->getSourceExpression(i).toString() << "  ";
        out << "\n  End Of Strategy\n\n";
        return;
    }
    for (const POStrategyAction& entry : node.actions) {
        out << "  ==> " << actionName(entry.action) << "\n";
        for (const POStrategyNode* child : entry.children) {
            const std::uint32_t next = POMolvSetGraph::observationOf(child->set);
            // With `word` 0011 and `next` 0110, 0100 is printed as gained and 0001 as lost. Equal
            // words print only the GOTO.
            if ((next & ~word) != 0)
                printChange(out, "++", next & ~word);
            if ((word & ~next) != 0)
                printChange(out, "--", word & ~next);
            out << "    GOTO " << static_cast<std::uint32_t>(child->id) << "\n";
        }
        out << "\n";
    }
    const ActionSequence& removed = POMolvSetGraph::removedActions(node.set);
    if (holds == 0 && !removed.empty()) {
        out << "  ==> Deadlocks: ";
        auto action = removed.begin();
        // A leading -2 is a marker, not an action: -2, 4, 7 prints "all actions except" and then
        // the names of 4 and 7.
        if (*action == -2) {
            out << "all actions except ";
            ++action;
        }
        for (; action != removed.end(); ++action)
            out << actionName(*action) << " ";
        out << "\n\n";
    }
}

void POStrategy::print(std::ostream& out)
{
    const POSetNode* init = setGraph != nullptr ? setGraph->initialSet() : nullptr;
    if (init == nullptr)
        return;
    const char* heading = nullptr;
    // Nodes are built only when the verdict on the initial set agrees with `holds`; otherwise a
    // one-line answer is written and `heading` stays null.
    if (safety == 0) {
        const bool winning = POMolvSetGraph::isWinning(init);
        if (holds != 0 && winning) {
            root = buildWinning(init);
            heading = "Displaying the strategies to win:\n\n";
        } else if (holds != 0) {
            out << "Initset is not winning.";
        } else if (winning) {
            out << "Initset is winning.";
        } else {
            root = buildCannotWin(init);
            heading = "Displaying strategies that you can't win:\n\n";
        }
    } else {
        const bool losing = POMolvSetGraph::isLosing(init);
        if (holds != 0 && losing) {
            out << "Initset is losing.";
        } else if (holds != 0) {
            root = buildSafe(init);
            heading = "Displaying the strategies to not lose:\n\n";
        } else if (losing) {
            root = buildLosing(init);
            heading = "Displaying strategies that you lose:\n\n";
        } else {
            out << "Initset is not losing.";
        }
    }
    if (heading == nullptr)
        return;
    out << heading;
    // Nodes are printed in creation order. A repeated call with the same settings finds the root
    // already built, so it adds no nodes.
    for (const POStrategyNode* node : nodes)
        printNode(out, *node);
}

}  // namespace molv

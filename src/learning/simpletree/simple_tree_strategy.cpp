/*
 * Turns a parsed strategy file into a strategy that decides greedily from fixed tree values and
 * refuses to learn. The loader parses the tree, checks it against the features and builds the
 * strategy, then matches edges to the file's action numbers and notes the failing places. The
 * resulting map from edge to number is shared by those notes and by every later valuation. When
 * deciding, features are evaluated into the base's value arrays, the tree is read with them, and
 * the base picks among the weighed candidates.
 */
#include "learning/simpletree/simple_tree_strategy.h"

#include "base/exceptions.h"
#include "model/system/edge.h"
#include "model/system/system.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>

namespace {

std::string edgeText(const Edge& edge)
{
    std::ostringstream text;
    edge.print(text, 0);
    return text.str();
}

// Being noreturn lets the overrides with a return type consist of this call alone, with no dummy
// value to return.
[[noreturn]] void refuseImported(const char* operation)
{
    throw Bug("%s not supported for imported strategy", operation);
}

}  // namespace

// The base is initialised before the member, so `tree.minimize` is read while the parameter still
// holds its contents; the move comes after.
SimpleTreeStrategy::SimpleTreeStrategy(System* system, SimpleTree tree)
    : AbstractLearningStrategy(system, nullptr, tree.minimize), tree(std::move(tree))
{}

void SimpleTreeStrategy::matchActions()
{
    const std::vector<std::string>& names = tree.actions();
    // Compares whole texts exactly, so one trailing space prevents a match. If a name occurs
    // twice, the lower number wins.
    const auto numberOf = [&names](const std::string& text) -> std::optional<std::uint64_t> {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == text)
                return i;
        return std::nullopt;
    };
    for (const Edge* action : strategyActions(*system)) {
        const std::string text = edgeText(*action);
        if (const auto number = numberOf(text))
            actionIndex[action] = *number;
        else
            std::cerr << "Could not match \"" << text << '"' << std::endl;
    }
    // WAIT has no edge, so it is stored under the null key. A file without that name leaves the
    // key out, and waiting then gets no value.
    if (const auto number = numberOf("WAIT"))
        actionIndex[nullptr] = *number;
}

void SimpleTreeStrategy::noteFailingPlaces()
{
    static_assert(SimpleTree::maxFailingPlaces <= AbstractLearningStrategy::maxOutcomePlaces,
                  "every failing place of a file is kept");
    const std::vector<SimpleTree::FailingPlace>& places = tree.failingPlaces();
    if (places.empty())
        return;
    // Edges by the file's action numbers, in the System's order (null: WAIT).
    std::vector<std::vector<const Edge*>> edges(tree.actions().size());
    // Numbers are positions in `tree.actions()`, so indexing `edges` stays in range. With actions
    // A, B and WAIT as 0, 1 and 2, the lists become {A}, {B} and {null}. Edges that print alike
    // share a number and so a list.
    for (const Edge* action : strategyActions(*system))
        if (const auto number = actionNumber(action))
            edges[*number].push_back(action);
    if (const auto number = actionNumber(nullptr))
        edges[*number].push_back(nullptr);
    const auto valuesOf = [](const std::vector<double>& values) {
        // An empty list becomes a null array of size 0. Otherwise the array is new and has no
        // other holder yet, so it can be filled through the const pointer before it is returned.
        FeatureValues feature{values.empty() ? nullptr : FeatureValues::makeArray(values.size()), values.size()};
        if (!values.empty())
            std::copy(values.begin(), values.end(), const_cast<double*>(feature.values.get()));
        return feature;
    };
    for (const SimpleTree::FailingPlace& place : places) {
        // The file may name an action that this System lacks. Its list is then empty and the place
        // is dropped.
        if (place.action >= edges.size() || edges[place.action].empty())
            continue;
        const FeatureValues state = valuesOf(place.state);
        const FeatureValues point = valuesOf(place.point);
        // A place is noted for each edge sharing the number, since the file cannot tell them
        // apart.
        for (const Edge* edge : edges[place.action])
            addKnownFailure(state, point, edge);
    }
}

std::optional<std::uint64_t> SimpleTreeStrategy::actionNumber(const Edge* edge) const
{
    // Lookup is by pointer, not by text: only edges of the System seen in `matchActions` are
    // found.
    const auto found = actionIndex.find(edge);
    if (found == actionIndex.end())
        return std::nullopt;
    return found->second;
}

// --- Refused learning operations ------------------------------------------------------------

void SimpleTreeStrategy::forget() { refuseImported("forget"); }
std::unique_ptr<AbstractLearningStrategy> SimpleTreeStrategy::copy() const { refuseImported("copy"); }
bool SimpleTreeStrategy::addSample(const FeatureValues&, const FeatureValues&, const FeatureValues&,
                                   const FeatureValues&, const Edge*, double, double, double, const Edge*,
                                   const LearningOptions&)
{
    refuseImported("addSample");
}
bool SimpleTreeStrategy::addOnlineSample(const FeatureValues&, const FeatureValues&, const FeatureValues&,
                                         const FeatureValues&, const Edge*, double, double, double, const Edge*,
                                         const LearningOptions&)
{
    refuseImported("addOnlineSample");
}
void SimpleTreeStrategy::updateDistribution() { refuseImported("updateDistribution"); }
void SimpleTreeStrategy::updateDistribution(const FeatureValues&, FilterBase&) { refuseImported("updateDistribution"); }
void* SimpleTreeStrategy::learnerAt(const FeatureValues&, const std::type_info&)
{
    throw Bug("Element access not supported for imported strategy");
}

// --- Deciding -----------------------------------------------------------------------------------

bool SimpleTreeStrategy::learnedValues(std::vector<Candidate>& candidates)
{
    // Returning false leaves the candidates untouched, so an unknown state is not mistaken for one
    // whose actions merely lack values.
    if (!tree.knowsState(stateValues.get()))
        return false;
    for (Candidate& candidate : candidates) {
        const auto number = actionNumber(candidate.edge);
        // The range check precedes the narrowing cast. With a 32-bit unsigned, number 4294967296
        // would otherwise wrap to 0 and read another action's value. NaN marks a candidate without
        // a value.
        candidate.value = number && *number <= std::numeric_limits<unsigned>::max()
                              ? tree.value(stateValues.get(), pointValues.get(), static_cast<unsigned>(*number))
                              : std::numeric_limits<double>::quiet_NaN();
        candidate.samples = 0;
    }
    return true;
}

void SimpleTreeStrategy::greedyWeigh(std::vector<Candidate>& candidates)
{
    const auto [lo, hi] = valueRange(candidates);
    greedyWeights(candidates, lo, hi, minimize);
}

Candidate SimpleTreeStrategy::evaluateActions(std::vector<Candidate>& candidates, ConcreteState& state,
                                              double maxUpper)
{
    // A settled choice returns before the counter and the features are touched, so it does not
    // count as a decision.
    if (const auto settled = settledChoice(candidates))
        return *settled;
    ++decisionCount;
    // `learnedValues` reads both arrays, so they must hold this state's features before the
    // candidates are weighed.
    evaluateFeatures(state, stateVars, stateValues.get());
    evaluateFeatures(state, pointVars, pointValues.get());
    return recordChoice(pickChoice(choices(candidates, maxUpper), maxUpper));
}

void SimpleTreeStrategy::printRegressors(std::ostream& out, learning_json::ActionIndices&)
{
    tree.print_c(out, "");
}

std::shared_ptr<SimpleTreeStrategy> loadSimpleTreeStrategy(System* system, std::istream& in,
                                                           const ExpressionList& stateVars,
                                                           const ExpressionList& pointVars,
                                                           const NameList& stateVarNames,
                                                           const NameList& pointVarNames)
{
    SimpleTree tree = SimpleTree::parse(in, false, false, 0.0);
    tree.fitFeatures(stateVars.size(), pointVars.size());
    // Read before the tree is moved into the strategy on the next line.
    const std::optional<double> failure = tree.failureValue();
    auto strategy = std::make_shared<SimpleTreeStrategy>(system, std::move(tree));
    strategy->setFailureValue(failure);
    strategy->matchActions();
    strategy->setStateVars(stateVars, stateVarNames);
    strategy->setPointVars(pointVars, pointVarNames);
    // Comes last because it needs the action numbers from `matchActions` and the features set just
    // above.
    strategy->noteFailingPlaces();
    return strategy;
}

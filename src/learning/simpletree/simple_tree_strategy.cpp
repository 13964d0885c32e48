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

constexpr double infinity = std::numeric_limits<double>::infinity();

std::string edgeText(const Edge& edge)
{
    std::ostringstream text;
    edge.print(text, 0);
    return text.str();
}

[[noreturn]] void refuseImported(const char* operation)
{
    throw Bug("%s not supported for imported strategy", operation);
}

}  // namespace

SimpleTreeStrategy::SimpleTreeStrategy(System* system, SimpleTree tree)
    : AbstractLearningStrategy(system, nullptr, tree.minimize), tree(std::move(tree))
{}

void SimpleTreeStrategy::matchActions()
{
    const std::vector<std::string>& names = tree.actions();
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
    for (const Edge* action : strategyActions(*system))
        if (const auto number = actionNumber(action))
            edges[*number].push_back(action);
    if (const auto number = actionNumber(nullptr))
        edges[*number].push_back(nullptr);
    const auto valuesOf = [](const std::vector<double>& values) {
        FeatureValues feature{values.empty() ? nullptr : FeatureValues::makeArray(values.size()), values.size()};
        if (!values.empty())
            std::copy(values.begin(), values.end(), const_cast<double*>(feature.values.get()));
        return feature;
    };
    for (const SimpleTree::FailingPlace& place : places) {
        if (place.action >= edges.size() || edges[place.action].empty())
            continue;
        const FeatureValues state = valuesOf(place.state);
        const FeatureValues point = valuesOf(place.point);
        for (const Edge* edge : edges[place.action])
            addKnownFailure(state, point, edge);
    }
}

std::optional<std::uint64_t> SimpleTreeStrategy::actionNumber(const Edge* edge) const
{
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

double SimpleTreeStrategy::valueCandidates(std::vector<Candidate>& candidates, double& least,
                                           double& greatest) const
{
    least = infinity;
    greatest = -infinity;
    bool valued = false;
    for (Candidate& candidate : candidates) {
        const auto number = actionNumber(candidate.edge);
        const double value =
            number && *number <= std::numeric_limits<unsigned>::max()
                ? tree.value(stateValues.get(), pointValues.get(), static_cast<unsigned>(*number))
                : std::numeric_limits<double>::quiet_NaN();
        if (std::isnan(value)) {
            candidate.samples = 0;
            candidate.value = minimize ? infinity : -infinity;
            continue;
        }
        candidate.value = value;
        candidate.samples = 1;
        valued = true;
        least = std::min(least, value);
        greatest = std::max(greatest, value);
    }
    if (!valued)
        return std::numeric_limits<double>::quiet_NaN();
    return minimize ? least : greatest;
}

bool SimpleTreeStrategy::isChoice(const Candidate& candidate, double target) const
{
    return candidate.samples == 1 && candidate.value == target;
}

Candidate SimpleTreeStrategy::evaluateActions(std::vector<Candidate>& candidates, ConcreteState& state,
                                              double maxUpper)
{
    if (const auto settled = settledChoice(candidates))
        return *settled;
    ++decisionCount;
    evaluateFeatures(state, stateVars, stateValues.get());
    evaluateFeatures(state, pointVars, pointValues.get());
    double lo = 0.0;
    double hi = 0.0;
    const double target = valueCandidates(candidates, lo, hi);
    // The learned strategy's rules for a state it had learned, before its weighing.
    const bool known = tree.knowsState(stateValues.get());
    if (known)
        if (const auto untried = tryUntried(candidates, maxUpper))
            return recordChoice(*untried);
    if (const auto passable = passOverFailures(candidates, lo, hi, maxUpper, known))
        return recordChoice(*passable);

    // Among equally good choices the first, as the learned strategy that was saved breaks its ties.
    const auto first = std::find_if(candidates.begin(), candidates.end(),
                                    [&](const Candidate& candidate) { return isChoice(candidate, target); });
    if (first != candidates.end() && first->edge != nullptr)
        return recordChoice(*first);
    // The base prefers greater values: a minimising tree's costs are negated for it.
    if (minimize)
        for (Candidate& candidate : candidates)
            candidate.value = -candidate.value;
    // A state the file does not know is chosen in as the learner chooses in a state never seen;
    // one it knows without values (a state runs reached but decided nothing in) as the learned
    // strategy's greedy choice, by the order of the candidates.
    return recordChoice(selectBest(candidates, maxUpper, std::isnan(target) && !known ? Ties::drawn : Ties::first));
}

void SimpleTreeStrategy::valueAsLearned(const std::vector<Candidate>& candidates)
{
    weighted.assign(candidates.begin(), candidates.end());
    for (Candidate& candidate : weighted)
        if (candidate.samples == 0)
            candidate.value = std::numeric_limits<double>::quiet_NaN();
}

std::optional<Candidate> SimpleTreeStrategy::passOverFailures(const std::vector<Candidate>& candidates, double lo,
                                                              double hi, double maxUpper, bool known)
{
    // As the learned strategy: only in a state it had learned, where it weighed its candidates.
    if (knownFailureCount() == 0 || !known)
        return std::nullopt;
    valueAsLearned(candidates);
    greedyWeights(weighted, lo, hi, minimize);
    return passOverKnownFailures(weighted, maxUpper, Ties::first);
}

std::optional<Candidate> SimpleTreeStrategy::tryUntried(const std::vector<Candidate>& candidates, double maxUpper)
{
    if (!getFailureValue())
        return std::nullopt;
    valueAsLearned(candidates);
    return tryBeforeKnownFailure(weighted, maxUpper);
}

bool SimpleTreeStrategy::restrictToAction(SymbolicState& state, const Edge* const* transition)
{
    const Edge* action = nullptr;
    if (const auto settled = settledSymbolicChoice(state, transition, action))
        return *settled;
    std::vector<Candidate>& candidates = scratch.candidates;
    evaluateFeatures(state, stateVars, stateValues.get());
    evaluateFeatures(state, pointVars, pointValues.get());
    const double target = valueCandidates(candidates);
    for (const Candidate& candidate : candidates)
        if (candidate.edge == action && isChoice(candidate, target))
            return true;
    return false;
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
    const std::optional<double> failure = tree.failureValue();
    auto strategy = std::make_shared<SimpleTreeStrategy>(system, std::move(tree));
    strategy->setFailureValue(failure);
    strategy->matchActions();
    strategy->setStateVars(stateVars, stateVarNames);
    strategy->setPointVars(pointVars, pointVarNames);
    strategy->noteFailingPlaces();
    return strategy;
}

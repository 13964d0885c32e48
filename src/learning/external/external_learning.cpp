/*
 * Connects the host's learning strategy to a learner that lives in a shared library and is reached
 * through C function pointers. The constructor resolves the pointers; from then on samples and
 * decisions go through one opaque handle, which stays null until ensureLearner numbers the actions
 * and allocates it. Samples flow in through sample, flush closes a batch, and predictions come
 * back through usable into the candidates' values, by which the base class picks. The feature
 * variables must be set before the handle is allocated, because their counts are passed to the
 * plug-in at that moment.
 */
#include "learning/external/external_learning.h"

#include "base/exceptions.h"
#include "model/system/edge.h"

#include <dlfcn.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

constexpr char libraryVariable[] = "VASKEL_EXTERNAL_LEARNER_LIBRARY";

// A Bug whose message is kept whole: the lines about missing entry points name the library's
// path, which may be long.
class PluginError final : public Bug
{
public:
    // The text goes through "%s" so that a percent sign in a path is not read as a format. The
    // base is initialised before the member, so c_str() is read before the parameter is moved
    // away.
    explicit PluginError(std::string text) : Bug("%s", text.c_str()), text(std::move(text)) {}
    const char* what() const noexcept override { return text.c_str(); }

private:
    std::string text;
};

// dlsym knows only the name, so the type given by the caller must match the plug-in's signature.
// An absent symbol gives null, which the constructor collects.
template <typename Function>
Function lookUp(void* library, const char* symbol)
{
    return reinterpret_cast<Function>(dlsym(library, symbol));
}

std::string missing(const std::string& symbols, const std::string& path)
{
    return "Could not find " + symbols + " in '" + path + "'\n";
}

// Predicted values count only when positive and finite.
double usable(double value)
{
    // The results are summed as weights, where one NaN or negative value would spoil the total:
    // -2, NaN and infinity become 0, while 0.5 stays 0.5.
    return std::isfinite(value) && value > 0.0 ? value : 0.0;
}

}  // namespace

ExternalLearning::ExternalLearning(System* system, std::shared_ptr<StrategyInterface> under, bool minimize)
    : AbstractLearningStrategy(system, std::move(under), minimize)
{
    const char* variable = std::getenv(libraryVariable);
    if (variable == nullptr)
        throw Bug("No external library for learning provided");
    const std::string path = variable;
    // Loaded for good: the strategies and their copies keep calling into it.
    void* library = dlopen(path.c_str(), RTLD_NOW);
    if (library == nullptr)
        throw PluginError("Could not load library for external learning '" + path + "'");
    entry.alloc = lookUp<vaskel_external_learner_alloc_t>(library, "vaskel_external_learner_alloc");
    entry.dealloc = lookUp<vaskel_external_learner_dealloc_t>(library, "vaskel_external_learner_dealloc");
    entry.print = lookUp<vaskel_external_learner_print_t>(library, "vaskel_external_learner_print");
    entry.clone = lookUp<vaskel_external_learner_clone_t>(library, "vaskel_external_learner_clone");
    entry.sampleHandler = lookUp<vaskel_external_learner_sample_t>(library, "vaskel_external_learner_sample_handler");
    entry.onlineSampleHandler =
        lookUp<vaskel_external_learner_sample_t>(library, "vaskel_external_learner_online_sample_handler");
    entry.predict = lookUp<vaskel_external_learner_predict_t>(library, "vaskel_external_learner_predict");
    entry.flush = lookUp<vaskel_external_learner_flush_t>(library, "vaskel_external_learner_flush");

    // Gathered instead of thrown at the first gap, so that one error names every missing entry
    // point.
    std::string lines;
    if (entry.alloc == nullptr)
        lines += missing("'vaskel_external_learner_alloc'", path);
    if (entry.dealloc == nullptr)
        lines += missing("'vaskel_external_learner_dealloc'", path);
    if (entry.print == nullptr)
        lines += missing("'vaskel_external_learner_print'", path);
    if (entry.clone == nullptr)
        lines += missing("'vaskel_external_learner_clone'", path);
    // One handler is enough: sample answers false for the one that is null.
    if (entry.sampleHandler == nullptr && entry.onlineSampleHandler == nullptr)
        lines += missing("'vaskel_external_learner_sample_handler' or 'vaskel_external_learner_online_sample_handler'",
                         path);
    if (entry.flush == nullptr)
        lines += missing("'vaskel_external_learner_flush'", path);
    if (entry.predict == nullptr)
        lines += missing("'vaskel_external_learner_predict'", path);
    if (!lines.empty())
        throw PluginError(lines);
}

// The clone call goes through other.entry because handle is declared, and so initialised, before
// this object's own entry. A null handle is not cloned; the copy then allocates its learner on
// first need.
ExternalLearning::ExternalLearning(const ExternalLearning& other)
    : AbstractLearningStrategy(other),
      handle(other.handle != nullptr ? other.entry.clone(other.handle) : nullptr),
      actionIndex(other.actionIndex),
      entry(other.entry)
{}

ExternalLearning::~ExternalLearning()
{
    if (handle != nullptr)
        entry.dealloc(handle);
}

// All learning sits behind the single handle, so there is no host-side learner per feature key to
// hand out.
void* ExternalLearning::learnerAt(const FeatureValues&, const std::type_info&)
{
    throw Bug("Invalid strategy type");
}

// --- The plug-in's learner -------------------------------------------------------------------------

void ExternalLearning::ensureLearner()
{
    if (handle != nullptr)
        return;
    const std::vector<const Edge*> actions = strategyActions(*system);
    const std::uint64_t n = actions.size();
    for (std::uint64_t i = 0; i < n; ++i)
        actionIndex[actions[i]] = i;
    // The null edge is WAIT and takes the number after the last edge: with two edges they are 0
    // and 1, WAIT is 2, and the plug-in is told 3 actions.
    actionIndex[nullptr] = n;
    handle = entry.alloc(minimize, stateVars.size(), pointVars.size(), n + 1, n + 1);
}

std::uint64_t ExternalLearning::actionNumber(const Edge* edge)
{
    // An edge that is not in the map is inserted with 0, so asking also records it. The numbers
    // mean something only after ensureLearner, whose assignments overwrite such entries.
    return actionIndex.try_emplace(edge, 0).first->second;
}

void ExternalLearning::forget()
{
    if (handle != nullptr)
        entry.dealloc(handle);
    // Without this the destructor would release the learner a second time. The next sample or
    // unsettled decision allocates a fresh one.
    handle = nullptr;
}

std::unique_ptr<AbstractLearningStrategy> ExternalLearning::copy() const
{
    // The copy constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<AbstractLearningStrategy>(new ExternalLearning(*this));
}

void ExternalLearning::swap(AbstractLearningStrategy& other)
{
    auto* same = dynamic_cast<ExternalLearning*>(&other);
    if (same == nullptr)
        throw Bug("Invalid strategy type");
    AbstractLearningStrategy::swap(other);
    std::swap(handle, same->handle);
    actionIndex.swap(same->actionIndex);
    // The entry points move with the handle, since a learner must go back to the library that
    // allocated it.
    std::swap(entry, same->entry);
}

bool ExternalLearning::sample(vaskel_external_learner_sample_t handler, const FeatureValues& state,
                              const FeatureValues& nextState, const FeatureValues& point,
                              const FeatureValues& nextPoint, const Edge* chosen, double cost)
{
    // Tested before ensureLearner, so that an absent handler allocates nothing.
    if (handler == nullptr)
        return false;
    ensureLearner();
    // The order changes here: the host lists both states and then both points, the plug-in takes
    // state and point and then the two next arrays. The handler's result is not used.
    handler(handle, actionNumber(chosen), state.values.get(), point.values.get(), nextState.values.get(),
            nextPoint.values.get(), cost);
    return true;
}

bool ExternalLearning::addSample(const FeatureValues& state, const FeatureValues& nextState,
                                 const FeatureValues& point, const FeatureValues& nextPoint, const Edge* chosen,
                                 double, double cost, double, const Edge*, const LearningOptions&)
{
    return sample(entry.sampleHandler, state, nextState, point, nextPoint, chosen, cost);
}

bool ExternalLearning::addOnlineSample(const FeatureValues& state, const FeatureValues& nextState,
                                       const FeatureValues& point, const FeatureValues& nextPoint, const Edge* chosen,
                                       double, double cost, double, const Edge*, const LearningOptions&)
{
    return sample(entry.onlineSampleHandler, state, nextState, point, nextPoint, chosen, cost);
}

void ExternalLearning::updateDistribution()
{
    // A batch may end before a learner exists, and flush is not called with null.
    if (handle != nullptr)
        entry.flush(handle);
}

double ExternalLearning::predicted(std::uint64_t action)
{
    // Reads the shared buffers stateValues and pointValues, so they must already hold the features
    // of the state being decided, and the handle must exist.
    return usable(entry.predict(handle, samplingMode, action, stateValues.get(), pointValues.get()));
}

// --- Deciding --------------------------------------------------------------------------------------

bool ExternalLearning::learnedValues(std::vector<Candidate>& candidates)
{
    if (handle == nullptr)
        return false;
    for (Candidate& candidate : candidates)
        candidate.value = predicted(actionNumber(candidate.edge));
    return true;
}

Candidate ExternalLearning::evaluateActions(std::vector<Candidate>& candidates, ConcreteState& state, double maxUpper)
{
    // A settled choice leaves before the features are evaluated, the decision is counted or a
    // learner is allocated.
    if (const auto settled = settledChoice(candidates))
        return *settled;
    evaluateFeatures(state, stateVars, stateValues.get());
    if (!samplingMode)
        ++decisionCount;
    evaluateFeatures(state, pointVars, pointValues.get());
    ensureLearner();
    // The current decision is already counted: from a count of 0 and with a limit of 3, the first
    // two decisions are greedy and the third is drawn.
    if (samplingMode || decisionCount < decisionLimit)
        return recordChoice(pickChoice(choices(candidates, maxUpper), maxUpper));
    // Predictions of 3, -1 and 1 become the weights 3, 0 and 1 with a total of 4. The total is 0
    // when no prediction is usable.
    double total = 0.0;
    for (Candidate& candidate : candidates) {
        candidate.value = predicted(actionNumber(candidate.edge));
        total += candidate.value;
    }
    return recordChoice(drawCandidate(candidates, total, maxUpper));
}

void ExternalLearning::printRegressors(std::ostream& out, learning_json::ActionIndices&)
{
    // The handle may be null here, as printing does not allocate a learner.
    char* text = entry.print(handle);
    if (text != nullptr)
        out << text;
    else
        out.setstate(std::ios::failbit);
    out << '\n';
    out.flush();
    delete[] text;
}

// The queries that act on strategies without solving a game: loadStrategy reads a
// decision-tree strategy, saveStrategy writes the current strategy's text, and the learning
// queries run the registered learner, which leaves the strategy it learned as the current one.

#include "games/checker/molv_model_checker.h"

#include "base/exceptions.h"
#include "base/file_kind.h"
#include "games/checker/control_extensions.h"
#include "model/states/concrete_state.h"
#include "model/system/system.h"
#include "pipeline/properties.h"
#include "pipeline/strategy_interface.h"
#include "tirna/document/system.h"
#include "verifier/abstract_job.h"
#include "verifier/checker/stop_sinks.h"
#include "verifier/statistical_records.h"

#include <filesystem>
#include <fstream>
#include <ios>
#include <sstream>
#include <stdexcept>

namespace molv {

namespace {

std::string quoted(const std::string& name) { return '"' + name + '"'; }

// Writes the text to the file at `path` (created or emptied); false when it could not be
// written whole.
bool writeFile(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream file(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!file)
        return false;
    file << text;
    file.close();
    return !file.fail();
}

// Writes the text to the named file. A plain file (or a new one) is written beside it and the
// copy moved into its place only when complete, so that a failed write leaves the file as it
// was, never a part of the text in it. Anything else that is named (a link, a device such as
// /dev/stdout) is written in place: moving a file there would replace it. False when the text
// could not be written.
bool writeWholeFile(const std::string& fileName, const std::string& text)
{
    const std::filesystem::path path(fileName);
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        return writeFile(path, text);
    std::filesystem::path partial = path;
    partial += ".part";
    const bool written = writeFile(partial, text);
    if (written)
        std::filesystem::rename(partial, path, error);
    if (written && !error)
        return true;
    std::filesystem::remove(partial, error);
    return false;
}

}  // namespace

std::string MolvModelChecker::strategyFileName(const AbstractJob& job)
{
    const std::int32_t index = getCompiler()->evaluateConstant(job.getSourceExpression(0));
    const std::vector<std::string>& strings = getDocument().strings;
    if (index < 0 || static_cast<std::size_t>(index) >= strings.size())
        refuseQuery("The strategy file name must be a string");
    return strings[static_cast<std::size_t>(index)];
}

bool MolvModelChecker::saveStrategy(const std::string& fileName)
{
    // Nothing is opened before there is something to write: an existing file stays as it is.
    if (currentStrategy == nullptr)
        refuseQuery("No strategy to write to " + quoted(fileName));
    // The text is complete before any file is touched: a strategy that cannot be printed
    // whole (a learner plug-in that answers no text fails the stream) is not saved at all.
    std::ostringstream text;
    currentStrategy->print(text);
    if (text.fail())
        refuseQuery("Cannot write to " + quoted(fileName) + ": the strategy could not be printed");
    if (!writeWholeFile(fileName, text.str()))
        refuseQuery("Cannot write to " + quoted(fileName));
    return true;
}

bool MolvModelChecker::loadStrategy(AbstractJob& job)
{
    const std::string fileName = strategyFileName(job);
    // Only a file with an end is read: a folder, a device such as /dev/zero or a pipe would
    // fail late or be read for ever, with no report to the client meanwhile.
    const std::string refusal = fileKindRefusal(fileKind(fileName));
    if (!refusal.empty())
        refuseQuery("Could not load file " + quoted(fileName) + ": " + refusal);
    std::ifstream file(fileName);
    if (!file)
        refuseQuery("Could not load file " + quoted(fileName));
    const TIRNA::expression_t stateList = job.getSourceExpression(1);
    const TIRNA::expression_t pointList = job.getSourceExpression(2);
    if (!stateList.getType().is(TIRNA::LIST) || !pointList.getType().is(TIRNA::LIST))
        refuseQuery("Current implementation of strategy load expects a feature-mapping");
    const ControlExtensions::TreeStrategyLoader loader = controlExtensions().treeStrategyLoader;
    if (loader == nullptr)
        refuseQuery("Loading decision-tree strategies is not available in this build");

    std::vector<std::shared_ptr<Expression>> stateVariables;
    std::vector<std::shared_ptr<Expression>> pointVariables;
    std::vector<std::string> stateNames;
    std::vector<std::string> pointNames;
    const std::size_t states = stateList.getSize();
    const std::size_t points = pointList.getSize();
    for (std::size_t i = 0; i < states + points; ++i) {
        auto& expressions = i < states ? stateVariables : pointVariables;
        auto& names = i < states ? stateNames : pointNames;
        expressions.push_back(job.getExpression(3 + i));
        names.push_back(job.getSourceExpression(3 + i).toString());
    }
    // What the reader finds wrong with the file ends the query, not the request.
    try {
        currentStrategy = loader(*getSystem(), file, stateVariables, pointVariables, stateNames, pointNames);
    } catch (const Bug& error) {
        refuseQuery(error.what());
    } catch (const std::ios_base::failure&) {
        // The library's text names its own functions; the user named a file.
        refuseQuery("Could not read file " + quoted(fileName));
    } catch (const std::runtime_error& error) {
        refuseQuery(error.what());
    }
    return currentStrategy != nullptr;
}

CheckResult MolvModelChecker::learnStrategy()
{
    const std::shared_ptr<AbstractJob>& job = currentJob();
    // Both may end the query before anything changed.
    const std::shared_ptr<StrategyInterface> under = getNamedStrategy(*job);
    const std::shared_ptr<StrategyInterface> imitated = getImitatedStrategy(*job);
    const ControlExtensions::LearnerFactory factory = controlExtensions().learner;
    if (factory == nullptr)
        refuseQuery("Strategy learning is not available in this build");

    currentStrategy.reset();
    const VerificationOptions& options = getOptions();
    std::unique_ptr<pipeline::Filter<ConcreteState, bool>> learner(factory(options, &currentStrategy, under));
    SimpleStop sink;
    learner->connect(&sink);
    dropTraceStore();
    System& system = *getSystem();
    const bool silent = !job->reportsProgress();
    learner->setProperty(pipeline::key::SYSTEM, &system);
    learner->setProperty(pipeline::key::SILENT, &silent);
    learner->setProperty(pipeline::key::JOB, job.get());
    learner->setProperty(pipeline::key::FEEDBACK, &messageText());
    learner->setProperty(pipeline::key::STRATEGY, imitated.get());
    learner->setProperty(pipeline::key::SMCOPTIONS, &options);
    if (job->statistics != nullptr)
        learner->setProperty(pipeline::key::STATISTICS, job->statistics.get());

    bool learned = false;
    setRunningStage(learner.get());
    try {
        // Options the learner cannot learn with (such as a missing plug-in) are found as it
        // starts: that ends the query, not the request.
        try {
            learner->init();
        } catch (const Bug& error) {
            refuseQuery(error.what());
        }
        try {
            const std::unique_ptr<ConcreteState> initial = system.makeInitialConcreteState();
            learner->put(initial.get());
        } catch (...) {
            learner->done();
            throw;
        }
        // What the learner emits while it closes does not change the verdict.
        learned = sink.getValue();
        learner->done();
    } catch (...) {
        setRunningStage(nullptr);
        throw;
    }
    setRunningStage(nullptr);
    throwIfStopped();
    return {learned, -1, -1};
}

}  // namespace molv

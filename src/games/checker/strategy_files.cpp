// The queries that act on strategies without solving a game: loadStrategy reads a
// decision-tree strategy, saveStrategy writes the current strategy's text, and the learning
// queries run the registered learner, which leaves the strategy it learned as the current one.

#include "games/checker/molv_model_checker.h"

#include "base/exceptions.h"
#include "base/user_files.h"
#include "games/checker/control_extensions.h"
#include "model/states/concrete_state.h"
#include "model/system/system.h"
#include "pipeline/properties.h"
#include "pipeline/strategy_interface.h"
#include "tirna/document/system.h"
#include "verifier/abstract_job.h"
#include "verifier/checker/stop_sinks.h"
#include "verifier/statistical_records.h"

#include <ios>
#include <istream>
#include <sstream>
#include <stdexcept>

namespace molv {

namespace {

std::string quoted(const std::string& name) { return '"' + name + '"'; }

// What a refused file name is told: the message, then why the file was refused, when it was
// for what the name stands for (a system failure is told by the message alone).
std::string withRefusal(std::string message, const FileProblem& problem)
{
    if (!problem.refusal.empty())
        message += ": " + problem.refusal;
    return message;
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
    // A strategy whose text would not load back refuses to be written, saying why.
    try {
        currentStrategy->print(text);
    } catch (const RuntimeException& refusal) {
        refuseQuery("Cannot write to " + quoted(fileName) + ": " + refusal.what());
    }
    if (text.fail())
        refuseQuery("Cannot write to " + quoted(fileName) + ": the strategy could not be printed");
    // Only a regular file (or a new one) is written: a pipe would wait for a reader for ever,
    // and a device or the server's own output (/dev/stdout) would take the text as it is.
    if (const FileProblem problem = writeWholeFile(fileName, text.str()))
        refuseQuery(withRefusal("Cannot write to " + quoted(fileName), problem));
    return true;
}

bool MolvModelChecker::loadStrategy(AbstractJob& job)
{
    const std::string fileName = strategyFileName(job);
    // Only a file with an end is read: a folder, a device such as /dev/zero or a pipe would
    // fail late or be read for ever, with no report to the client meanwhile.
    const OpenedFile file = openForReading(fileName, false);
    if (file.problem)
        refuseQuery(withRefusal("Could not load file " + quoted(fileName), file.problem));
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
    // The file is read as a stream, a piece at a time, and the reader stops at the first
    // byte that cannot continue a strategy. A file of gigabytes is read with the progress
    // reports of the query in between, each of which may interrupt it.
    FileReadBuffer pieces(file.handle, [this, &job] {
        if (job.reportsProgress())
            job.tick();
        throwIfStopped();
    });
    std::istream text(&pieces);
    // What the reader finds wrong with the file ends the query, not the request.
    try {
        currentStrategy = loader(*getSystem(), text, stateVariables, pointVariables, stateNames, pointNames);
        currentStrategyWon = false;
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
    currentStrategyWon = false;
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
    {
        RunningStage running(*this, *learner);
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
    }
    throwIfStopped();
    return {learned, -1, -1};
}

}  // namespace molv

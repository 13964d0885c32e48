// vaskel-check [options] MODEL.xml [QUERIES]: the engine's test and benchmark driver. It
// loads and checks the model, compiles it, reads its queries (or those of the query file)
// and answers them with the model checker, without the protocol.
//
// Exit status: 0 when every query was answered with a verdict (or there was none to
// answer); 1 for usage errors, unreadable files and models with errors; 2 in test mode when
// some result did not meet its EXPECT annotation; 3 when some query had errors or ended with
// an error; 77 when the queries need a part of the engine that this build does not have.
//
// With "simulation-format" the trajectories of simulate queries are written out too.

#include "base/random.h"
#include "games/po/solver/solver.h"
#include "smc/checkers/checker_registry.h"
#include "smc/checkers/observers/trajectory_export.h"
#include "tirna/document/system.h"
#include "check/check_driver.h"
#include "verifier/checker/engine_checker.h"
#include "verifier/checker/initial_state_faults.h"
#include "verifier/checker/model_checker.h"
#include "verifier/checker/run_time_services.h"
#include "verifier/option_summary.h"
#include "verifier/property_builder.h"
#ifdef VASKEL_WITH_LEARNING
#include "learning/learning_registration.h"
#endif

#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

// The trajectories of a simulate query, when "simulation-format" asks for them: "std" as
// text after the query's answer, "csv" as the plot script "<model stem>-q<query number>.plot"
// and its data files, in the working folder.
QueryAnswerWriter trajectoryWriter(const VerificationOptions& options)
{
    if (!options.simulationFormatGiven)
        return {};
    const std::string stem = std::filesystem::path(options.modelFile).stem().string();
    const bool asFiles = options.simulationFormat == 1;
    return [stem, asFiles](const AbstractJob& job, std::size_t queryNumber, std::ostream& out) {
        if (job.simulation == nullptr || job.simulation->series.empty())
            return;
        if (asFiles)
            writeGnuplotScript(job.simulation->series, stem + "-q" + std::to_string(queryNumber));
        else
            printTrajectories(job.simulation->series, out);
    };
}

// Where the queries were looked for, for a run that found none.
std::string queryOrigin(const VerificationOptions& options)
{
    if (options.queryFileGiven || std::filesystem::exists(options.queryFile))
        return options.queryFile;
    return options.modelFile + " (and no " + options.queryFile + " beside it)";
}

}  // namespace

int main(int argc, char* argv[])
{
    const CheckCommandLine commandLine = readCheckCommandLine(argc, argv, std::cout, std::cerr);
    if (!commandLine.options)
        return commandLine.exitStatus;
    const VerificationOptions& options = *commandLine.options;
    // Every simulation draws from generators seeded in turn from this number, so a run with
    // "--seed N" repeats itself.
    RandomGenerator::setSeedCounter(static_cast<std::int32_t>(options.seed));
    molv::registerPartialObservation();
#ifdef VASKEL_WITH_LEARNING
    registerStrategyLearning();
#endif

    TIRNA::TimedAutomataSystem document;
    if (!loadCheckModel(options, document, checkLibraryPaths(argv[0]), std::cerr))
        return 1;
    const std::shared_ptr<ModelChecker> checker = makeEngineModelChecker(document, options);
    registerStatisticalCheckers(checker->getRegistry());
    bool compiled = true;
    try {
        checker->initialise();
    } catch (const UnavailableInThisBuild& missing) {
        std::cerr << argv[0] << ": " << missing.what() << '\n';
        compiled = false;
    } catch (const std::bad_alloc&) {
        // A model too large for this host's memory (its first zone, say) fails to load as
        // the server refuses it: a model error.
        writeModelMemoryExhausted(options, std::cerr);
        return 1;
    } catch (const std::exception& error) {
        std::cerr << argv[0] << ": " << error.what() << '\n';
        return 1;
    }
    // A model whose initial state is empty (or meets another fault) is refused here, at its
    // place in the model, as the server refuses to load it.
    if (compiled && checker->isCompiled() && !document.hasErrors()) {
        std::optional<InitialStateFault> fault;
        try {
            fault = findInitialStateFault(*checker->getSystem());
        } catch (const std::bad_alloc&) {
            // The initial zone of a model within the limits may not fit this host's memory.
            writeModelMemoryExhausted(options, std::cerr);
            return 1;
        }
        if (fault) {
            if (fault->isError)
                document.addError(fault->position, fault->message, fault->context);
            else if (options.warnings)
                writeCheckProblems({document.makeError(fault->position, fault->message, fault->context)}, 0,
                                   "warning", options.modelFile, options.modelFile, std::cerr);
        }
    }
    if (document.hasErrors()) {
        writeCheckProblems(document.getErrors(), 0, "error", options.modelFile, options.modelFile, std::cerr);
        return 1;
    }
    // Without a compiled system the queries are still read, so that their errors show.
    const auto builder = compiled ? checker->makePropertyBuilder() : std::make_shared<PropertyBuilder>(document, nullptr);
    const std::optional<std::vector<CheckQuery>> queries = readCheckQueries(options, document, *builder, std::cerr);
    if (!queries)
        return 1;
    if (!options.noSummary)
        printOptionsSummary(options, std::cout);
    const std::vector<CheckQuery> selected = selectCheckQueries(options, *queries);
    if (selected.empty()) {
        std::cerr << argv[0] << ": "
                  << (queries->empty() ? "no queries to check in " + queryOrigin(options)
                                       : "no query carries an EXPECT annotation (test mode runs only those)")
                  << '\n';
        return 0;
    }
    if (!compiled)
        return CHECK_UNAVAILABLE;
    return runCheckQueries(*checker, selected, options.summary, std::cout, std::cerr, trajectoryWriter(options));
}

#ifndef VASKEL_GAMES_COMPILED_GAME_MODEL_H
#define VASKEL_GAMES_COMPILED_GAME_MODEL_H

// Test and benchmark support (not part of the library): a model loaded, compiled and prepared
// the way the game model checker does it, with the expressions of a query compiled over it,
// the search components configured for it, and a solver given the query's job and run once
// from a state. The solver harnesses of full and partial observation derive from it.

#include "games/properties.h"
#include "model/expressions/expression.h"
#include "model/expressions/extrapolation_info.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "pipeline/component_registry.h"
#include "pipeline/pipeline.h"
#include "pipeline/properties.h"
#include "tirna/document/system.h"
#include "tirna/loading/loaders.h"
#include "verifier/checker/model_compiler.h"
#include "verifier/checker/run_time_services.h"
#include "verifier/checker/search_configuration.h"
#include "verifier/test_support.h"
#include "verifier/verification_options.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace games_test {

// Loads a model, text in the modelling language or a model document when it starts with '<',
// into `document`; throws std::runtime_error with the first error when it is refused.
inline void loadModel(const std::string& model, TIRNA::TimedAutomataSystem& document)
{
    const bool loaded = model.rfind('<', 0) == 0
                            ? loadXMLBuffer(model.c_str(), &document, true, {}) == 0 && !document.hasErrors()
                            : loadXTAString(model.c_str(), &document, true);
    if (!loaded)
        throw std::runtime_error("model refused: " +
                                 (document.hasErrors() ? document.getErrors().front().message : model));
}

struct CompiledGameModel
{
    // The model is text in the modelling language, or a model document when it starts with
    // '<'; throws std::runtime_error when it is refused.
    explicit CompiledGameModel(const std::string& model)
    {
        loadModel(model, document);
        compiler = makeModelCompiler(document);
        system = compiler->compileSystem();
        checker_services::prepare(*system);
    }

    // An integer expression over the model.
    std::shared_ptr<Expression> expression(const std::string& text)
    {
        return compiler->makeExpression(checked(text, "expression"), false);
    }

    // A predicate over the model, compiled like a query's.
    std::shared_ptr<Expression> predicate(const std::string& text)
    {
        return compiler->makeZonePredicate(checked(text, "predicate"), nullptr);
    }

    // Configures the search components for a query of the given type over the model, with
    // default options.
    void configureSearch(ComponentRegistry& registry, int queryType)
    {
        VerificationOptions verification;
        ComponentFacts facts;
        facts.queryType = queryType;
        facts.hasPriorities = system->hasPriorities;
        facts.guardedBroadcastReceivers = system->hasClockGuardOnBroadcastReceive;
        facts.cspSynchronisation = system->syncKind == 2;
        SearchSettings::current.options = verification;
        SearchSettings::current.system = system.get();
        configureComponents(registry, verification, facts, 3);
    }

    // Starts the job of a query of the given property type; its expressions are added next,
    // then `collectBounds`.
    void startJob(int type) { job = verifier_test::makeJob(static_cast<PropertyType>(type)); }

    // The clock bounds of the job's expressions, which the solver's extrapolation reads.
    void collectBounds()
    {
        bounds = ExtrapolationInfo();
        job->visitExpressions(bounds);
    }

    // Gives a solver what the game model checker gives it: the job, the system, the clock
    // bounds and the search orders (a safety objective's default order is 1, the others' 0).
    // The values are read through pointers: `forward`, `backward` and `silent` must outlive
    // the solve.
    void configureSolver(pipeline::Connectable& solver, bool safety, const std::uint8_t& forward,
                         const std::uint8_t& backward, const bool& silent)
    {
        defaultSearch = safety ? 1 : 0;
        solver.setProperty(pipeline::key::JOB, job.get());
        solver.setProperty(pipeline::key::SYSTEM, system.get());
        solver.setProperty(pipeline::key::SILENT, &silent);
        solver.setProperty(pipeline::key::EXPRESSION_INFO, &bounds);
        solver.setProperty(molv::key::MOLVFORWARDSEARCH, &forward);
        solver.setProperty(molv::key::MOLVBACKWARDSEARCH, &backward);
        solver.setProperty(molv::key::MOLVDEFAULTSEARCH, &defaultSearch);
    }

    // Runs the solver once (init, put, done) from the state, the initial state when null;
    // the state is released afterwards, also when the solver throws.
    bool runOnce(pipeline::Sink<SymbolicState>& solver, SymbolicState* from = nullptr)
    {
        SymbolicState* start = from != nullptr ? from : system->makeInitialSymbolicState();
        bool verdict = false;
        try {
            verdict = pipeline::runOnce<SymbolicState>(solver, start);
        } catch (...) {
            System::releaseSymbolicState(start);
            throw;
        }
        System::releaseSymbolicState(start);
        return verdict;
    }

    TIRNA::TimedAutomataSystem document;
    std::unique_ptr<ModelCompiler> compiler;
    std::shared_ptr<System> system;
    ComponentRegistry registry;
    std::shared_ptr<verifier_test::TestJob> job;
    ExtrapolationInfo bounds;
    std::int32_t defaultSearch = 0;

protected:
    // The query text parsed and type-checked; throws "<what> refused: <text>".
    TIRNA::expression_t checked(const std::string& text, const char* what)
    {
        TIRNA::expression_t parsed = parseCheckedExpression(text.c_str(), &document, true);
        if (parsed.empty() || document.hasErrors())
            throw std::runtime_error(std::string(what) + " refused: " + text);
        return parsed;
    }
};

}  // namespace games_test

#endif

#ifndef VASKEL_GAMES_CHECKER_CHECKER_TEST_SUPPORT_H
#define VASKEL_GAMES_CHECKER_CHECKER_TEST_SUPPORT_H

// Test support (not part of the library): a model (text in the modelling language, or a
// model document when it starts with '<') loaded and compiled by a game model checker, whose
// query builder parses the queries that the tests then compile or run.

#include "games/checker/molv_model_checker.h"
#include "games/compiled_game_model.h"
#include "model/expressions/expression.h"
#include "tirna/document/system.h"
#include "verifier/property_builder.h"
#include "verifier/test_support.h"
#include "verifier/verification_options.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace games_test {

class CheckedGame
{
public:
    explicit CheckedGame(const std::string& model, const VerificationOptions& options = VerificationOptions())
    {
        loadModel(model, document);
        checker = std::make_shared<molv::MolvModelChecker>(document, options);
        checker->initialise();
        if (document.hasErrors())
            throw std::runtime_error("model not compiled: " + document.getErrors().front().message);
        builder = checker->makePropertyBuilder();
    }

    // The record of one query; std::runtime_error with the first error when it is refused.
    const Property& parse(const std::string& query)
    {
        const std::string error = parseError(query);
        if (!error.empty())
            throw std::runtime_error("query refused: " + error);
        return builder->getProperties().back();
    }

    // The first error of the query's parse (empty when none); the errors are cleared.
    std::string parseError(const std::string& query)
    {
        builder->parse(query.c_str());
        std::string first = document.hasErrors() ? document.getErrors().front().message : std::string();
        document.getErrors().clear();
        return first;
    }

    // The query compiled into a new job, as the query run compiles it.
    std::shared_ptr<verifier_test::TestJob> compile(const std::string& query)
    {
        auto job = std::make_shared<verifier_test::TestJob>(Property(parse(query)));
        checker->compileProperty(job);
        return job;
    }

    // The query run by the checker; its status and the checker's message are then read.
    std::shared_ptr<verifier_test::TestJob> run(const std::string& query)
    {
        auto job = std::make_shared<verifier_test::TestJob>(Property(parse(query)));
        checker->check(job);
        message = checker->getMessage();
        // A query error is recorded in the document, as the session finds it; the next query
        // starts without it.
        error = document.hasErrors() ? document.getErrors().back().message : std::string();
        document.getErrors().clear();
        return job;
    }

    TIRNA::TimedAutomataSystem document;
    std::shared_ptr<molv::MolvModelChecker> checker;
    std::shared_ptr<PropertyBuilder> builder;
    std::string message;
    // The error the last run recorded (empty when none).
    std::string error;
};

}  // namespace games_test

#endif

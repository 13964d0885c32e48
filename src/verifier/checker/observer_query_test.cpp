#include "verifier/checker/model_checker.h"

#include "compiler/observer/composer_test_support.h"
#include "compiler/observer/model_copy.h"
#include "base/exceptions.h"
#include "model/system/system.h"
#include "verifier/checker/run_time_services.h"
#include "verifier/property_builder.h"
#include "verifier/test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// Chart queries ("sat: <chart>") through the model checker with the model compiler of this
// build: the answer on models whose chart behaviour is worked out by hand, and the loaded
// document and compilation left as they were.

namespace {

using namespace observer_test;
using verifier_test::TestJob;

// P sends a to Q; Q then answers with b at once (from a committed location) when
// `answers`, and otherwise waits in "got" for ever.
std::string exchangeModel(bool answers)
{
    Automaton sender{.name = "P",
                     .locations = {"idle", "sent", "done"},
                     .edges = {{.from = "idle", .to = "sent", .sync = "a!"}, {.from = "sent", .to = "done", .sync = "b?"}}};
    Automaton receiver{.name = "Q",
                       .locations = {"idle", answers ? "!got" : "got", "done"},
                       .edges = {{.from = "idle", .to = "got", .sync = "a?"}}};
    if (answers)
        receiver.edges.push_back({.from = "got", .to = "done", .sync = "b!"});
    Chart chart{.lines = {"P", "Q"},
                .messages = {{.from = "P", .to = "Q", .location = 1, .channel = "a"},
                             {.from = "Q", .to = "P", .location = 3, .channel = "b"}},
                .prechart = 2,
                .mode = "invariant"};
    return modelXml("chan a, b;", {sender, receiver}, {chart}, "system P, Q;");
}

// Records what the search of a query would run on, instead of searching.
class WatchingChecker : public ModelChecker
{
public:
    using ModelChecker::ModelChecker;

    CheckResult checkProperty() override
    {
        searchedProcesses = getSystem()->processes.size();
        searchedEntries = currentJob()->expressionCount();
        return {false, -1, -1};
    }

    std::size_t searchedProcesses = 0;
    std::size_t searchedEntries = 0;
};

class ObserverQueryTest : public testing::Test
{
protected:
    std::shared_ptr<TestJob> jobFor(TIRNA::TimedAutomataSystem& document, const char* query)
    {
        PropertyBuilder builder(document, checker->getSystem());
        builder.parse(query);
        EXPECT_FALSE(document.hasErrors()) << query;
        Property record = builder.getProperties().back();
        return std::make_shared<TestJob>(std::move(record));
    }

    JobStatus check(TIRNA::TimedAutomataSystem& document, const char* query)
    {
        auto job = jobFor(document, query);
        checker->check(job);
        checker->releaseQuery();
        return job->status;
    }

    // Checks the query; false (after the checker dropped the query) when this build lacks
    // a search the query needs.
    bool checkedIfAvailable(const std::shared_ptr<TestJob>& job)
    {
        try {
            checker->check(job);
        } catch (const UnavailableInThisBuild&) {
            checker->releaseQuery();
            return false;
        }
        checker->releaseQuery();
        return true;
    }

    void makeChecker(TIRNA::TimedAutomataSystem& document)
    {
        checker = std::make_shared<ModelChecker>(document, options);
        checker->initialise();
        ASSERT_FALSE(document.hasErrors());
    }

    VerificationOptions options;
    std::shared_ptr<ModelChecker> checker;
};

TEST_F(ObserverQueryTest, TheChartHoldsWhereEveryAFollowedByB)
{
    struct Case
    {
        bool answers;
        JobStatus expected;
    };
    for (const Case& c : {Case{true, JOB_SATISFIED}, Case{false, JOB_UNSATISFIED}}) {
        auto document = load(exchangeModel(c.answers));
        makeChecker(*document);
        auto job = jobFor(*document, "sat: Chart");
        if (!checkedIfAvailable(job))
            GTEST_SKIP() << "this build has no reachability search";
        EXPECT_EQ(job->status, c.expected) << "answers " << c.answers;
    }
}

TEST_F(ObserverQueryTest, TheLoadedModelIsLeftAsItWas)
{
    auto document = load(exchangeModel(false));
    makeChecker(*document);
    const std::string before = observer::modelDocumentXml(*document);
    const std::shared_ptr<System> loaded = checker->getSystem();
    const std::size_t processes = loaded->processes.size();

    // Whether or not this build can search, the composed model has been compiled and
    // dropped again by the time the query ends.
    auto job = jobFor(*document, "sat: Chart");
    const bool searched = checkedIfAvailable(job);
    if (searched) {
        EXPECT_EQ(job->status, JOB_UNSATISFIED);
    }
    // The counterexample runs through the observer, which the loaded model lacks.
    EXPECT_EQ(job->prefixTrace, nullptr);
    EXPECT_EQ(job->property.formula.getKind(), TIRNA::SCENARIO);

    EXPECT_EQ(observer::modelDocumentXml(*document), before);
    EXPECT_FALSE(document->hasErrors());
    EXPECT_EQ(checker->getSystem(), loaded);
    EXPECT_EQ(loaded->processes.size(), processes);
    // Later queries see the loaded model: Q never reaches "done", and P may idle forever.
    EXPECT_EQ(check(*document, "E[] !Q.done"), JOB_SATISFIED);
    EXPECT_EQ(check(*document, "A<> Q.got"), JOB_UNSATISFIED);
    if (searched) {
        EXPECT_EQ(check(*document, "E<> Q.got"), JOB_SATISFIED);
        EXPECT_EQ(check(*document, "sat: Chart"), JOB_UNSATISFIED);
    }
}

TEST_F(ObserverQueryTest, TheQueryRunsOnTheLoadedProcessesAndTheObserver)
{
    auto document = load(exchangeModel(true));
    auto watching = std::make_shared<WatchingChecker>(*document, options);
    watching->initialise();
    checker = watching;
    const std::size_t loaded = checker->getSystem()->processes.size();

    auto job = jobFor(*document, "sat: Chart");
    checker->check(job);
    checker->releaseQuery();
    EXPECT_EQ(watching->searchedProcesses, loaded + 1);
    // The observer's two location tests: "lmin" and the negation of "lmax".
    EXPECT_EQ(watching->searchedEntries, 2u);
    EXPECT_EQ(job->status, JOB_SATISFIED);
    EXPECT_EQ(checker->getSystem()->processes.size(), loaded);
}

}  // namespace

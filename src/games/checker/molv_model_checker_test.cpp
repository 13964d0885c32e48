/*
 * Tests how the model checker compiles control queries, plays them, words their results and reads
 * or writes strategies. The compilation tests inspect the list of expressions a query becomes
 * without playing it; the others run queries one after another on a single checker and inspect
 * status, message, current strategy and kept state set. The order of those runs matters, because a
 * query can leave behind a strategy or a state set that the next one meets. Solvers and loaders
 * swapped into the control extensions are put back by the test that swapped them, so that other
 * tests find what was registered before.
 */
#include "base/exceptions.h"
#include "games/checker/checker_test_support.h"
#include "games/checker/control_extensions.h"
#include "model/system/system.h"
#include "pipeline/properties.h"
#include "pipeline/strategy_interface.h"
#include "pipeline/stub_strategy.h"
#include "smc/checkers/checker_registry.h"
#include "tirna/document/typeexception.h"
#include "tirna/language/kinds.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using games_test::CheckedGame;

// The controller may move to Goal once x reaches 1, the opponent to Lost once x reaches 3:
// A<> Goal is won, and nothing bounds x in Goal.
constexpr const char* game = "clock x, y; process P() { state Start, Goal, Lost; init Start; "
                             "trans Start -> Goal { guard x >= 1; }, Start -u-> Lost { guard x >= 3; }; } "
                             "system P;";

// Compares entries by their printed form, so a test sees the shape the compiler gave the
// expression, such as the added negation in "!P.Start".
std::string sourceOf(const AbstractJob& job, std::size_t entry) { return job.getSourceExpression(entry).toString(); }

std::int32_t constantOf(const AbstractJob& job, std::size_t entry)
{
    // The kind is checked before the value is read, so an entry that is no constant is reported as
    // such and not just as a wrong number.
    const TIRNA::expression_t source = job.getSourceExpression(entry);
    EXPECT_EQ(source.getKind(), TIRNA::CONSTANT);
    return source.getValue();
}

// ---- compilation -----------------------------------------------------------------------------

TEST(GameCompilation, ObjectivesGiveTheLosingThenTheWinningPredicate)
{
    CheckedGame checked(game);
    const auto safety = checked.compile("control: A[] P.Start");
    // A fatal check, because the entries read below must exist.
    ASSERT_EQ(safety->expressionCount(), 2u);
    // Safety is turned round: leaving P.Start loses, so entry 0 is the negated invariant. Entry 1
    // is the constant 0 (false), as no single state wins a game that must hold forever.
    EXPECT_EQ(safety->getSourceExpression(0).getKind(), TIRNA::NOT);
    EXPECT_EQ(sourceOf(*safety, 0), "!P.Start");
    EXPECT_EQ(constantOf(*safety, 1), 0);

    const auto reachability = checked.compile("control: A<> P.Goal");
    ASSERT_EQ(reachability->expressionCount(), 2u);
    // The mirror image of safety: no state loses, so entry 0 is the constant 0, and the goal
    // stands unnegated in entry 1.
    EXPECT_EQ(constantOf(*reachability, 0), 0);
    EXPECT_EQ(sourceOf(*reachability, 1), "P.Goal");

    const auto until = checked.compile("control: A[ P.Start U P.Goal ]");
    ASSERT_EQ(until->expressionCount(), 2u);
    // Until uses both entries: leaving P.Start loses as in the safety game, reaching P.Goal wins
    // as in the reachability game.
    EXPECT_EQ(sourceOf(*until, 0), "!P.Start");
    EXPECT_EQ(sourceOf(*until, 1), "P.Goal");
    for (const auto& job : {safety, reachability, until})
        for (std::size_t i = 0; i < job->expressionCount(); ++i)
            EXPECT_NE(job->expressions[i].compiled, nullptr);
}

TEST(GameCompilation, TimeOptimalQueriesAddTheBoundAndItsOffset)
{
    CheckedGame checked(game);
    const auto one = checked.compile("control_t*(5): A<> P.Goal");
    ASSERT_EQ(one->expressionCount(), 4u);
    // A single parameter goes to entry 3, not to entry 2. Entry 2 then holds the same constant as
    // in the query without parameters below.
    EXPECT_EQ(constantOf(*one, 2), 268435455);
    EXPECT_EQ(sourceOf(*one, 3), "5");

    const auto none = checked.compile("control_t*: A[ P.Start U P.Goal ]");
    ASSERT_EQ(none->expressionCount(), 4u);
    EXPECT_EQ(sourceOf(*none, 0), "!P.Start");
    EXPECT_EQ(constantOf(*none, 2), 268435455);
    // Without parameters entry 3 falls back to 0, so the list still has four entries and each one
    // keeps its place.
    EXPECT_EQ(constantOf(*none, 3), 0);

    const auto two = checked.compile("control_t*(7, 2): A<> P.Goal");
    ASSERT_EQ(two->expressionCount(), 4u);
    // With two parameters the first replaces the constant in entry 2 and the second takes entry 3:
    // (7, 2) gives 7 and 2.
    EXPECT_EQ(sourceOf(*two, 2), "7");
    EXPECT_EQ(sourceOf(*two, 3), "2");
}

TEST(GameCompilation, AClockInATimeBoundIsRefusedBeforeTheNextParameter)
{
    CheckedGame checked(game);
    // The job is made here rather than by checked.compile, so that its half-filled list can still
    // be read after the exception.
    auto job = std::make_shared<verifier_test::TestJob>(Property(checked.parse("control_t*(x >= 1, 2): A<> P.Goal")));
    try {
        checked.checker->compileProperty(job);
        // Reached only when nothing was thrown; FAIL leaves the test, so the count at the end is
        // checked only after a refusal.
        FAIL() << "a clock in a time bound was accepted";
    } catch (const TIRNA::TypeException& refused) {
        EXPECT_STREQ(refused.what(), "$No_clock_constraints_allowed_in_control_t*_expressions");
    }
    // The refused parameter is in the list, the second one is not.
    EXPECT_EQ(job->expressionCount(), 3u);
}

TEST(GameCompilation, ObservationsComeBeforeTheObjective)
{
    CheckedGame checked(game);
    const auto job = checked.compile("{ P.Start, P.Goal, y >= 1 } control: A[ P.Start U P.Goal ]");
    // Three observations take entries 0 to 2, which moves the losing and winning predicates to 3
    // and 4. Code that reads the objective of such a query cannot assume entries 0 and 1.
    ASSERT_EQ(job->expressionCount(), 5u);
    EXPECT_EQ(sourceOf(*job, 2), "y >= 1");
    EXPECT_EQ(sourceOf(*job, 3), "!P.Start");
    EXPECT_EQ(sourceOf(*job, 4), "P.Goal");
}

TEST(GameCompilation, LoadStrategyListsItsFeatures)
{
    CheckedGame checked(game);
    const auto job = checked.compile("loadStrategy {x, y} -> {x + y, x, 2 * y} (\"file.txt\")");
    // The count is 1 + 2 + 2 + 3: the file name in entry 0, two entries without compiled form, the
    // features x and y from before the arrow in 3 and 4, and the three from after it in 5 to 7.
    ASSERT_EQ(job->expressionCount(), 8u);
    EXPECT_EQ(job->expressions[1].compiled, nullptr);
    EXPECT_EQ(job->expressions[2].compiled, nullptr);
    EXPECT_EQ(sourceOf(*job, 3), "x");
    EXPECT_EQ(sourceOf(*job, 4), "y");
    EXPECT_EQ(sourceOf(*job, 5), "x + y");
    EXPECT_EQ(sourceOf(*job, 7), "2 * y");
}

TEST(GameCompilation, OtherQueriesAreCompiledAsBefore)
{
    CheckedGame checked(game);
    const auto job = checked.compile("E<> P.Goal");
    // No losing and winning pair is made for a plain query, just its own predicate.
    ASSERT_EQ(job->expressionCount(), 1u);
    EXPECT_EQ(sourceOf(*job, 0), "P.Goal");
}

// ---- game runs and messages ----------------------------------------------------------------

TEST(GameRuns, WonAndLostGamesAndTheirMessages)
{
    CheckedGame checked(game);
    const auto won = checked.run("control: A<> P.Goal");
    // The controller can move from x = 1 on and the opponent only from x = 3 on, so moving in
    // between reaches Goal in time.
    EXPECT_EQ(won->status, JOB_SATISFIED);
    EXPECT_EQ(checked.message, "$v_gameInfoPlay\n");
    // Held until the end of the test, so the comparison below is with a live object whose address
    // no new strategy can have taken.
    const std::shared_ptr<StrategyInterface> strategy = checked.checker->getStrategy();
    ASSERT_NE(strategy, nullptr);

    // A lost game keeps the previous current strategy.
    const auto lost = checked.run("control: A[] x <= 5");
    // No location has an invariant and no edge resets x, so time alone carries x past 5 whatever
    // the controller does.
    EXPECT_EQ(lost->status, JOB_UNSATISFIED);
    EXPECT_EQ(checked.message, "$v_gameInfoCounterPlay\n");
    EXPECT_EQ(checked.checker->getStrategy(), strategy);

    // A plain query has the plain message.
    checked.run("E<> P.Goal");
    EXPECT_EQ(checked.message, "");
}

TEST(GameRuns, ATimeIsWordedOnceThenForgotten)
{
    CheckedGame checked(game);
    checked.run("control: A<> P.Goal");
    // Plays the part of the stop sink, which reports a time this way. The game before it has to be
    // won, since the second line of the message comes from its verdict.
    checked.checker->setResultCode(12);
    EXPECT_EQ(checked.checker->getMessage(), "$v_gameOptimalTime 12.\n$v_gameInfoPlay\n");
    // The first wording cleared the time, so two calls in a row differ although getMessage is
    // const.
    EXPECT_EQ(checked.checker->getMessage(), "$v_gameInfoPlay\n");
}

TEST(GameRuns, WithoutStrategiesNoGameReplacesTheCurrentOne)
{
    VerificationOptions options;
    // With this value a game without a declared name is still decided, but it leaves no strategy
    // and has no message.
    options.generateStrategy = 255;
    CheckedGame checked(game, options);
    EXPECT_EQ(checked.run("control: A<> P.Goal")->status, JOB_SATISFIED);
    EXPECT_EQ(checked.checker->getStrategy(), nullptr);
    EXPECT_EQ(checked.message, "");
    // A declared name asks for the strategy all the same, with every winning move; the
    // option stays as it was for the games after it, which keep none again.
    EXPECT_EQ(checked.run("strategy S = control: A<> P.Goal")->status, JOB_SATISFIED);
    // Checked fatally first, because at() throws for a name that was not filed.
    ASSERT_EQ(checked.checker->getStrategies().count("S"), 1u);
    EXPECT_NE(checked.checker->getStrategies().at("S"), nullptr);
    EXPECT_EQ(checked.checker->getStrategy(), checked.checker->getStrategies().at("S"));
    EXPECT_EQ(checked.checker->getOptions().generateStrategy, 255);
    const std::shared_ptr<StrategyInterface> named = checked.checker->getStrategy();
    EXPECT_EQ(checked.run("control: A<> P.Goal")->status, JOB_SATISFIED);
    // The unnamed game was won too, yet the strategy of the named game stays current: a game that
    // makes no strategy does not clear the old one either.
    EXPECT_EQ(checked.checker->getStrategy(), named);
}

TEST(GameRuns, TheStateSetIsKeptForTheNextGameOnly)
{
    CheckedGame checked(game);
    checked.run("control: A<> P.Goal");
    EXPECT_NE(checked.checker->getStateSet(), nullptr);
    // This objective differs from the first, so by the key rule the first set is not reused, and
    // the set found afterwards belongs to this game. It is won by moving to Goal before x reaches
    // 3, as Lost can be entered only from Start.
    EXPECT_EQ(checked.run("control: A[] !P.Lost")->status, JOB_SATISFIED);
    EXPECT_NE(checked.checker->getStateSet(), nullptr);
    checked.run("E<> P.Goal");
    // A plain query drops the set even though it asks about the same model.
    EXPECT_EQ(checked.checker->getStateSet(), nullptr);
}

TEST(GameRuns, NamedStrategiesAreFiledAndResolved)
{
    CheckedGame checked(game);
    EXPECT_EQ(checked.run("strategy Win = control: A<> P.Goal")->status, JOB_SATISFIED);
    EXPECT_EQ(checked.checker->getStrategies().at("Win"), checked.checker->getStrategy());
    // The name is resolved in a plain query, so filed strategies serve more than control queries.
    EXPECT_EQ(checked.run("E<> P.Goal under Win")->status, JOB_SATISFIED);

    // A declared name whose game was lost has no strategy.
    EXPECT_EQ(checked.run("strategy Safe = control: A[] x <= 5")->status, JOB_UNSATISFIED);
    const auto under = checked.run("E<> P.Goal under Safe");
    EXPECT_EQ(under->status, JOB_ERROR);
    EXPECT_EQ(checked.message, "Strategy 'Safe' does not exist");
}

TEST(GameRuns, AComparisonUnderAStrategyNoGameWonEndsInAQueryError)
{
    CheckedGame checked(game);
    // The probability comparison is a statistical query, and the checkers that answer such queries
    // are registered here before it runs.
    registerStatisticalCheckers(checked.checker->getRegistry());
    EXPECT_EQ(checked.run("strategy Safe = control: A[] x <= 5")->status, JOB_UNSATISFIED);
    const auto compared = checked.run("Pr[<=10](<> P.Goal) under Safe >= Pr[<=10](<> P.Lost)");
    // Only the left side names a strategy. That one missing strategy ends the whole comparison in
    // an error instead of letting it run unrestricted.
    EXPECT_EQ(compared->status, JOB_ERROR);
    EXPECT_EQ(checked.message, "Strategy 'Safe' does not exist");
}

// The edge out of A is not marked as the opponent's, so it belongs to the controller. It ends in a
// branch point that leads to Goal or back to A with equal weights of 1.
constexpr const char* branching = R"(<?xml version="1.0" encoding="utf-8"?>
<nta>
  <declaration>clock x;</declaration>
  <template>
    <name>P</name>
    <location id="a"><name>A</name></location>
    <location id="g"><name>Goal</name></location>
    <branchpoint id="b"/>
    <init ref="a"/>
    <transition><source ref="a"/><target ref="b"/><label kind="guard">x &gt;= 1</label></transition>
    <transition><source ref="b"/><target ref="g"/><label kind="probability">1</label></transition>
    <transition><source ref="b"/><target ref="a"/><label kind="probability">1</label></transition>
  </template>
  <system>system P;</system>
</nta>
)";

TEST(GameRuns, ControllableBranchingRefusesGamesOnly)
{
    CheckedGame checked(branching);
    for (const char* query : {"control: A<> P.Goal", "control: A[] P.A"}) {
        // A search that may match only at position 0 is a test for a prefix. The text after "P.",
        // which goes on about the edge, is left open.
        EXPECT_EQ(checked.run(query)->status, JOB_ERROR) << query;
        EXPECT_EQ(checked.message.rfind("MoLv does not support controllable edges with branching.\n\nP.", 0), 0u)
            << checked.message;
    }
    // A partial-observation query is not refused for it (its solver is not built here).
    EXPECT_EQ(checked.run("{ P.A } control: A<> P.Goal")->status, JOB_ERROR);
    EXPECT_EQ(checked.message, "Control queries under partial observation are not available in this build");
}

// A partial-observation solver that refuses every query it is put, after it delayed with a
// stopped clock when `stopped` is set.
struct RefusingSolver : pipeline::Sink<SymbolicState>
{
    // Static because the checker makes the solver itself through `make`: the test never holds the
    // object, so it sets the behaviour and reads the finding through the class.
    static inline bool stopped = false;
    // The stop-watch flag as the solver found it on entry, before it set the flag itself.
    static inline bool sawStopWatches = false;
    // Not owned. It has to arrive through setProperty before the first put, which reads it
    // unchecked.
    System* system = nullptr;

    void setProperty(const char* key, const void* value) override
    {
        // Other properties are ignored. The const is cast away because put has to change the flag
        // of the very system the checker uses, not of a copy.
        if (key == pipeline::key::SYSTEM)
            system = const_cast<System*>(static_cast<const System*>(value));
    }
    bool put(SymbolicState*) override
    {
        // Read before the flag is set below; the other way round the solver would record its own
        // change.
        sawStopWatches = system->usesStopWatches;
        if (stopped)
            system->usesStopWatches = true;
        // The exception leaves with the flag still set, so resetting it falls to the checker,
        // which is what the test looks for.
        throw molv::ControlQueryRefused(stopped ? "MOLV does not support stop-watches"
                                                : "Partial-observability queries support at most 30 observations");
    }
    static pipeline::Sink<SymbolicState>* make(ComponentRegistry&, std::uint8_t, bool, molv::POStrategy*)
    {
        return new RefusingSolver();
    }
};

TEST(GameRuns, ARefusedPartialObservationQueryEndsInAQueryError)
{
    CheckedGame checked(game);
    // Kept to be put back after the loop. Otherwise a later partial-observation query would meet
    // the refusing solver, while the branching test expects none to be registered.
    const auto registered = molv::controlExtensions().poSolver;
    molv::controlExtensions().poSolver = RefusingSolver::make;
    System& system = *checked.checker->getSystem();
    for (const bool stopped : {false, true}) {
        for (const bool stopWatchesBefore : {false, true}) {
            RefusingSolver::stopped = stopped;
            // True stands for a flag left over from an earlier query. All four combinations have
            // to end with a cleared flag, including the one where the solver sets it again.
            system.usesStopWatches = stopWatchesBefore;
            const auto refused = checked.run("{ P.Start } control: A<> P.Goal");
            EXPECT_EQ(refused->status, JOB_ERROR);
            const std::string text = stopped ? "MOLV does not support stop-watches"
                                             : "Partial-observability queries support at most 30 observations";
            EXPECT_EQ(checked.message, text);
            // The refusal text has to arrive both as the message and as the error of the query.
            EXPECT_EQ(checked.error, text);
            // The record of delays with a stopped clock is the query's own: the solver sees
            // none of the query before, and the refused query leaves none.
            EXPECT_FALSE(RefusingSolver::sawStopWatches);
            EXPECT_FALSE(system.usesStopWatches);
        }
    }
    // Changes nothing when the checks above held. If one failed, it keeps a leftover flag out of
    // the game below.
    system.usesStopWatches = false;
    molv::controlExtensions().poSolver = registered;
    // The checker goes on.
    EXPECT_EQ(checked.run("control: A<> P.Goal")->status, JOB_SATISFIED);
}

TEST(GameRuns, EveryObjectiveHasItsSolver)
{
    CheckedGame checked(game);
    struct Case
    {
        const char* query;
        JobStatus status;
        const char* message;
    };
    // The order is part of the test, since the first and third rows are the same query with
    // different messages. Lost is entered by an opponent edge, so the second row is won only with
    // the opponent's help. Goal needs x >= 1 from x = 0, hence the optimal time 1, and a bound of
    // 0 loses.
    const Case cases[] = {
        // Only once some game was won does a message say who wins.
        {"control: A[] A<> P.Goal", JOB_UNSATISFIED, ""},
        {"E<> control: A<> P.Lost", JOB_SATISFIED, "$v_gameInfoPlay\n"},
        // Goal has no edges: it is visited once.
        {"control: A[] A<> P.Goal", JOB_UNSATISFIED, "$v_gameInfoCounterPlay\n"},
        {"control_t*: A<> P.Goal", JOB_SATISFIED, "$v_gameOptimalTime 1.\n$v_gameInfoPlay\n"},
        {"control_t*(0, 1): A<> P.Goal", JOB_UNSATISFIED, "$v_gameInfoCounterPlay\n"},
    };
    for (const Case& c : cases) {
        // The query is printed on failure, because the rows share these lines.
        EXPECT_EQ(checked.run(c.query)->status, c.status) << c.query;
        EXPECT_EQ(checked.message, c.message) << c.query;
    }
    // The time is worded once.
    checked.run("control_t*: A<> P.Goal");
    // The run has already worded the result once, so this second wording has no time in it.
    EXPECT_EQ(checked.checker->getMessage(), "$v_gameInfoPlay\n");
}

TEST(GameRuns, ATimeOptimalGameDropsTheStateSetItFound)
{
    CheckedGame checked(game);
    checked.run("control: A[] !P.Lost");
    // A copy of the pointer, not the returned reference, which would follow the checker's member
    // when the next game changes it.
    const std::shared_ptr<molv::MolvStateSet> kept = checked.checker->getStateSet();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(checked.run("control_t*: A<> P.Goal")->status, JOB_SATISFIED);
    EXPECT_EQ(checked.message, "$v_gameOptimalTime 1.\n$v_gameInfoPlay\n");
    // Its own states are cut to its bound: no later game reuses them.
    EXPECT_EQ(checked.checker->getStateSet(), nullptr);
    // With no set kept, this game has to explore its states anew, and it still wins.
    EXPECT_EQ(checked.run("control: A<> P.Goal")->status, JOB_SATISFIED);
}

TEST(GameRuns, LearningWithoutALearnerEndsInAQueryError)
{
    CheckedGame checked(game);
    // The query asks for a learned strategy, and learners come in only through the control
    // extensions.
    EXPECT_EQ(checked.run("minE(x) [<=10] : <> P.Goal")->status, JOB_ERROR);
    EXPECT_EQ(checked.message, "Strategy learning is not available in this build");
    // The checker goes on.
    EXPECT_EQ(checked.run("control: A<> P.Goal")->status, JOB_SATISFIED);
}

// ---- strategy files --------------------------------------------------------------------------

class StrategyFiles : public testing::Test
{
protected:
    void SetUp() override
    {
        // The test name keeps the tests of this fixture apart when they run at the same time, and
        // the seed separates runs with different seeds.
        folder = std::filesystem::temp_directory_path() /
                 ("vaskel_strategy_files_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Accepts a folder that already exists, for example one left by a run that was cut short.
        std::filesystem::create_directories(folder);
    }
    // Runs after a failed assertion as well, so the files do not pile up.
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string path(const std::string& name) const { return (folder / name).string(); }
    static std::string contents(const std::string& file)
    {
        // A file that cannot be opened gives an empty text, so a missing file reads like an empty
        // one. The tests therefore compare with text that is not empty.
        std::ifstream in(file);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The temporary stream replaces the old content and closes at the end of the statement, so the
    // text is in the file before the checker opens it.
    static void write(const std::string& file, const std::string& text) { std::ofstream(file) << text; }

    std::filesystem::path folder;
};

TEST_F(StrategyFiles, ASaveWithoutAStrategyLeavesAnExistingFileAlone)
{
    CheckedGame checked(game);
    const std::string keep = path("keep.txt");
    write(keep, "x");
    // The lost game declares the name S but gives no strategy, so the save below names something
    // that has nothing to write.
    EXPECT_EQ(checked.run("strategy S = control: A[] x <= 5")->status, JOB_UNSATISFIED);
    const auto save = checked.run("saveStrategy(\"" + keep + "\", S)");
    EXPECT_EQ(save->status, JOB_ERROR);
    EXPECT_EQ(checked.message, "No strategy to write to \"" + keep + "\"");
    EXPECT_EQ(checked.error, checked.message);
    // Opening the file for writing would already have emptied it, so the surviving "x" shows that
    // the save gave up earlier.
    EXPECT_EQ(contents(keep), "x");
}

TEST_F(StrategyFiles, ASaveWritesTheCurrentStrategyOrFailsToWrite)
{
    CheckedGame checked(game);
    EXPECT_EQ(checked.run("strategy S = control: A<> P.Goal")->status, JOB_SATISFIED);
    // The expected file content comes from the strategy itself, so the test does not depend on how
    // strategies are laid out as text.
    std::ostringstream printed;
    checked.checker->getStrategy()->print(printed);

    const std::string file = path("s.txt");
    write(file, "old text that the strategy replaces");
    EXPECT_EQ(checked.run("saveStrategy(\"" + file + "\", S)")->status, JOB_SATISFIED);
    // An exact match also shows that nothing of the older text is left behind the new one.
    EXPECT_EQ(contents(file), printed.str());
    EXPECT_EQ(checked.message, "$v_gameInfoPlay\n");
    // A lost game keeps the strategy; a save after it answers for itself, not for that game.
    EXPECT_EQ(checked.run("control: A[] x <= 5")->status, JOB_UNSATISFIED);
    EXPECT_EQ(checked.run("saveStrategy(\"" + file + "\", S)")->status, JOB_SATISFIED);
    EXPECT_EQ(checked.message, "$v_gameInfoPlay\n");

    // Only a plain file is written: a device takes the text as it is, or none of it.
    if (std::filesystem::exists("/dev/full")) {
        // The device exists on some systems only, hence the condition.
        EXPECT_EQ(checked.run("saveStrategy(\"/dev/full\", S)")->status, JOB_ERROR);
        EXPECT_EQ(checked.message, "Cannot write to \"/dev/full\": a device, not a file");
    }

    // The folder "missing" is never made: a save does not create the folders of its path.
    const std::string unwritable = path("missing/s.txt");
    EXPECT_EQ(checked.run("saveStrategy(\"" + unwritable + "\", S)")->status, JOB_ERROR);
    EXPECT_EQ(checked.message, "Cannot write to \"" + unwritable + "\"");
}

TEST_F(StrategyFiles, ALoadChecksTheFileThenTheFeatureMapping)
{
    CheckedGame checked(game);
    const std::string missing = path("missing.txt");
    // This query lacks a feature mapping too, yet the file is what gets reported, which fixes the
    // order of the two checks.
    EXPECT_EQ(checked.run("loadStrategy(\"" + missing + "\")")->status, JOB_ERROR);
    EXPECT_EQ(checked.message, "Could not load file \"" + missing + "\"");

    const std::string file = path("tree.txt");
    write(file, "tree");
    EXPECT_EQ(checked.run("loadStrategy(\"" + file + "\")")->status, JOB_ERROR);
    EXPECT_EQ(checked.message, "Current implementation of strategy load expects a feature-mapping");
    // With file and mapping both present, the loader is the last thing missing. The word "tree" is
    // therefore never read as a strategy.
    EXPECT_EQ(checked.run("loadStrategy {x} -> {y} (\"" + file + "\")")->status, JOB_ERROR);
    EXPECT_EQ(checked.message, "Loading decision-tree strategies is not available in this build");
}

// A stand-in strategy that prints a line.
class AnyMove : public pipeline::testing::StubStrategy
{
public:
    // A fixed line, so that the content of a saved file can be foretold.
    void print(std::ostream& out) override { out << "any move\n"; }
};

// Copies of what the loader was handed, because the stream and the lists reach it only by
// reference and the test looks at them after the query.
struct LoaderCall
{
    std::string fileText;
    std::vector<std::string> stateNames;
    std::vector<std::string> pointNames;
    std::size_t stateExpressions = 0;
    std::size_t pointExpressions = 0;
};
// Global because the signature of a loader has no room for a place to record to.
LoaderCall loaderCall;

std::shared_ptr<StrategyInterface> recordingLoader(System&, std::istream& file,
                                                   const std::vector<std::shared_ptr<Expression>>& states,
                                                   const std::vector<std::shared_ptr<Expression>>& points,
                                                   const std::vector<std::string>& stateNames,
                                                   const std::vector<std::string>& pointNames)
{
    // Reads the first line only, which is the whole text here. Getting "tree" shows that the
    // stream arrives open and at its start.
    std::getline(file, loaderCall.fileText);
    loaderCall.stateNames = stateNames;
    loaderCall.pointNames = pointNames;
    loaderCall.stateExpressions = states.size();
    loaderCall.pointExpressions = points.size();
    return std::make_shared<AnyMove>();
}

// A strategy whose text would not load back, as a learned strategy beyond the size of a
// strategy file says so.
class TooLarge : public pipeline::testing::StubStrategy
{
public:
    // Fails while the text is being made, so a save can leave the target alone only if it prints
    // before it replaces the file.
    void print(std::ostream&) override { throw RuntimeException("%s", "the strategy would not load back: too large"); }
};

std::shared_ptr<StrategyInterface> tooLargeLoader(System&, std::istream&,
                                                  const std::vector<std::shared_ptr<Expression>>&,
                                                  const std::vector<std::shared_ptr<Expression>>&,
                                                  const std::vector<std::string>&, const std::vector<std::string>&)
{
    return std::make_shared<TooLarge>();
}

// Such a strategy is not saved: the query ends in an error saying why, the file stays.
TEST_F(StrategyFiles, AStrategyThatWouldNotLoadBackIsNotSaved)
{
    const auto registered = molv::controlExtensions().treeStrategyLoader;
    molv::controlExtensions().treeStrategyLoader = &tooLargeLoader;
    CheckedGame checked(game);
    const std::string file = path("tree.txt");
    write(file, "tree");
    // An empty list after the arrow still counts as a mapping. Loading succeeds because this
    // strategy fails only when it is printed.
    EXPECT_EQ(checked.run("loadStrategy {x} -> {} (\"" + file + "\")")->status, JOB_SATISFIED);
    molv::controlExtensions().treeStrategyLoader = registered;
    // Parsed but not run: a won game would replace the loaded strategy, and the save would then
    // succeed.
    checked.parse("strategy S = control: A<> P.Goal");  // only declares the name for the save
    const std::string saved = path("saved.txt");
    write(saved, "as it was");
    EXPECT_EQ(checked.run("saveStrategy(\"" + saved + "\", S)")->status, JOB_ERROR);
    // The reason given by the strategy is added to the usual text for a failed write, so the user
    // learns why.
    EXPECT_EQ(checked.message, "Cannot write to \"" + saved + "\": the strategy would not load back: too large");
    EXPECT_EQ(contents(saved), "as it was");
}

TEST_F(StrategyFiles, ALoadedStrategyBecomesCurrentAndIsSavedAsItPrints)
{
    const auto registered = molv::controlExtensions().treeStrategyLoader;
    molv::controlExtensions().treeStrategyLoader = &recordingLoader;
    CheckedGame checked(game);
    const std::string file = path("tree.txt");
    write(file, "tree");
    const auto load = checked.run("loadStrategy {x, y} -> {x + y} (\"" + file + "\")");
    // Put back before the checks, as the loader is needed only while the load query runs.
    molv::controlExtensions().treeStrategyLoader = registered;
    EXPECT_EQ(load->status, JOB_SATISFIED);
    EXPECT_EQ(checked.message, "") << "a loaded strategy won no game";
    EXPECT_EQ(loaderCall.fileText, "tree");
    EXPECT_EQ(loaderCall.stateNames, (std::vector<std::string>{"x", "y"}));
    // Names are the printed features, so the sum "x + y" is one name that goes with one
    // expression.
    EXPECT_EQ(loaderCall.pointNames, (std::vector<std::string>{"x + y"}));
    // The lists keep the sides of the arrow apart: two expressions from before it, one from after
    // it, each as long as its list of names.
    EXPECT_EQ(loaderCall.stateExpressions, 2u);
    EXPECT_EQ(loaderCall.pointExpressions, 1u);

    checked.parse("strategy S = control: A<> P.Goal");  // only declares the name for the save
    const std::string saved = path("saved.txt");
    EXPECT_EQ(checked.run("saveStrategy(\"" + saved + "\", S)")->status, JOB_SATISFIED);
    // The file holds what the strategy prints, not the "tree" it was loaded from.
    EXPECT_EQ(contents(saved), "any move\n");
    EXPECT_EQ(checked.message, "") << "saving a loaded strategy plays no game";
}

}  // namespace

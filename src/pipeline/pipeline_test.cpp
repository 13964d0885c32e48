/*
 * Checks the stage interfaces and combinators mainly by the exact sequence of calls they make.
 * Recorder sinks write each call, and their own deletion, into a log that belongs to the test,
 * which then compares it as a whole. Because the destructors write too, a log has to outlive its
 * recorders. Small local types cover what a log cannot show, such as observers, member adapters
 * and the comparison of property keys.
 */
#include "pipeline/combinators.h"
#include "pipeline/pipeline.h"
#include "pipeline/properties.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// A sink that writes every call into a shared log under its name and answers `answer`.
class Recorder : public pipeline::Sink<int>
{
public:
    Recorder(Log& log, std::string name, bool answer = true) : log(log), name(std::move(name)), answer(answer) {}
    // Logging the deletion lets the tests check who owns a sink and when it is deleted.
    ~Recorder() override { log.push_back("delete " + name); }

    void init() override { log.push_back("init " + name); }
    void done() override { log.push_back("done " + name); }
    void setProperty(const char* key, const void*) override { log.push_back(name + " " + key); }
    bool put(int* item) override
    {
        // Written before the throw, so a failing put still leaves its entry.
        log.push_back("put " + name + " " + std::to_string(*item));
        if (throwOnPut)
            throw std::runtime_error("put failed");
        return answer;
    }

    bool throwOnPut = false;

private:
    Log& log;
    std::string name;
    bool answer;
};

// A compound of three recorders added in the order a, b, c, passing items to c.
class ThreeStages : public pipeline::CompoundFilter<int, int>
{
public:
    // `last` points to a child that the list owns. Items go straight to c, so a and b show up in
    // the logs only through configuration calls and deletion.
    explicit ThreeStages(Log& log)
    {
        children.add(new Recorder(log, "a"));
        children.add(new Recorder(log, "b"));
        last = children.add(new Recorder(log, "c"));
    }
    bool put(int* item) override { return last->put(item); }

private:
    Recorder* last;
};

class PassThrough : public pipeline::AbstractFilter<int, int>
{
public:
    bool put(int* item) override { return next->put(item); }
};

}  // namespace

TEST(ComponentList, ReachesAndDeletesComponentsMostRecentFirst)
{
    Log log;
    {
        pipeline::ComponentList list;
        for (const char* name : {"a", "b", "c"})
            list.add(new Recorder(log, name));
        // Adding null answers null and leaves the list as it was: the broadcasts below still reach
        // exactly three components. The type is spelled out because it cannot be deduced from
        // nullptr.
        EXPECT_EQ(list.add<Recorder>(nullptr), nullptr);

        pipeline::Connectable::broadcastSetProperty(list, pipeline::key::SILENT, nullptr);
        pipeline::Connectable::broadcastInit(list);
        pipeline::Connectable::broadcastDone(list);
        pipeline::Connectable::destroyOwned(list);
        EXPECT_TRUE(list.empty());
        // This marker must stay the last entry: the second destroyOwned and the list's own
        // destructor may find nothing left to delete.
        log.push_back("destroyed");
        pipeline::Connectable::destroyOwned(list);
    }
    EXPECT_EQ(log, (Log{"c verifier:SILENT", "b verifier:SILENT", "a verifier:SILENT", "init c", "init b",
                        "init a", "done c", "done b", "done a", "delete c", "delete b", "delete a",
                        "destroyed"}));
}

TEST(ComponentList, EmptyListHelpersDoNothingAndTheListDeletesOnDestruction)
{
    pipeline::ComponentList empty;
    pipeline::Connectable::broadcastSetProperty(empty, pipeline::key::STOP, "why");
    pipeline::Connectable::broadcastInit(empty);
    pipeline::Connectable::broadcastDone(empty);
    pipeline::Connectable::destroyOwned(empty);
    EXPECT_TRUE(empty.empty());

    Log log;
    {
        // Without a destroyOwned call the list's destructor has to delete the components, again
        // newest first.
        pipeline::ComponentList list;
        list.add(new Recorder(log, "a"));
        list.add(new Recorder(log, "b"));
    }
    EXPECT_EQ(log, (Log{"delete b", "delete a"}));
}

TEST(ComponentList, AnExceptionEndsTheBroadcastAtItsComponent)
{
    struct Failing : pipeline::Connectable
    {
        void init() override { throw std::runtime_error("init failed"); }
    };
    Log log;
    pipeline::ComponentList list;
    list.add(new Recorder(log, "first"));
    list.add(new Failing);
    list.add(new Recorder(log, "last"));
    // The broadcast starts with the newest component, so "last" is initialised, Failing throws and
    // "first" is not reached.
    EXPECT_THROW(pipeline::Connectable::broadcastInit(list), std::runtime_error);
    // The list is still alive here, hence no delete entries.
    EXPECT_EQ(log, (Log{"init last"}));
}

TEST(CompoundFilter, ForwardsConfigurationNewestChildFirstAndDeletesEachChildOnce)
{
    Log log;
    auto* compound = new ThreeStages(log);
    pipeline::Connectable* top = compound;
    top->setProperty(pipeline::key::STOP, "stopped");
    top->init();
    int item = 7;
    EXPECT_TRUE(compound->put(&item));
    top->done();
    // Deleting through the base pointer must still run the compound's destructor and, with it,
    // that of the child list.
    delete top;
    EXPECT_EQ(log, (Log{"c verifier:STOP", "b verifier:STOP", "a verifier:STOP", "init c", "init b", "init a",
                        "put c 7", "done c", "done b", "done a", "delete c", "delete b", "delete a"}));
}

TEST(AbstractFilter, ConnectingTwiceKeepsOnlyTheSecondSink)
{
    Log log;
    Recorder first(log, "first");
    // Answers false, unlike the first sink, so the result also tells which one was asked.
    Recorder second(log, "second", false);
    PassThrough filter;
    filter.connect(&first);
    filter.connect(&second);
    int item = 1;
    EXPECT_FALSE(filter.put(&item));
    EXPECT_EQ(log, (Log{"put second 1"}));
}

TEST(RunOnce, CallsDoneAlsoWhenPutThrowsAndLetsTheExceptionThrough)
{
    Log log;
    Recorder top(log, "top", false);
    int item = 3;
    // The recorder refuses the item, which shows that runOnce returns the answer of put and still
    // calls done.
    EXPECT_FALSE(pipeline::runOnce<int>(top, &item));
    EXPECT_EQ(log, (Log{"init top", "put top 3", "done top"}));

    log.clear();
    top.throwOnPut = true;
    EXPECT_THROW(pipeline::runOnce<int>(top, &item), std::runtime_error);
    // The same three entries as in the run without an exception: done follows the failed put.
    EXPECT_EQ(log, (Log{"init top", "put top 3", "done top"}));
}

TEST(While, StopsAtTheFirstSinkThatRefuses)
{
    struct Case
    {
        std::vector<bool> answers;
        bool expected;
        Log calls;
    };
    // Without sinks the sequence accepts the item. In the third row s1 refuses, so s2 is not
    // called although it would accept, and the whole sequence answers false.
    const Case cases[] = {
        {{}, true, {}},
        {{true, true, true}, true, {"put s0 5", "put s1 5", "put s2 5"}},
        {{true, false, true}, false, {"put s0 5", "put s1 5"}},
        {{false, true}, false, {"put s0 5"}},
    };
    for (const Case& c : cases) {
        Log log;
        std::vector<std::unique_ptr<Recorder>> sinks;
        pipeline::While<int> sequence;
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            // The sequence keeps plain pointers, so each recorder is allocated on its own and
            // stays in place while the vector grows.
            sinks.push_back(std::make_unique<Recorder>(log, "s" + std::to_string(i), c.answers[i]));
            // Here connect appends a sink, where an AbstractFilter would replace the one it has.
            sequence.connect(sinks.back().get());
        }
        int item = 5;
        EXPECT_EQ(sequence.put(&item), c.expected);
        sinks.clear();
        // Deleting the recorders has just added their delete entries, which the expected calls do
        // not list.
        log.erase(std::remove_if(log.begin(), log.end(), [](const std::string& s) { return s.starts_with("delete"); }),
                  log.end());
        EXPECT_EQ(log, c.calls);
    }
}

TEST(Forks, ConditionChoosesBetweenThenAndElse)
{
    struct Case
    {
        bool condition, thenAnswer, elseAnswer, withElse;
        bool expected;
        Log calls;
    };
    // The answer is that of the branch taken. A false condition without an else sink gives false,
    // as in the third row, and in the last row the else sink is left alone because the condition
    // held.
    const Case cases[] = {
        {true, true, true, false, true, {"put if 2", "put then 2"}},
        {true, false, true, false, false, {"put if 2", "put then 2"}},
        {false, true, true, false, false, {"put if 2"}},
        {false, true, true, true, true, {"put if 2", "put else 2"}},
        {false, true, false, true, false, {"put if 2", "put else 2"}},
        {true, true, false, true, true, {"put if 2", "put then 2"}},
    };
    for (const Case& c : cases) {
        Log log;
        Recorder condition(log, "if", c.condition);
        Recorder thenSink(log, "then", c.thenAnswer);
        Recorder elseSink(log, "else", c.elseAnswer);
        std::unique_ptr<pipeline::IfThenFork<int>> fork;
        if (c.withElse) {
            // setElse is called while the pointer still has the derived type; afterwards the fork
            // is handled through its base.
            auto both = std::make_unique<pipeline::IfThenElseFork<int>>();
            both->setElse(&elseSink);
            fork = std::move(both);
        } else {
            fork = std::make_unique<pipeline::IfThenFork<int>>();
        }
        // For a fork, connect sets the condition sink; the branches have setters of their own.
        fork->connect(&condition);
        fork->setThen(&thenSink);
        int item = 2;
        EXPECT_EQ(fork->put(&item), c.expected);
        EXPECT_EQ(log, c.calls);
    }
}

TEST(ObservableFilter, ObserverCanRefuseBeforeAndRewriteAfter)
{
    struct Watcher : pipeline::ObservableFilter<int>::Observer
    {
        bool beforePut(int* item) override
        {
            seen.push_back(*item);
            return *item != 0;
        }
        bool afterPut(bool accepted) override
        {
            answers.push_back(accepted);
            // Turns every answer into true, so an item that next refuses still counts as accepted.
            return true;
        }
        std::vector<int> seen;
        std::vector<bool> answers;
    };
    Log log;
    Recorder next(log, "next", false);
    pipeline::ObservableFilter<int> filter;
    filter.connect(&next);

    int item = 4;
    EXPECT_FALSE(filter.put(&item)) << "without an observer the answer of next comes back unchanged";
    EXPECT_EQ(log, (Log{"put next 4"}));

    Watcher watcher;
    filter.setObserver(&watcher);
    int refused = 0;
    EXPECT_FALSE(filter.put(&refused));
    EXPECT_EQ(log.size(), 1u) << "a refused item does not reach next";
    EXPECT_TRUE(filter.put(&item));
    EXPECT_EQ(watcher.seen, (std::vector<int>{0, 4}));
    // One answer for two puts: afterPut was skipped for the refused 0, then received the false of
    // next for the 4 and replaced it by true.
    EXPECT_EQ(watcher.answers, (std::vector<bool>{false}));

    pipeline::ObservableFilter<int>::Observer defaults;
    filter.setObserver(&defaults);
    EXPECT_FALSE(filter.put(&item)) << "the default observer returns what next answered";
}

TEST(Adapters, MemberSinkCallsTheMemberAndOwnedSinksAreReplaced)
{
    struct Counter
    {
        bool add(int* item)
        {
            total += *item;
            return total < 10;
        }
        int total = 0;
    };
    // Declared before the filter, whose destructor deletes the sink it still owns and so writes to
    // this log.
    Log log;
    Counter counter;
    PassThrough filter;
    filter.connectOwned(pipeline::makeMemberSink(&counter, &Counter::add));
    int item = 6;
    EXPECT_TRUE(filter.put(&item));
    // The first put brings the total to 6, which is below 10; the second brings it to 12, so the
    // member answers false.
    EXPECT_FALSE(filter.put(&item));
    EXPECT_EQ(counter.total, 12);

    filter.connectOwned(std::make_unique<Recorder>(log, "first"));
    filter.connectOwned(std::make_unique<Recorder>(log, "second"));
    // Connecting "second" deleted "first". The member sink replaced before that leaves no entry,
    // since it is not a Recorder.
    EXPECT_EQ(log, (Log{"delete first"}));
    EXPECT_TRUE(filter.put(&item));
    EXPECT_EQ(log.back(), "put second 6");
}

TEST(PropertyKeys, AreComparedByAddressNotByText)
{
    struct StopWatcher : pipeline::Connectable
    {
        void setProperty(const char* key, const void* value) override
        {
            // Compares pointers, so a stage reacts only when the caller passes the key constant
            // itself.
            if (key == pipeline::key::STOP)
                reason = static_cast<const char*>(value);
        }
        const char* reason = nullptr;
    };
    StopWatcher stage;
    // The string holds its own copy of the characters, so its address differs from the constant's
    // even though the text is the same.
    const std::string sameText = "verifier:STOP";
    stage.setProperty(sameText.c_str(), "copy");
    EXPECT_EQ(stage.reason, nullptr);
    stage.setProperty(pipeline::key::STOP, "Stopped by StopSink");
    EXPECT_STREQ(stage.reason, "Stopped by StopSink");
}

TEST(PropertyKeys, StateFunctionsTravelThroughTheUntypedValue)
{
    // The function ignores its argument, which is why the call below can pass null; getting 42
    // back shows that the round trip kept the function.
    const pipeline::StateFunction cost = [](SymbolicState*) -> std::int32_t { return 42; };
    const void* value = pipeline::toPropertyValue(cost);
    EXPECT_EQ(pipeline::toStateFunction(value)(nullptr), 42);
}

#include "smc/checkers/transition_updates.h"

#include "model/expressions/evaluation_error.h"
#include "model/expressions/variable.h"
#include "smc/checkers/observers/write_log.h"
#include "vm/program.h"
#include "vm/testing/harness.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using vmtest::Harness;

std::string listed(const WrittenCells& cells)
{
    std::string text;
    for (const auto& interval : cells.cells())
        text += " " + std::to_string(interval.lo) + "-" + std::to_string(interval.hi);
    return text;
}

// A System with n in [0, 10] (from 9), m in [-5, 5] (from 0) and clocks x, y; a transition of
// edges whose updates are the given codes (an empty code: no update).
struct Fixture
{
    explicit Fixture(const std::vector<const char*>& codes)
    {
        harness.intVariable("n", 0, 10, 9);
        harness.intVariable("m", -5, 5, 0);
        harness.clock("x");
        harness.clock("y");
        harness.state();
        for (const char* code : codes) {
            auto edge = std::make_shared<Edge>(nullptr, nullptr);
            if (*code != '\0') {
                const auto entry = static_cast<std::int32_t>(harness.assemble(code));
                edge->setUpdate(std::make_shared<ProgramExpression>(harness.program(), entry, IndexIntervalSet{},
                                                                    IndexIntervalSet{}));
            }
            edges.push_back(edge);
            transition.push_back(edge.get());
        }
        transition.push_back(nullptr);
        state = std::make_unique<ConcreteState>(harness.system());
        state->resize();
        EvaluationContext context(state.get(), state.get());
        harness.system().getVariable(harness.indexOf("n"))->setValue(context, 9, nullptr);
        for (std::uint32_t clock = 1; clock < state->getValueCount(); ++clock)
            state->getClockValues()[clock] = 2.5;
    }

    // The integers, clocks and logged writes after the transition's updates, or the error.
    std::string fire(bool direct, bool logged)
    {
        std::string text;
        WriteLog log;
        try {
            if (logged) {
                ConcreteDWLogCtx context(state.get(), log);
                if (direct)
                    applyTransitionUpdates(harness.system(), context, context, transition.data());
                else
                    harness.system().executeUpdates(context, transition.data());
            } else {
                ConcreteEvalContext context(state.get());
                ConcreteStateWrites writes(*state);
                if (direct)
                    applyTransitionUpdates(harness.system(), context, writes, transition.data());
                else
                    harness.system().executeUpdates(context, transition.data());
            }
        } catch (const CannotEvaluateExpression& error) {
            text += "error " + std::to_string(error.getPosition().start) + ": " + error.what();
        }
        for (const std::int32_t word : state->intValues)
            text += " " + std::to_string(word);
        for (std::uint32_t clock = 0; clock < state->getValueCount(); ++clock)
            text += " " + std::to_string(state->getClockValue(clock));
        text += " ints" + listed(log.writtenIntegers) + " clocks" + listed(log.writtenClocks);
        return text;
    }

    Harness harness{Harness::Emission::Literal};
    std::vector<std::shared_ptr<Edge>> edges;
    std::vector<const Edge*> transition;
    std::unique_ptr<ConcreteState> state;
};

// The updates applied directly and through the System: the same values, clocks, logged writes
// and errors, transition after transition (so that increments leave their ranges), through a
// logging context and a plain one, also with hooks around the updates.
TEST(TransitionUpdates, WriteWhatTheSystemsUpdatesWrite)
{
    const std::vector<std::vector<const char*>> transitions = {
        // x = 0, n++ and a receiver's m -= 2.
        {"storeIPop x 0; push n; copy; load; swap; copy; load; push 1; plus; store; pop; halt",
         "push m; copy; load; push 2; minus; store; pop; halt"},
        // No update, a constant into y, an update the machine runs (another variable's value).
        {"", "storeIPop y 3; halt", "push n; lid m; store; halt"},
        // A value handed over as a double, a write of the value held.
        {"storeIPop m 0; lid n; int2Double; doubleRet; halt"},
        // Out of range at once.
        {"storeIPop n 11; halt"},
    };
    for (const auto& codes : transitions) {
        for (const bool logged : {true, false}) {
            for (const bool hooked : {false, true}) {
                SCOPED_TRACE(std::string(codes.front()) + (logged ? " logged" : " plain") + (hooked ? " hooked" : ""));
                Fixture direct(codes);
                Fixture general(codes);
                if (hooked)
                    for (Fixture* f : {&direct, &general})
                        f->harness.system().beforeUpdate = std::make_shared<Constant>(1);
                for (int round = 0; round < 4; ++round)
                    EXPECT_EQ(direct.fire(true, logged), general.fire(false, logged)) << "round " << round;
            }
        }
    }
}

}  // namespace

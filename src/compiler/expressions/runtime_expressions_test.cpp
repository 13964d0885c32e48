// Run-time expressions, clock constraints, locations, function effects and channel priorities
// of compiled models.

#include "compiler/compiler.h"
#include "compiler/model_test_support.h"
#include "model/expressions/clock_constraints.h"
#include "model/expressions/evaluation_context.h"
#include "model/states/concrete_state.h"
#include "model/system/location.h"
#include "model/system/process.h"
#include "model/system/system.h"
#include "model/expressions/variable.h"
#include "vm/index_ranges.h"
#include "vm/program.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>
#include <string>

namespace {

using compiler_test::CompiledModel;

std::int32_t valueOf(const std::shared_ptr<Expression>& expression)
{
    return expression->evaluate(globalEvaluationContext);
}

struct Term
{
    std::int32_t positive;
    std::int32_t negative;
    std::int32_t bound;
    bool strict;
};

Term termOf(const std::shared_ptr<Expression>& expression)
{
    auto* clocks = dynamic_cast<ClockExpr*>(expression.get());
    if (clocks == nullptr || clocks->getTerms().size() != 1)
        throw std::runtime_error("not a single clock term");
    const ClockTerm& term = clocks->getTerms().front();
    return {valueOf(term.iExpression), valueOf(term.jExpression), valueOf(term.boundExpression), term.strict};
}

class Clocks : public ::testing::Test
{
protected:
    void SetUp() override { model.compile(); }

    std::shared_ptr<Expression> predicate(const std::string& text)
    {
        return model.compiler->makeZonePredicate(model.expression(text), {});
    }

    CompiledModel model{"clock x; int[0,3] c; process P() { state A; init A; } system P;"};
};

TEST_F(Clocks, ComparisonsBecomeDifferenceTerms)
{
    const Term less = termOf(predicate("x < 5"));
    EXPECT_EQ(less.positive, 2);
    EXPECT_EQ(less.negative, 0);
    EXPECT_EQ(less.bound, 5);
    EXPECT_TRUE(less.strict);

    const Term atLeast = termOf(predicate("x >= 5"));
    EXPECT_EQ(atLeast.positive, 0);
    EXPECT_EQ(atLeast.negative, 2);
    EXPECT_EQ(atLeast.bound, -5);
    EXPECT_FALSE(atLeast.strict);
}

TEST_F(Clocks, BoundRangeAndReadsComeFromTheAnalysis)
{
    auto expression = predicate("x <= c + 2");
    const ClockTerm& term = dynamic_cast<ClockExpr&>(*expression).getTerms().front();
    EXPECT_EQ(term.boundRange, (std::pair<std::int32_t, std::int32_t>{2, 5}));
    // The term reads its clock and the variables of its bound.
    const auto c = static_cast<std::int32_t>(model.system->findVariable("c")->getIndex());
    const auto x = static_cast<std::int32_t>(model.system->findVariable("x")->getIndex());
    const IndexIntervalSet reads{{static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(x)},
                                 {static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(c)}};
    EXPECT_EQ(intervalSetOf(term.readRanges()), reads);
    const ClockTermRanges::View clocks = term.iClockRanges();
    EXPECT_EQ(IndexRanges(clocks.begin(), clocks.end()), (IndexRanges{{2, 2}}));

    // A bound that is a variable alone reads that variable too.
    auto bare = predicate("x <= c");
    EXPECT_EQ(intervalSetOf(dynamic_cast<ClockExpr&>(*bare).getTerms().front().readRanges()), reads);
}

TEST_F(Clocks, DoubleBoundsAndQuantifiers)
{
    EXPECT_NE(dynamic_cast<DoubleClockExpr*>(predicate("x <= 2.5").get()), nullptr);
    // A double bound reads its clock, although the clock's index is a plain constant.
    const auto x = static_cast<std::uint32_t>(model.system->findVariable("x")->getIndex());
    EXPECT_EQ(intervalSetOf(dynamic_cast<DoubleClockExpr&>(*predicate("x <= 2.5")).getReadRanges()),
              (IndexIntervalSet{{x, x}}));
    EXPECT_EQ(valueOf(predicate("forall (i : int[3,2]) x < i")), 1);
    EXPECT_EQ(valueOf(predicate("exists (i : int[3,2]) x < i")), 0);
    auto all = predicate("forall (i : int[0,2]) x < i + 1");
    ASSERT_NE(dynamic_cast<ClockExpr*>(all.get()), nullptr);
    EXPECT_EQ(dynamic_cast<ClockExpr&>(*all).getTerms().size(), 3u);
}

TEST(Locations, DefaultsAndRates)
{
    CompiledModel model("clock x; process P() { state A, B { x <= 4 && x' == 2 }; init A; "
                        "trans A -> B { }; } system P;");
    const Process& p = *model.compile().getProcess(0);
    const Location& a = *p.locations[0];
    EXPECT_TRUE(a.invariant->isConstant());
    EXPECT_EQ(valueOf(a.invariant), 1);
    EXPECT_EQ(valueOf(a.costRate), 0);
    EXPECT_EQ(a.exponentialRate, nullptr);
    const Location& b = *p.locations[1];
    EXPECT_EQ(b.rates.size(), 1u);
    EXPECT_EQ(p.initialLocation, &a);
}

TEST(FunctionEffects, RecordedUnderThePlainAndTheProcessName)
{
    CompiledModel model("int g, h; int pure(int a) { return a + 1; } "
                        "process P() { void f() { g = h; } state A; init A; } system P;");
    model.compile();
    const auto g = static_cast<std::uint32_t>(model.system->findVariable("g")->getIndex());
    const auto h = static_cast<std::uint32_t>(model.system->findVariable("h")->getIndex());
    for (const char* name : {"f", "P.f"}) {
        EXPECT_EQ(model.compiler->getFunctionWrites(name), (IndexIntervalSet{{g, g}})) << name;
        EXPECT_TRUE(model.compiler->getFunctionReads(name).contains(h)) << name;
    }
    EXPECT_EQ(model.compiler->functionEffects.count("pure"), 0u);
    EXPECT_TRUE(model.compiler->getFunctionWrites("pure").empty());
}

TEST(RuntimeExpressions, ConstantsAreShared)
{
    CompiledModel model("process P() { state A; init A; } system P;");
    model.compile();
    EXPECT_TRUE(model.compiler->makeExpression(model.expression("2 + 3"), false)->isConstant());
    auto real = model.compiler->makeExpression(model.expression("0.5"), true);
    EXPECT_NE(dynamic_cast<DoubleConstant*>(real.get()), nullptr);
}

TEST(ChannelPriorities, LevelsAndDefault)
{
    CompiledModel ordered("chan a, b; chan priority a < b; process P() { state A; init A; } system P;");
    System& system = ordered.compile();
    EXPECT_TRUE(system.hasPriorities);
    EXPECT_TRUE(system.isLowerPriority(1, 2));
    EXPECT_FALSE(system.isLowerPriority(2, 1));

    CompiledModel withDefault("chan a, b, c; chan priority default < a; "
                              "process P() { state A; init A; } system P;");
    System& closed = withDefault.compile();
    EXPECT_TRUE(closed.isLowerPriority(2, 1));
    EXPECT_TRUE(closed.isLowerPriority(3, 1));

    CompiledModel cyclic("chan a, b; chan priority a < b; chan priority b < a; "
                         "process P() { state A; init A; } system P;");
    try {
        cyclic.compile();
        FAIL() << "no error";
    } catch (const CompileError& error) {
        EXPECT_STREQ(error.what(), "$Inconsistent_priorities_for_channels 1 $and 1");
    }
}

}  // namespace

namespace {

std::size_t variablesNamed(const System& system, const std::string& name)
{
    std::size_t count = 0;
    for (const auto& variable : system.variables)
        count += variable->getName() == name ? 1 : 0;
    return count;
}

TEST(DynamicProcesses, QuantifiersOverSpawnedInstancesGetLoopVariables)
{
    CompiledModel model("int v; dynamic J(int a); process J(int a) { int k; state A; init A; } "
                        "process P() { state A; init A; trans A -> A { assign spawn J(1); }, "
                        "A -> A { guard forall (j : J) (j.k == 0); }, A -> A { guard forall (j : J) (j.k > 1); }, "
                        "A -> A { guard exists (j : J) (j.k > 0); }, A -> A { assign v = sum (j : J) (j.k); }; } "
                        "system P;");
    System& system = model.compile();
    EXPECT_EQ(system.getProcess(0)->edges.size(), 5u);
    EXPECT_EQ(variablesNamed(system, "FORALL"), 2u);
    EXPECT_EQ(variablesNamed(system, "FORALLCOUNTER"), 2u);
    EXPECT_EQ(variablesNamed(system, "EXISTS"), 1u);
    EXPECT_EQ(variablesNamed(system, "SUMCOUNTER"), 1u);
    EXPECT_TRUE(model.compiler->dynamicBindings.empty());
    // The member accesses wait in the template for the spawned instances.
    EXPECT_FALSE(model.document.getDynamicTemplate("J")->compiledExpressions.empty());
}

TEST(DynamicProcesses, AnInstanceCompilesTheMemberExpressionsOfItsTemplate)
{
    CompiledModel model("int v; dynamic J(int a); process J(int a) { int k; state A; init A; } "
                        "process P() { state A; init A; trans A -> A { assign spawn J(3); }, "
                        "A -> A { guard exists (j : J) (j.k > 0); }; } system P;");
    model.compile();
    TIRNA::template_t& templ = *model.document.getDynamicTemplate("J");
    Compiler& compiler = *model.compiler;
    Symbol* entry = compiler.getRootScope()->addDynamicProcess(&templ);
    std::string name = templ.uid.getName();
    std::vector<std::int32_t> arguments{3};
    compiler.dynamicMode = true;
    std::shared_ptr<Process> process = compiler.compileProcess(name, entry, arguments, true, &templ);
    compiler.dynamicMode = false;
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(process->name, "J(3)");
    EXPECT_EQ(process->documentIndex, -1);
    EXPECT_EQ(process->priority, ~std::uint32_t{0});
    EXPECT_EQ(model.system->dynamicProcesses.size(), 1u);

    compiler.compileDynamicExpressions(*process, templ);
    EXPECT_EQ(process->memberExpressions.size(), templ.compiledExpressions.size());
    const std::size_t codeSize = compiler.getProgram()->size();
    compiler.compileDynamicExpressions(*process, templ);
    EXPECT_EQ(compiler.getProgram()->size(), codeSize);
}

// Two dynamic templates with instances running side by side: a sum over one of them reads its
// own running instances only, whether it is the whole expression (as a statistical query
// observes it) or a part of one (compiled into a loop), and whether its body reads an
// integer, a parameter, a clock or a condition on the clock. The values are set up by hand:
// J(1) spawned at 0, J(2) at 1.5, J(3) at 1.5 and ended at once; G(7) at 0 and G(8) at 1.5;
// read at 1.5, so J(1).x = 1.5, J(2).x = 0, both k = 3; G's m = 100 and clocks as J's.
TEST(DynamicProcesses, ASumReadsTheRunningInstancesOfItsOwnTemplateOnly)
{
    CompiledModel model("dynamic J(int a); dynamic G(int b); "
                        "process J(int a) { clock x; int k = 3; state A; init A; } "
                        "process G(int b) { clock y; int m = 100; double d = 0.25; state A; init A; } "
                        "process P() { state A; init A; } system P;");
    System& system = model.compile();
    struct Case
    {
        const char* text;
        double value;
    };
    const Case cases[] = {
        {"sum (j : J) 1", 2},
        {"sum (j : J) (j.k)", 6},
        {"sum (j : J) (j.a)", 3},
        {"sum (j : J) (j.x)", 1.5},
        {"sum (j : J) (j.x >= 1)", 1},
        {"sum (j : J) (j.x <= 0)", 1},
        {"sum (j : J) (j.x >= 0 && j.k == 3)", 2},
        {"0 + sum (j : J) 1", 2},
        {"0 + sum (j : J) (j.x >= 1)", 1},
        {"sum (j : J) (j.x) + 0", 1.5},
        {"sum (g : G) (g.m)", 200},
        {"sum (g : G) (g.b)", 15},
        {"sum (g : G) (g.d)", 0.5},
        {"sum (g : G) (g.y >= 1)", 1},
    };
    // Compiled before the run, as a query is: the loops' variables are in every state of it.
    std::vector<std::shared_ptr<Expression>> compiled;
    for (const Case& c : cases)
        compiled.push_back(model.compiler->makeExpression(model.expression(c.text), true));

    ConcreteState state(system);
    const auto spawn = [&](const char* name, std::int32_t argument) {
        ConcreteEvalContext context(&state);
        model.compiler->spawnProcess(model.document.getDynamicTemplate(name)->dynamicIndex, {argument}, context,
                                     TIRNA::position_t{});
    };
    spawn("G", 7);
    spawn("J", 1);
    // 1.5 time units pass: every clock but the reference moves.
    for (std::uint64_t clock = 1; clock < state.getValueCount(); ++clock)
        state.getClockValues()[clock] += 1.5;
    spawn("J", 2);
    spawn("G", 8);
    spawn("J", 3);
    const std::size_t ended = system.processCount() - 1;
    ASSERT_EQ(system.getProcess(ended)->name, "J(3)");
    state.setLocation(ended, nullptr);

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The result register holds a double value; an integer comes back as the result.
        ConcreteEvalContext context(&state);
        context.resetResult();
        const std::int32_t value = compiled[i]->evaluate(context);
        EXPECT_DOUBLE_EQ(context.hasResult() ? context.getResult() : value, cases[i].value) << cases[i].text;
    }
}

// An integer constant (the weight or synchronisation of most edges) compiles to a push and a
// halt, and its expression is the program's shared constant: the same code and the same object
// as an expression that the optimiser folds to that constant.
TEST(ConstantExpressions, AreTheSharedConstantOverThePushOfTheirValue)
{
    CompiledModel model{"int[0,3] c; process P() { state A; init A; } system P;"};
    model.compile();
    Program& program = *model.compiler->getProgram();
    struct Case
    {
        const char* constant;
        const char* folded;
        std::int32_t value;
    };
    const Case cases[] = {{"3", "1 + 2", 3}, {"0", "5 - 5", 0}, {"70000", "7 * 10000", 70000}, {"true", "1 < 2", 1}};
    for (const Case& c : cases) {
        const TIRNA::expression_t constant = model.expression(c.constant);
        ASSERT_EQ(constant.getKind(), TIRNA::CONSTANT) << c.constant;
        const TIRNA::expression_t folded = model.expression(c.folded);
        ASSERT_NE(folded.getKind(), TIRNA::CONSTANT) << c.folded;

        std::vector<std::vector<Program::Word>> codes;
        std::vector<std::shared_ptr<Expression>> made;
        for (const TIRNA::expression_t* e : {&constant, &folded}) {
            const std::size_t start = program.size();
            made.push_back(model.compiler->makeExpression(*e, false));
            std::vector<Program::Word>& code = codes.emplace_back();
            for (std::size_t k = start; k < program.size(); ++k)
                code.push_back(program.word(k));
        }
        EXPECT_EQ(codes[0], codes[1]) << c.constant;
        ASSERT_EQ(codes[0].size(), 3u) << c.constant;
        EXPECT_EQ(program.opcodeAt(program.size() - 3), Opcode::Push) << c.constant;
        EXPECT_EQ(made[0], made[1]) << c.constant;
        EXPECT_EQ(made[0], Program::constantExpression(c.value)) << c.constant;
        EXPECT_EQ(valueOf(made[0]), c.value) << c.constant;
    }
}

// A constant without a position in the model (a part an edge leaves out, the guard of an edge
// without one) compiles, however often, to the push and halt that emitting it makes: the same
// words, every word without a position, the stack bounds raised by the push, and the shared
// constant. Many of them raise the bounds and grow the stacks as as many written constants do.
TEST(ConstantExpressions, WithoutAPositionAreThePushAndHaltEveryTime)
{
    CompiledModel model{"int[0,3] c; process P() { state A; init A; } system P;"};
    model.compile();
    Compiler& compiler = *model.compiler;
    Program& program = *compiler.getProgram();
    struct Case
    {
        std::int32_t value;
        bool omitted;  // as a part the edge leaves out, or as a constant made without a position
    };
    const Case cases[] = {{1, true}, {0, true}, {1, false}, {3, false}, {-2, false}, {0, true}, {1, true}, {3, false}};
    const TIRNA::expression_t between = model.expression("c + 1");
    for (int round = 0; round < 3; ++round)
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.value << (c.omitted ? " omitted" : "") << ", round " << round);
            const std::size_t start = program.size();
            const std::size_t need = program.intStackNeed();
            const std::shared_ptr<Expression> made =
                c.omitted ? compiler.makeOmittedPart(c.value)
                          : compiler.makeExpression(TIRNA::expression_t::createConstant(c.value), false);
            ASSERT_EQ(program.size(), start + 3);
            EXPECT_EQ(program.opcodeAt(start), Opcode::Push);
            EXPECT_EQ(static_cast<std::int32_t>(program.word(start + 1)), c.value);
            EXPECT_EQ(program.opcodeAt(start + 2), Opcode::Halt);
            for (std::size_t k = start; k < program.size(); ++k)
                EXPECT_EQ(program.positionAt(k), TIRNA::position_t{}) << "word " << k - start;
            EXPECT_EQ(program.intStackNeed(), need + 1);
            EXPECT_TRUE(program.getWindow().empty());
            EXPECT_EQ(made, Program::constantExpression(c.value));
            compiler.makeExpression(between, false);
        }

    // Past the stacks' first capacity: the bounds and capacities of as many written constants.
    CompiledModel written{"int[0,3] c; process P() { state A; init A; } system P;"};
    written.compile();
    const TIRNA::expression_t one = written.expression("1");
    ASSERT_EQ(one.getKind(), TIRNA::CONSTANT);
    CompiledModel omitted{"int[0,3] c; process P() { state A; init A; } system P;"};
    omitted.compile();
    const Program& writtenProgram = *written.compiler->getProgram();
    const Program& omittedProgram = *omitted.compiler->getProgram();
    ASSERT_EQ(writtenProgram.intStackNeed(), omittedProgram.intStackNeed());
    const std::size_t constants = 3 * writtenProgram.intStackCapacity();
    for (std::size_t k = 0; k < constants; ++k) {
        written.compiler->makeExpression(one, false);
        omitted.compiler->makeOmittedPart(1);
        ASSERT_EQ(writtenProgram.intStackNeed(), omittedProgram.intStackNeed()) << k;
        ASSERT_EQ(writtenProgram.intStackCapacity(), omittedProgram.intStackCapacity()) << k;
    }
    EXPECT_GT(omittedProgram.intStackCapacity(), constants / 3);
}

}  // namespace

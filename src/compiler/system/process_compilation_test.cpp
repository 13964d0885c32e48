// Whole models compiled into a System: processes, selects, edges, branch points, hooks,
// priorities and the dumps.

#include "compiler/compiler.h"
#include "compiler/model_test_support.h"
#include "model/system/edge.h"
#include "model/system/location.h"
#include "model/system/process.h"
#include "model/system/system.h"
#include "model/expressions/variable.h"
#include "vm/program.h"
#include "vm/program_expression.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using compiler_test::CompiledModel;
using compiler_test::compileErrorOf;

// The names come in process index order, so comparing the whole vector checks the numbering of the
// processes as well as their names.
std::vector<std::string> processNames(const System& system)
{
    std::vector<std::string> names;
    for (std::uint64_t i = 0; i < system.processCount(); ++i)
        names.push_back(system.getProcess(i)->name);
    return names;
}

// "[lo,hi] [lo,hi]".
std::string intervalsOf(const IndexIntervalSet& set)
{
    std::string text;
    // The separating space depends on whether text is still empty: an empty set gives an empty
    // text, and the intervals 1 to 1 and 4 to 5 give "[1,1] [4,5]".
    for (const auto& interval : set)
        text += (text.empty() ? "[" : " [") + std::to_string(interval.lo) + "," + std::to_string(interval.hi) + "]";
    return text;
}

// Takes the first part of each edge, which compileEdges puts there together with the select values
// of that copy. For an edge through a branch point the first part would be the edge out of the
// point, as it is pushed to the front last.
std::vector<std::vector<std::int32_t>> selectValues(const Process& process)
{
    std::vector<std::vector<std::int32_t>> values;
    for (const auto& edge : process.edges)
        values.push_back(edge->parts.front().selectValues);
    return values;
}

// compileProcess binds one unbound parameter per level of recursion, the first in the outermost
// loop, so the last parameter varies fastest: P(0,1) comes before P(1,0).
TEST(ProcessCompilation, UnboundParametersEnumerateInstances)
{
    CompiledModel model("process P(int[0,1] a, int[0,1] b) { state A; init A; } system P;");
    EXPECT_EQ(processNames(model.compile()), (std::vector<std::string>{"P(0,0)", "P(0,1)", "P(1,0)", "P(1,1)"}));
}

// The document index counts the processes of the document, not the instances: both instances of P
// have 0, and Q has 1 although it is process 2 of the System. The priority is looked up under the
// name without parameter values, so the instances of P share one.
TEST(ProcessCompilation, DocumentNumbersAndPriorities)
{
    CompiledModel model("process P(int[0,1] a) { state A; init A; } process Q() { state A; init A; } "
                        "system P < Q;");
    System& system = model.compile();
    ASSERT_EQ(processNames(system), (std::vector<std::string>{"P(0)", "P(1)", "Q"}));
    EXPECT_EQ(system.getProcess(1)->documentIndex, 0);
    EXPECT_EQ(system.getProcess(2)->documentIndex, 1);
    EXPECT_LT(system.getProcess(0)->priority, system.getProcess(2)->priority);
    EXPECT_EQ(system.getProcess(0)->priority, system.getProcess(1)->priority);
}

// Four locations in each of 2 * 3 = 6 instances give 24: every instance has locations of its own
// in the table.
TEST(ProcessCompilation, LocationCountCoversEveryInstance)
{
    CompiledModel model("process P(int[0,1] a, int[0,2] b) { state A, B, C, D; init A; } system P;");
    EXPECT_EQ(model.compile().locationTable.locationCount(), 24u);
}

// The numbers do not follow the declaration order alone: the two built-in clocks come first, then
// the ordinary clocks as declared (z too, though it follows the hybrid ones), and last the hybrid
// clocks in reverse order, h2 before h1.
TEST(ProcessCompilation, ClockNumbering)
{
    CompiledModel model("clock x, y; hybrid clock h1, h2; clock z; process P() { state A; init A; } system P;");
    System& system = model.compile();
    auto clockOf = [&](const std::string& name) {
        // The cast to a reference throws std::bad_cast when the name belongs to a variable that is
        // not a clock, so such a mix-up ends the test instead of yielding a number.
        return dynamic_cast<ClockVariable&>(*system.findVariable(name)).getClockIndex();
    };
    EXPECT_EQ(clockOf("#t(0)"), 0);
    EXPECT_EQ(clockOf("#time"), 1);
    EXPECT_EQ(clockOf("x"), 2);
    EXPECT_EQ(clockOf("y"), 3);
    EXPECT_EQ(clockOf("z"), 4);
    EXPECT_EQ(clockOf("h2"), 5);
    EXPECT_EQ(clockOf("h1"), 6);
}

// With several selects the first one varies fastest, the opposite of the parameters of a process:
// i runs through 0 and 1 before k moves from 0 to 1.
TEST(ProcessCompilation, SelectsExpandInOrder)
{
    CompiledModel one("int v; process P() { state A; init A; trans A -> A { select i : int[2,4]; assign v = i; }; } "
                      "system P;");
    const Process& p = *one.compile().getProcess(0);
    EXPECT_EQ(selectValues(p), (std::vector<std::vector<std::int32_t>>{{2}, {3}, {4}}));
    // Edge 1 is the copy for the second value of 2 to 4, so i is replaced by 3 in its update.
    EXPECT_EQ(p.edges[1]->updateSource().toString(), "v = 3");

    CompiledModel two("process P() { state A; init A; trans A -> A { select i : int[0,1], k : int[0,2]; }; } "
                      "system P;");
    EXPECT_EQ(selectValues(*two.compile().getProcess(0)),
              (std::vector<std::vector<std::int32_t>>{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}}));
}

// Each select value is written into the parts that name the select and into no other; a
// part that names no select stays the document's own expression in every copy.
TEST(ProcessCompilation, SelectsSubstituteOnlyThePartsThatNameThem)
{
    // The first edge gives 2 * 2 = 4 copies and the second gives 2, so edges 0 to 3 belong to the
    // first and edges 4 and 5 to the second. Its guard names only i and its update only k, which
    // lets the two substitutions be told apart.
    CompiledModel model("int v, w; process P() { state A; init A; trans A -> A { select i : int[0,1], k : int[5,6]; "
                        "guard i == v; assign w = k, v = v + 1; }, A -> A { select j : int[0,1]; assign v = 0; }; } "
                        "system P;");
    const Process& p = *model.compile().getProcess(0);
    ASSERT_EQ(p.edges.size(), 6u);
    struct Expected
    {
        const char* guard;
        const char* update;
    };
    // In the order of the copies, i changes at each step and k only after both values of i: (0,5),
    // (1,5), (0,6), (1,6).
    const Expected expected[] = {{"0 == v", "w = 5, v = v + 1"}, {"1 == v", "w = 5, v = v + 1"},
                                 {"0 == v", "w = 6, v = v + 1"}, {"1 == v", "w = 6, v = v + 1"}};
    for (std::size_t e = 0; e < 4; ++e) {
        EXPECT_EQ(p.edges[e]->guardSource().toString(), expected[e].guard) << e;
        EXPECT_EQ(p.edges[e]->updateSource().toString(), expected[e].update) << e;
    }
    // The update of the last template edge, taken from the document itself. EdgeCopyAnalyses
    // relies on the same comparison: a part that equals its counterpart in the copy names no
    // select.
    const TIRNA::expression_t& unselected = model.document.getTemplates().front().edges.back().assign;
    EXPECT_TRUE(p.edges[4]->updateSource() == unselected);
    EXPECT_TRUE(p.edges[5]->updateSource() == unselected);
}

// The copies of an edge share the read and write sets of an update that names no select; an
// instance of another parameter value, compiled in the same scope, gets its own (its update
// writes another cell and reads its own parameter).
TEST(ProcessCompilation, CopiesOfAnEdgeShareTheSetsOfTheirUpdateButInstancesDoNot)
{
    // The select appears in the guard only, so the update is the same expression in all three
    // copies of an instance, while k still differs between the two instances.
    CompiledModel model("int a[2]; int b; process P(int[0,1] k) { state A; init A; "
                        "trans A -> A { select i : int[0,2]; guard i != b; assign a[k] = b; }; } system P;");
    System& system = model.compile();
    ASSERT_EQ(system.processCount(), 2u);
    const auto read = static_cast<std::uint32_t>(system.findVariable("b")->getIndex());
    std::vector<std::string> readsOfInstance;
    for (std::uint64_t k = 0; k < 2; ++k) {
        const Process& p = *system.getProcess(k);
        ASSERT_EQ(p.edges.size(), 3u);
        // Process k is the instance whose parameter is k, so its update must write the cell a[k]
        // and no other.
        const auto cell = static_cast<std::uint32_t>(system.findVariable(k == 0 ? "a[0]" : "a[1]")->getIndex());
        std::vector<std::string> reads;
        for (const auto& edge : p.edges) {
            const auto* update = dynamic_cast<const ProgramExpression*>(edge->update.get());
            ASSERT_NE(update, nullptr);
            EXPECT_EQ(intervalsOf(update->getWrites()), intervalsOf(IndexIntervalSet{{cell, cell}})) << p.name;
            EXPECT_TRUE(update->getReads().contains(read)) << p.name;
            reads.push_back(intervalsOf(update->getReads()));
        }
        // Compares the three texts with three repeats of the first, which holds only if all the
        // copies read the same cells.
        EXPECT_EQ(reads, std::vector<std::string>(3, reads.front())) << p.name;
        readsOfInstance.push_back(reads.front());
    }
    EXPECT_NE(readsOfInstance[0], readsOfInstance[1]);
}

// The copies of an edge lie side by side in one block that each keeps alive, also when it is
// the last one held and the System is gone; a lone edge is an allocation of its own.
TEST(ProcessCompilation, CopiesOfAnEdgeShareOneBlockThatEachKeepsAlive)
{
    // Declared outside the inner scope so that it is still held after the model and its System are
    // destroyed at the end of that scope.
    std::shared_ptr<Edge> kept;
    {
        CompiledModel model("int v; process P() { state A, B; init A; trans A -> A { select i : int[0,3]; "
                            "assign v = i; }, A -> B { assign v = 9; }; } system P;");
        const Process& p = *model.compile().getProcess(0);
        ASSERT_EQ(p.edges.size(), 5u);
        // EdgeBlock reserves room for all four copies before it moves the first one in, so they
        // follow one another in memory and their addresses stay as they are. A vector that grew
        // would move them and leave the pointers handed out before dangling.
        for (std::size_t k = 1; k < 4; ++k)
            EXPECT_EQ(p.edges[k].get(), p.edges[0].get() + k);
        // The pointers to the copies share the ownership of the block, so each reports the same
        // count, which covers all four. The lone edge A -> B has a count of its own.
        EXPECT_EQ(p.edges[0].use_count(), p.edges[3].use_count());
        EXPECT_NE(p.edges[4].use_count(), p.edges[0].use_count());
        EXPECT_EQ(p.edges[2]->updateSource().toString(), "v = 2");
        // This pointer addresses one edge but owns the whole block, so the other three copies stay
        // allocated with it.
        kept = p.edges[2];
    }
    // The edge itself outlives the model (what it points into does not).
    EXPECT_EQ(kept->parts.front(), (EdgePart{0, {2}}));
    // Zero marks an edge that passes through no branch point.
    EXPECT_EQ(kept->branchGroup, 0u);
}

// A select over an empty range expands into no copies and compiles without an error. An unbound
// parameter of a process with such a range is a compile error instead.
TEST(ProcessCompilation, EmptySelectRangeGivesNoEdge)
{
    CompiledModel model("process P() { state A; init A; trans A -> A { select i : int[3,2]; }; } system P;");
    EXPECT_TRUE(model.compile().getProcess(0)->edges.empty());
}

TEST(ProcessCompilation, ReceivingOnAChannelArray)
{
    CompiledModel model("chan a, b, d; chan c[3]; int[0,2] i; "
                        "process P() { state A; init A; trans A -> A { sync c[i]?; }, A -> A { }; } system P;");
    const Process& p = *model.compile().getProcess(0);
    ASSERT_EQ(p.edges.size(), 2u);
    // The channels are numbered from 1, since 0 is "default": a, b and d take 1 to 3 and the cells
    // of c take 4 to 6. Receiving negates the number, and i may be 0 to 2, so the whole array is
    // covered: -6 to -4.
    EXPECT_EQ(p.edges[0]->syncValues, (SyncIntervalSet{{-6, -4}}));
    EXPECT_EQ(p.edges[1]->actionIndex, -2);
    EXPECT_TRUE(p.edges[1]->syncValues.empty());
}

TEST(ProcessCompilation, AnEdgeWithoutWeightOrSynchronisationTakesConstantsAtNoPosition)
{
    CompiledModel model("process P() { state A; init A; trans A -> A { }; } system P;");
    const Process& p = *model.compile().getProcess(0);
    ASSERT_EQ(p.edges.size(), 1u);
    const Edge& edge = *p.edges[0];
    EXPECT_EQ(edge.probability, Program::constantExpression(1));
    EXPECT_EQ(edge.sync, Program::constantExpression(0));
    EXPECT_EQ(edge.probability->getPosition(), Program::noPosition);
    EXPECT_EQ(edge.sync->getPosition(), Program::noPosition);
    // Their code is there all the same, as for any compiled constant: the process's location,
    // then the weight, the guard's parts and the update (constants 1), and the synchronisation;
    // the weight's and the synchronisation's words at no position.
    const Program& program = *model.compiler->getProgram();
    std::vector<std::pair<Opcode, std::int64_t>> code;
    std::vector<std::size_t> starts;
    // An instruction is one opcode word followed by its operands, so the step is 1 plus the
    // operand count. A wrong step would take an operand for an opcode and spoil everything after
    // it.
    for (std::size_t at = 0; at < program.size();) {
        const Opcode op = program.opcodeAt(at);
        const std::size_t operands = Program::operandCount(opcode::number(op));
        // Only the first operand is recorded; an instruction without operands gets 0, which is why
        // Halt appears as a pair with 0 below.
        code.emplace_back(op, operands > 0 ? static_cast<std::int64_t>(program.word(at + 1)) : 0);
        starts.push_back(at);
        at += 1 + operands;
    }
    // Seven expressions of two instructions each, in the order in which they were compiled; every
    // one ends with its own Halt.
    EXPECT_EQ(code, (std::vector<std::pair<Opcode, std::int64_t>>{{Opcode::LoadL, 0},
                                                                  {Opcode::Halt, 0},
                                                                  {Opcode::Push, 1},
                                                                  {Opcode::Halt, 0},
                                                                  {Opcode::Push, 1},
                                                                  {Opcode::Halt, 0},
                                                                  {Opcode::Push, 1},
                                                                  {Opcode::Halt, 0},
                                                                  {Opcode::Push, 1},
                                                                  {Opcode::Halt, 0},
                                                                  {Opcode::Push, 1},
                                                                  {Opcode::Halt, 0},
                                                                  {Opcode::Push, 0},
                                                                  {Opcode::Halt, 0}}));
    // These are instruction numbers, not word addresses: 2 and 3 are the weight, 12 and 13 the
    // synchronisation. The starts recorded above turn them into addresses, and at() throws if the
    // code is shorter than expected.
    for (const std::size_t instruction : {2, 3, 12, 13})
        EXPECT_EQ(program.positionAt(starts.at(instruction)), Program::noPosition) << instruction;
}

TEST(ProcessCompilation, GuardsThatReadClocksAsValuesAreTestedPointByPoint)
{
    // Guards whose clocks are read as plain values (a sum of clocks is a double) cannot be
    // solved for a window of delays; clock constraints and data conditions can.
    const struct
    {
        const char* guard;
        // The expected generalHybridGuard. One sum of clocks anywhere in the guard is enough to
        // set it, on either side of an "&&" or "||"; a difference of clocks compared with a bound
        // does not set it.
        bool pointwise;
    } cases[] = {
        {"x + y >= 2", true},  {"i > 0 && x + y >= 2", true}, {"x > 3 || x + y >= 2", true},
        {"x >= 2", false},     {"i > 0 && x > 1", false},     {"x - y < 2 && x > 2.5", false},
        {"i > 0", false},      {"x > 3 || i > 2", false},
    };
    for (const auto& c : cases) {
        CompiledModel model(std::string("clock x, y; int i; process P() { state A; init A; trans A -> A { guard ") +
                            c.guard + "; }; } system P;");
        const Process& p = *model.compile().getProcess(0);
        ASSERT_EQ(p.edges.size(), 1u);
        EXPECT_EQ(p.edges[0]->generalHybridGuard, c.pointwise) << c.guard;
    }
}

// Each edge out of X is joined with the edge into it, so three template edges give two edges, both
// leaving A. The update of the edge into the point comes first, so the updates of the branch see
// its effect.
TEST(ProcessCompilation, BranchPointsMergeUpdates)
{
    CompiledModel model("int u, v, w; process P() { state A, B, C; branchpoint X; init A; "
                        "trans A -> X { assign u = 1; }, X -> B { assign v = 2; probability 2; }, "
                        "X -> C { assign w = 3; probability 3; }; } system P;");
    const Process& p = *model.compile().getProcess(0);
    ASSERT_EQ(p.edges.size(), 2u);
    EXPECT_EQ(p.edges[0]->updateSource().toString(), "u = 1, v = 2");
    EXPECT_EQ(p.edges[1]->updateSource().toString(), "u = 1, w = 3");
    EXPECT_EQ(p.edges[0]->target->getName(), "B");
    EXPECT_EQ(p.edges[1]->target->getName(), "C");
    // The group is the number of the edge into the branch point plus 1, here 0 + 1; the shift
    // keeps 0 free for edges without a branch point.
    EXPECT_EQ(p.edges[0]->branchGroup, 1u);
    // One part for the edge out of the branch point and one for the edge into it.
    EXPECT_EQ(std::distance(p.edges[0]->parts.begin(), p.edges[0]->parts.end()), 2);
}

TEST(ProcessCompilation, LifecycleHooks)
{
    // Appended to each hook to make a whole model, so the cases differ in nothing but the hook.
    const std::string process = " process P() { state A; init A; } system P;";
    EXPECT_EQ(compileErrorOf("int __ON_BEGIN__() { return 0; }" + process),
              "$Initializer_and_deinitializers_must_be_void");
    EXPECT_EQ(compileErrorOf("void __ON_BEGIN__(int a) { }" + process),
              "$Initializer_and_deinitializers_must_not_accept_arguments");
    // g is a state variable, so one assignment to it is enough to break the rule for the
    // constructor. The next case puts the same body into __ON_BEGIN__, so that the two differ only
    // in the hook.
    EXPECT_EQ(compileErrorOf("int g; void __ON_CONSTRUCT__() { g = 1; }" + process),
              "$Constructor_and_destructor_must_not_read_or_write_state_variables");
    EXPECT_EQ(compileErrorOf("int g; void __ON_BEGIN__() { g = 1; }" + process), "");
}

// x == 3 is a single point, which is convex. x != 3 leaves the two pieces x < 3 and x > 3 with a
// hole between them, which no convex zone can describe.
TEST(ProcessCompilation, ClockEqualityIsConvexInequalityIsNot)
{
    CompiledModel model("clock x; process P() { state A; init A; } system P;");
    model.compile();
    EXPECT_TRUE(model.compiler->makeZonePredicate(model.expression("x == 3"), {})->isConvex());
    EXPECT_FALSE(model.compiler->makeZonePredicate(model.expression("x != 3"), {})->isConvex());
}

// The dumps are switched by the environment when the program starts: each case runs in a
// fresh process with the variables set, its standard output going to a file.
class Switched : public ::testing::Test
{
protected:
    // In this style GoogleTest runs the test binary anew for the child, which inherits the
    // variables the test has set and so sees them from its start. A plain fork would go on with
    // the switches the parent has already read.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    // The variables are set in the parent, where they would otherwise reach the tests that follow
    // and their children. The child leaves by exit and does not get here, so its output file is
    // still there for the parent to read.
    void TearDown() override
    {
        // A variable set by a new test of this fixture has to be added to this list.
        for (const char* name : {"VASKEL_COMPILE_ONLY", "VASKEL_DEBUG_VM", "VASKEL_FORCE_FULL_PRIORITY_ORDER"})
            ::unsetenv(name);
        std::remove(output.c_str());
    }

    // Meant for the parent, after EXPECT_EXIT has waited for the child to end. A file that was
    // never created gives an empty text, just as an empty one does.
    std::string written() const
    {
        std::ifstream in(output);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Compiles the model with standard output going to the file; ends the process with 3 after
    // a compilation that returns, with 4 after a compile error.
    [[noreturn]] void compileThenExit(const std::string& text)
    {
        // Only the child's standard output is redirected. The code 5 is none of those the tests
        // expect, so a file that cannot be opened fails the test instead of passing for a compile
        // result.
        if (std::freopen(output.c_str(), "w", stdout) == nullptr)
            std::exit(5);
        // Only a CompileError becomes code 4. Another exception leaves this function without an
        // exit code, which EXPECT_EXIT reports as a failure.
        try {
            CompiledModel(text).compile();
        } catch (const CompileError& error) {
            std::printf("error: %s\n", error.what());
            std::fflush(stdout);
            std::exit(4);
        }
        std::fflush(stdout);
        // Reached only when compile() has returned, so a dump that ends the process by itself can
        // be told from it by its code, 0.
        std::exit(3);
    }

    // One file per test: the tests may run in parallel processes.
    const std::string output = ::testing::TempDir() + "vaskel_compiler_" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
};

TEST_F(Switched, LayoutDumpEndsTheProcess)
{
    ::setenv("VASKEL_COMPILE_ONLY", "", 1);
    EXPECT_EXIT(compileThenExit("clock x; int v; process P() { state A { x <= 3 }; init A; "
                                "trans A -> A { guard v > 0; assign v = 1; }; } system P;"),
                ::testing::ExitedWithCode(0), "");
    const std::string dump = written();
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // dump begins with these lines.
    EXPECT_EQ(dump.rfind("layout\n#index:const:value\n#index:clock:nr:name\n", 0), 0u) << dump;
    // The "0:" after the header asks for at least one row, not just for the heading; the edge
    // section below is checked in the same way, which is why the model has an edge.
    EXPECT_NE(dump.find("processes\n#index:initial:name\n0:"), std::string::npos) << dump;
    EXPECT_NE(dump.find("edges\n#process:source:target:guard:sync:update\n0:"), std::string::npos) << dump;
}

TEST_F(Switched, DebugDumpHasPriorityAndGoesOn)
{
    ::setenv("VASKEL_COMPILE_ONLY", "", 1);
    ::setenv("VASKEL_DEBUG_VM", "1", 1);
    // Code 3 shows that compile() returned although VASKEL_COMPILE_ONLY is set too; the layout
    // dump would have ended the process with 0.
    EXPECT_EXIT(compileThenExit("process P() { state A; init A; } system P;"), ::testing::ExitedWithCode(3), "");
    const std::string dump = written();
    EXPECT_EQ(dump.find("layout\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("name: ''"), std::string::npos) << dump;
}

// The number of declarations is checked before any relation is built, so the model is refused even
// though its two declarations agree with each other.
TEST_F(Switched, StrictPrioritiesWantOneDeclaration)
{
    ::setenv("VASKEL_FORCE_FULL_PRIORITY_ORDER", "", 1);
    EXPECT_EXIT(compileThenExit("chan a, b, c; chan priority a < b; chan priority b < c; "
                                "process P() { state A; init A; } system P;"),
                ::testing::ExitedWithCode(4), "");
    EXPECT_EQ(written(), "error: $Priority_declaration_must_be_on_single_line\n");
}

}  // namespace

namespace {

// Every model of the project's type-checking corpus, and the valid reader fixtures, compiles
// into a System with a process per instance.
class FixtureModels : public ::testing::TestWithParam<std::string>
{};

TEST_P(FixtureModels, Compile)
{
    const std::string path = std::string(VASKEL_FIXTURES_DIR) + "/" + GetParam();
    TIRNA::TimedAutomataSystem document;
    // A failed ASSERT leaves the test, so a document that was not read or has errors does not
    // reach the compiler. The message after a check is evaluated only when the check fails, so
    // front() is called only when there is an error to show.
    ASSERT_EQ(loadXMLFile(path.c_str(), &document, true, {}), 0) << path;
    ASSERT_FALSE(document.hasErrors()) << document.getErrors().front().message;
    // The compiler is given a pointer to the document, which is declared before it and so is
    // destroyed after it.
    Compiler compiler(&document);
    std::shared_ptr<System> system;
    try {
        system = compiler.compileSystem();
    } catch (const std::exception& error) {
        // FAIL returns from the test, so the empty system pointer is not used below.
        FAIL() << error.what();
    }
    // Not an equality: a process with unbound parameters counts once in the document but gives one
    // process per combination of values.
    EXPECT_GE(system->processCount(), document.getProcesses().size());
    // Checked a second time, now for errors recorded while compiling.
    EXPECT_FALSE(document.hasErrors()) << document.getErrors().front().message;
}

INSTANTIATE_TEST_SUITE_P(Corpus, FixtureModels,
                         ::testing::Values("typecheck/game_controllable.xml", "typecheck/mutex_timing.xml",
                                           "typecheck/scheduling_costs.xml", "typecheck/stochastic_rates.xml",
                                           "typecheck/train_crossing.xml", "models/defaults.xml",
                                           "models/every_declaration.xml"),
                         [](const auto& info) {
                             // "typecheck/mutex_timing.xml" becomes "mutex_timing", as GoogleTest
                             // accepts only letters, digits and underscores in these names. They
                             // must also be unique, so two files with the same name in different
                             // directories would clash.
                             std::string name = info.param.substr(info.param.find('/') + 1);
                             return name.substr(0, name.find('.'));
                         });

}  // namespace

namespace {

TEST(IODeclarations, MarkTheChannelsOfTheNamedInstance)
{
    CompiledModel model("chan a, b, c; process P(int[0,2] i) { state A; init A; } system P;");
    TIRNA::iodecl_t& named = model.document.addIODecl();
    named.instanceName = "P";
    // The declaration names P with the argument 1, so of the three instances it concerns only
    // P(1).
    named.param.push_back(model.expression("1"));
    named.inputs.push_back(model.expression("a"));
    named.outputs.push_back(model.expression("b"));
    named.csp.push_back(model.expression("c"));
    // No process is called Q; such a declaration must not stop the compilation.
    TIRNA::iodecl_t& unknown = model.document.addIODecl();
    unknown.instanceName = "Q";
    unknown.inputs.push_back(model.expression("a"));
    System& system = model.compile();
    const Process& marked = *system.findProcess("P(1)");
    // The bits are channel numbers, counted from 1 because 0 is "default": a is 1, b is 2 and c is
    // 3.
    EXPECT_TRUE(marked.ioChannelsA.test(1));
    EXPECT_FALSE(marked.ioChannelsA.test(2));
    EXPECT_TRUE(marked.ioChannelsB.test(2));
    EXPECT_TRUE(marked.cspChannels.test(3));
    // An instance that no declaration names does not even have its set allocated, which is more
    // than having no bit set.
    EXPECT_FALSE(system.findProcess("P(0)")->ioChannelsA.isAllocated());
}

}  // namespace

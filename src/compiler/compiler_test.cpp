// System compilation, compile-time evaluation, layouts and the state layout of declarations.

#include "compiler/compiler_test_support.h"

#include "base/exceptions.h"
#include "model/expressions/evaluation_error.h"
#include "tirna/loading/loaders.h"
#include "model/expressions/variable.h"

#include <cmath>
#include <utility>

namespace {

using compiler_test::CompilerFixture;
using TIRNA::expression_t;

// Compiles small model texts and compares the resulting System with what the declarations call
// for: addresses, clocks, constants, layouts and the limits that refuse a model. For tests on
// globals, the fixture's declare parses, type-checks and creates the Compiler; compileSystem then
// yields the System that later evaluations rely on. Several tests record the code length, variable
// count and optimiser window and compare them after an evaluation, because scratch work shares the
// program and the System with lasting code. Models with processes are loaded from text into a
// document of their own.
class SystemCompilation : public CompilerFixture
{};

TEST_F(SystemCompilation, RecordArrayCellsAndSpecialClocksFormTheLayout)
{
    compile("typedef struct { int a; bool b; } R; R s[2]; const int N = 5;");
    // Addresses 0 and 1 belong to the special clocks, so s starts at 2. A record takes two
    // addresses, which puts s[1].a at 2 + 1 * 2 = 4 and the constant right after the array at 6.
    EXPECT_EQ(variables(), "0:clock:0:#t(0)\n"
                           "1:clock:1:#time\n"
                           "2:var:-32768:32767:0:0:s[0].a\n"
                           "3:var:0:1:0:1:s[0].b\n"
                           "4:var:-32768:32767:0:2:s[1].a\n"
                           "5:var:0:1:0:3:s[1].b\n"
                           "6:const:5\n");
    // The text declares no clock, so these are just #t(0) and #time.
    EXPECT_EQ(system->clocks.size(), 2u);
    EXPECT_TRUE(system->hasGlobalStateVariables);
    // Scratch code of the initial values is gone again.
    EXPECT_EQ(program().size(), 0u);
}

TEST_F(SystemCompilation, ModelWithoutClocksStillHasTheTwoSpecialClocks)
{
    compile("const int N = 1;");
    // The cast gives null for a variable of another kind, so the assertions below must come before
    // the index checks that dereference it.
    auto* reference = dynamic_cast<ClockVariable*>(system->findVariable("#t(0)").get());
    auto* time = dynamic_cast<ClockVariable*>(system->findVariable("#time").get());
    ASSERT_NE(reference, nullptr);
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(reference->getClockIndex(), 0);
    EXPECT_EQ(time->getClockIndex(), 1);
    // A constant takes an address but is no state; compare the record array above, which sets the
    // flag.
    EXPECT_FALSE(system->hasGlobalStateVariables);
}

TEST_F(SystemCompilation, HybridClocksAreNumberedDownFromTheFreeIndex)
{
    // Ordinary clocks come first whatever the declaration order: x1 to x3 take 2 to 4. The hybrid
    // clocks share 5 and 6, the first declared getting the higher number.
    declare("hybrid clock h1; clock x1, x2, x3; hybrid clock h2;");
    system = compiler->compileSystem();
    // Two special clocks and three ordinary ones; the hybrid clocks are counted in their own list.
    EXPECT_EQ(system->clocks.size(), 5u);
    EXPECT_EQ(system->hybridClocks.size(), 2u);
    // A cast to a reference throws std::bad_cast on a variable of another kind, so a wrong kind
    // fails the test rather than yielding an index.
    const auto clockIndex = [&](const char* name) {
        return dynamic_cast<ClockVariable&>(*system->findVariable(name)).getClockIndex();
    };
    EXPECT_EQ(clockIndex("x1"), 2);
    EXPECT_EQ(clockIndex("x3"), 4);
    EXPECT_EQ(clockIndex("h1"), 6);
    EXPECT_EQ(clockIndex("h2"), 5);
}

TEST_F(SystemCompilation, DivisionByZeroInAConstantIsACompileErrorWithItsMessage)
{
    declare("const int Z = 0; int v = 3 / Z;");
    try {
        compiler->compileSystem();
        FAIL() << "no error";
    } catch (const CompileError& error) {
        // In an initialiser the fault surfaces as a CompileError, whereas FailingBound below
        // expects CannotEvaluateExpression from evaluateConstant.
        EXPECT_EQ(std::string(error.what()), "Division by zero");
    }
}

// ---- Compile-time evaluation ----------------------------------------------------------------

class CompileTimeEvaluation : public CompilerFixture
{};

TEST_F(CompileTimeEvaluation, ConstantLeavesProgramAndVariablesAsTheyWere)
{
    compile("const int N = 5; int x;");
    const std::size_t length = program().size();
    const std::uint64_t count = system->variableCount();
    // N - 1 is no literal, so evaluateConstant compiles it under a ScratchCode, runs it and reads
    // the top of the stack: 5 - 1 = 4. The two checks that follow show that this code is gone
    // again.
    EXPECT_EQ(compiler->evaluateConstant(expression("N - 1")), 4);
    EXPECT_EQ(program().size(), length);
    EXPECT_EQ(system->variableCount(), count);
}

// Integer literals (every bound of a declared range) are their own values: no code is
// compiled for them, so the stack bound of the program does not grow either.
TEST_F(CompileTimeEvaluation, IntegerLiteralIsItsValueWithoutCode)
{
    compile("const int N = 5;");
    const std::size_t need = program().intStackNeed();
    const std::pair<const char*, std::int32_t> cases[] = {{"7", 7}, {"true", 1}, {"false", 0}, {"32767", 32767}};
    for (const auto& [text, value] : cases)
        EXPECT_EQ(compiler->evaluateConstant(expression(text)), value) << text;
    // Compared before the last evaluation, since N - 1 does compile code and may raise the bound.
    EXPECT_EQ(program().intStackNeed(), need);
    EXPECT_EQ(compiler->evaluateConstant(expression("N - 1")), 4);
}

// A query bound that fails must leave the compiler as it was: the code, the variables and the
// optimiser's window (a later query compiles into the same program).
class FailingBound : public CompileTimeEvaluation, public ::testing::WithParamInterface<const char*>
{};

TEST_P(FailingBound, LeavesCodeVariablesAndWindowAsTheyWere)
{
    compile("const int N = 5; int a[int[3,5]]; int x;");
    // Puts an instruction into the optimiser's window, so that the later comparisons are not
    // between two empty windows.
    program().emit(Program::noPosition, Opcode::Push, 7);
    const std::size_t length = program().size();
    const std::uint64_t count = system->variableCount();
    // A copy, so it keeps the old contents while the evaluations work on the program.
    const std::vector<std::int64_t> window = program().getWindow();
    ASSERT_FALSE(window.empty());

    EXPECT_THROW(compiler->evaluateConstant(expression(GetParam())), CannotEvaluateExpression);
    EXPECT_EQ(program().size(), length);
    EXPECT_EQ(system->variableCount(), count);
    EXPECT_EQ(program().getWindow(), window);
    // A bound that succeeds after the failed one shows that the compiler is still usable, and it
    // too must restore the window.
    EXPECT_EQ(compiler->evaluateConstant(expression("N * 2")), 10);
    EXPECT_EQ(program().getWindow(), window);
}

// With N = 5 these are 1 / 0, then a[6] on an array indexed 3 to 5, then 5 % 0: a division, an
// index and a remainder that fail only when the code runs.
INSTANTIATE_TEST_SUITE_P(Bounds, FailingBound, ::testing::Values("1 / (N - 5)", "a[N + 1]", "N % (N - N)"));

TEST_F(CompileTimeEvaluation, ScratchCodeRemovesTheVariablesItMadeOnEveryExit)
{
    compile("int x; typedef struct { int p; bool q; } R; R r;");
    const std::uint64_t count = system->variableCount();
    const std::size_t metas = system->systemMetaVariables.size();
    const auto data = system->dataVariableIndices;
    // The last declared entry, r; its two fields give the two variables expected below.
    Symbol& record = *compiler->getRootScope()->lastChild;
    try {
        // Made inside the try block, so that its destructor runs while the exception unwinds,
        // before the checks after the handler.
        ScratchCode scratch(*compiler);
        compiler->allocateMetaVariables("f.", record, false);
        // Proves that p and q were really added; otherwise the unchanged count at the end would
        // show nothing.
        ASSERT_EQ(system->variableCount(), count + 2);
        throw std::runtime_error("failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(system->variableCount(), count);
    EXPECT_EQ(system->systemMetaVariables.size(), metas);
    EXPECT_EQ(system->dataVariableIndices, data);
}

TEST_F(CompileTimeEvaluation, DynamicModeAllocatesAndRemovesInTheDynamicPart)
{
    compile("int x; typedef struct { int p; bool q; } R; R r;");
    // Switched on after compiling, so x and r themselves stay in the static part.
    compiler->dynamicMode = true;
    const std::uint64_t statics = system->variables.size();
    Symbol& record = *compiler->getRootScope()->lastChild;
    {
        // The inner block ends the scratch code's life before the check that the dynamic part is
        // empty.
        ScratchCode scratch(*compiler);
        compiler->allocateMetaVariables("", record, true);
        EXPECT_EQ(system->variables.size(), statics);
        ASSERT_EQ(system->dynamicVariables.size(), 2u);
        // Dynamic addresses continue after the static ones. The clocks hold 0 and 1, x holds 2 and
        // r holds 3 and 4, so the new cells get 5 and 6 and the next free address is 7.
        EXPECT_EQ(system->dynamicVariables[0]->getIndex(), statics);
        // allocateMetaVariables writes the new start address into the entry it is given, here
        // replacing r's own.
        EXPECT_EQ(record.getOffset(), statics);
        EXPECT_EQ(compiler->nextAddress(), statics + 2);
    }
    EXPECT_TRUE(system->dynamicVariables.empty());
    compiler->dynamicMode = false;
}

TEST_F(CompileTimeEvaluation, LayoutOfAnArrayOfRecords)
{
    compile("typedef struct { int a; int b; } P; P t[3];");
    Symbol& t = *compiler->getRootScope()->lastChild;
    // computeLayout multiplies the number of cells by the element size: (2 - 0 + 1) * 2 = 6.
    EXPECT_EQ(t.size, 6u);
    EXPECT_EQ(t.lower, 0);
    EXPECT_EQ(t.upper, 2);
    // One child entry describes the element for all three cells, so the field offsets are relative
    // to the start of a cell, not to the array.
    Symbol& element = *t.firstChild;
    EXPECT_EQ(element.size, 2u);
    EXPECT_EQ(element.firstChild->offset, 0u);
    EXPECT_EQ(element.firstChild->nextSibling->offset, 1u);
}

TEST_F(CompileTimeEvaluation, ReversedIndexRangeIsRefused)
{
    // The lower bound 2 exceeds the upper bound 1. Equal bounds would pass, since evaluatedRange
    // refuses only upper < lower, and would give one cell.
    declare("int e[int[2,1]];");
    try {
        compiler->compileSystem();
        FAIL() << "no error";
    } catch (const CompileError& error) {
        EXPECT_EQ(std::string(error.what()), "$Upper_bound_must_be_larger_than_lower_bound");
    }
}

TEST_F(CompileTimeEvaluation, MetaVariablesOfArraysAndRecordsAreNamedByCell)
{
    compile("int a[2]; typedef struct { int x; int y; } R; R r; clock c; chan k; double d;");
    Symbol* root = compiler->getRootScope();
    Symbol* entry = root->firstChild.get();
    // Steps through the globals in declaration order: a, r, c, k, d. The typedef has no entry
    // here, as r is reached directly after a.
    const auto next = [&] { entry = entry->nextSibling.get(); };
    std::vector<std::string> names;
    // Allocates the entry and collects the names of the variables this added, found by comparing
    // the count before and after. The names accumulate over calls.
    const auto made = [&](const std::string& prefix, Symbol& symbol) {
        const std::uint64_t first = system->variableCount();
        compiler->allocateMetaVariables(prefix, symbol, false);
        for (std::uint64_t i = first; i < system->variableCount(); ++i)
            names.push_back(system->getVariable(i)->getName());
        // The first new address must be the entry's offset and the number of new cells its size.
        EXPECT_EQ(symbol.getOffset(), first);
        EXPECT_EQ(symbol.size, system->variableCount() - first);
    };
    made("f.", *entry);
    next();
    made("", *entry);
    EXPECT_EQ(names, (std::vector<std::string>{"f.a[0]", "f.a[1]", "r.x", "r.y"}));
    next();
    try {
        // A clock is refused before a variable is added for it, so the addresses used for d later
        // have no gap.
        compiler->allocateMetaVariables("", *entry, false);
        FAIL();
    } catch (const CompileError& error) {
        EXPECT_EQ(std::string(error.what()), "$Clock_type_not_allowed,_please_use_a_reference");
    }
    next();
    // k, the channel, is refused in the same way with a message of its own.
    EXPECT_THROW(compiler->allocateMetaVariables("", *entry, false), CompileError);
    next();
    // Drops the names of a and r, because made appends to the list.
    names.clear();
    made("", *entry);
    EXPECT_EQ(names, std::vector<std::string>{"d"});
}

TEST_F(CompileTimeEvaluation, DefaultInitialValues)
{
    compile("int[3,7] p; int[-5,5] q; bool b; double d; int a[2];");
    Symbol* entry = compiler->getRootScope()->firstChild.get();
    // Zero lies outside 3 to 7, so the lower bound is taken; for q, zero lies within -5 to 5 and
    // wins over the lower bound.
    EXPECT_EQ(compiler->makeDefaultInitialiser(*entry).getValue(), 3);
    entry = entry->nextSibling.get();
    EXPECT_EQ(compiler->makeDefaultInitialiser(*entry).getValue(), 0);
    entry = entry->nextSibling.get();
    EXPECT_EQ(compiler->makeDefaultInitialiser(*entry).getValue(), 0);
    entry = entry->nextSibling.get();
    const expression_t zero = compiler->makeDefaultInitialiser(*entry);
    // The type matters as well as the value: a double must not start from an integer constant.
    EXPECT_TRUE(zero.getType().is(TIRNA::DOUBLE));
    EXPECT_EQ(zero.getDoubleValue(), 0.0);
    entry = entry->nextSibling.get();
    // The length comes from the bounds stored in the entry, not from its type, so the layout must
    // be computed before this call: 1 - 0 + 1 = 2 cells.
    const expression_t list = compiler->makeDefaultInitialiser(*entry);
    EXPECT_EQ(list.getKind(), TIRNA::LIST);
    EXPECT_EQ(list.getSize(), 2u);
}

TEST_F(CompileTimeEvaluation, EnumeratedElementsOfANestedChannelArray)
{
    compile("chan k[2][3];");
    std::vector<std::int32_t> numbers;
    std::vector<std::uint64_t> bits(1, 0);
    // The last index runs fastest: k[0][0] to k[0][2] get 10 to 12 and k[1][0] to k[1][2] get 13
    // to 15. The result is the next free number, ready for another call.
    const auto next = compiler->enumerateElements(10, compiler->getRootScope()->lastChild->type, numbers, bits);
    EXPECT_EQ(next, 16);
    EXPECT_EQ(numbers, (std::vector<std::int32_t>{10, 11, 12, 13, 14, 15}));
    // Six set bits moved up by ten mark numbers 10 to 15, all in word 0 as they are below 64.
    EXPECT_EQ(bits[0], std::uint64_t{0x3f} << 10);
}

// ---- Declarations ----------------------------------------------------------------------------

class Declarations : public CompilerFixture
{};

TEST_F(Declarations, RangeFaultsPointAtTheInitialiserOrTheType)
{
    // The value 4 lies above the range 0 to 3, and the position covers the initialiser alone.
    EXPECT_EQ(failure("int[0,3] x = 4;"), std::make_pair(std::string("$Initial_value_out_of_range"), std::string("4")));
}

TEST_F(Declarations, ReversedRangePointsAtTheType)
{
    EXPECT_EQ(failure("int[3,0] y;"),
              std::make_pair(std::string("$Upper_bound_must_be_larger_than_lower_bound"), std::string("int[3,0]")));
}

TEST_F(Declarations, BooleanArraysArePackedUnlessConstant)
{
    compile("bool f[3] = {true, false, true}; const bool g[2] = {true, true};");
    // The cells of f show the same number, 0, before their names and share one integer word, while
    // the bools inside records above have a number each. The constant array takes addresses 5 and
    // 6 but no word.
    EXPECT_EQ(variables(), "0:clock:0:#t(0)\n"
                           "1:clock:1:#time\n"
                           "2:var:0:1:1:0:f[0]\n"
                           "3:var:0:1:0:0:f[1]\n"
                           "4:var:0:1:1:0:f[2]\n"
                           "5:const:1\n"
                           "6:const:1\n");
    EXPECT_EQ(system->intWordCount, 1u);
}

TEST_F(Declarations, ChannelsAreConstantsHoldingTheirNumbers)
{
    compile("chan a; urgent chan b; broadcast chan c;");
    ASSERT_EQ(system->channels.size(), 3u);
    // Channel numbers start at 1 while the list is indexed from 0, so number 2 is b, found at
    // channels[1], and c evaluates to 3.
    EXPECT_EQ(system->channelName(2), "b");
    EXPECT_TRUE(system->channels[1].urgent);
    EXPECT_TRUE(system->channels[2].broadcast);
    EXPECT_EQ(compiler->evaluateConstant(expression("c")), 3);
    // Channels hold constants, so they add nothing to a stored state.
    EXPECT_TRUE(system->storedVariables.empty());
}

TEST_F(Declarations, NonIntegerClockInitialValueIsFlagged)
{
    compile("clock c = 2.0;");
    EXPECT_FALSE(system->hasNonIntegerClockInit);
    // The fixture's document already declares a clock c, so the second case gets its own document,
    // checker and compiler.
    TIRNA::TimedAutomataSystem other;
    TIRNA::testing_support::declare(other, "clock c = 0.5;");
    TIRNA::TypeChecker checker(other);
    other.accept(checker);
    ASSERT_FALSE(other.hasErrors());
    Compiler second(&other);
    EXPECT_TRUE(second.compileSystem()->hasNonIntegerClockInit);
}

TEST_F(Declarations, DoublesMetaVariablesAndConstants)
{
    compile("double d = 1.5; const double e = 2.5; meta int m = 4; const int[0,9] n = 7;");
    // The line for e prints no address, but e still takes one: d is at 2 and m at 4.
    EXPECT_EQ(variables(), "0:clock:0:#t(0)\n"
                           "1:clock:1:#time\n"
                           "2:fpvar:1.5:0:d\n"
                           "const:2.5\n"
                           "4:sys_meta:-32768:32767:m\n"
                           "5:const:7\n");
    EXPECT_EQ(value("m"), 4);
}

}  // namespace

namespace {

// The location count multiplies the members of a process set by its template's locations;
// the System refuses more than 16777216, and the compiler more than 2^20 locations and edges
// in all. Both counts are taken before any member is compiled: a member whose local initial
// value is out of range makes counts that pass fail at once, and counts that do not pass are
// refused without compiling any of the members.
std::string locationCountFailure(const std::string& range, const std::string& locations)
{
    TIRNA::TimedAutomataSystem document;
    // Both parameters are left open in the system line, so P stands for (range + 1) squared
    // members. The local bad = 2 lies outside int[0,1] and fails as soon as a member is compiled.
    const std::string text = "process P(const int[0," + range + "] i, const int[0," + range +
                             "] j) { int[0,1] bad = 2; state " + locations + "; init a; }\nsystem P;";
    // A text that does not load gives its own message, which then shows up in the caller's
    // comparison.
    if (!loadXTAString(text.c_str(), &document, true))
        return document.getErrors().front().message;
    Compiler compiler(&document);
    try {
        compiler.compileSystem();
    } catch (const LogicError& error) {
        return error.what();
    } catch (const CompileError& error) {
        return error.what();
    }
    return "";
}

TEST(LocationCount, ProcessSetsCountEveryMemberOfTheirTemplate)
{
    // 4096 * 4096 members are 16777216, and two locations each make twice the limit. With one
    // location the count equals this limit, so the next check meets the smaller one instead.
    EXPECT_EQ(locationCountFailure("4095", "a, b"), "Cannot handle systems with more than 16777216 locations");
    EXPECT_EQ(locationCountFailure("4095", "a"),
              "Cannot handle systems whose processes have more than 65536 locations and edges in all");
    // 256 * 256 members of one location each: just within.
    EXPECT_EQ(locationCountFailure("255", "a"), "$Initial_value_out_of_range");
    // 65536 members of two locations make 131072, over the limit.
    EXPECT_EQ(locationCountFailure("255", "a, b"),
              "Cannot handle systems whose processes have more than 65536 locations and edges in all");
}

// 21845 members of three locations and edges make 65535: a process of one location after them
// reaches the limit, one of two passes it, refused at its name in the system line.
TEST(LocationCount, AProcessThatPassesTheLimitIsRefusedAtItsNameInTheSystemLine)
{
    for (const auto& [locations, refused] : {std::pair{"a", false}, std::pair{"a, b", true}}) {
        SCOPED_TRACE(locations);
        const std::string text = "typedef int[0,21844] id_t;\n"
                                 "process P(const id_t i) { state a, b; init a; trans a -> b {}; }\n"
                                 "process Q() { state " + std::string(locations) + "; init a; }\n"
                                 "Extra = Q();\nsystem P, Extra;";
        TIRNA::TimedAutomataSystem document;
        ASSERT_TRUE(loadXTAString(text.c_str(), &document, true));
        Compiler compiler(&document);
        try {
            compiler.compileSystem();
            // Reached only when compilation succeeds, which must be the case of one location:
            // 65535 + 1 = 65536.
            EXPECT_FALSE(refused);
        } catch (const CompileError& error) {
            EXPECT_TRUE(refused);
            EXPECT_EQ(std::string(error.what()),
                      "Cannot handle systems whose processes have more than 65536 locations and edges in all");
            // Line 5, "system P, Extra;": the name from column 11, five characters.
            const TIRNA::position_t& at = error.getPosition();
            // The error's position counts characters over the document; makeError turns it into a
            // line and that line's start, from which the column is worked out.
            const TIRNA::error_t placed = document.makeError(at, error.what(), "");
            EXPECT_EQ(placed.start.line, 5u);
            EXPECT_EQ(at.start - placed.start.position + 1, 11u);
            // The end is exclusive: it lies one past the last character of the name.
            EXPECT_EQ(at.end - at.start, 5u);
        }
    }
}

}  // namespace

namespace {

// ---- Whole models ---------------------------------------------------------------------------

std::unique_ptr<TIRNA::TimedAutomataSystem> loadModel(const std::string& text)
{
    auto document = std::make_unique<TIRNA::TimedAutomataSystem>();
    // The ASSERT macros need a void function, so a failed load is reported here and the document
    // is returned all the same.
    EXPECT_TRUE(loadXTAString(text.c_str(), document.get(), true))
        << (document->hasErrors() ? document->getErrors().front().message : "");
    return document;
}

struct ClockAssignment
{
    // Text placed after "assign" on the single edge of P.
    const char* update;
    // The answer expected from hasNonZeroClockAssignment once the model is compiled.
    bool nonZero;
};

class ClockAssignments : public ::testing::TestWithParam<ClockAssignment>
{};

TEST_P(ClockAssignments, OnlyValuesThatMayDifferFromZeroCount)
{
    // The ranges decide the outcome: i may be 1 to 3, z can only be 0, and a double is not known
    // to be zero.
    const std::string model = std::string("clock x, y; int[0,3] i; int[0,0] z; double d;\n"
                                          "process P() { state a, b; init a; trans a -> b { assign ") +
                              GetParam().update + "; }; }\nsystem P;";
    auto document = loadModel(model);
    Compiler compiler(document.get());
    // Asked before any compilation: no process, no assignment; the answer does not outlive it.
    EXPECT_FALSE(compiler.hasNonZeroClockAssignment());
    compiler.compileSystem();
    EXPECT_EQ(compiler.hasNonZeroClockAssignment(), GetParam().nonZero) << GetParam().update;
    // Asked again for the next query on the same compilation, and after compiling again.
    EXPECT_EQ(compiler.hasNonZeroClockAssignment(), GetParam().nonZero) << GetParam().update;
    compiler.compileSystem();
    EXPECT_EQ(compiler.hasNonZeroClockAssignment(), GetParam().nonZero) << GetParam().update;
}

// Copying another clock does not count, nor does a non-zero value given to the integer i; in a
// comma list, a clock assignment in second place is still found.
INSTANTIATE_TEST_SUITE_P(Updates, ClockAssignments,
                         ::testing::Values(ClockAssignment{"x = 0", false}, ClockAssignment{"x = 5", true},
                                           ClockAssignment{"x = i", true}, ClockAssignment{"x = z", false},
                                           ClockAssignment{"x = d", true}, ClockAssignment{"x = y", false},
                                           ClockAssignment{"i = 2, x = 0", false},
                                           ClockAssignment{"i = 2, y = 1", true}));

class ModelFunctions : public CompilerFixture
{
protected:
    void SetUp() override
    {
        document = loadModel("const int N = 5; int f(int a) { return a + 1; }\n"
                             "process P() { state s; init s; }\nsystem P;");
        compiler = std::make_unique<Compiler>(document.get());
        system = compiler->compileSystem();
    }

    // Parses and checks an expression against the loaded model, so that it can name N and call f.
    TIRNA::expression_t query(const std::string& text)
    {
        const TIRNA::expression_t e = parseCheckedExpression(text.c_str(), document.get(), true);
        EXPECT_FALSE(e.empty()) << text;
        return e;
    }

    // Hides the fixture's document of the same name. Inherited helpers such as expression still
    // use the other one, so tests here must go through query.
    std::unique_ptr<TIRNA::TimedAutomataSystem> document;
};

TEST_F(ModelFunctions, NestedCallsInAConstantAndTheirReturnVariablesGoAgain)
{
    const std::size_t length = compiler->getProgram()->size();
    const std::uint64_t count = system->variableCount();
    // f(1) = 2 and f(2) = 3; below, f(5) * f(2) = 6 * 3 = 18.
    EXPECT_EQ(compiler->evaluateConstant(query("f(f(1))")), 3);
    EXPECT_EQ(compiler->evaluateConstant(query("f(N) * f(2)")), 18);
    EXPECT_EQ(compiler->getProgram()->size(), length);
    EXPECT_EQ(system->variableCount(), count);
}

TEST_F(ModelFunctions, BoundFailingAfterACallLeavesTheCompilerAsItWas)
{
    Program& code = *compiler->getProgram();
    code.emit(Program::noPosition, Opcode::Push, 7);
    const std::size_t length = code.size();
    const std::uint64_t count = system->variableCount();
    const std::size_t metas = system->systemMetaVariables.size();
    const std::vector<std::int64_t> window = code.getWindow();
    // f(0) - 1 is 0, so the division fails after the call has been compiled and run, when there
    // are variables of the call to remove as well as code.
    EXPECT_THROW(compiler->evaluateConstant(query("N / (f(0) - 1)")), CannotEvaluateExpression);
    EXPECT_EQ(code.size(), length);
    EXPECT_EQ(system->variableCount(), count);
    EXPECT_EQ(system->systemMetaVariables.size(), metas);
    EXPECT_EQ(code.getWindow(), window);
    EXPECT_EQ(compiler->evaluateConstant(query("f(N)")), 6);
}

}  // namespace

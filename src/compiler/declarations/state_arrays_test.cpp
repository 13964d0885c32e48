// Arrays of every type compiled as one array of the System: the cells' variables (made on
// demand) are what compiling the cells one by one makes, index for index: name, kind, range,
// initial value, word, bit or slot; the lists hold the same cells in the same order; the
// model's total of cells counts every type.

#include "compiler/compiler.h"
#include "compiler/model_test_support.h"
#include "model/expressions/evaluation_context.h"
#include "model/expressions/variable.h"
#include "model/states/concrete_state.h"
#include "model/system/process.h"
#include "model/system/system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using compiler_test::CompiledModel;
using compiler_test::compileErrorOf;

// Declarations of every type an array of the System takes, with initialisers that differ
// cell by cell; `locals` go into the template, instantiated twice.
// "{ first..., filler, filler, ... }" of `count` values.
std::string list(const std::vector<std::string>& first, std::size_t count, const std::string& filler)
{
    std::string text = "{ ";
    for (std::size_t k = 0; k < count; ++k)
        text += (k == 0 ? "" : ", ") + (k < first.size() ? first[k] : filler);
    return text + " }";
}

const std::string globals = "bool b[37] = " + list({"true", "false", "true", "true"}, 37, "false") + ";\n"
                            "int x = 5;\n"
                            "typedef struct { int[0,9] k; bool f; int[-1,1] p[2]; bool q[3]; } rec_t;\n"
                            "rec_t r[3] = { { 1, true, { -1, 1 }, { true, false, true } },\n"
                            "               { 2, false, { 0, 0 }, { false, false, true } },\n"
                            "               { 9, true, { 1, -1 }, { true, true, true } } };\n"
                            "double d[4] = { 0.5, -1.25, 3.0, 0.0 };\n"
                            "meta int m[3] = { 4, 5, 6 };\n"
                            "meta bool mb[3] = { true, false, true };\n"
                            "meta double md[2] = { 1.5, 2.5 };\n"
                            "bool bb[2][33];\n"
                            "int[0,3] g[2][3] = { { 1, 2, 3 }, { 3, 2, 1 } };\n";
const std::string locals = "int[0,7] own[3] = { 7, 0, i + 1 };\nbool flags[2];\n";

std::string model(const std::string& prefix)
{
    return prefix + globals + "process P(const int[0,1] i) { " + locals +
           "state s; init s; trans s -> s { }; }\nsystem P;";
}

// Everything the byte code and the state readers see of a variable.
struct Seen
{
    std::string name;
    std::int32_t kind;
    std::int32_t minimum;
    std::int32_t maximum;
    std::int32_t initial;
    double fpInitial;
    std::uint64_t storage;
    std::uint32_t mask;
    std::int32_t current;

    bool operator==(const Seen&) const = default;
};

// The variable as seen, its storage counted from the first word and slot after `words` and
// `slots` (what a declaration before it takes).
Seen seen(Variable& variable, std::uint64_t words, std::uint64_t slots)
{
    Seen s{variable.getName(), variable.getKind(), variable.getMin(), variable.getMax(), variable.getInitial(),
           0.0, 0, 0, 0};
    if (auto* state = dynamic_cast<StateVariable*>(&variable))
        s.storage = state->getWord() - words;
    else if (auto* bit = dynamic_cast<StateBitVariable*>(&variable)) {
        s.storage = bit->getWord() - words;
        s.mask = bit->getMask();
    } else if (auto* fp = dynamic_cast<FPVariable*>(&variable)) {
        s.storage = fp->getSlot() - slots;
        s.fpInitial = fp->getFPInitial();
    } else if (variable.getKind() == Variable::systemMetaKind) {
        // A meta variable's value is its current one.
        s.initial = 0;
        s.current = variable.getValue(globalEvaluationContext, nullptr);
    } else if (variable.getKind() == Variable::systemMetaFPKind) {
        s.fpInitial = variable.getFPValue(globalEvaluationContext, nullptr);
    }
    return s;
}

std::vector<std::string> names(const VariableList& list)
{
    std::vector<std::string> result;
    for (Variable* variable : list)
        result.push_back(variable->getName());
    return result;
}

std::vector<std::string> namesAfter(const std::vector<std::string>& all, std::size_t skipped)
{
    return {all.begin() + static_cast<std::ptrdiff_t>(skipped), all.end()};
}

// The same declarations compiled cell by cell (a small model) and as arrays of the System
// (after a large array, which makes every later array one): the cells are the same, and the
// initial state holds the same values.
TEST(ArraysOfEveryType, EveryTypeIsCompiledAsItsCellsOneByOne)
{
    CompiledModel single(model(""));
    CompiledModel arrays(model("int pad[70000];\n"));
    System& one = single.compile();
    System& many = arrays.compile();
    // Every array after pad (global and local) is one array of the System; none before.
    EXPECT_EQ(one.variables.arrays().size(), 0u);
    EXPECT_EQ(many.variables.arrays().size(), 1u + 8u + 2u * 2u);

    // The pad's cells come after the clocks the compiler makes first.
    const std::uint64_t padCells = 70000;
    const std::uint64_t padFirst = many.findVariable("pad[0]")->getIndex();
    ASSERT_EQ(many.variableCount(), one.variableCount() + padCells);
    for (std::uint64_t index = 0; index < one.variableCount(); ++index) {
        Variable& expected = *one.getVariable(index);
        const std::uint64_t shifted = index < padFirst ? index : index + padCells;
        Variable& actual = *many.getVariable(shifted);
        EXPECT_EQ(seen(actual, index < padFirst ? 0 : padCells, 0), seen(expected, 0, 0))
            << "variable " << index << " " << expected.getName() << " against " << actual.getName();
        EXPECT_EQ(actual.getIndex(), shifted);
    }
    EXPECT_EQ(many.intWordCount, one.intWordCount + padCells);
    EXPECT_EQ(many.fpCount, one.fpCount);
    EXPECT_EQ(namesAfter(names(many.intVariables), padCells), names(one.intVariables));
    EXPECT_EQ(names(many.fpVariables), names(one.fpVariables));
    EXPECT_EQ(namesAfter(names(many.storedVariables), padCells), names(one.storedVariables));
    EXPECT_EQ(many.storedVariables.size(), one.storedVariables.size() + padCells);

    // The processes own the same cells.
    for (std::uint64_t p = 0; p < one.processCount(); ++p) {
        EXPECT_EQ(many.getProcess(p)->localIntVariables.size(), one.getProcess(p)->localIntVariables.size());
        EXPECT_EQ(many.getProcess(p)->localDoubleVariables.size(), one.getProcess(p)->localDoubleVariables.size());
    }

    // The initial states hold the same words and doubles.
    std::unique_ptr<ConcreteState> first = one.makeInitialConcreteState();
    std::unique_ptr<ConcreteState> second = many.makeInitialConcreteState();
    ASSERT_EQ(second->intValues.size(), first->intValues.size() + padCells);
    EXPECT_EQ(std::vector<std::int32_t>(second->intValues.begin() + static_cast<std::ptrdiff_t>(padCells),
                                        second->intValues.end()),
              first->intValues);
    EXPECT_EQ(second->doubleValues, first->doubleValues);
}

// By hand: b[2] is bit 2 of b's first word; r[1].q[2] is cell 13 of r (each element has k, f,
// p[0], p[1], q[0..2]: 7 cells in 5 words, q packing its 3 bits in one word).
TEST(ArraysOfEveryType, CellsReadTheirValuesAsDeclared)
{
    CompiledModel arrays(model("int pad[70000];\n"));
    System& system = arrays.compile();
    std::unique_ptr<ConcreteState> state = system.makeInitialConcreteState();
    ConcreteEvalContext context(state.get());
    const auto value = [&](const std::string& name) {
        const std::shared_ptr<Variable>& variable = system.findVariable(name);
        EXPECT_TRUE(variable != nullptr) << name;
        return variable ? variable->getValue(context, nullptr) : -99;
    };
    const auto fpValue = [&](const std::string& name) {
        return system.findVariable(name)->getFPValue(context, nullptr);
    };
    EXPECT_EQ(value("b[2]"), 1);
    EXPECT_EQ(value("b[1]"), 0);
    EXPECT_EQ(value("b[36]"), 0);
    EXPECT_EQ(value("r[1].k"), 2);
    EXPECT_EQ(value("r[2].p[1]"), -1);
    EXPECT_EQ(value("r[1].q[2]"), 1);
    EXPECT_EQ(value("r[1].q[1]"), 0);
    EXPECT_EQ(value("m[2]"), 6);
    EXPECT_EQ(value("mb[0]"), 1);
    EXPECT_EQ(value("g[1][0]"), 3);
    EXPECT_EQ(value("P(1).own[2]"), 2);
    EXPECT_EQ(fpValue("d[1]"), -1.25);
    EXPECT_EQ(fpValue("md[1]"), 2.5);
    const StateArray* r = system.variables.arrayAt(system.findVariable("r[0].k")->getIndex());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->size(), 21u);
    EXPECT_EQ(r->shape().words(), 15u);
    EXPECT_EQ(r->cellName(13), "r[1].q[2]");
}

// A meta boolean starts at its initial value, as a meta integer does, whatever the size of
// its array.
TEST(ArraysOfEveryType, MetaBooleansStartAtTheirInitialValues)
{
    for (const std::string prefix : {"", "int pad[70000];\n"}) {
        CompiledModel compiled(model(prefix));
        System& system = compiled.compile();
        EXPECT_EQ(system.findVariable("mb[0]")->getValue(globalEvaluationContext, nullptr), 1) << prefix;
        EXPECT_EQ(system.findVariable("mb[1]")->getValue(globalEvaluationContext, nullptr), 0) << prefix;
    }
}

// The cells of every type count in the model's total of variables and cells, refused at once
// at the declaration that passes it.
TEST(ArraysOfEveryType, EveryTypeCountsInTheTotal)
{
    const std::string limit = "Declaration too large: a model has at most 429496728 variables and array cells";
    for (const std::string first : {"bool g[300000000];", "double g[300000000];", "meta bool g[2][100];",
                                    "struct { int x; bool f; } g[150000000];", "bool g[3][100000000];"}) {
        SCOPED_TRACE(first);
        EXPECT_EQ(compileErrorOf(first + "\nint h[429496700];\nprocess P() { state s; init s; }\nsystem P;"), limit);
    }
}

// The limit counts the model's own variables and cells: the processes, their locations and
// functions, for which the engine keeps variables of its own, do not count, so that cells up
// to the limit load beside any system; a process's own cells count once per process.
TEST(ArraysOfEveryType, TheModelsOwnCellsCountUpToTheLimit)
{
    const std::string limit = "Declaration too large: a model has at most 429496728 variables and array cells";
    const std::string processes = "\nprocess P() { int f() { return 1; } state s, t; init s; trans s -> t {}; }\n"
                                  "P1 = P(); P2 = P();\nsystem P1, P2;";
    const struct
    {
        std::string declarations;
        std::string error;
    } cases[] = {
        {"int[0,1] a[429496728];", ""},
        {"int[0,1] a[214748364]; int[0,1] b[214748364];", ""},
        {"int[0,1] a[214748364]; int[0,1] b[214748365];", limit},
        {"int[0,1] a[429496726];\nprocess Q() { int l; state s; init s; }\nQ1 = Q(); Q2 = Q();\nsystem Q1, Q2;", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.declarations);
        const bool ownSystem = c.declarations.find("system") != std::string::npos;
        EXPECT_EQ(compileErrorOf(c.declarations + (ownSystem ? "" : processes)), c.error);
    }
    EXPECT_EQ(compileErrorOf("int[0,1] a[429496727];\nprocess Q() { int l; state s; init s; }\nQ1 = Q(); Q2 = Q();\n"
                             "system Q1, Q2;"),
              limit);
}

// A template parameter counts as what it makes in each process: a reference or a constant
// of one value names its argument and holds no cell, a parameter by value that is not constant
// is a variable of each process, and a constant array a copy of its argument's cells in each.
TEST(ArraysOfEveryType, TemplateParametersCountWhatEachProcessHolds)
{
    const std::string limit = "Declaration too large: a model has at most 429496728 variables and array cells";
    // Two processes of a template with the parameters and a local variable each, beside an
    // array of `cells` cells and the other globals.
    const auto twoProcesses = [](const std::string& globals, std::uint64_t cells, const std::string& parameters,
                                 const std::string& arguments) {
        return "int[0,1] big[" + std::to_string(cells) + "];\n" + globals + "\nprocess P(" + parameters +
               ") { int l; state s; init s; }\nQ1 = P(" + arguments + "); Q2 = P(" + arguments +
               ");\nsystem Q1, Q2;";
    };
    const struct
    {
        std::string globals;
        std::string parameters;
        std::string arguments;
        std::uint64_t otherCells;  // besides the big array
    } cases[] = {
        // x, g[2] and the two processes' l.
        {"int x; int g[2];", "const int[0,3] k, int &r, int &ra[2], const bool b", "1, x, g, true", 5},
        // v and l in each.
        {"", "int[0,3] v", "1", 4},
        // cc, the copy of cc and l in each.
        {"const int cc[2] = {1, 2};", "const int c[2]", "cc", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameters);
        const std::uint64_t atTheLimit = 429496728 - c.otherCells;
        EXPECT_EQ(compileErrorOf(twoProcesses(c.globals, atTheLimit, c.parameters, c.arguments)), "");
        EXPECT_EQ(compileErrorOf(twoProcesses(c.globals, atTheLimit + 1, c.parameters, c.arguments)), limit);
    }
    // A hundred processes of one template with a free constant parameter, each with its own
    // array, fill the limit exactly beside a global array.
    const auto hundred = [](std::uint64_t globalCells) {
        return "int g[" + std::to_string(globalCells) +
               "];\nprocess P(const int[0,99] k) { int[0,1] a[4294967]; state s; init s; }\nsystem P;";
    };
    EXPECT_EQ(compileErrorOf(hundred(28)), "");
    EXPECT_EQ(compileErrorOf(hundred(29)), limit);
}

}  // namespace

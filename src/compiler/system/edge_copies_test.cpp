// The copies of an edge with a select compile to exactly what as many separate edges without
// the select compile to, whatever their parts do: the program's words, the variables, the
// stack bounds and the symbol table's layout.

#include "compiler/compiler.h"
#include "compiler/model_test_support.h"
#include "model/system/process.h"
#include "model/system/system.h"
#include "vm/program.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using compiler_test::CompiledModel;

constexpr int copies = 6;

const std::string declarations = R"(
int x; int y; double d; int[0,3] w[2];
chan c; clock t;
int f(int a) { return a + 1; }
int cg(const int &r) { return r + 1; }
double h(double v) { return v * 2.0; }
int lo(int[0,3] &v[2]) { return v[0]; }
bool pos(int a) { return a > 0; }
void bump(int a) { y = (y + a) % 5; }
)";

// The labels of an edge from A to B; "$" stands for the select.
struct EdgeLabels
{
    std::string guard;
    std::string sync;
    std::string update;
};

// The labels with "$" written as `select`.
std::string labelsOf(const EdgeLabels& labels, const std::string& select)
{
    const auto written = [&](std::string text) {
        for (std::size_t at = text.find('$'); at != std::string::npos; at = text.find('$'))
            text.replace(at, 1, select);
        return text;
    };
    std::string text;
    if (!labels.guard.empty())
        text += " guard " + written(labels.guard) + ";";
    if (!labels.sync.empty())
        text += " sync " + written(labels.sync) + ";";
    if (!labels.update.empty())
        text += " assign " + written(labels.update) + ";";
    return text;
}

// One edge with `select i : int[0, copies - 1]`, or `copies` edges without it, edge k with
// the value k where the select was.
std::string modelOf(const EdgeLabels& labels, bool select)
{
    std::string transitions;
    if (select) {
        transitions = "A -> B { select i : int[0," + std::to_string(copies - 1) + "];" + labelsOf(labels, "i") + " }";
    } else {
        for (int k = 0; k < copies; ++k)
            transitions += std::string(k == 0 ? "" : ", ") + "A -> B {" + labelsOf(labels, std::to_string(k)) + " }";
    }
    return declarations + "process P() { state A, B; init A; trans " + transitions +
           "; } process Q() { state A; init A; trans A -> A { sync c?; }; } system P, Q;";
}

struct Compiled
{
    std::vector<Program::Word> words;
    std::string variables;
    std::string symbols;
    std::size_t intNeed = 0;
    std::size_t doubleNeed = 0;
    std::size_t edges = 0;
};

Compiled compiledFrom(const std::string& text)
{
    CompiledModel model(text);
    System& system = model.compile();
    const Program& program = *model.compiler->getProgram();
    Compiled compiled;
    for (std::size_t k = 0; k < program.size(); ++k)
        compiled.words.push_back(program.word(k));
    std::ostringstream variables;
    system.printVariables(variables);
    compiled.variables = variables.str();
    std::ostringstream symbols;
    model.compiler->getRootScope()->print(symbols, "");
    compiled.symbols = symbols.str();
    compiled.intNeed = program.intStackNeed();
    compiled.doubleNeed = program.doubleStackNeed();
    compiled.edges = system.getProcess(0)->edges.size();
    return compiled;
}

TEST(EdgeCopies, CompileAsSeparateEdgesWould)
{
    const std::vector<EdgeLabels> cases = {
        {"", "", "x = 1"},
        {"", "", "x = f(y)"},
        {"", "", "x = f(f(y)) + f(1), y = f(x)"},
        {"", "", "y = cg(3) + cg(x)"},
        {"", "", "d = h(d) + h(2.0)"},
        {"", "", "x = lo(w)"},
        {"", "", "bump(f(x)), w[1] = f(0) % 4"},
        {"", "", "x = (y > 0 ? f(1) : f(2))"},
        {"", "", "x = f($), y = f(y)"},
        {"pos(f(y)) && y < 3", "c!", "x = f(y)"},
        {"pos($) && pos(f(y))", "c!", "y = f(x) % 5"},
        {"y < 3", "c!", "x = f($) + w[$ % 2]"},
        {"t < 4 && y < 3", "", "t = 0, x = f(y)"},
    };
    for (const EdgeLabels& labels : cases) {
        SCOPED_TRACE(labelsOf(labels, "i"));
        const Compiled copied = compiledFrom(modelOf(labels, true));
        const Compiled separate = compiledFrom(modelOf(labels, false));
        ASSERT_EQ(copied.edges, static_cast<std::size_t>(copies));
        ASSERT_EQ(separate.edges, static_cast<std::size_t>(copies));
        EXPECT_EQ(copied.words, separate.words);
        EXPECT_EQ(copied.variables, separate.variables);
        EXPECT_EQ(copied.symbols, separate.symbols);
        EXPECT_EQ(copied.intNeed, separate.intNeed);
        EXPECT_EQ(copied.doubleNeed, separate.doubleNeed);
    }
}

}  // namespace

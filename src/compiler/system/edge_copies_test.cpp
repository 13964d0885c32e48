// The copies of an edge with a select compile to exactly what as many separate edges without
// the select compile to, whatever their parts do: the program's words, the variables, the
// stack bounds and the symbol table's layout.

#include "compiler/compiler.h"
#include "compiler/model_test_support.h"
#include "model/expressions/clock_constraints.h"
#include "model/expressions/variable.h"
#include "model/system/edge.h"
#include "model/system/process.h"
#include "model/system/system.h"
#include "vm/program.h"
#include "vm/program_expression.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using compiler_test::CompiledModel;

// The number of select values, so also the number of separate edges written for comparison. It has
// to stay above two: a part is recorded in two copies and repeated from the third on, so with 6 up
// to four copies come from repetition and smaller values would leave that path untested.
constexpr int copies = 6;

// Declarations shared by both models. The functions differ in how arguments reach them: by value,
// by constant reference (so that `cg(3)` needs a temporary), as a double, as an array reference,
// and with a write to the global `y` in `bump`.
const std::string declarations = R"(
int x; int y; double d; int[0,3] w[2];
chan c; clock t; clock u;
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
    // Works on its own copy of the label, so the same labels can be written again for the next k.
    // The search restarts at the beginning after each replacement, which ends because neither "i"
    // nor a decimal number contains "$"; a select text holding "$" would loop forever.
    const auto written = [&](std::string text) {
        for (std::size_t at = text.find('$'); at != std::string::npos; at = text.find('$'))
            text.replace(at, 1, select);
        return text;
    };
    // An empty label adds no keyword at all, so the edge really lacks that part. For example,
    // guard "y < 3", sync "c!" and update "x = f($) + w[$ % 2]" with select "3" become " guard y <
    // 3; sync c!; assign x = f(3) + w[3 % 2];".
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
        // The bounds of the range are inclusive, hence `copies - 1`: int[0,5] gives the six values
        // 0 to 5.
        transitions = "A -> B { select i : int[0," + std::to_string(copies - 1) + "];" + labelsOf(labels, "i") + " }";
    } else {
        // The edges are written with k ascending. The test compares code and guards position by
        // position, so this must match the order in which the values of the select are turned into
        // copies.
        for (int k = 0; k < copies; ++k)
            transitions += std::string(k == 0 ? "" : ", ") + "A -> B {" + labelsOf(labels, std::to_string(k)) + " }";
    }
    // P is listed first because `compiledFrom` looks at process 0. Q offers the receiving side of
    // `c` for the cases that send on it, and is the same in both models.
    return declarations + "process P() { state A, B; init A; trans " + transitions +
           "; } process Q() { state A; init A; trans A -> A { sync c?; }; } system P, Q;";
}

// What an expression of an edge computes: the structure of a zone predicate down to its
// leaves, and for code the instructions from its entry to its halt (their words, but for
// jump targets, which name positions) with the sets it reads and writes.
void describe(std::ostream& out, const Program& program, const Expression* e)
{
    const auto ranges = [&](ClockTermRanges::View list) {
        for (const auto& [lo, hi] : list)
            out << lo << "-" << hi << " ";
    };
    // A null pointer is printed as a value of its own, so a part present in one model and absent
    // in the other shows up as a difference instead of crashing the walk.
    if (e == nullptr) {
        out << "none";
    } else if (const auto* clock = dynamic_cast<const ClockExpr*>(e)) {
        out << "clock(";
        for (const ClockTerm& term : clock->getTerms()) {
            describe(out, program, term.iExpression.get());
            out << " - ";
            describe(out, program, term.jExpression.get());
            out << (term.strict ? " < " : " <= ");
            describe(out, program, term.boundExpression.get());
            out << " [" << term.boundRange.first << "," << term.boundRange.second << "] i ";
            ranges(term.iClockRanges());
            out << "j ";
            ranges(term.jClockRanges());
            out << "reads ";
            ranges(term.readRanges());
            out << ";";
        }
        out << ")";
    } else if (const auto* both = dynamic_cast<const AndExpr*>(e)) {
        out << "and(";
        describe(out, program, both->getLeft().get());
        out << ", ";
        describe(out, program, both->getRight().get());
        out << ")";
    } else if (const auto* either = dynamic_cast<const OrExpr*>(e)) {
        out << "or(";
        describe(out, program, either->getLeft().get());
        out << ", ";
        describe(out, program, either->getRight().get());
        out << ")";
    } else if (const auto* doubled = dynamic_cast<const DoubleClockExpr*>(e)) {
        out << "double(";
        describe(out, program, doubled->getIExpression().get());
        out << ", ";
        describe(out, program, doubled->getJExpression().get());
        out << ", ";
        describe(out, program, doubled->getBoundExpression().get());
        out << (doubled->isStrict() ? " strict" : "") << " reads ";
        ranges(doubled->getReadRanges());
        out << ")";
    } else if (const auto* constant = dynamic_cast<const Constant*>(e)) {
        out << "constant " << constant->getValue();
    } else if (const auto* variable = dynamic_cast<const Variable*>(e)) {
        out << "variable " << variable->getIndex();
    } else if (const auto* code = dynamic_cast<const ProgramExpression*>(e)) {
        out << "code{";
        // Operands follow their opcode word, so each step moves by one plus the operand count: an
        // instruction at 10 with two operands takes words 11 and 12, and the next one starts at
        // 13. The walk ends after printing the halt, or at the end of the program. The entry
        // position itself is not printed.
        for (auto at = static_cast<std::size_t>(code->getEntry()); at < program.size();) {
            const Opcode op = program.opcodeAt(at);
            const std::size_t operands = Program::operandCount(opcode::number(op));
            out << opcode::number(op);
            if (op != Opcode::Jmp && op != Opcode::Jmpz)
                for (std::size_t k = 1; k <= operands; ++k)
                    out << " " << program.word(at + k);
            out << "; ";
            if (op == Opcode::Halt)
                break;
            at += 1 + operands;
        }
        out << "} reads ";
        for (const auto& interval : code->getReads())
            out << interval.lo << "-" << interval.hi << " ";
        out << "writes ";
        for (const auto& interval : code->getWrites())
            out << interval.lo << "-" << interval.hi << " ";
    } else {
        // Other kinds of expression are told apart by type alone, not by content. A kind whose
        // content matters to the comparison needs a branch of its own above.
        out << typeid(*e).name();
    }
}

// What one compilation produced, held as plain values and text so that two results can be compared
// after their models are gone.
struct Compiled
{
    // One line per edge of P, in the order of the process: the whole guard, " | ", the clock
    // guard, and a suffix when the guard reads clocks as values.
    std::vector<std::string> guards;
    std::vector<Program::Word> words;
    std::string variables;
    std::string symbols;
    std::size_t intNeed = 0;
    std::size_t doubleNeed = 0;
    std::size_t edges = 0;
};

// Compiles a model and copies out everything the test compares. The model is local and ends with
// this call, so no reference into its program or system may be kept in the result.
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
    // Printing from the root scope brings in the symbol-table layout, which a repeated part has to
    // leave as compiling it would have.
    model.compiler->getRootScope()->print(symbols, "");
    compiled.symbols = symbols.str();
    compiled.intNeed = program.intStackNeed();
    compiled.doubleNeed = program.doubleStackNeed();
    compiled.edges = system.getProcess(0)->edges.size();
    for (const auto& edge : system.getProcess(0)->edges) {
        std::ostringstream guards;
        describe(guards, program, edge->guard.get());
        guards << " | ";
        describe(guards, program, edge->clockGuard.get());
        guards << (edge->generalHybridGuard ? " | reads clocks as values" : "");
        compiled.guards.push_back(guards.str());
    }
    return compiled;
}

// Each case is compiled twice, with the select and as six written-out edges, and the results must
// be equal. The second model has no select, so it serves as the reference without any expected
// code being spelled out here.
TEST(EdgeCopies, CompileAsSeparateEdgesWould)
{
    // A label without "$" is the same in each copy and is a candidate for repetition, while one
    // with "$" differs from copy to copy. Several cases mix both kinds, so that repeated parts lie
    // between freshly compiled ones.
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
        // Clock comparisons in a guard that names the select, alone, in conjunctions and
        // disjunctions, with calls and doubles in their bounds, or naming the select.
        {"t < 4 && x == $", "", ""},
        {"t <= 4 && x == $ && t >= 1 && u - t < 2", "c!", "x = f(y)"},
        {"t - u < 3 && $ < 3", "", "t = 0"},
        {"t < $ + 2 && y < 3", "", ""},
        {"t == 2 && x != $", "", ""},
        {"t < f(y) && x == $", "", ""},
        {"t < 2 * x + 1 && pos(f($))", "", "y = f(y) % 5"},
        {"t < d && x == $", "", ""},
        {"(t < 4 || y > 1) && x == $", "", ""},
        {"x == $ && (t > 3 || y > 2)", "", ""},
        // Selects as plain values or as indexes, and a guard that reads clocks as values.
        {"$ + x > 2 && !(y == $) && t < 3", "", "x = $ * 2"},
        {"w[$ % 2] > 0 && t < 3", "", ""},
        {"t + u < 5 && x == $", "", ""},
        {"t + u < 5", "", "x = f(y)"},
    };
    for (const EdgeLabels& labels : cases) {
        // Names the failing case by its labels, since all cases share the same checks.
        SCOPED_TRACE(labelsOf(labels, "i"));
        const Compiled copied = compiledFrom(modelOf(labels, true));
        const Compiled separate = compiledFrom(modelOf(labels, false));
        // These two stop the whole test when the edge counts are wrong, because the comparisons
        // below would then say little. The later checks let the remaining ones run, so one failure
        // can show differences in words, variables and stack bounds together.
        ASSERT_EQ(copied.edges, static_cast<std::size_t>(copies));
        ASSERT_EQ(separate.edges, static_cast<std::size_t>(copies));
        // The words are compared raw, jump targets included, which `describe` leaves out.
        EXPECT_EQ(copied.words, separate.words);
        EXPECT_EQ(copied.variables, separate.variables);
        EXPECT_EQ(copied.symbols, separate.symbols);
        EXPECT_EQ(copied.intNeed, separate.intNeed);
        EXPECT_EQ(copied.doubleNeed, separate.doubleNeed);
        // Covers what the words cannot show: the structure of the zone predicates, their bounds
        // and the sets they read and write.
        EXPECT_EQ(copied.guards, separate.guards);
    }
}

}  // namespace

// MITL formulas of statistical queries compiled into run-time formula trees.

#include "compiler/model_test_support.h"
#include "model/expressions/clock_constraints.h"
#include "model/expressions/mitl.h"
#include "model/system/system.h"
#include "model/expressions/variable.h"
#include "vm/program.h"
#include "vm/program_expression.h"
#include "base/exceptions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using compiler_test::CompiledModel;
using TIRNA::expression_t;

// `low` is a named constant for use as a time bound, `x` a clock, and `p` and `q` integers for
// atoms. J is a dynamic template, so it is missing from the system line but can be quantified
// over.
const char* const mitlModel =
    "const int low = 2; clock x; int p, q; dynamic J(int a); process J(int a) { int k; state A; init A; } "
    "process P() { state A; init A; } system P;";

// Builds formula trees by hand from parsed predicates and hands them to `makeMitlFormula`. Each
// test gets a fresh fixture, so variables and code added by one test do not reach another.
struct MitlFormulas : ::testing::Test
{
    // The model member is initialised before this body runs. Compiling here means that formulas
    // are added to a program and system that already exist, as the tests on code positions and
    // variables expect.
    MitlFormulas() { model.compile(); }

    expression_t atom(const std::string& predicate)
    {
        return expression_t::createUnary(TIRNA::MITL_ATOM, model.expression(predicate));
    }
    // The operands are stored as left, lower, upper, right, the positions 0 to 3 that
    // `makeMitlFormula` reads; the bounds are expressions, not numbers.
    expression_t timed(TIRNA::kind_t kind, expression_t left, const std::string& lower, const std::string& upper,
                       expression_t right)
    {
        return expression_t::createNary(kind, {left, model.expression(lower), model.expression(upper), right});
    }
    // A quantifier over the instances of J binding `name`.
    expression_t overJ(TIRNA::kind_t kind, const std::string& name, expression_t body)
    {
        // A fresh frame per call gives each quantifier its own bound symbol even when names are
        // equal. The symbol "J" made here is not the one the model declares, so its name is what
        // ties it to the template.
        TIRNA::frame_t frame = TIRNA::frame_t::createFrame();
        const TIRNA::symbol_t bound = frame.addSymbol(name, TIRNA::type_t::createPrimitive(TIRNA::INT));
        const TIRNA::symbol_t templ = frame.addSymbol("J", TIRNA::type_t::createPrimitive(TIRNA::INT));
        return expression_t::createTernary(kind, expression_t::createIdentifier(bound),
                                           expression_t::createIdentifier(templ), body);
    }
    std::size_t variablesNamed(const std::string& name)
    {
        std::size_t count = 0;
        for (const auto& variable : model.system->variables)
            count += variable->getName() == name ? 1 : 0;
        return count;
    }

    CompiledModel model{mitlModel};
};

// Operands are compiled right before left, and this test fixes that order through the entry
// positions of the two atoms.
TEST_F(MitlFormulas, UntilKeepsItsBoundsAndCompilesTheRightAtomFirst)
{
    // Taken before the formula is compiled, so that an entry at or beyond it shows the atom's code
    // was appended for this formula.
    const std::size_t before = model.compiler->getProgram()->size();
    const auto formula = model.compiler->makeMitlFormula(timed(TIRNA::MITL_UNTIL, atom("p > 0"), "low", "5", atom("q > 0")));
    auto* until = dynamic_cast<MitlUntil*>(formula.get());
    ASSERT_NE(until, nullptr);
    // The bound was given as `low`, so 2.0 shows that constant names are evaluated while
    // compiling.
    EXPECT_EQ(until->getLower(), 2.0);
    EXPECT_EQ(until->getUpper(), 5.0);
    auto* left = dynamic_cast<MitlAtom*>(until->getLeft().get());
    auto* right = dynamic_cast<MitlAtom*>(until->getRight().get());
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(left->getSource().toString(), "p > 0");
    EXPECT_EQ(right->getSource().toString(), "q > 0");
    auto* leftCode = dynamic_cast<ProgramExpression*>(left->getPredicate().get());
    auto* rightCode = dynamic_cast<ProgramExpression*>(right->getPredicate().get());
    ASSERT_NE(leftCode, nullptr);
    ASSERT_NE(rightCode, nullptr);
    // Together the two checks give: size before <= right entry < left entry.
    EXPECT_GE(rightCode->getEntry(), static_cast<std::int32_t>(before));
    EXPECT_LT(rightCode->getEntry(), leftCode->getEntry());
}

// Checks the node type made for each connective; release takes the same path as until and differs
// in the node made at the end.
TEST_F(MitlFormulas, ConnectivesBecomeTheirNodes)
{
    Compiler& compiler = *model.compiler;
    const expression_t conjunction = expression_t::createBinary(TIRNA::MITL_CONJ, atom("p > 0"), atom("q > 0"));
    const expression_t disjunction = expression_t::createBinary(TIRNA::MITL_DISJ, atom("p > 0"), atom("q > 0"));
    const expression_t next = expression_t::createUnary(TIRNA::MITL_NEXT, atom("p == 1"));
    const expression_t release = timed(TIRNA::MITL_RELEASE, atom("p > 0"), "0", "3", atom("q > 0"));
    EXPECT_NE(dynamic_cast<MitlConj*>(compiler.makeMitlFormula(conjunction).get()), nullptr);
    EXPECT_NE(dynamic_cast<MitlDisj*>(compiler.makeMitlFormula(disjunction).get()), nullptr);
    const auto nextFormula = compiler.makeMitlFormula(next);
    ASSERT_NE(dynamic_cast<MitlNext*>(nextFormula.get()), nullptr);
    EXPECT_TRUE(std::dynamic_pointer_cast<MitlExpr>(nextFormula)->containsNext());
    const auto releaseFormula = compiler.makeMitlFormula(release);
    auto* releaseNode = dynamic_cast<MitlRelease*>(releaseFormula.get());
    ASSERT_NE(releaseNode, nullptr);
    EXPECT_EQ(releaseNode->getUpper(), 3.0);
}

// An atom that compares a clock becomes a zone predicate, whereas the integer atoms of the until
// test become program code.
TEST_F(MitlFormulas, AtomsOverClocksAreClockConstraints)
{
    const auto formula = model.compiler->makeMitlFormula(atom("x > 3"));
    auto* atomNode = dynamic_cast<MitlAtom*>(formula.get());
    ASSERT_NE(atomNode, nullptr);
    EXPECT_NE(dynamic_cast<ClockExpr*>(atomNode->getPredicate().get()), nullptr);
}

// Both quantifiers bind the name "j", so the inner one hides the outer while its body is compiled,
// and each must remove its own binding afterwards.
TEST_F(MitlFormulas, NestedQuantifiersGetALoopVariableEachAndRestoreTheBindings)
{
    const expression_t formula =
        overJ(TIRNA::MITL_EXISTS, "j", overJ(TIRNA::MITL_FORALL, "j", atom("p > 0")));
    const auto compiled = model.compiler->makeMitlFormula(formula);
    auto* exists = dynamic_cast<MitlExists*>(compiled.get());
    ASSERT_NE(exists, nullptr);
    auto* forall = dynamic_cast<MitlForall*>(exists->getBody().get());
    ASSERT_NE(forall, nullptr);
    EXPECT_EQ(exists->getTemplateKey(), model.document.getDynamicTemplate("J")->dynamicIndex);
    EXPECT_EQ(exists->getBoundVariable()->getName(), "EXISTS");
    EXPECT_EQ(forall->getBoundVariable()->getName(), "FORALL");
    // -1 is the lower end of the loop variable's range and its value before an instance is put in
    // it.
    EXPECT_EQ(exists->getBoundVariable()->getInitial(), -1);
    // One variable per quantifier occurrence: the outer adds one "EXISTS" and the inner one
    // "FORALL".
    EXPECT_EQ(variablesNamed("EXISTS"), 1u);
    EXPECT_EQ(variablesNamed("FORALL"), 1u);
    EXPECT_TRUE(model.compiler->dynamicBindings.empty());
}

TEST_F(MitlFormulas, OtherExpressionsAndUndeclaredTemplatesAreRefused)
{
    // A bare predicate without the atom node around it reaches the default case of the switch.
    EXPECT_THROW(model.compiler->makeMitlFormula(model.expression("p > 0")), Bug);
    TIRNA::frame_t frame = TIRNA::frame_t::createFrame();
    const TIRNA::symbol_t bound = frame.addSymbol("j", TIRNA::type_t::createPrimitive(TIRNA::INT));
    const TIRNA::symbol_t missing = frame.addSymbol("Missing", TIRNA::type_t::createPrimitive(TIRNA::INT));
    const expression_t formula =
        expression_t::createTernary(TIRNA::MITL_EXISTS, expression_t::createIdentifier(bound),
                                    expression_t::createIdentifier(missing), atom("p > 0"));
    // A try block is used instead of EXPECT_THROW because the message is checked too; FAIL covers
    // the case that nothing is thrown.
    try {
        model.compiler->makeMitlFormula(formula);
        FAIL() << "no error";
    } catch (const Bug& error) {
        EXPECT_STREQ(error.what(), "temp should not be nullptr at this time");
    }
    // The template is looked up before the binding is pushed, so a failed lookup leaves nothing to
    // remove.
    EXPECT_TRUE(model.compiler->dynamicBindings.empty());
}

}  // namespace

/*
 * Exercises the timed-logic formula nodes by building small formulas over constant atoms and
 * comparing their text, visitor dispatch, truth queries and collected atoms with expected values.
 * The helpers supply the leaves and the printed text, and the visitor turns a dispatch into a
 * string that can be compared. Quantifiers need a bound variable, so the tests that use them first
 * make a system and add a state variable to it.
 */
#include "model/expressions/mitl.h"

#include "model/test_support.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using Ptr = MitlExpr::Ptr;

// The number goes into both the run-time predicate and the TIRNA expression, so an atom is
// recognised by its number in printed text.
std::shared_ptr<MitlAtom> atom(std::int32_t text)
{
    return std::make_shared<MitlAtom>(model::testing::constant(text), TIRNA::expression_t::createConstant(text));
}

std::string printed(const MitlExpr& formula)
{
    std::ostringstream out;
    formula.print(out);
    return out.str();
}

// Records the visit operation each node calls.
class NameVisitor final : public MitlVisitor
{
public:
    void visitConj(MitlConj&) override { name = "conj"; }
    void visitDisj(MitlDisj&) override { name = "disj"; }
    void visitUntil(MitlUntil&) override { name = "until"; }
    void visitRelease(MitlRelease&) override { name = "release"; }
    void visitAtom(MitlAtom&) override { name = "atom"; }
    void visitNext(MitlNext&) override { name = "next"; }
    void visitTrue(MitlTrue&) override { name = "true"; }
    void visitFalse(MitlFalse&) override { name = "false"; }
    void visitExists(MitlExists&) override { name = "exists"; }
    void visitForall(MitlForall&) override { name = "forall"; }
    std::string name;
};

TEST(Mitl, EveryNodePrintsAndDispatchesAsItsClass)
{
    auto a = atom(1);
    auto b = atom(2);
    auto system = model::testing::makeSystem();
    auto bound = system->addStateVariable("FORALL", 0, 9, 0, false);
    struct Case
    {
        Ptr formula;
        const char* text;
        const char* visit;
        bool next;
    };
    // Quantifier bodies hold a next node, yet containsNext is expected to be false there; without
    // instances they print just the parentheses.
    const Case cases[] = {
        {std::make_shared<MitlUntil>(a, b, 0, 10), "(1U[0;10]2)", "until", false},
        {std::make_shared<MitlRelease>(a, b, 1.5, 3), "(1R[1.5;3]2)", "release", false},
        {std::make_shared<MitlConj>(a, b), "(1/\\2)", "conj", false},
        {std::make_shared<MitlDisj>(a, b), "(1\\/2)", "disj", false},
        {std::make_shared<MitlNext>(a), "(X 1)", "next", true},
        {a, "1", "atom", false},
        {std::make_shared<MitlTrue>(), "(true)", "true", false},
        {std::make_shared<MitlFalse>(), "(false)", "false", false},
        {std::make_shared<MitlExists>(bound, std::make_shared<MitlNext>(a), 0), "()", "exists", false},
        {std::make_shared<MitlForall>(bound, std::make_shared<MitlNext>(a), 0), "()", "forall", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(printed(*c.formula), c.text);
        // A fresh visitor starts with an empty name, so a node that makes no call cannot pass on
        // the previous case's result.
        NameVisitor visitor;
        c.formula->acceptMitl(visitor);
        EXPECT_EQ(visitor.name, c.visit) << c.text;
        EXPECT_EQ(c.formula->containsNext(), c.next) << c.text;
        EXPECT_EQ(negation(c.formula), c.formula) << c.text;
        // Zero is expected even from the true node, so evaluate does not tell a formula's truth.
        EXPECT_EQ(c.formula->evaluate(globalEvaluationContext), 0) << c.text;
        EXPECT_FALSE(c.formula->isConstant());
    }
}

TEST(Mitl, AtomsAreCollectedLeftToRightButNotFromQuantifiers)
{
    auto p = atom(1);
    auto q = atom(2);
    auto r = atom(3);
    auto formula = std::make_shared<MitlUntil>(p, std::make_shared<MitlConj>(q, r), 0, 5);
    std::vector<std::shared_ptr<Expression>> atoms;
    formula->collectAtoms(atoms);
    // Stops the test on a wrong count, since the indexing below would otherwise leave the vector.
    ASSERT_EQ(atoms.size(), 3u);
    EXPECT_EQ(atoms[0], p->getPredicate());
    EXPECT_EQ(atoms[1], q->getPredicate());
    EXPECT_EQ(atoms[2], r->getPredicate());

    auto system = model::testing::makeSystem();
    auto bound = system->addStateVariable("EXISTS", 0, 9, 0, false);
    auto quantified = std::make_shared<MitlDisj>(std::make_shared<MitlExists>(bound, p, 1),
                                                 std::make_shared<MitlForall>(bound, q, 1));
    // The three atoms of the first formula are still in the vector and would fail the emptiness
    // check.
    atoms.clear();
    quantified->collectAtoms(atoms);
    EXPECT_TRUE(atoms.empty());
    EXPECT_TRUE(std::make_shared<MitlConj>(std::make_shared<MitlNext>(p), q)->containsNext());
}

TEST(Mitl, QuantifiersAreDecidedOnceExpandedAndEmpty)
{
    auto system = model::testing::makeSystem();
    auto bound = system->addStateVariable("FORALL", 0, 9, 0, false);
    auto forall = std::make_shared<MitlForall>(bound, atom(1), 4);
    auto exists = std::make_shared<MitlExists>(bound, atom(1), 4);
    // A quantifier that never had an instance is still undecided; an empty list after expansion
    // decides it further down.
    EXPECT_FALSE(forall->isTrue());
    EXPECT_FALSE(exists->isFalse());
    forall->addInstance(0, atom(5));
    forall->addInstance(1, atom(6));
    exists->addInstance(0, atom(5));
    exists->addInstance(1, atom(6));
    EXPECT_FALSE(forall->isTrue());
    EXPECT_FALSE(exists->isFalse());
    // The operator follows each instance, the last one included.
    EXPECT_EQ(printed(*forall), "(5&&6&&)");
    EXPECT_EQ(printed(*exists), "(5||6||)");
    EXPECT_EQ(forall->getInstances()[1].first, 1);

    // Clearing leaves an expanded quantifier over nothing: the conjunction is then true and the
    // disjunction false.
    forall->getInstances().clear();
    exists->getInstances().clear();
    EXPECT_TRUE(forall->isTrue());
    EXPECT_FALSE(forall->isFalse());
    EXPECT_TRUE(exists->isFalse());
    EXPECT_FALSE(exists->isTrue());
    // Unlike the text of the true node, this one ends in a newline.
    EXPECT_EQ(printed(*forall), "(true)\n");
    EXPECT_EQ(forall->getTemplateKey(), 4);
    EXPECT_EQ(forall->getBoundVariable(), bound);
}

TEST(Mitl, TrueAndFalseAreDecided)
{
    MitlTrue yes;
    MitlFalse no;
    EXPECT_TRUE(yes.isTrue());
    EXPECT_FALSE(yes.isFalse());
    EXPECT_TRUE(no.isFalse());
    EXPECT_FALSE(no.isTrue());
    const std::shared_ptr<Expression> owned = std::make_shared<MitlTrue>();
    EXPECT_EQ(negation(owned), owned);
}

}  // namespace

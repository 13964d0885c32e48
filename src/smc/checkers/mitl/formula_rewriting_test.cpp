#include "smc/checkers/mitl/formula_rewriting.h"

#include "model/system/system.h"
#include "model/expressions/variable.h"
#include "simulator/test_network.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <sstream>
#include <string>

namespace {

using namespace simulator::testing;
using Ptr = MitlExpr::Ptr;
using model::testing::Scripted;

// A state predicate with a fixed answer that counts how often it is asked; printed as its
// label.
struct Atom
{
    Atom(std::int32_t label, bool holds)
        : predicate(scripted([this](EvaluationContext&) { return this->holds ? 1 : 0; })),
          node(std::make_shared<MitlAtom>(predicate, TIRNA::expression_t::createConstant(label))), holds(holds)
    {}
    int evaluations() const { return predicate->evaluations; }

    std::shared_ptr<Scripted> predicate;
    std::shared_ptr<MitlAtom> node;
    bool holds;
};

std::string printed(const Ptr& formula)
{
    std::ostringstream out;
    formula->print(out);
    return out.str();
}

Ptr until(Ptr p, Ptr q, double a, double b) { return std::make_shared<MitlUntil>(std::move(p), std::move(q), a, b); }
Ptr release(Ptr p, Ptr q, double a, double b)
{
    return std::make_shared<MitlRelease>(std::move(p), std::move(q), a, b);
}

struct Rewriting : ::testing::Test
{
    Rewriting()
    {
        Process& owner = net.process("P");
        net.location(owner, "A");
        state = std::make_unique<ConcreteState>(net.initialState());
    }

    Ptr alter(const Ptr& formula, double delay) { return alterator.alter(formula, *state, delay); }
    Ptr pastTransition(const Ptr& formula) { return alterator.alterPastTransition(formula, *state); }

    Network net;
    std::unique_ptr<ConcreteState> state;
    Alterator alterator;
    Atom p{1, true};
    Atom q{2, false};
};

TEST_F(Rewriting, TimedOperatorsFollowTheirWindowAcrossADelay)
{
    struct Case
    {
        const char* name;
        Ptr formula;
        double delay;
        const char* expected;
    };
    const Case cases[] = {
        // P holds and Q does not: the until waits for Q while its window is open.
        {"open until", until(p.node, q.node, 0, 5), 2, "(1U[0;3]2)"},
        {"until up to its end", until(p.node, q.node, 0, 5), 5, "(1U[0;0]2)"},
        {"until past its end is Q now", until(p.node, q.node, 0, 5), 6, "(false)"},
        {"until before its window", until(p.node, q.node, 3, 5), 1, "(1U[2;4]2)"},
        {"until whose lower bound passes", until(p.node, q.node, 3, 5), 4, "(1U[0;1]2)"},
        {"until skipping its whole window", until(p.node, p.node, 3, 5), 6, "(false)"},
        {"until whose Q holds", until(q.node, p.node, 0, 5), 1, "(true)"},
        {"until whose P and Q fail", until(q.node, q.node, 0, 5), 1, "(false)"},
        // Q must hold throughout the window unless P released it.
        {"open release", release(q.node, p.node, 0, 5), 2, "(2R[0;3]1)"},
        {"release released by P", release(p.node, p.node, 0, 5), 2, "(true)"},
        {"release whose Q fails", release(p.node, q.node, 0, 5), 2, "(false)"},
        {"release before its window", release(q.node, q.node, 3, 5), 2, "(2R[1;3]2)"},
        {"release past its window is Q now", release(q.node, p.node, 3, 5), 6, "(true)"},
        {"open release past its end is Q now", release(q.node, q.node, 0, 5), 6, "(false)"},
        {"until ending well before", until(p.node, q.node, 0, 0.0999999), 0.1, "(false)"},
        // Nothing was rounded: a bound the least step before the delay's end is before it.
        {"until ending a step before", until(p.node, q.node, 0, 1), std::nextafter(1.0, 2.0), "(false)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(printed(alter(c.formula, c.delay)), c.expected) << c.name;
}

TEST_F(Rewriting, AWindowIsShiftedByTheExactTimeEachDelayLetsPass)
{
    // Three delays of 0.3 let 0.89999999999999996669 pass (plain sums: 0.8999999999999999), so
    // 0.10000000000000003331 is left of a window of 1, exactly the double 0.10000000000000003
    // (plain differences: 0.09999999999999998). A last delay of that double ends on the
    // window's end, as one proposed to end exactly at 1 does (the monitor proposes the bound),
    // and as one a unit in the last place longer does (one instant with it); one a unit
    // shorter leaves that unit of the window (the next delay ends exactly on its end), one
    // 2^-40 shorter that much; one 2^-40 longer passes it.
    base::RunInstants run;
    alterator.windows.run = &run;
    struct Case
    {
        const char* name;
        Ptr formula;
        double last;
        bool endsOnOne;
        const char* expected;
    };
    const double rest = 0.10000000000000003;
    const Case cases[] = {
        {"until ending at its bound", until(p.node, q.node, 0, 1), rest, true, "(1U[0;0]2)"},
        {"release ending at its bound", release(q.node, p.node, 0, 1), rest, true, "(2R[0;0]1)"},
        {"until opening at its bound", until(p.node, q.node, 1, 1), rest, true, "(1U[0;0]2)"},
        {"until ending with the delay left", until(p.node, q.node, 0, 1), rest, false, "(1U[0;0]2)"},
        {"until a unit before its end", until(p.node, q.node, 0, 1), std::nextafter(rest, 0.0), false,
         "(1U[0;1.38778e-17]2)"},
        {"until a unit past its end", until(p.node, q.node, 0, 1), std::nextafter(rest, 1.0), false, "(1U[0;0]2)"},
        {"until before its end", until(p.node, q.node, 0, 1), rest - 0x1p-40, false, "(1U[0;9.09495e-13]2)"},
        {"until opening later", until(p.node, q.node, 1, 1), rest - 0x1p-40, false,
         "(1U[9.09495e-13;9.09495e-13]2)"},
        {"until past its end", until(p.node, q.node, 0, 1), rest + 0x1p-40, false, "(false)"},
        {"until ending well before", until(p.node, q.node, 0, 0.9999999), rest, true, "(false)"},
    };
    for (const Case& c : cases) {
        run.restart(state->getClockValuesConst(), state->getValueCount(), net.system->timeClockIndex);
        Ptr formula = c.formula;
        for (int k = 0; k < 3; ++k) {
            formula = alter(formula, 0.3);
            run.passTo(run.endOf(0.3));
        }
        EXPECT_EQ(base::roundedDifference(base::DoubleDouble(1.0), run.now()), rest);
        if (c.endsOnOne)
            run.propose(c.last, 1.0);
        EXPECT_EQ(printed(alter(formula, c.last)), c.expected) << c.name;
    }
}

TEST_F(Rewriting, AWindowThatHasNotOpenedLooksAtNothing)
{
    alter(release(p.node, q.node, 3, 5), 2);
    alter(until(p.node, q.node, 3, 5), 6);
    EXPECT_EQ(p.evaluations(), 0);
    EXPECT_EQ(q.evaluations(), 0);
}

TEST_F(Rewriting, AQueryNextWaitsForATransitionAndHandsItsOperandToTheStateItReached)
{
    // X p stays as it is over delays and instants; past a transition p is looked at there.
    const Ptr next = std::make_shared<MitlNext>(p.node);
    EXPECT_EQ(alter(next, 1), next);
    EXPECT_EQ(alter(next, 0), next);
    EXPECT_EQ(p.evaluations(), 0);
    EXPECT_TRUE(pastTransition(next)->isTrue());
    EXPECT_EQ(p.evaluations(), 1);
    // X X p past one transition is X p, which waits for the next one.
    EXPECT_EQ(pastTransition(std::make_shared<MitlNext>(next)), next);
    // An X that a timed operator unfolds to at the state a transition reached waits too.
    EXPECT_FALSE(pastTransition(until(q.node, std::make_shared<MitlNext>(p.node), 0, 5))->isTrue());
    EXPECT_EQ(p.evaluations(), 1);
    // The rest of a timed operator is taken up by whatever rewriting follows.
    const Ptr rest = std::make_shared<MitlNext>(p.node, MitlNext::Kind::Rewriting);
    EXPECT_EQ(alter(rest, 1), p.node);
    EXPECT_EQ(p.evaluations(), 1);
}

TEST_F(Rewriting, ConjunctionAndDisjunctionRewriteBothOperandsLeftFirst)
{
    int order = 0;
    int leftAt = 0;
    int rightAt = 0;
    auto left = std::make_shared<MitlAtom>(scripted([&](EvaluationContext&) { leftAt = ++order; return 0; }),
                                           TIRNA::expression_t::createConstant(1));
    auto right = std::make_shared<MitlAtom>(scripted([&](EvaluationContext&) { rightAt = ++order; return 1; }),
                                            TIRNA::expression_t::createConstant(2));
    EXPECT_TRUE(alter(std::make_shared<MitlConj>(left, right), 0)->isFalse());
    EXPECT_EQ(leftAt, 1);
    EXPECT_EQ(rightAt, 2);
    EXPECT_TRUE(alter(std::make_shared<MitlDisj>(right, left), 0)->isTrue());
    EXPECT_EQ(rightAt, 3);
    EXPECT_EQ(leftAt, 4);
}

TEST_F(Rewriting, ADecidedOperandLeavesTheOtherOne)
{
    const Ptr open = until(p.node, q.node, 0, 5);
    EXPECT_EQ(printed(alter(std::make_shared<MitlConj>(p.node, open), 1)), "(1U[0;4]2)");
    EXPECT_EQ(printed(alter(std::make_shared<MitlDisj>(open, q.node), 1)), "(1U[0;4]2)");
    EXPECT_EQ(printed(alter(std::make_shared<MitlConj>(open, open), 1)), "((1U[0;4]2)/\\(1U[0;4]2))");
}

// Two spawned instances of one template (slots 1 and 2) beside the static process; an atom
// of the quantifier body reads the bound variable.
struct Quantifiers : Rewriting
{
    Quantifiers()
    {
        bound = net.system->addStateMetaVariable("EXISTS", -1, INT_MAX, -1);
        for (int k = 0; k < 2; ++k) {
            auto spawned = std::make_shared<Process>();
            spawned->templateNumber = 0;
            net.system->addProcess(spawned, true);
        }
        state = std::make_unique<ConcreteState>(net.initialState());
        Location* running = state->getLocation(0);
        state->setLocation(1, running);
        state->setLocation(2, running);
    }

    // The body "the instance is `slot`" (true), or its negation.
    Ptr instanceIs(std::int32_t slot, bool equal = true)
    {
        auto predicate = scripted([this, slot, equal](EvaluationContext& context) {
            return (bound->getValue(context, nullptr) == slot) == equal ? 1 : 0;
        });
        return std::make_shared<MitlAtom>(predicate, TIRNA::expression_t::createConstant(slot));
    }
    // The body "the instance is `slot` at the next step, and P holds until Q for 5".
    Ptr undecidedFor(std::int32_t slot)
    {
        return std::make_shared<MitlConj>(std::make_shared<MitlNext>(instanceIs(slot)), until(p.node, q.node, 0, 5));
    }

    std::shared_ptr<Variable> bound;
};

TEST_F(Quantifiers, AQuantifierWithoutLiveInstancesIsDecided)
{
    state->setLocation(1, nullptr);
    state->setLocation(2, nullptr);
    EXPECT_TRUE(alter(std::make_shared<MitlExists>(bound, p.node, 0), 0)->isFalse());
    EXPECT_TRUE(alter(std::make_shared<MitlForall>(bound, q.node, 0), 0)->isTrue());
    // Instances of another template do not count.
    state->setLocation(1, state->getLocation(0));
    EXPECT_TRUE(alter(std::make_shared<MitlExists>(bound, p.node, 7), 0)->isFalse());
}

TEST_F(Quantifiers, OneDecisiveInstanceDecidesAtOnce)
{
    EXPECT_TRUE(alter(std::make_shared<MitlExists>(bound, instanceIs(2), 0), 0)->isTrue());
    EXPECT_TRUE(alter(std::make_shared<MitlForall>(bound, instanceIs(1), 0), 0)->isFalse());
    // Every instance dropped: an expanded quantifier without instances.
    const Ptr none = alter(std::make_shared<MitlExists>(bound, instanceIs(5), 0), 0);
    EXPECT_TRUE(none->isFalse());
    EXPECT_NE(dynamic_cast<MitlExists*>(none.get()), nullptr);
    const Ptr all = alter(std::make_shared<MitlForall>(bound, instanceIs(5, false), 0), 0);
    EXPECT_TRUE(all->isTrue());
    EXPECT_NE(dynamic_cast<MitlForall*>(all.get()), nullptr);
}

TEST_F(Quantifiers, TheQueryQuantifierIsCopiedAndTheCopyUpdatedInPlace)
{
    // Each instance must be instance 2 after the next transition.
    const auto query = std::make_shared<MitlExists>(bound, std::make_shared<MitlNext>(instanceIs(2)), 0);
    const Ptr expanded = alter(query, 1);
    EXPECT_FALSE(query->isExpanded());
    auto* copy = dynamic_cast<MitlExists*>(expanded.get());
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->getInstances().size(), 2u);
    EXPECT_EQ(copy->getInstances()[0].first, 1);
    EXPECT_EQ(copy->getInstances()[1].first, 2);
    // Instance 1 fails, then instance 2 holds and decides at once; nothing is removed then.
    EXPECT_TRUE(pastTransition(expanded)->isTrue());
    EXPECT_EQ(copy->getInstances().size(), 2u);

    const auto universal = std::make_shared<MitlForall>(bound, std::make_shared<MitlNext>(instanceIs(2)), 0);
    EXPECT_TRUE(pastTransition(alter(universal, 1))->isFalse());
}

TEST_F(Quantifiers, DecidedInstancesAreDroppedFromAnExpandedQuantifier)
{
    // Each instance must be instance 2 after the next transition while P holds until Q.
    const Ptr body = std::make_shared<MitlConj>(std::make_shared<MitlNext>(instanceIs(2)), until(p.node, q.node, 0, 5));
    const Ptr first = alter(std::make_shared<MitlExists>(bound, body, 0), 1);
    EXPECT_EQ(printed(first), "(((X 2)/\\(1U[0;4]2))||((X 2)/\\(1U[0;4]2))||)");
    const Ptr second = pastTransition(first);
    ASSERT_EQ(second, first);
    const auto& instances = dynamic_cast<MitlExists&>(*second).getInstances();
    ASSERT_EQ(instances.size(), 1u);
    EXPECT_EQ(instances[0].first, 2);
    EXPECT_EQ(printed(instances[0].second), "(1U[0;4]2)");
}

TEST(FormulaMeasures, DepthAndTermsFollowTheirRules)
{
    const Ptr a = std::make_shared<MitlTrue>();
    const Ptr b = std::make_shared<MitlFalse>();
    const Ptr conj = std::make_shared<MitlConj>(a, std::make_shared<MitlDisj>(a, b));
    const Ptr next = std::make_shared<MitlNext>(conj);
    DepthCalculator depth;
    TermCalculator terms;
    EXPECT_EQ(depth.depthOf(*conj), 3);
    EXPECT_EQ(terms.termsOf(*conj), 3);
    EXPECT_EQ(depth.depthOf(*next), 1);
    EXPECT_EQ(terms.termsOf(*next), 3);
    const Ptr timed = std::make_shared<MitlUntil>(next, a, 0, 1);
    EXPECT_EQ(depth.depthOf(*timed), 2);
    EXPECT_EQ(terms.termsOf(*timed), 4);

    const auto quantifier = std::make_shared<MitlForall>(nullptr, conj, 0);
    EXPECT_EQ(depth.depthOf(*quantifier), 3);
    EXPECT_EQ(terms.termsOf(*quantifier), 3);
    quantifier->markExpanded();
    EXPECT_EQ(depth.depthOf(*quantifier), 1);
    EXPECT_EQ(terms.termsOf(*quantifier), 0);
    // Instance k counts its depth plus k.
    quantifier->addInstance(1, conj);
    quantifier->addInstance(2, a);
    quantifier->addInstance(3, a);
    EXPECT_EQ(depth.depthOf(*quantifier), 1 + std::max({3, 1 + 1, 1 + 2}));
    EXPECT_EQ(terms.termsOf(*quantifier), 5);
}

}  // namespace

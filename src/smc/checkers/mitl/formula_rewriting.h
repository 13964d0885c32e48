#ifndef VASKEL_SMC_CHECKERS_MITL_FORMULA_REWRITING_H
#define VASKEL_SMC_CHECKERS_MITL_FORMULA_REWRITING_H

// Progression of MITL formulas along a simulated run, and two measures of a formula.
//
// `Alterator::alter(F, s, d)` answers the formula that the rest of the run must satisfy when
// the run stays in the concrete state s for d time units (d = 0 right after a transition):
// atoms are evaluated in s, timed operators shift their intervals by d, and a next operator
// hands its operand on unvisited, to be rewritten at the next step. The answer is the
// constant true or false once the run's verdict is known.
//
// Nodes are shared and never modified, except quantifier nodes made by an earlier rewriting
// (expanded ones), which are updated in place; a quantifier of the query itself is copied on
// its first visit. Binding a quantifier's variable writes it in s. Errors from evaluating a
// predicate propagate unchanged.
//
// `DepthCalculator` and `TermCalculator` measure a formula for the monitor's statistics.

#include "model/expressions/mitl.h"

#include <cstdint>

class ConcreteState;

class Alterator final : public MitlVisitor
{
public:
    // The state must carry its System. The alterator keeps the answer until the next call.
    MitlExpr::Ptr alter(const MitlExpr::Ptr& formula, ConcreteState& state, double delay);

    void visitConj(MitlConj& node) override;
    void visitDisj(MitlDisj& node) override;
    void visitUntil(MitlUntil& node) override;
    void visitRelease(MitlRelease& node) override;
    void visitAtom(MitlAtom& node) override;
    void visitNext(MitlNext& node) override;
    void visitTrue(MitlTrue& node) override;
    void visitFalse(MitlFalse& node) override;
    void visitExists(MitlExists& node) override;
    void visitForall(MitlForall& node) override;

private:
    // The rewriting of a sub-formula with the current state and delay.
    MitlExpr::Ptr rewrite(const MitlExpr::Ptr& formula);
    // `holdsAtOnce` is true for an existential quantifier: one instance that holds decides it.
    void visitQuantifier(MitlQuantifier& node, bool holdsAtOnce);
    void expandQuantifier(MitlQuantifier& node, bool holdsAtOnce);
    void bind(MitlQuantifier& node, std::int32_t value);

    ConcreteState* state = nullptr;
    double delay = 0.0;
    MitlExpr::Ptr result;
    // The owner of the node that `rewrite` hands to the visitor: a node that rewrites to
    // itself answers its owner (expressions keep no pointer to themselves).
    const MitlExpr::Ptr* visiting = nullptr;
};

// The earliest time, from now, at which the window of a timed operator that the next
// rewriting visits opens: the least positive lower bound among them (the operands of next
// nodes are not looked at), infinity when there is none. A rewriting over a delay judges the
// whole delay by the one state the run stays in, which is exact only while no window opens
// within the delay: the monitor cuts its delays there.
class WindowOpeningCalculator final : public MitlVisitor
{
public:
    double nextOpening(MitlExpr& formula);

    void visitConj(MitlConj& node) override { operands(node); }
    void visitDisj(MitlDisj& node) override { operands(node); }
    void visitUntil(MitlUntil& node) override { timed(node); }
    void visitRelease(MitlRelease& node) override { timed(node); }
    void visitAtom(MitlAtom&) override {}
    void visitNext(MitlNext&) override {}
    void visitTrue(MitlTrue&) override {}
    void visitFalse(MitlFalse&) override {}
    void visitExists(MitlExists& node) override { quantifier(node); }
    void visitForall(MitlForall& node) override { quantifier(node); }

private:
    void operands(MitlBinary& node);
    void timed(MitlTimed& node);
    void quantifier(MitlQuantifier& node);

    double earliest = 0.0;
};

// The depth of a formula: operators add 1 to their deepest operand; atoms, constants and next
// nodes (whose operand is not looked at) count 1; an unexpanded quantifier counts as its body;
// an expanded one with instances 1 + max over k of (depth of instance k + k), without 1.
class DepthCalculator final : public MitlVisitor
{
public:
    std::int32_t depthOf(MitlExpr& formula);

    void visitConj(MitlConj& node) override { binary(node); }
    void visitDisj(MitlDisj& node) override { binary(node); }
    void visitUntil(MitlUntil& node) override { binary(node); }
    void visitRelease(MitlRelease& node) override { binary(node); }
    void visitAtom(MitlAtom&) override { value = 1; }
    void visitNext(MitlNext&) override { value = 1; }
    void visitTrue(MitlTrue&) override { value = 1; }
    void visitFalse(MitlFalse&) override { value = 1; }
    void visitExists(MitlExists& node) override { quantifier(node); }
    void visitForall(MitlForall& node) override { quantifier(node); }

private:
    void binary(MitlBinary& node);
    void quantifier(MitlQuantifier& node);

    std::int32_t value = 0;
};

// The number of terms of a formula: atoms and constants count 1, operators add nothing, a
// next node counts as its operand, an unexpanded quantifier as its body, an expanded one as
// the sum over its instances (0 without instances).
class TermCalculator final : public MitlVisitor
{
public:
    std::int32_t termsOf(MitlExpr& formula);

    void visitConj(MitlConj& node) override { binary(node); }
    void visitDisj(MitlDisj& node) override { binary(node); }
    void visitUntil(MitlUntil& node) override { binary(node); }
    void visitRelease(MitlRelease& node) override { binary(node); }
    void visitAtom(MitlAtom&) override { value = 1; }
    void visitNext(MitlNext& node) override { value = termsOf(*node.getFormula()); }
    void visitTrue(MitlTrue&) override { value = 1; }
    void visitFalse(MitlFalse&) override { value = 1; }
    void visitExists(MitlExists& node) override { quantifier(node); }
    void visitForall(MitlForall& node) override { quantifier(node); }

private:
    void binary(MitlBinary& node);
    void quantifier(MitlQuantifier& node);

    std::int32_t value = 0;
};

#endif

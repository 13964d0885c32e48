#ifndef VASKEL_SMC_CHECKERS_MITL_FORMULA_REWRITING_H
#define VASKEL_SMC_CHECKERS_MITL_FORMULA_REWRITING_H

// Progression of MITL formulas along a simulated run, and two measures of a formula.
//
// `Alterator::alter(F, s, d)` answers the formula that the rest of the run must satisfy when
// the run stays in the concrete state s for d time units (d = 0 right after a transition):
// atoms are evaluated in s, timed operators shift their intervals by d, and the query's next
// operator waits: it stays as it is until a transition. `Alterator::alterPastTransition(F, s)`
// is the rewriting at the state s a transition reached: every X that F holds (met at an
// earlier instant) hands its operand to s, which is then rewritten there as an instant of its
// own (an X inside it waits for the next transition in turn); the rest of F is rewritten at
// s as by `alter` with no delay. So delays, and the instant a delay reaches before a move, are
// not steps of X. The answer is the constant true or false once the run's verdict is known.
//
// A window bound one instant with the delay's start or end (`WindowInstants`: by the run's
// exact time) is taken to lie there. The windows are shifted by the exact time each delay lets
// pass (the run's proposed end for the delay, base::RunInstants::endOf), in the run's
// precision, so that a bound that falls at a move sees both states of its instant, and a
// window that closes between moves closes at its exact instant.
//
// Nodes are shared and never modified, except quantifier nodes made by an earlier rewriting
// (expanded ones), which are updated in place; a quantifier of the query itself is copied on
// its first visit. Binding a quantifier's variable writes it in s. Errors from evaluating a
// predicate propagate unchanged.
//
// `DepthCalculator` and `TermCalculator` measure a formula for the monitor's statistics.

#include "base/run_instants.h"
#include "model/expressions/mitl.h"

#include <cstdint>
#include <utility>
#include <vector>

class ConcreteState;
class ConstraintChangeContext;

// How near a window's bound must lie to an instant of the run to lie on it, and how long a
// delay is: by the run's exact time, where two instants are one within a tiny share of their
// size (base::RunInstants::oneInstant) and a delay lasts to the end proposed for it. Without
// the run's time (a state outside a run), a few units in the last place of the state's time
// and the delay's double.
struct WindowInstants
{
    base::RunInstants* run = nullptr;

    // The nearness at the time of the state (which carries its System).
    double slack(const ConcreteState& state) const;
    // The exact time a delay of d from now lets pass.
    base::DoubleDouble elapsed(double d) const
    {
        return run != nullptr ? run->endOf(d) - run->now() : base::DoubleDouble(d);
    }
};

class Alterator final : public MitlVisitor
{
public:
    // The state must carry its System. The alterator keeps the answer until the next call.
    // moveAtEnd: a move is due at the delay's end (false: time alone passes), so that a window
    // whose last instant is now stays open only for a move one instant with it.
    MitlExpr::Ptr alter(const MitlExpr::Ptr& formula, ConcreteState& state, double delay, bool moveAtEnd = true);
    // The rewriting at the state a transition has just reached (see above).
    MitlExpr::Ptr alterPastTransition(const MitlExpr::Ptr& formula, ConcreteState& state);

    // The rule of the windows' bounds; the rounding of the shifts is counted there.
    WindowInstants windows;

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
    // The rewriting of a formula of the query met at this instant (an operand an X handed on,
    // a timed operator's unfolding, a quantifier's body): its X nodes wait for the next
    // transition, even in a rewriting past one.
    MitlExpr::Ptr rewriteAtThisInstant(const MitlExpr::Ptr& formula);
    // `holdsAtOnce` is true for an existential quantifier: one instance that holds decides it.
    void visitQuantifier(MitlQuantifier& node, bool holdsAtOnce);
    void expandQuantifier(MitlQuantifier& node, bool holdsAtOnce);
    void bind(MitlQuantifier& node, std::int32_t value);

    // `left && right` and `left || right` of two rewritten operands, a constant operand folded.
    MitlExpr::Ptr conjoin(MitlExpr::Ptr left, MitlExpr::Ptr right) const;
    MitlExpr::Ptr disjoin(MitlExpr::Ptr left, MitlExpr::Ptr right) const;

    // The interval of a timed operator after the delay: the lower bound stops at 0, and an
    // upper bound passed by no more than `slack` (one instant with the delay's end) is at it.
    std::pair<base::DoubleDouble, base::DoubleDouble> shifted(const MitlTimed& node) const;
    // The window's upper bound has not passed by the delay's end.
    bool withinWindow(const MitlTimed& node) const;

    ConcreteState* state = nullptr;
    double delay = 0.0;
    // The exact time the delay lets pass (`WindowInstants::elapsed`).
    base::DoubleDouble elapsed;
    // Window bounds this close to the start or the end of the delay are at it
    // (`windows` at the run's time).
    double slack = 0.0;
    // The rewriting is at the state a transition reached, and has not yet gone below the
    // formula that was left at the instants before it.
    bool pastTransition = false;
    // A move is due at the end of the delay (see `alter`).
    bool moveAtEnd = true;
    MitlExpr::Ptr result;
    // The constants every rewriting answers (shared: no rewriting changes a node it answers).
    const MitlExpr::Ptr truth = std::make_shared<MitlTrue>();
    const MitlExpr::Ptr falsity = std::make_shared<MitlFalse>();
    // The owner of the node that `rewrite` hands to the visitor: a node that rewrites to
    // itself answers its owner (expressions keep no pointer to themselves).
    const MitlExpr::Ptr* visiting = nullptr;
};

// Where the monitor cuts the delay of the next rewriting. A rewriting over a delay judges the
// whole delay by the one state the run stays in, which is exact only while no window of a
// timed operator that it visits opens and no atom that it evaluates changes its value. The
// calculator visits what the next rewriting visits (the operands of next nodes are not
// looked at; a quantifier's body once per instance, its variable bound as the rewriting
// binds it) and answers:
// - `opening`: the least positive lower bound of a window, infinity when there is none;
// - with the clock rates given, `atomChange`: the earliest delay at which a clock
//   constraint of an atom changes its truth value (0 for one that holds now and at no
//   positive delay, -1 when none changes), counting the delay at which one that holds now
//   only within the comparisons' tolerance holds by the clocks' values;
// - `clockValuesRead`: an atom read a clock as a plain value, whose changes no constraint
//   names;
// - `closing`: the earliest positive upper bound of an open window visited (infinity when
//   there is none): the state reached there decides what holds at the window's last instant.
// Evaluating atoms and binding variables write nothing but the quantifiers' variables.
// Errors of the evaluations propagate.
class DelayCutCalculator final : public MitlVisitor
{
public:
    struct Cuts
    {
        double opening;
        double atomChange;
        bool clockValuesRead;
        double closing;
        // `opening` and `closing` exactly (from now).
        base::DoubleDouble exactOpening;
        base::DoubleDouble exactClosing;
    };

    // `rates` (indexed by clock, one per clock of the state's System) may be null: then no
    // atom is evaluated. Window bounds within `slack` of now are now (the rewriting's).
    Cuts cutsOf(MitlExpr& formula, ConcreteState& state, const double* rates, double slack);
    // Evaluates in the context the atoms the next rewriting evaluates, over the context's
    // state (the windows are looked at only to know which are open).
    void watchAtoms(MitlExpr& formula, ConstraintChangeContext& context, double slack);

    void visitConj(MitlConj& node) override { operands(node); }
    void visitDisj(MitlDisj& node) override { operands(node); }
    void visitUntil(MitlUntil& node) override;
    void visitRelease(MitlRelease& node) override;
    void visitAtom(MitlAtom& node) override;
    void visitNext(MitlNext&) override {}
    void visitTrue(MitlTrue&) override {}
    void visitFalse(MitlFalse&) override {}
    void visitExists(MitlExists& node) override { quantifier(node); }
    void visitForall(MitlForall& node) override { quantifier(node); }

private:
    void operands(MitlBinary& node);
    // Notes the window of a timed operator; true when it is open (its lower bound reached).
    bool window(const MitlTimed& node);
    void quantifier(MitlQuantifier& node);

    ConcreteState* state = nullptr;
    ConstraintChangeContext* context = nullptr;
    // As the rewriting's: a window bound this close to now is now.
    double slack = 0.0;
    base::DoubleDouble opening;
    // The least positive upper bound of the open windows visited.
    base::DoubleDouble closing;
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

#include "smc/checkers/mitl/formula_rewriting.h"

#include "model/states/concrete_state.h"
#include "model/states/delay_context.h"
#include "model/expressions/evaluation_context.h"
#include "model/system/process.h"
#include "model/system/system.h"
#include "model/expressions/variable.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

// The slots of the spawned processes of the template that run in the state, in slot order.
std::vector<std::int32_t> liveInstances(const ConcreteState& state, std::int32_t templateKey)
{
    assert(state.system != nullptr);
    const System& system = *state.system;
    const std::size_t end = std::min<std::size_t>(state.locations.size(), system.processCount());
    std::vector<std::int32_t> slots;
    for (std::size_t slot = system.processes.size(); slot < end; ++slot) {
        if (state.getLocation(slot) != nullptr && system.getProcess(slot)->templateNumber == templateKey)
            slots.push_back(static_cast<std::int32_t>(slot));
    }
    return slots;
}

// For an existential quantifier an instance that holds decides it and one that fails drops
// out; for a universal one the other way round.
bool decides(const MitlExpr& instance, bool holdsAtOnce)
{
    return holdsAtOnce ? instance.isTrue() : instance.isFalse();
}

bool dropsOut(const MitlExpr& instance, bool holdsAtOnce)
{
    return holdsAtOnce ? instance.isFalse() : instance.isTrue();
}

void bindVariable(MitlQuantifier& node, ConcreteState& state, std::int32_t value)
{
    ConcreteEvalContext context(&state);
    node.getBoundVariable()->setValue(context, value, nullptr);
}

}  // namespace

double WindowInstants::slack(const ConcreteState& state) const
{
    assert(state.system != nullptr);
    if (run != nullptr)
        return base::RunInstants::sameInstantShare * std::fabs(run->nowValue());
    return base::RunInstants::nearness(state.getClockValue(state.system->timeClockIndex));
}

MitlExpr::Ptr Alterator::alter(const MitlExpr::Ptr& formula, ConcreteState& state, double delay, bool moveAtEnd)
{
    this->state = &state;
    this->delay = delay;
    this->moveAtEnd = moveAtEnd;
    elapsed = windows.elapsed(delay);
    slack = windows.slack(state);
    pastTransition = false;
    return rewrite(formula);
}

MitlExpr::Ptr Alterator::alterPastTransition(const MitlExpr::Ptr& formula, ConcreteState& state)
{
    this->state = &state;
    delay = 0.0;
    elapsed = base::DoubleDouble();
    slack = windows.slack(state);
    pastTransition = true;
    moveAtEnd = true;
    return rewrite(formula);
}

MitlExpr::Ptr Alterator::rewriteAtThisInstant(const MitlExpr::Ptr& formula)
{
    const bool kept = std::exchange(pastTransition, false);
    MitlExpr::Ptr rewritten = rewrite(formula);
    pastTransition = kept;
    return rewritten;
}

std::pair<base::DoubleDouble, base::DoubleDouble> Alterator::shifted(const MitlTimed& node) const
{
    // (A bound a hair ahead stays where it is: the next delay ends exactly on it.)
    const base::DoubleDouble zero;
    const base::DoubleDouble lower = node.getExactLower() - elapsed;
    const base::DoubleDouble upper = node.getExactUpper() - elapsed;
    return {zero < lower ? lower : zero, zero < upper ? upper : zero};
}

bool Alterator::withinWindow(const MitlTimed& node) const
{
    // A window whose last instant is now (its bound reached or passed within one instant) is
    // over once time alone passes, however little: what that time reaches lies after it. A
    // move one instant with the bound is at it.
    if (!moveAtEnd && !(base::DoubleDouble() < node.getExactUpper()) && base::DoubleDouble() < elapsed)
        return false;
    return (node.getExactUpper() - elapsed).value() >= -slack;
}

MitlExpr::Ptr Alterator::rewrite(const MitlExpr::Ptr& formula)
{
    visiting = &formula;
    formula->acceptMitl(*this);
    assert(result != nullptr);
    return result;
}

MitlExpr::Ptr Alterator::conjoin(MitlExpr::Ptr left, MitlExpr::Ptr right) const
{
    if (left->isFalse() || right->isFalse())
        return falsity;
    if (left->isTrue())
        return right;
    if (right->isTrue())
        return left;
    return std::make_shared<MitlConj>(std::move(left), std::move(right));
}

MitlExpr::Ptr Alterator::disjoin(MitlExpr::Ptr left, MitlExpr::Ptr right) const
{
    if (left->isTrue() || right->isTrue())
        return truth;
    if (left->isFalse())
        return right;
    if (right->isFalse())
        return left;
    return std::make_shared<MitlDisj>(std::move(left), std::move(right));
}

void Alterator::visitConj(MitlConj& node)
{
    // Both operands are rewritten, so that quantifiers in either are expanded.
    MitlExpr::Ptr left = rewrite(node.getLeft());
    result = conjoin(std::move(left), rewrite(node.getRight()));
}

void Alterator::visitDisj(MitlDisj& node)
{
    MitlExpr::Ptr left = rewrite(node.getLeft());
    result = disjoin(std::move(left), rewrite(node.getRight()));
}

// P U[a;b] Q over a delay d: Q must hold at some point of [a; b] with P holding until then.
// While a has not come, only P matters now; once the window is open Q may end the obligation;
// once d passes beyond b the window closes within this step. The unfoldings (Q || (P && X
// rest), P && X rest) are rewritten operand by operand, in the order of their operands, as
// rewriting them as formulas would; the X of the rest is a rewriting's, which hands the rest on
// as it is, so neither it nor the unfolding is built.
void Alterator::visitUntil(MitlUntil& node)
{
    // What the operator unfolds to is the formula at this instant: an X in it waits for the
    // next transition.
    if (pastTransition) {
        result = rewriteAtThisInstant(*visiting);
        return;
    }
    const auto [lower, upper] = shifted(node);
    const bool windowOpen = node.getLower() <= slack;
    const bool open = withinWindow(node);
    const MitlExpr::Ptr& p = node.getLeft();
    const MitlExpr::Ptr& q = node.getRight();
    if (windowOpen && open) {
        MitlExpr::Ptr now = rewrite(q);
        MitlExpr::Ptr until = rewrite(p);
        result = now->isTrue() ? truth
                               : disjoin(std::move(now), conjoin(std::move(until),
                                                                  std::make_shared<MitlUntil>(p, q, lower, upper)));
    } else if (windowOpen) {
        result = rewrite(q);
    } else if (open) {
        result = conjoin(rewrite(p), std::make_shared<MitlUntil>(p, q, lower, upper));
    } else {
        result = falsity;
    }
}

// P R[a;b] Q over a delay d: Q must hold throughout [a; b] unless P released it before.
void Alterator::visitRelease(MitlRelease& node)
{
    if (pastTransition) {
        result = rewriteAtThisInstant(*visiting);
        return;
    }
    const auto [lower, upper] = shifted(node);
    const bool windowOpen = node.getLower() <= slack;
    const bool open = withinWindow(node);
    const MitlExpr::Ptr& p = node.getLeft();
    const MitlExpr::Ptr& q = node.getRight();
    if (windowOpen && open) {
        MitlExpr::Ptr now = rewrite(q);
        MitlExpr::Ptr released = rewrite(p);
        result = now->isFalse() ? falsity
                                : conjoin(std::move(now), disjoin(std::move(released),
                                                                   std::make_shared<MitlRelease>(p, q, lower, upper)));
    } else if (open) {
        // Nothing is looked at before the window opens.
        result = std::make_shared<MitlRelease>(p, q, lower, upper);
    } else {
        result = rewrite(q);
    }
}

void Alterator::visitAtom(MitlAtom& node)
{
    ConcreteEvalContext context(state);
    result = node.getPredicate()->evaluate(context) != 0 ? truth : falsity;
}

void Alterator::visitNext(MitlNext& node)
{
    if (node.getKind() == MitlNext::Kind::Rewriting) {
        // The rest of a timed operator: rewritten by the next rewriting.
        result = node.getFormula();
        return;
    }
    // The query's X waits for a transition; met at an earlier instant, it hands its operand to
    // the state this transition reached.
    if (pastTransition) {
        result = rewriteAtThisInstant(node.getFormula());
        return;
    }
    assert(visiting != nullptr && visiting->get() == &node);
    result = *visiting;
}

void Alterator::visitTrue(MitlTrue&) { result = truth; }

void Alterator::visitFalse(MitlFalse&) { result = falsity; }

void Alterator::visitExists(MitlExists& node) { visitQuantifier(node, true); }

void Alterator::visitForall(MitlForall& node) { visitQuantifier(node, false); }

void Alterator::visitQuantifier(MitlQuantifier& node, bool holdsAtOnce)
{
    if (!node.isExpanded()) {
        // The query's body, instantiated at this instant.
        if (pastTransition)
            result = rewriteAtThisInstant(*visiting);
        else
            expandQuantifier(node, holdsAtOnce);
        return;
    }
    assert(visiting != nullptr && visiting->get() == &node);
    MitlExpr::Ptr self = *visiting;
    auto& instances = node.getInstances();
    std::vector<bool> dropped(instances.size(), false);
    for (std::size_t k = 0; k < instances.size(); ++k) {
        bind(node, instances[k].first);
        MitlExpr::Ptr rewritten = rewrite(instances[k].second);
        if (decides(*rewritten, holdsAtOnce)) {
            result = std::move(rewritten);
            return;
        }
        if (dropsOut(*rewritten, holdsAtOnce))
            dropped[k] = true;
        else
            instances[k].second = std::move(rewritten);
    }
    std::size_t kept = 0;
    for (std::size_t k = 0; k < instances.size(); ++k) {
        if (!dropped[k])
            instances[kept++] = std::move(instances[k]);
    }
    instances.resize(kept);
    result = std::move(self);
}

// The first visit of a quantifier of the query: a copy instantiated for every instance of its
// template that runs now.
void Alterator::expandQuantifier(MitlQuantifier& node, bool holdsAtOnce)
{
    const std::vector<std::int32_t> slots = liveInstances(*state, node.getTemplateKey());
    if (slots.empty()) {
        result = holdsAtOnce ? falsity : truth;
        return;
    }
    std::shared_ptr<MitlQuantifier> copy;
    if (holdsAtOnce)
        copy = std::make_shared<MitlExists>(node.getBoundVariable(), node.getBody(), node.getTemplateKey());
    else
        copy = std::make_shared<MitlForall>(node.getBoundVariable(), node.getBody(), node.getTemplateKey());
    copy->markExpanded();
    for (const std::int32_t slot : slots) {
        bind(node, slot);
        MitlExpr::Ptr instance = rewrite(node.getBody());
        if (decides(*instance, holdsAtOnce)) {
            result = std::move(instance);
            return;
        }
        if (!dropsOut(*instance, holdsAtOnce))
            copy->addInstance(slot, std::move(instance));
    }
    result = std::move(copy);
}

void Alterator::bind(MitlQuantifier& node, std::int32_t value) { bindVariable(node, *state, value); }

DelayCutCalculator::Cuts DelayCutCalculator::cutsOf(MitlExpr& formula, ConcreteState& state, const double* rates,
                                                    double slack)
{
    this->state = &state;
    this->slack = slack;
    opening = std::numeric_limits<double>::infinity();
    closing = std::numeric_limits<double>::infinity();
    std::optional<ConstraintChangeContext> changes;
    if (rates != nullptr) {
        changes.emplace(&state, rates);
        changes->readMovingBounds = true;
    }
    context = changes ? &*changes : nullptr;
    formula.acceptMitl(*this);
    context = nullptr;
    Cuts cuts{opening.value(), -1.0, false, closing.value(), opening, closing};
    if (!changes)
        return cuts;
    cuts.atomChange = changes->changesAtOnce() ? 0.0 : changes->earliestChange();
    // As for a goal on clocks: a constraint that holds now only within the rounding tolerance
    // (y >= 0.8 where y is a hair below 0.8) changes its value, as the atom reads it, where
    // it holds by the clocks' values.
    const double tolerated = changes->earliestToleratedChange();
    if (tolerated > 0.0 && (cuts.atomChange < 0.0 || tolerated < cuts.atomChange))
        cuts.atomChange = tolerated;
    cuts.clockValuesRead = changes->readClockValues();
    return cuts;
}

void DelayCutCalculator::watchAtoms(MitlExpr& formula, ConstraintChangeContext& changes, double slack)
{
    state = changes.getConcreteState();
    assert(state != nullptr);
    this->slack = slack;
    context = &changes;
    formula.acceptMitl(*this);
    context = nullptr;
}

void DelayCutCalculator::operands(MitlBinary& node)
{
    node.getLeft()->acceptMitl(*this);
    node.getRight()->acceptMitl(*this);
}

bool DelayCutCalculator::window(const MitlTimed& node)
{
    // A bound one instant with now (within the slack) is now; yet where time passes, a delay
    // ends exactly on it, so that the state of its instant is the one judged.
    if (node.getExactLower() > base::DoubleDouble()) {
        opening = std::min(opening, node.getExactLower());
        if (node.getLower() > slack)
            return false;
    }
    if (node.getExactUpper() > base::DoubleDouble())
        closing = std::min(closing, node.getExactUpper());
    return true;
}

// Before its window opens an until rewrites its left operand only; once open, its right one,
// and its left one too while the window does not close at once.
void DelayCutCalculator::visitUntil(MitlUntil& node)
{
    if (!window(node)) {
        node.getLeft()->acceptMitl(*this);
        return;
    }
    node.getRight()->acceptMitl(*this);
    if (node.getUpper() > 0.0)
        node.getLeft()->acceptMitl(*this);
}

// A release looks at nothing before its window opens.
void DelayCutCalculator::visitRelease(MitlRelease& node)
{
    if (!window(node))
        return;
    node.getRight()->acceptMitl(*this);
    if (node.getUpper() > 0.0)
        node.getLeft()->acceptMitl(*this);
}

void DelayCutCalculator::visitAtom(MitlAtom& node)
{
    if (context != nullptr)
        node.getPredicate()->evaluate(*context);
}

void DelayCutCalculator::quantifier(MitlQuantifier& node)
{
    if (!node.isExpanded()) {
        for (const std::int32_t slot : liveInstances(*state, node.getTemplateKey())) {
            bindVariable(node, *state, slot);
            node.getBody()->acceptMitl(*this);
        }
        return;
    }
    for (const auto& instance : node.getInstances()) {
        bindVariable(node, *state, instance.first);
        instance.second->acceptMitl(*this);
    }
}

std::int32_t DepthCalculator::depthOf(MitlExpr& formula)
{
    formula.acceptMitl(*this);
    return value;
}

void DepthCalculator::binary(MitlBinary& node)
{
    const std::int32_t left = depthOf(*node.getLeft());
    const std::int32_t right = depthOf(*node.getRight());
    value = 1 + std::max(left, right);
}

void DepthCalculator::quantifier(MitlQuantifier& node)
{
    if (!node.isExpanded()) {
        value = depthOf(*node.getBody());
        return;
    }
    std::int32_t deepest = 0;
    std::int32_t k = 0;
    for (const auto& instance : node.getInstances())
        deepest = std::max(deepest, depthOf(*instance.second) + k++);
    value = 1 + deepest;
}

std::int32_t TermCalculator::termsOf(MitlExpr& formula)
{
    formula.acceptMitl(*this);
    return value;
}

void TermCalculator::binary(MitlBinary& node)
{
    const std::int32_t left = termsOf(*node.getLeft());
    value = left + termsOf(*node.getRight());
}

void TermCalculator::quantifier(MitlQuantifier& node)
{
    if (!node.isExpanded()) {
        value = termsOf(*node.getBody());
        return;
    }
    std::int32_t sum = 0;
    for (const auto& instance : node.getInstances())
        sum += termsOf(*instance.second);
    value = sum;
}

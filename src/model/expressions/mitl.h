#ifndef VASKEL_MODEL_MITL_H
#define VASKEL_MODEL_MITL_H

// Formulas of metric interval temporal logic, as statistical queries ask for them: atoms are
// state predicates, combined with conjunction, disjunction, next, timed until and timed
// release, and with quantifiers over the spawned instances of a dynamic template.
//
// The compiler builds the tree once per query; the statistical checker collects its atoms,
// monitors them along a run and rewrites the formula with `MitlVisitor`s, building new nodes
// and expanding quantifiers with `addInstance`. Nodes are held by shared pointers and, apart
// from a quantifier's expansion and instances, never change after construction.
//
// As `Expression`s the nodes are inert: `accept` does nothing, `evaluate` answers 0 without
// touching the context, and `negate` answers the node itself (the owner it is handed).

#include "base/double_double.h"
#include "model/expressions/expression.h"
#include "tirna/language/expression.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

class MitlConj;
class MitlDisj;
class MitlUntil;
class MitlRelease;
class MitlAtom;
class MitlNext;
class MitlTrue;
class MitlFalse;
class MitlExists;
class MitlForall;

class MitlVisitor
{
public:
    virtual ~MitlVisitor() = default;
    virtual void visitConj(MitlConj& node) = 0;
    virtual void visitDisj(MitlDisj& node) = 0;
    virtual void visitUntil(MitlUntil& node) = 0;
    virtual void visitRelease(MitlRelease& node) = 0;
    virtual void visitAtom(MitlAtom& node) = 0;
    virtual void visitNext(MitlNext& node) = 0;
    virtual void visitTrue(MitlTrue& node) = 0;
    virtual void visitFalse(MitlFalse& node) = 0;
    virtual void visitExists(MitlExists& node) = 0;
    virtual void visitForall(MitlForall& node) = 0;
};

class MitlExpr : public Expression
{
public:
    using Ptr = std::shared_ptr<MitlExpr>;

    void accept(ExpressionVisitor&) override {}
    std::shared_ptr<Expression> negate(const std::shared_ptr<Expression>& self) override
    {
        assert(self.get() == this);
        return self;
    }
    std::int32_t evaluate(EvaluationContext&) override { return 0; }

    // Appends the predicates of the formula's atoms, left to right.
    virtual void collectAtoms(std::vector<std::shared_ptr<Expression>>& atoms) = 0;
    // The formula is already known to hold (respectively to fail).
    virtual bool isTrue() const { return false; }
    virtual bool isFalse() const { return false; }
    virtual void acceptMitl(MitlVisitor& visitor) = 0;
    // A next operator occurs in the formula (quantifier bodies are not looked at).
    virtual bool containsNext() const = 0;
    // The text form; interval bounds in the stream's number format.
    virtual void print(std::ostream& out) const = 0;

protected:
    MitlExpr() noexcept : Expression(false, false) {}
    explicit MitlExpr(bool trivial, bool convex) noexcept : Expression(trivial, convex) {}
};

// The common shape of the two-operand nodes.
class MitlBinary : public MitlExpr
{
public:
    void collectAtoms(std::vector<std::shared_ptr<Expression>>& atoms) override;
    bool containsNext() const override { return left->containsNext() || right->containsNext(); }

    const Ptr& getLeft() const noexcept { return left; }
    const Ptr& getRight() const noexcept { return right; }

protected:
    MitlBinary(Ptr left, Ptr right) noexcept : left(std::move(left)), right(std::move(right)) {}
    // "(", left, the operator text, right, ")".
    void printAround(std::ostream& out, const char* operatorText) const;

    Ptr left;
    Ptr right;
};

class MitlConj final : public MitlBinary
{
public:
    MitlConj(Ptr left, Ptr right) noexcept : MitlBinary(std::move(left), std::move(right)) {}
    void acceptMitl(MitlVisitor& visitor) override { visitor.visitConj(*this); }
    void print(std::ostream& out) const override { printAround(out, "/\\"); }
};

class MitlDisj final : public MitlBinary
{
public:
    MitlDisj(Ptr left, Ptr right) noexcept : MitlBinary(std::move(left), std::move(right)) {}
    void acceptMitl(MitlVisitor& visitor) override { visitor.visitDisj(*this); }
    void print(std::ostream& out) const override { printAround(out, "\\/"); }
};

// A binary operator with the time interval [lower; upper]. The query's bounds are doubles; a
// rewriting shifts them by the exact time a delay lets pass, so they are kept in the run's
// precision (base::DoubleDouble) and shown rounded.
class MitlTimed : public MitlBinary
{
public:
    double getLower() const noexcept { return lower.value(); }
    double getUpper() const noexcept { return upper.value(); }
    base::DoubleDouble getExactLower() const noexcept { return lower; }
    base::DoubleDouble getExactUpper() const noexcept { return upper; }

protected:
    MitlTimed(Ptr left, Ptr right, base::DoubleDouble lower, base::DoubleDouble upper) noexcept
        : MitlBinary(std::move(left), std::move(right)), lower(lower), upper(upper)
    {}
    // "(", left, letter, "[", lower, ";", upper, "]", right, ")".
    void printTimed(std::ostream& out, const char* letter) const;

    base::DoubleDouble lower;
    base::DoubleDouble upper;
};

class MitlUntil final : public MitlTimed
{
public:
    MitlUntil(Ptr left, Ptr right, base::DoubleDouble lower, base::DoubleDouble upper) noexcept
        : MitlTimed(std::move(left), std::move(right), lower, upper)
    {}
    void acceptMitl(MitlVisitor& visitor) override { visitor.visitUntil(*this); }
    void print(std::ostream& out) const override { printTimed(out, "U"); }
};

class MitlRelease final : public MitlTimed
{
public:
    MitlRelease(Ptr left, Ptr right, base::DoubleDouble lower, base::DoubleDouble upper) noexcept
        : MitlTimed(std::move(left), std::move(right), lower, upper)
    {}
    void acceptMitl(MitlVisitor& visitor) override { visitor.visitRelease(*this); }
    void print(std::ostream& out) const override { printTimed(out, "R"); }
};

// A next operator. The query's X (`Kind::Transition`) counts transitions: its operand holds
// in the state the run's next transition reaches, whatever delays and instants come before
// it. The monitor's own `Kind::Rewriting` stands for the rest of a timed operator: its
// operand is handed to the rewriting that follows, whatever step that is.
class MitlNext final : public MitlExpr
{
public:
    enum class Kind { Transition, Rewriting };

    explicit MitlNext(Ptr formula, Kind kind = Kind::Transition) noexcept : formula(std::move(formula)), kind(kind)
    {}
    void collectAtoms(std::vector<std::shared_ptr<Expression>>& atoms) override { formula->collectAtoms(atoms); }
    void acceptMitl(MitlVisitor& visitor) override { visitor.visitNext(*this); }
    bool containsNext() const override { return true; }
    void print(std::ostream& out) const override;

    const Ptr& getFormula() const noexcept { return formula; }
    Kind getKind() const noexcept { return kind; }

private:
    Ptr formula;
    Kind kind;
};

// A state predicate (a zone predicate or a data expression) with its model text for printing.
// Trivial and convex as its predicate.
class MitlAtom final : public MitlExpr
{
public:
    MitlAtom(std::shared_ptr<Expression> predicate, TIRNA::expression_t source)
        : MitlExpr(predicate->isTrivial(), predicate->isConvex()), predicate(std::move(predicate)),
          source(std::move(source))
    {}
    void collectAtoms(std::vector<std::shared_ptr<Expression>>& atoms) override { atoms.push_back(predicate); }
    void acceptMitl(MitlVisitor& visitor) override { visitor.visitAtom(*this); }
    bool containsNext() const override { return false; }
    void print(std::ostream& out) const override { out << source.toString(false); }

    const std::shared_ptr<Expression>& getPredicate() const noexcept { return predicate; }
    const TIRNA::expression_t& getSource() const noexcept { return source; }

private:
    std::shared_ptr<Expression> predicate;
    TIRNA::expression_t source;
};

class MitlTrue final : public MitlExpr
{
public:
    void collectAtoms(std::vector<std::shared_ptr<Expression>>&) override {}
    bool isTrue() const override { return true; }
    void acceptMitl(MitlVisitor& visitor) override { visitor.visitTrue(*this); }
    bool containsNext() const override { return false; }
    void print(std::ostream& out) const override { out << "(true)"; }
};

class MitlFalse final : public MitlExpr
{
public:
    void collectAtoms(std::vector<std::shared_ptr<Expression>>&) override {}
    bool isFalse() const override { return true; }
    void acceptMitl(MitlVisitor& visitor) override { visitor.visitFalse(*this); }
    bool containsNext() const override { return false; }
    void print(std::ostream& out) const override { out << "(false)"; }
};

// A quantifier over the spawned instances of one dynamic template. Its body reads the bound
// variable as the instance; the monitor instantiates the body for every instance it meets
// (`addInstance`) and may later drop instances that are decided. Quantifiers collect no atoms
// and report no next operator of their body.
class MitlQuantifier : public MitlExpr
{
public:
    // Appends the body instantiated for the instance with that value; marks the quantifier
    // expanded.
    void addInstance(std::int32_t value, Ptr formula);
    // Marks the quantifier expanded without adding an instance: a copy whose instances were
    // all decided at once.
    void markExpanded() noexcept { expanded = true; }

    void collectAtoms(std::vector<std::shared_ptr<Expression>>&) override {}
    bool containsNext() const override { return false; }

    bool isExpanded() const noexcept { return expanded; }
    const std::shared_ptr<Variable>& getBoundVariable() const noexcept { return boundVariable; }
    const Ptr& getBody() const noexcept { return body; }
    std::int32_t getTemplateKey() const noexcept { return templateKey; }
    // The instantiated bodies and, parallel to them, the bound values; the monitor rewrites
    // them as the run goes on.
    std::vector<std::pair<std::int32_t, Ptr>>& getInstances() noexcept { return instances; }
    const std::vector<std::pair<std::int32_t, Ptr>>& getInstances() const noexcept { return instances; }

protected:
    MitlQuantifier(std::shared_ptr<Variable> boundVariable, Ptr body, std::int32_t templateKey) noexcept
        : boundVariable(std::move(boundVariable)), body(std::move(body)), templateKey(templateKey)
    {}
    // "(", each instance followed by the separator, ")".
    void printInstances(std::ostream& out, const char* separator) const;

private:
    bool expanded = false;
    std::shared_ptr<Variable> boundVariable;
    Ptr body;
    std::int32_t templateKey;
    std::vector<std::pair<std::int32_t, Ptr>> instances;
};

// Fails once expanded with no instance left.
class MitlExists final : public MitlQuantifier
{
public:
    MitlExists(std::shared_ptr<Variable> boundVariable, Ptr body, std::int32_t templateKey) noexcept
        : MitlQuantifier(std::move(boundVariable), std::move(body), templateKey)
    {}
    bool isFalse() const override { return isExpanded() && getInstances().empty(); }
    void acceptMitl(MitlVisitor& visitor) override { visitor.visitExists(*this); }
    void print(std::ostream& out) const override { printInstances(out, "||"); }
};

// Holds once expanded with no instance left; then prints "(true)" and an end of line.
class MitlForall final : public MitlQuantifier
{
public:
    MitlForall(std::shared_ptr<Variable> boundVariable, Ptr body, std::int32_t templateKey) noexcept
        : MitlQuantifier(std::move(boundVariable), std::move(body), templateKey)
    {}
    bool isTrue() const override { return isExpanded() && getInstances().empty(); }
    void acceptMitl(MitlVisitor& visitor) override { visitor.visitForall(*this); }
    void print(std::ostream& out) const override;
};

#endif

#ifndef VASKEL_MODEL_EXTRAPOLATION_INFO_H
#define VASKEL_MODEL_EXTRAPOLATION_INFO_H

// Extrapolation information: for every clock the largest constant it is compared with from
// below (x > c, x >= c) and from above (x < c, x <= c), and every diagonal constraint
// x - y < c or <= c that occurs. Zone exploration terminates only because zones forget
// bounds above those constants; diagonals need separate treatment.
//
// Gathered by visiting guards and invariants (`System::accept` walks the whole model; a
// location or an edge can be visited alone), merged between locations by the process
// analysis up to a fixed point, compared when a system is prepared again. Entries only grow,
// which is what makes the fixed point terminate.
//
// Clock indices are zone (DBM) indices, clock 0 the reference clock; bounds are plain
// constants, 1073741823 standing for "no finite bound". A value type.

#include "dbm/constraints.h"
#include "model/expressions/interval_set.h"
#include "model/system/model_element.h"
#include "model/expressions/visitors.h"

#include <cstdint>
#include <map>
#include <ostream>
#include <set>

struct DiffConstraintOrder
{
    bool operator()(const dbm::diff_constraint_t& a, const dbm::diff_constraint_t& b) const noexcept
    {
        if (a.i != b.i)
            return a.i < b.i;
        if (a.j != b.j)
            return a.j < b.j;
        return a.value < b.value;
    }
};

class ExtrapolationInfo : public ModelVisitor, public ExpressionVisitor
{
public:
    using BoundMap = std::map<std::uint32_t, std::int32_t>;
    using ConstraintSet = std::set<dbm::diff_constraint_t, DiffConstraintOrder>;

    // The "no finite bound" constant of the zone library.
    static constexpr std::int32_t infinity = 1073741823;

    // Only the reference clock's entries: lower and upper bound 0 for clock 0.
    ExtrapolationInfo();
    // Carries the bounds that `source` holds for the clocks in `from` over to every clock in
    // `to` (the clock copies x := y of an edge, `from` being the clocks reset and `to` the
    // clocks read); diagonal constraints are carried over likewise.
    ExtrapolationInfo(const ExtrapolationInfo& source, const IndexIntervalSet& from, const IndexIntervalSet& to);
    ExtrapolationInfo(const ExtrapolationInfo&) = default;
    ExtrapolationInfo& operator=(const ExtrapolationInfo&) = default;
    ExtrapolationInfo(ExtrapolationInfo&&) = default;
    ExtrapolationInfo& operator=(ExtrapolationInfo&&) = default;

    // Raise the bound of a clock; answer whether anything changed. A bound below -2^30 + 2
    // (minus infinity) creates no entry.
    bool addLowerBound(std::uint32_t clock, std::int32_t bound);
    bool addUpperBound(std::uint32_t clock, std::int32_t bound);
    bool addDifferenceConstraint(const dbm::diff_constraint_t& constraint);
    // Takes in a clock constraint x_i - x_j < or <= c (raw bound) as a guard's: an upper
    // bound of x_i (j the reference clock), a lower bound of x_j (i the reference clock), or a
    // diagonal, which also bounds x_i by c when c >= 0 and x_j by -c when c <= 0.
    void addConstraint(const dbm::diff_constraint_t& constraint);
    bool merge(const ExtrapolationInfo& other) { return mergeExcept(other, IndexIntervalSet{}); }
    // Merges the other's bounds except those of the excluded clocks, and all its diagonals.
    bool mergeExcept(const ExtrapolationInfo& other, const IndexIntervalSet& excluded);

    bool operator==(const ExtrapolationInfo& other) const;
    bool operator!=(const ExtrapolationInfo& other) const { return !(*this == other); }
    std::ostream& print(std::ostream& out) const;

    const BoundMap& getLowerBounds() const noexcept { return lowerBounds; }
    const BoundMap& getUpperBounds() const noexcept { return upperBounds; }
    const ConstraintSet& getDifferenceConstraints() const noexcept { return differenceConstraints; }

    // ModelVisitor: locations contribute their invariant, edges their clock guard and update.
    void visitSystem(System&) override {}
    void visitProcess(Process&) override {}
    void visitLocation(Location& location) override;
    void visitEdge(Edge& edge) override;

    // ExpressionVisitor: clock constraints, clock terms and supremum/infimum queries.
    void visitSimpleConstraintExpr(SimpleConstraintExpr& expression) override;
    void visitClockExpr(ClockExpr& expression) override;
    void visitClockSupExpr(ClockSupExpr& expression) override;
    void visitUnaryWrapper(ClockSupExpr& expression) override { visitClockSupExpr(expression); }
    void visitVariable(Variable&) override {}
    void visitProduct(Product&) override {}
    void visitCommaExpression(CommaExpression&) override {}
    void visitConstant(Constant&) override {}
    void visitNotExpression(NotExpression&) override {}
    void visitDeadlockExpr(DeadlockExpr&) override {}
    void visitNotDeadlockExpr(NotDeadlockExpr&) override {}
    void visitAndExpr(AndExpr&) override {}
    void visitOrExpr(OrExpr&) override {}
    void visitSumExpr(SumExpr&) override {}
    void visitDoubleClockExpr(DoubleClockExpr&) override {}
    void visitProgramExpression(ProgramExpression&) override {}

private:
    BoundMap lowerBounds;
    BoundMap upperBounds;
    ConstraintSet differenceConstraints;
};

inline std::ostream& operator<<(std::ostream& out, const ExtrapolationInfo& info) { return info.print(out); }

#endif

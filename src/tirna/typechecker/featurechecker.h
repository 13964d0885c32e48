#pragma once
// Which analysis methods can handle a checked model document.
//
// FeatureChecker starts with symbolic model checking, statistical model checking and
// concrete simulation all allowed and clears each one the model uses a feature of that the
// method cannot handle: symbolic checking a dynamic template, a floating-point update, a
// plain clock's rate other than 0 or 1, and a guard or invariant that bounds a hybrid clock
// (which every symbolic query refuses). It reads the document and changes nothing in it.

#include "tirna/language/statement_visitors.h"
#include "tirna/document/system.h"

#include <string>

namespace TIRNA {

class FeatureChecker : public SystemVisitor, public AbstractStatementVisitor
{
public:
    /// Runs the whole check; the three members hold the result afterwards.
    explicit FeatureChecker(TimedAutomataSystem& system);

    void visitState(location_t& location) override;
    void visitEdge(edge_t& edge) override;
    void visitMessage(message_t&) override {}
    void visitCondition(condition_t&) override {}
    void visitUpdate(update_t&) override {}

    /// An invariant that fixes the rate of a plain (not hybrid) clock to anything but the
    /// literal 0 or 1, in the invariant or any conjunct of it.
    static bool hasNonTrivialRate(const expression_t& invariant);

    bool symbolic = true;
    bool stochastic = true;
    bool concrete = true;

    /// The first update or invariant that clears `symbolic`, so that a symbolic query can be
    /// refused at its place: an update that uses a double or an invariant that sets a plain
    /// clock's rate, and why zones cannot follow it. Empty when nothing but a dynamic template
    /// or a bound on a hybrid clock cleared it (those are refused where they are found: the
    /// query, the compiled guard or invariant naming the clock).
    struct Obstacle
    {
        expression_t where;
        std::string reason;
    };
    Obstacle symbolicObstacle;

private:
    void checkGlobalChannels(TimedAutomataSystem& system);
    /// Clears `symbolic`, noting the first obstacle.
    void refuseSymbolic(const expression_t& where, const char* reason);
};

}  // namespace TIRNA

#include "tirna/typechecker/featurechecker.h"

#include "tirna/typechecker/typechecker.h"

namespace TIRNA {

namespace {

// The constant 0 or 1, written as an integer or a floating-point literal.
bool isTrivialRateValue(const expression_t& value)
{
    if (value.getKind() != CONSTANT)
        return false;
    const type_t type = value.getType();
    if (!type.empty() && type.is(DOUBLE)) {
        const double rate = value.getDoubleValue();
        return rate == 0.0 || rate == 1.0;
    }
    if (!type.empty() && type.is(INT)) {
        const int32_t rate = value.getValue();
        return rate == 0 || rate == 1;
    }
    return false;
}

bool isRate(const expression_t& e) { return !e.empty() && e.getKind() == RATE; }

bool isHybrid(const expression_t& rated)
{
    if (!rated.getType().empty())
        return rated.getType().is(HYBRID);
    const symbol_t symbol = rated.getSymbol();
    return !symbol.empty() && symbol.getType().is(HYBRID);
}

// Whether the guard or invariant bounds a hybrid clock: names one outside a rate equation (a
// rate says how a clock grows, whatever its value reads, x' == 1 - x, not where it may be).
// Zones hold no hybrid clock, so a symbolic search refuses such a model whatever its query asks.
bool boundsHybridClock(const expression_t& e)
{
    if (e.empty() || isRate(e) || (e.getKind() == EQ && (isRate(e[0]) || isRate(e[1]))))
        return false;
    if (!e.getType().empty() && e.getType().is(HYBRID))
        return true;
    for (uint32_t i = 0; i < e.getSize(); ++i)
        if (boundsHybridClock(e[i]))
            return true;
    return false;
}

}  // namespace

FeatureChecker::FeatureChecker(TimedAutomataSystem& system)
{
    system.accept(*this);
    checkGlobalChannels(system);
    if (!system.getDynamicTemplates().empty())
        symbolic = false;
}

void FeatureChecker::checkGlobalChannels(TimedAutomataSystem& system)
{
    const frame_t& frame = system.getGlobals().frame;
    for (uint32_t i = 0; i < frameSize(frame); ++i) {
        // An array of channels is as many channels of its element type.
        type_t channel = frame[static_cast<int32_t>(i)].getType();
        while (!channel.empty() && channel.is(ARRAY))
            channel = channel.stripArrayLevel();
        if (!channel.empty() && channel.is(CHANNEL) && !channel.is(BROADCAST))
            stochastic = false;
    }
}

void FeatureChecker::refuseSymbolic(const expression_t& where, const char* reason)
{
    if (symbolicObstacle.where.empty())
        symbolicObstacle = {where, reason};
    symbolic = false;
}

// A bound on a hybrid clock clears "symbolic" without being an obstacle of its own: the engine
// finds it in the compiled guards and invariants and names the clock.
void FeatureChecker::visitEdge(edge_t& edge)
{
    if (edge.assign.usesFP())
        refuseSymbolic(edge.assign, "Symbolic verification and synthesis exclude updates that use doubles");
    if (boundsHybridClock(edge.guard))
        symbolic = false;
}

void FeatureChecker::visitState(location_t& location)
{
    if (location.invariant.empty())
        return;
    if (hasNonTrivialRate(location.invariant))
        refuseSymbolic(location.invariant,
                       "Symbolic verification and synthesis exclude clock rates other than 0 and 1 on plain clocks");
    if (boundsHybridClock(location.invariant))
        symbolic = false;
}

bool FeatureChecker::hasNonTrivialRate(const expression_t& e)
{
    if (e.empty())
        return false;
    switch (e.getKind()) {
    case EQ: {
        const bool secondIsRate = isRate(e[1]);
        if (!secondIsRate && !isRate(e[0]))
            return false;
        const expression_t& rate = secondIsRate ? e[1] : e[0];
        const expression_t& value = secondIsRate ? e[0] : e[1];
        const expression_t& rated = rate[0];
        if (!rated.getType().empty() && rated.getType().is(COST))
            return false;  // a cost rate is no clock rate
        return !isHybrid(rated) && !isTrivialRateValue(value);
    }
    case AND: return hasNonTrivialRate(e[0]) || hasNonTrivialRate(e[1]);
    case FORALL: return hasNonTrivialRate(e[1]);  // rates of every clock of an array
    default: return false;
    }
}

}  // namespace TIRNA

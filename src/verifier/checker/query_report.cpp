/*
 * Turns the end of a search into what the user is told. approximationOf derives from the options
 * and model facts in which direction a search may be inexact, and statusOf weighs an outcome
 * against such flags to choose between a definite and a "maybe" status. The other two entry points
 * write text: one appends the result of statistical queries to a message, the other lists the
 * sup/inf slots. Nothing is kept between calls; all input arrives through the parameters.
 */
#include "verifier/checker/query_report.h"

#include "tirna/language/kinds.h"
#include "verifier/property.h"
#include "verifier/statistical_records.h"

#include <sstream>

namespace {

// Read as an ordinary raw bound this would print as " < 1073741823", which is why writeSlot tests
// for it before calling writeUpperBound.
constexpr std::int32_t UNBOUNDED = 0x7ffffffe;

bool isPathBox(std::uint32_t type) { return type == PROPERTY_PROBA_BOX_THRESHOLD || type == PROPERTY_PROBA_BOX_ESTIMATE; }

const char* pathText(std::uint32_t type) { return isPathBox(type) ? "[] ..." : "<> ..."; }

// A raw zone bound written as its comparison and value, "<= 5" or "< 5".
void writeUpperBound(std::ostream& out, std::int32_t raw)
{
    // The low bit tells whether the bound is included and the remaining bits are the value: raw 11
    // gives " <= 5", raw 10 gives " < 5".
    out << ((raw & 1) != 0 ? " <= " : " < ") << (raw >> 1);
}

void writeLowerBound(std::ostream& out, std::int32_t raw)
{
    // Same encoding with the comparison turned round, and the value is not negated: raw 7 gives "
    // >= 3", raw 6 gives " > 3".
    out << ((raw & 1) != 0 ? " >= " : " > ") << (raw >> 1);
}

void writeSlot(std::ostream& out, bool sup, bool isClock, const SupInfValue& slot)
{
    // A slot of a non-clock expression holds the plain value, so it must not go through the raw
    // bound writers; it is printed whether or not found is set.
    if (!isClock) {
        if (sup)
            out << " <= " << slot.supremum;
        else
            out << " >= " << slot.infimum;
    } else if (!slot.found) {
        out << " ???";
    } else if (!sup) {
        writeLowerBound(out, slot.infimum);
    } else if (slot.supremum == UNBOUNDED) {
        out << " < inf";
    } else {
        writeUpperBound(out, slot.supremum);
    }
}

}  // namespace

Approximation approximationOf(const VerificationOptions& options, const SearchFacts& facts)
{
    Approximation result;
    result.under = !facts.game && (options.stateRepresentation == 2 || options.exploration == 1);
    // Both branches assign it. Extrapolation 3 widens only when there are difference constraints;
    // extrapolation 4 also widens without them, unless luAllowed is set.
    bool extrapolationWidens;
    if (facts.hasDifferenceConstraints)
        extrapolationWidens = (facts.nonZeroClockAssignment && options.exploration != 1) ||
                              options.extrapolation == 3 || options.extrapolation == 4;
    else
        extrapolationWidens = options.extrapolation == 4 && !facts.luAllowed;
    // Inexact in both directions at once. A game never gets here with under set, so it is never
    // conflicting.
    result.conflicting = extrapolationWidens && result.under;
    // Lower/upper extrapolation drops bounds that only the other side's comparisons need,
    // invariants' among them: a zone then holds valuations past its invariant, from which a
    // delay enables transitions that the real states never reach. The deadlocked part of
    // such a zone is smaller than that of its real states, and its zones larger.
    result.missesStates = options.extrapolation == 4 && facts.deadlock;
    if (extrapolationWidens) {
        result.over = true;
        result.noTrace = true;
    } else {
        // Without widening, representation 3 over-approximates only when no trace store exists,
        // and games are exempt; the widening case above applies to games too.
        result.over = !facts.game && options.stateRepresentation == 3 && !facts.hasTraceStore;
    }
    return result;
}

// For the non-game types, exact qualifies a search that found something and under one that found
// nothing. An A[] query with outcome false and under true is JOB_MAYBE_SATISFIED, as a violation
// may lie in the states left out.
JobStatus statusOf(std::uint32_t type, bool outcome, bool exact, bool under)
{
    const bool searchesForViolation = type == PROPERTY_AG || type == PROPERTY_AF || type == PROPERTY_LEADSTO ||
                                      type == PROPERTY_OBSERVER;
    const bool game = isGameProperty(type);
    if (searchesForViolation) {
        if (outcome)
            return exact ? JOB_UNSATISFIED : JOB_MAYBE_UNSATISFIED;
        return under ? JOB_MAYBE_SATISFIED : JOB_SATISFIED;
    }
    // For a game either flag weakens either answer: outcome, exact and under all true give
    // JOB_MAYBE_SATISFIED here, but JOB_SATISFIED in the last branch.
    if (game) {
        if (outcome)
            return exact && !under ? JOB_SATISFIED : JOB_MAYBE_SATISFIED;
        if (under || !exact)
            return JOB_MAYBE_UNSATISFIED;
        return JOB_UNSATISFIED;
    }
    if (outcome)
        return exact ? JOB_SATISFIED : JOB_MAYBE_SATISFIED;
    return under ? JOB_MAYBE_UNSATISFIED : JOB_UNSATISFIED;
}

void appendStatisticalReport(std::string& message, const AbstractJob& job, bool outcome,
                             const VerificationOptions& options)
{
    // A failed run has no result to state, so the message stays as the caller passed it.
    if (job.runFailed)
        return;
    const std::uint32_t type = job.property.type;
    std::ostringstream out;
    switch (type) {
    case PROPERTY_PROBA_BOX_THRESHOLD:
    case PROPERTY_PROBA_DIAMOND_THRESHOLD:
        // The indifference margins move the printed limit away from the threshold: with
        // probability 0.9 and both deltas 0.01, H0 reports >= 0.91 and H1 reports <= 0.89.
        if (outcome)
            out << "H0: Pr(" << pathText(type) << ") >= " << job.probability + options.upperDelta
                << "\nwith confidence " << 1 - options.beta << ".\n";
        else
            out << "H1: Pr(" << pathText(type) << ") <= " << job.probability - options.lowerDelta
                << "\nwith confidence " << 1 - options.alpha << ".\n";
        break;
    case PROPERTY_PROBA_BOX_ESTIMATE:
    case PROPERTY_PROBA_DIAMOND_ESTIMATE:
        if (outcome) {
            out << "Pr(" << pathText(type) << ") in ";
            printConfidenceInterval(out, job.estimate);
        }
        break;
    case PROPERTY_PROBA_COMPARE:
        out << (outcome ? "Pr(..)/Pr(..) >= " : "Pr(..)/Pr(..) <= ") << (outcome ? options.u1 : options.u0)
            << " with confidence " << 1 - options.alpha << ".\n";
        break;
    case PROPERTY_PROBA_EXPECTED:
        if (outcome) {
            out << (job.maximise == 1 ? "E(max) = " : "E(min) = ");
            printEstimate(out, job.estimate) << '\n';
        }
        break;
    case PROPERTY_MITL:
        if (outcome) {
            out << "Pr(MITL) in ";
            printConfidenceInterval(out, job.estimate) << ".\n";
        }
        break;
    // Other property types leave the stream empty, so the append below changes nothing.
    default:
        break;
    }
    message += out.str();
}

// Expects at least expressionCount() - 1 slots in values, in the order in which the observed
// expressions were added to the job.
std::string supInfReport(const AbstractJob& job, const SupInfValue* values)
{
    const bool sup = job.property.type == PROPERTY_SUP;
    std::ostringstream out;
    out << (sup ? "sup{" : "inf{") << job.getSourceExpression(0).toString() << "}:\n";
    // Entry 0 is the state condition already written in the heading, so slots lag one behind:
    // entry 1 reads values[0].
    for (std::size_t i = 1; i < job.expressionCount(); ++i) {
        const TIRNA::expression_t source = job.getSourceExpression(i);
        out << source.toString();
        writeSlot(out, sup, source.getType().is(TIRNA::CLOCK), values[i - 1]);
        out << '\n';
    }
    return out.str();
}

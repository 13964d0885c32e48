// The observer's edges beyond the cut automaton: synchronisations the chart does not pair are
// let pass, false cold conditions end the chart, messages out of turn restart the prechart or
// lead to "Err", as does a false hot condition; an invariant chart may start at any point.

#include <algorithm>
#include <functional>

#include "compiler/observer/composer.h"

namespace observer {

using namespace TIRNA;

namespace {

// Swaps a comparison for its complement, so that x < 5 becomes x >= 5 and y == 2 becomes y != 2.
// Any other kind comes back unchanged, which would negate nothing, so the caller tests
// isComparison first.
kind_t negatedComparison(kind_t kind)
{
    switch (kind) {
    case LT: return GE;
    case LE: return GT;
    case EQ: return NEQ;
    case NEQ: return EQ;
    case GE: return LT;
    case GT: return LE;
    default: return kind;
    }
}

// Depends on the order of the kind_t enumerators: the comparisons have to lie together from LT to
// GT with no other operator among them, because each kind accepted here is passed on to
// negatedComparison.
bool isComparison(kind_t kind) { return kind >= LT && kind <= GT; }

// The type of a channel expression as declared: an element of an array has the array's
// element type. Empty when it cannot be told.
type_t channelType(const expression_t& channel)
{
    if (channel.getKind() == IDENTIFIER)
        return channel.getSymbol().empty() ? type_t() : channel.getSymbol().getType();
    if (channel.getKind() != ARRAY)
        return {};
    // For a[1][2] the recursion first finds the type of a[1], and each step back out strips one
    // array level. An empty type from an inner step is passed on as empty.
    const type_t array = channelType(channel[0]);
    return array.empty() || !array.is(ARRAY) ? type_t() : array.stripArrayLevel();
}

// The disjuncts of the negation of a condition: their disjunction is its negation.
std::vector<expression_t> negatedDisjuncts(const expression_t& e, const position_t& position)
{
    // AND and OR are taken apart recursively by De Morgan's laws; a comparison is flipped, a NOT
    // loses its operator, and anything else is wrapped in NOT, so a bare b gives !b. The result
    // always holds at least one disjunct.
    const kind_t kind = e.getKind();
    if (kind == AND) {
        // not (a and b) = not a or not b
        std::vector<expression_t> out = negatedDisjuncts(e[0], position);
        std::vector<expression_t> right = negatedDisjuncts(e[1], position);
        out.insert(out.end(), right.begin(), right.end());
        return out;
    }
    if (kind == OR) {
        // not (a or b) = not a and not b, spread over the disjuncts of both
        std::vector<expression_t> out;
        // One conjunction is made per pair, so the counts multiply. For (x < 5 && y == 2) || x > 9
        // the left side gives x >= 5 and y != 2, the right side x <= 9, and the result is x >= 5
        // && x <= 9 and y != 2 && x <= 9.
        for (const expression_t& a : negatedDisjuncts(e[0], position))
            for (const expression_t& b : negatedDisjuncts(e[1], position))
                out.push_back(expression_t::createBinary(AND, a, b, position, e.getType()));
        return out;
    }
    if (isComparison(kind))
        return {expression_t::createBinary(negatedComparison(kind), e[0], e[1], position_t(), e.getType())};
    // The operand is kept whole: !(p || q) yields the single disjunct p || q.
    if (kind == NOT)
        return {e[0]};
    return {expression_t::createUnary(NOT, e, position_t(), e.getType())};
}

}  // namespace

// Walks the edges of every process, not of every template, so that two processes of one template
// contribute their own channels once their arguments are filled in. The result has one entry per
// channel text, in the order first met.
std::vector<expression_t> Composer::collectSynchronisations() const
{
    std::vector<expression_t> collected;
    const auto add = [&](const expression_t& sync) {
        if (!hasSynchronisation(collected, sync))
            collected.push_back(sync);
    };
    for (const instance_t& process : document.getProcesses()) {
        for (const edge_t& edge : process.templ->edges) {
            if (edge.sync.empty())
                continue;
            const expression_t sync = instantiateExpression(edge.sync, process);
            // Each element of a channel array that an index may address is a channel of its own.
            std::vector<expression_t> expanded;
            // Held in a std::function because the lambda calls itself: it expands the inner
            // indices first and then combines each base with the values of the outer index. For
            // c[i][j] over sizes 2 and 3 this gives six channels.
            const std::function<void(const expression_t&, std::vector<expression_t>&)> elements =
                [&](const expression_t& channel, std::vector<expression_t>& out) {
                    if (channel.getKind() != ARRAY) {
                        out.push_back(channel);
                        return;
                    }
                    std::vector<expression_t> bases;
                    elements(channel[0], bases);
                    const type_t array = channelType(channel[0]);
                    const expression_t& index = channel[1];
                    // A constant index already names one channel. For another index the whole
                    // range of the array is used, not the range of the index expression: c[i] over
                    // 0 to 2 becomes c[0], c[1] and c[2].
                    if (index.getKind() != CONSTANT && !array.empty() && array.is(ARRAY)) {
                        try {
                            const auto [lower, upper] = array.getArraySize().getRange();
                            // Both bounds are evaluated before anything is added to out, so when
                            // one is not a constant the fallback below starts without half a list
                            // and keeps the index as written.
                            const int32_t from = evaluate(lower);
                            const int32_t to = evaluate(upper);
                            for (const expression_t& base : bases)
                                for (int32_t v = from; v <= to; ++v)
                                    out.push_back(expression_t::createBinary(ARRAY, base, intConstant(v), index.getPosition(),
                                                                             channel.getType()));
                            return;
                        } catch (const std::exception&) {  // not a constant
                        }
                    }
                    for (const expression_t& base : bases)
                        out.push_back(expression_t::createBinary(ARRAY, base, index, index.getPosition(), channel.getType()));
                };
            elements(sync[0], expanded);
            for (const expression_t& channel : expanded)
                add(expression_t::createSync(channel, sync.getSync(), sync.getPosition()));
        }
    }
    return collected;
}

// Compares the channel's text alone and ignores the direction, so c! and c? count as the same
// entry and the one met first stays.
bool Composer::hasSynchronisation(const std::vector<expression_t>& collected, const expression_t& sync)
{
    const std::string channel = sync[0].toString();
    return std::any_of(collected.begin(), collected.end(),
                       [&](const expression_t& known) { return known[0].toString() == channel; });
}

// Compares process ids, not message numbers: two messages from A to B on one channel would add the
// same term to the guard twice.
bool Composer::isNewSenderReceiverPair(const message_t& message, const std::vector<const message_t*>& pairs)
{
    const int32_t sender = processId(message.src->uid.getName());
    const int32_t receiver = processId(message.dst->uid.getName());
    return std::none_of(pairs.begin(), pairs.end(), [&](const message_t* other) {
        return processId(other->src->uid.getName()) == sender && processId(other->dst->uid.getName()) == receiver;
    });
}

// Gives each location that is not committed a loop for each observed channel, guarded so that it
// fires just for senders and receivers that no chart message on that channel pairs.
void Composer::addIgnoreLoops()
{
    for (const expression_t& sync : collectSynchronisations()) {
        const expression_t channel = sync[0];
        if (!isObservedChannel(channel))
            continue;
        // The collected channels have their process arguments filled in, so the chart's labels are
        // instantiated with the scenario before the texts are compared.
        const std::string channelText = channel.toString();
        std::vector<const message_t*> pairs;
        for (const message_t& message : chart().messages) {
            if (instantiateExpression(message.label[0], *scenario).toString() == channelText &&
                isNewSenderReceiverPair(message, pairs))
                pairs.push_back(&message);
        }
        // Stays empty when no chart message uses the channel, and the loop then has no guard. With
        // messages A to B and B to A on c it becomes !(src == 1 && dst == 2) && !(src == 2 && dst
        // == 1).
        expression_t guard;
        for (const message_t* message : pairs)
            guard = andJoin(guard, expression_t::createUnary(NOT, messageMatch(*message), position_t()));
        // Indexing moves nothing: the loops are added after every location exists.
        const size_t locations = currentTemplate->locations.size();
        for (size_t i = 0; i < locations; ++i) {
            const location_t& location = currentTemplate->locations[i];
            if (location.uid.getType().is(COMMITTED))
                continue;
            const std::string name = location.uid.getName();
            beginEdge(name, name);
            if (edge_t* edge = openEdge()) {
                edge->sync = expression_t::createSync(channel.deepClone(), 0, position_t());
                if (!guard.empty())
                    edge->guard = guard;
                edge->assign = resetSenderReceiver();
            }
            endEdge();
        }
    }
}

// Returns the negation as one expression joined by OR. With push set it also appends the single
// disjuncts to the member of that name without clearing it, so callers that want one condition's
// disjuncts clear it first.
expression_t Composer::negateCondition(const expression_t& condition, bool push)
{
    const std::vector<expression_t> negated = negatedDisjuncts(condition, position);
    if (push)
        disjuncts.insert(disjuncts.end(), negated.begin(), negated.end());
    if (negated.empty())
        return {};
    expression_t joined = negated.front();
    for (size_t i = 1; i < negated.size(); ++i)
        joined = expression_t::createBinary(OR, joined, negated[i], position, condition.getType());
    return joined;
}

void Composer::addColdExits()
{
    const std::string initial = initialLocationName();
    for (const auto& [number, entry] : cuts) {
        const auto& [cut, index] = entry;
        // Only conditions enabled in this cut count. Each disjunct gets an edge of its own: a cold
        // x < 5 && y == 2 gives one exit guarded by x >= 5 and another by y != 2.
        for (const lsc_region_t& region : enabledRegions(cut)) {
            if (!region.hasCondition() || region.condition->isHot)
                continue;
            disjuncts.clear();
            negateCondition(region.condition->label, true);
            for (const expression_t& disjunct : disjuncts) {
                beginEdge(locationName(index), initial);
                if (edge_t* edge = openEdge()) {
                    // When the condition shares its region with a message, it is judged at the
                    // moment of that message, so the exit also needs the message's synchronisation
                    // and its sender and receiver.
                    if (region.hasMessage()) {
                        edge->guard = inObserver(andJoin(disjunct, messageMatch(*region.message)));
                        edge->assign = resetSenderReceiver();
                        edge->sync = inObserver(region.message->label);
                    } else {
                        edge->guard = inObserver(disjunct);
                    }
                }
                endEdge();
            }
        }
    }
}

// Judges the cut by its first enabled region: it counts as prechart only if it would still be so
// with that region added. A cut with nothing enabled does not count.
bool Composer::inPrechartWithNext(const lsc_cut_t& cut) const
{
    const std::vector<lsc_region_t> enabled = enabledRegions(cut);
    return !enabled.empty() && cut.isInPrechartWith(enabled.front());
}

void Composer::addPrechartResets()
{
    for (const auto& [number, entry] : cuts) {
        const auto& [cut, index] = entry;
        // The empty cut is left out because it is already the start. With prechart messages p then
        // q and main message c, the cut {p} waits for q, so p and c lead back to "lpmin" from
        // there.
        if (cut.regions.empty() || !inPrechartWithNext(cut))
            continue;
        const std::vector<lsc_region_t> enabled = enabledRegions(cut);
        for (const message_t& message : chart().messages) {
            const bool isEnabled = std::any_of(enabled.begin(), enabled.end(), [&](const lsc_region_t& region) {
                return region.hasMessage() && region.message->nr == message.nr;
            });
            if (isEnabled)
                continue;
            beginEdge(locationName(index), "lpmin");
            labelMessageEdge(&message, true, true);
            endEdge();
        }
    }
}

void Composer::addInvariantLoops()
{
    for (const lsc_region_t& region : regions) {
        if (!region.hasMessage())
            continue;
        const message_t& message = *region.message;
        // The loop has no guard on sender or receiver, so one is enough for messages that share a
        // label.
        if (edgeExists("lpmin", "lpmin", message.label))
            continue;
        // The loop lets every occurrence of the message pass; ignore loops that did the same
        // for the message's channel without a guard are superseded by it.
        removeEdges("lpmin", "lpmin", instantiateExpression(message.label, *scenario));
        beginEdge("lpmin", "lpmin");
        labelMessageEdge(&message, false, false);
        endEdge();
    }
}

void Composer::addErrorEdges()
{
    procState("Err", false, false);
    // The index is taken as the last location, so it must be read before another location is
    // added.
    errIndex = static_cast<int32_t>(currentTemplate->locations.size()) - 1;
    procStateCommit("Err");
    for (const auto& [number, entry] : cuts) {
        const auto& [cut, index] = entry;
        // Cuts still in the prechart are passed over, since a message out of turn there is no
        // violation; addPrechartResets deals with it.
        if (index == lmaxIndex || inPrechartWithNext(cut))
            continue;
        const std::vector<lsc_region_t> enabled = enabledRegions(cut);
        const auto isEnabled = [&](const lsc_region_t& region) {
            return std::any_of(enabled.begin(), enabled.end(), [&](const lsc_region_t& r) { return r.nr == region.nr; });
        };
        for (const lsc_region_t& region : regions) {
            if (!region.hasMessage() || isEnabled(region))
                continue;
            // In the cut {p, q} of a chart p, q, c with p and q in the prechart, c is enabled, so
            // p and q each get an edge to "Err".
            beginEdge(locationName(index), "Err");
            labelMessageEdge(region.message, true, false);
            endEdge();
        }
        for (const lsc_region_t& region : enabled) {
            if (!region.hasCondition() || !region.condition->isHot)
                continue;
            // Mirrors addColdExits with another target: a hot x > 0 enabled alone gives an edge to
            // "Err" guarded by x <= 0.
            disjuncts.clear();
            negateCondition(region.condition->label, true);
            for (const expression_t& disjunct : disjuncts) {
                beginEdge(locationName(index), "Err");
                if (edge_t* edge = openEdge()) {
                    if (region.hasMessage()) {
                        edge->guard = inObserver(andJoin(disjunct, messageMatch(*region.message)));
                        edge->sync = inObserver(region.message->label);
                    } else {
                        edge->guard = inObserver(disjunct);
                    }
                }
                endEdge();
            }
        }
    }
}

}  // namespace observer

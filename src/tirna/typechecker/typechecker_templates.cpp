// The checks of templates and of the system line: locations with their invariants and rates,
// edges with their selects, guards, synchronisations, updates and weights, instantiations,
// processes and channel priorities.

#include "tirna/language/int_range.h"
#include "tirna/typechecker/typechecker.h"

namespace TIRNA {

namespace {

// Direction of a synchronisation: 0 receive, 1 send, 2 neither (CSP style).
constexpr int32_t cspDirection = 2;

// Calls `visit` with the plain synchronisation (neither "!" nor "?") of every channel edge
// that comes before the edge whose synchronisation is `current`, in the order in which the
// checker visits edges: the templates, then the dynamic templates, each edge in turn.
template <typename Visit>
void forEachPlainSyncBefore(TimedAutomataSystem& system, const expression_t& current, Visit&& visit)
{
    // Returns false as soon as it meets the current edge, which tells the loops below to stop
    // altogether and not just to leave this template.
    auto walk = [&](template_t& templ) {
        for (edge_t& edge : templ.edges) {
            // Compares addresses, not contents: two edges may carry equal synchronisations. The
            // caller must therefore pass the synchronisation stored in the edge itself; with a
            // copy the walk would never stop and would also visit later edges.
            if (&edge.sync == &current)
                return false;
            // Skips synchronisations whose operand has no type or is not a channel; visitEdge has
            // already reported the latter as such. Reading the type relies on the earlier edges
            // having been checked before this walk.
            const expression_t& sync = edge.sync;
            if (!sync.empty() && sync.getSync() == cspDirection && !sync[0].getType().empty() &&
                sync[0].getType().is(CHANNEL))
                visit(sync);
        }
        return true;
    };
    // This order must match the order in which edges are checked, or "before" would name the wrong
    // edges.
    for (template_t& templ : system.getTemplates())
        if (!walk(templ))
            return;
    for (template_t* templ : system.getDynamicTemplates())
        if (!walk(*templ))
            return;
}

}  // namespace

// ---- locations -----------------------------------------------------------------------------

void InvariantSplitter::add(const expression_t& e, kind_t type)
{
    // The conjuncts themselves are shared with the invariant as written; each new
    // conjunction node carries the class of the conjunct it adds.
    if (invariant.empty())
        invariant = e;
    else
        invariant = expression_t::createBinary(AND, invariant, e, e.getPosition(), type_t::createPrimitive(type));
}

// Walks down the conjunctions and sorts the parts. For x <= 5 && x' == 2 the first part is added
// as INVARIANT and the second as INVARIANT_WR, with clockRates set. Cost rates are taken out of
// the invariant and kept in costRate. insideQuantifier is true below a quantifier, where plain
// invariants and clock rates update the flags but are not added, since the quantified expression
// is kept as a whole.
void InvariantSplitter::split(expression_t e, bool insideQuantifier)
{
    // A part that is a plain invariant needs no further splitting, even if it is itself a
    // conjunction such as x <= 5 && y <= 3.
    if (hasInvariantType(e)) {
        // A less-than at the top, or a strict upper bound of a clock anywhere inside (a
        // conjunction of clock bounds is one conjunct and is not split further).
        if (e.getKind() == LT || containsStrictClockUpperBound(e))
            strict = true;
        if (!insideQuantifier)
            add(e, INVARIANT);
        return;
    }
    switch (e.getKind()) {
    case AND:
        split(e[0], insideQuantifier);
        split(e[1], insideQuantifier);
        return;
    // A rate may be written on either side, as x' == 2 or 2 == x'. This branch relies on one side
    // being a rate: if the left one is not, the right one is taken to be, and its operand is read
    // as the clock.
    case EQ: {
        const bool rateFirst = !e[0].getType().empty() && e[0].getType().getKind() == RATE;
        const expression_t clock = rateFirst ? e[0][0] : e[1][0];
        const expression_t value = rateFirst ? e[1] : e[0];
        if (hasCostType(clock)) {
            // The value replaces that of an earlier cost rate, so the counter is what lets
            // visitState notice a second one. Nothing is added to the invariant here.
            costRate = value;
            ++costRateCount;
        } else {
            // The rate of an ordinary clock stays part of the invariant, and the flag makes
            // visitState mark the whole system as using clock rates.
            clockRates = true;
            if (!insideQuantifier)
                add(e, INVARIANT_WR);
        }
        return;
    }
    default:
        // The second operand is the body of a quantifier. It is walked to find strict bounds and
        // rates inside it; the expression itself is then added unsplit.
        if (e.getSize() > 1)
            split(e[1], true);
        add(e, INVARIANT_WR);
        return;
    }
}

// Types the invariant, splits it and stores the parts back in the location, then checks the
// exponential rate. The rate is checked even when the invariant was rejected, so one location can
// report both.
void TypeChecker::visitState(location_t& location)
{
    expression_t& invariant = location.invariant;
    if (!invariant.empty() && typeExpression(invariant)) {
        // A wrong type is reported before a side effect, and in both cases the location keeps its
        // invariant as written; splitting is done for accepted invariants alone.
        if (!hasInvariantOrRateType(invariant)) {
            reportTypeMismatch(invariant, "$cannot_be_used_as_an_invariant");
        } else if (invariant.changesAnyVariable()) {
            handleError(invariant, "$Invariant_must_be_side-effect_free");
        } else {
            InvariantSplitter splitter;
            splitter.split(invariant, false);
            // Replaces the invariant by the rebuilt conjunction, which no longer holds the cost
            // rates. If a cost rate was all there was, it becomes empty. The local reference names
            // the same field, so it sees the new value too.
            location.invariant = splitter.invariant;
            location.costRate = splitter.costRate;
            if (splitter.costRateCount > 1)
                handleError(location.invariant, "$Only_one_cost_rate_is_allowed");
            if (splitter.clockRates)
                system.setClockRates();
            // Strict bounds such as x < 5 are allowed; they set a property of the system and give
            // a warning, not an error.
            if (splitter.strict) {
                system.setStrictInvariants();
                handleWarning(location.invariant, "$Strict_invariant");
            }
        }
    }
    const expression_t& rate = location.exponentialRate;
    if (!rate.empty() && typeExpression(rate)) {
        // A fraction such as 1:2 is recognised by the kind of the expression, the other numbers by
        // their type. A clock fits none of the three and is refused.
        const bool accepted = hasIntegralType(rate) || rate.getKind() == FRACTION ||
                              (!rate.getType().empty() && rate.getType().is(DOUBLE));
        if (!accepted)
            handleError(rate, "$Number_expected");
    }
}

// ---- edges ---------------------------------------------------------------------------------

void TypeChecker::advanceSyncMode(int32_t direction, const expression_t& at)
{
    // When the styles mix, the error lies at the plain synchronisations: a channel name
    // without "!" or "?" in a model that otherwise writes them is what is wrong, whichever
    // template comes first. The directed ones are never blamed.
    constexpr const char* mixed = "$CSP_and_IO_synchronisations_cannot_be_mixed";
    // syncMode is 0 before any synchronisation, 1 after directed ones, 2 after plain ones and -1
    // once both were seen. With c, c, c!, c on successive edges it goes 2, 2, -1, -1: the third
    // edge makes the first two be reported, and the fourth is reported as it comes.
    if (direction == cspDirection) {
        // Mode -1 is included so that each further plain synchronisation is reported after the
        // styles have mixed.
        if (syncMode == 1 || syncMode == -1) {
            syncMode = -1;
            handleError(at, mixed);
        } else {
            syncMode = 2;
        }
        return;
    }
    // The first directed synchronisation after plain ones: the earlier plain ones were accepted
    // when visited and must be reported now. Leaving mode 2 ensures that this walk happens once.
    if (syncMode == 2) {
        syncMode = -1;
        forEachPlainSyncBefore(system, at, [this, mixed](const expression_t& plain) { handleError(plain, mixed); });
    } else if (syncMode == 0) {
        syncMode = 1;
    }
}

// Checks the parts of an edge in the order select, guard, synchronisation, update, weight. A fault
// in one part does not stop the others, so an edge can give several messages.
void TypeChecker::visitEdge(edge_t& edge)
{
    validateFrameTypes(edge.select);

    // Kept outside the guard's block because the synchronisation check below needs it to warn
    // about strict bounds on urgent channels.
    bool strict = false;
    const expression_t& guard = edge.guard;
    if (!guard.empty() && typeExpression(guard)) {
        if (!hasGuardType(guard))
            reportTypeMismatch(guard, "$cannot_be_used_as_a_guard");
        else if (guard.changesAnyVariable())
            handleError(guard, "$Guard_must_be_side-effect_free");
        // The strict bounds are looked for even if the guard was just rejected; the type check
        // having succeeded is enough.
        const bool lower = containsStrictLowerBound(guard);
        if (lower && edge.control)
            system.setStrictLowerBoundOnControllableEdges();
        strict = containsStrictUpperBound(guard) || lower;
    }

    const expression_t& sync = edge.sync;
    if (!sync.empty() && typeExpression(sync)) {
        const expression_t& channel = sync[0];
        const type_t channelType = channel.getType();
        const int32_t direction = sync.getSync();
        // The first test that fails decides the message; the warnings about urgent and broadcast
        // channels need a valid channel without side effects.
        if (channelType.empty() || !channelType.is(CHANNEL)) {
            handleError(channel, "$Channel_expected");
        } else if (sync.changesAnyVariable()) {
            handleError(sync, "$Synchronisation_must_be_side-effect_free");
        } else {
            // A guard over data alone has an integral type and does not count; one that bounds a
            // clock, such as x < 5, has a constraint type and does.
            const bool clockGuard = !guard.empty() && !hasIntegralType(guard);
            const bool urgent = channelType.is(URGENT);
            const bool broadcast = channelType.is(BROADCAST);
            // Receiving on a broadcast channel with a clock guard is always recorded: with a
            // warning if the channel is urgent, otherwise just as a flag on the system. For the
            // other synchronisations a clock guard matters on urgent channels alone.
            if (direction == 0 && broadcast) {
                if (clockGuard && urgent) {
                    system.clockGuardOnUrgentEdge = true;
                    handleWarning(sync, "$Clock_guards_are_not_allowed_on_urgent_edges");
                } else if (clockGuard) {
                    system.clockGuardOnBroadcastInput = true;
                }
                if (guard.isTrue() && edge.dst == nullptr)
                    handleWarning(sync, "SMC requires input edges to be deterministic");
            } else if (clockGuard && urgent) {
                system.clockGuardOnUrgentEdge = true;
                handleWarning(sync, "$Clock_guards_are_not_allowed_on_urgent_edges");
            }
            // strict can be true only if there is a guard, so the warning has an expression to
            // point at.
            if (strict && urgent)
                handleWarning(guard, "$Strict_bounds_on_urgent_edges_may_not_make_sense");
        }
        // Runs for rejected channels as well, so their style still counts. It must get the edge's
        // own synchronisation, not a copy, because the walk over earlier edges finds its end by
        // address.
        advanceSyncMode(direction, sync);
        // Sends are the outputs and receives the inputs: an output on a controllable edge or an
        // input on an uncontrollable one gets a warning, and a plain synchronisation gets one in
        // either case.
        if (refinementChecking) {
            if (direction == 1 && edge.control)
                handleWarning(sync, "$Outputs_should_be_uncontrollable_for_refinement_checking");
            else if (direction == cspDirection)
                handleWarning(sync, "$CSP_synchronisations_are_incompatible_with_refinement_checking");
            else if (direction == 0 && !edge.control)
                handleWarning(sync, "$Inputs_should_be_controllable_for_refinement_checking");
        }
    }

    validateUpdateExpression(edge.assign);

    const expression_t& weight = edge.prob;
    // An edge without a weight is skipped; a present one may be any number, not just an integer.
    if (!weight.empty() && typeExpression(weight)) {
        if (!weight.getType().isNumber())
            reportTypeMismatch(weight, "$cannot_be_used_as_a_probability");
        else if (weight.changesAnyVariable())
            handleError(weight, "$Probability_must_be_side-effect_free");
    }
}

// ---- instances, processes, channel priorities ----------------------------------------------

void TypeChecker::visitInstance(instance_t& instance)
{
    // The type of the instance lists the parameters that are still free, and its size is their
    // count. In the parameter frame they come first, followed by the bound ones.
    const type_t type = instance.uid.getType();
    const uint32_t free = type.empty() ? 0 : static_cast<uint32_t>(type.size());
    for (uint32_t i = 0; i < free; ++i)
        validateDeclaredType(type[i]);

    // Visits the bound parameters alone: with one free parameter and two arguments these are the
    // indices 1 and 2. The frame size is a second limit, so a count that is too large never reads
    // past the frame.
    for (uint32_t i = free; i < free + instance.arguments && i < frameSize(instance.parameters); ++i) {
        const symbol_t parameter = instance.parameters[static_cast<int32_t>(i)];
        // A parameter without a recorded argument is passed over without a message.
        const auto mapped = instance.mapping.find(parameter);
        if (mapped == instance.mapping.end())
            continue;
        const expression_t& argument = mapped->second;
        if (!typeExpression(argument))
            continue;
        // Reported first and on its own: for i++ the tests below would otherwise add a second
        // message for the same argument.
        if (argument.changesAnyVariable()) {
            handleError(argument, "$Argument_must_be_side-effect_free");
            continue;
        }
        const type_t parameterType = parameter.getType();
        const bool byReference = parameterType.is(REF);
        // A non-constant reference must lead to one fixed variable, so a[2] passes and a[i] does
        // not. Value parameters and constant references need an argument that can be computed at
        // compile time.
        const bool satisfied = byReference && !parameterType.isConstant() ? isUniqueReference(argument)
                                                                          : computableAtCompileTime(argument);
        if (!satisfied)
            handleError(argument, "$Incompatible_argument");
        else
            checkArgument(parameterType, argument);
    }
}

void TypeChecker::visitProcess(instance_t& process)
{
    // The first unbound parameters of the frame are the ones left free on the system line.
    for (uint32_t i = 0; i < process.unbound && i < frameSize(process.parameters); ++i) {
        const symbol_t parameter = process.parameters[static_cast<int32_t>(i)];
        const type_t type = parameter.getType();
        // int[0,3] and scalars pass; bool and plain int do not. A reference is refused even if its
        // range is bounded.
        if ((!type.is(SCALAR) && !isBoundedRange(type)) || type.is(REF))
            handleErrorAtType(type, "$Free_process_parameters_must_be_a_bounded_integer_or_a_scalar");
        // Independent of the test above, so one parameter can be reported for both reasons.
        if (process.restricted.count(parameter) != 0)
            handleErrorAtType(type, "$Free_process_parameters_must_not_be_used_directly_or_indirectly_in_an_array_"
                                    "declaration_or_select_expression");
    }
}

void TypeChecker::checkChannelExpression(const expression_t& c)
{
    // The default entry of a priority list is an empty expression, wherever it stands.
    if (c.empty() || !typeExpression(c))
        return;
    type_t type = c.getType();
    // Strips all array levels, so a whole array of channels is accepted as well as one of its
    // elements.
    while (!type.empty() && type.is(ARRAY))
        type = type.stripArrayLevel();
    if (type.empty() || !type.is(CHANNEL))
        handleError(c, "$Channel_expected");
    // Goes from the last subscript to the first: for c[K][i] it looks at i, then at K, and stops
    // at the plain name. Each index that is not fixed is reported at its own place.
    for (expression_t e = c; !e.empty() && e.getKind() == ARRAY; e = e[0]) {
        const expression_t& index = e[1];
        if (!computableAtCompileTime(index))
            handleError(index, "$Must_be_computable_at_compile_time");
        else if (c.changesAnyVariable())
            handleError(index, "$Index_must_be_side-effect_free");
    }
}

void TypeChecker::visitSystemAfter(TimedAutomataSystem* document)
{
    for (const chan_priority_t& priority : document->getChanPriorities()) {
        // The head is stored apart from the tail, so both must be checked; of a tail entry just
        // the second member is an expression.
        checkChannelExpression(priority.head);
        for (const auto& entry : priority.tail)
            checkChannelExpression(entry.second);
    }
}

}  // namespace TIRNA

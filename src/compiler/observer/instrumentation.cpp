// The instrumentation of the model: sending edges on observed channels are split so that the
// sender reports each message to the observer before anything else happens, and the edges on
// observed channels record the numbers of their sender and receiver.

#include <algorithm>
#include <stdexcept>

#include "compiler/observer/composer.h"

namespace observer {

using namespace TIRNA;

namespace {

bool endsWith(const std::string& text, const std::string& suffix)
{
    // The size test comes first, because the subtraction would wrap round for a text shorter than
    // the suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Whether a declared type is a channel or an array of channels.
bool isChannelType(type_t type)
{
    // Arrays, labels and prefixes such as urgent or broadcast hold the type they wrap as child 0.
    // The loop peels them off one by one, so an array of urgent channels still ends at the
    // channel.
    while (!type.empty() && (type.getKind() == ARRAY || type.getKind() == LABEL || type.isPrefix()))
        type = type[0];
    return !type.empty() && type.is(CHANNEL);
}

// The type of an observer channel: the channel's own type without its urgent and broadcast
// qualifiers, array dimensions kept.
type_t plainChannelType(const type_t& type)
{
    if (type.empty())
        return type_t::createPrimitive(CHANNEL);
    // The size is kept and the recursion strips the element type: an urgent channel array of size
    // 4 becomes a plain channel array of size 4, which takes the same indices.
    if (type.getKind() == ARRAY)
        return type_t::createArray(plainChannelType(type[0]), type.getArraySize());
    if (type.getKind() == LABEL || type.isPrefix())
        return plainChannelType(type[0]);
    return type_t::createPrimitive(CHANNEL);
}

// The null test covers the end of an edge that lies at a branchpoint, where the location pointer
// is null.
bool isCommitted(const location_t* location) { return location != nullptr && location->uid.getType().is(COMMITTED); }

// The name of the channel a synchronisation designates.
std::string channelName(const expression_t& sync)
{
    const symbol_t symbol = sync.getSymbol();
    return symbol.empty() ? std::string() : symbol.getName();
}

}  // namespace

bool Composer::isObservedChannel(const expression_t& channel) const
{
    const symbol_t symbol = channel.getSymbol();
    const std::string text = channel.toString();
    for (const message_t& message : chart().messages) {
        if (message.label.empty())
            continue;
        // Any element of an observed channel array is observed.
        if (!symbol.empty() && symbol.getType().is(ARRAY) && symbol.getName() == channelName(message.label))
            return true;
        // The label is compared as written and with the scenario's arguments put in. If the label
        // is a parameter ch bound to the channel go, the second comparison is the one that matches
        // go.
        if (text == message.label[0].toString() || text == instantiateExpression(message.label[0], *scenario).toString())
            return true;
    }
    return false;
}

bool Composer::suffixClashes() const
{
    const declarations_t& globals = document.getGlobals();
    for (const variable_t& variable : globals.variables) {
        const std::string& name = variable.uid.getName();
        if (!isChannelType(variable.uid.getType()))
            continue;
        symbol_t taken;
        // A channel whose own name ends in the suffix would be mistaken for a report channel by
        // the later passes, and a global that already bears the extended name would be taken for
        // the report channel itself.
        if (endsWith(name, channelSuffix) || globals.frame.resolve(name + channelSuffix, taken))
            return true;
    }
    return false;
}

// Keeps the current suffix if it is free, otherwise tries _o0, _o1 and so on. This must run before
// report channels are declared, since their names end in the suffix and would count as clashes.
void Composer::chooseChannelSuffix()
{
    for (int32_t counter = 0; suffixClashes(); ++counter)
        channelSuffix = "_o" + std::to_string(counter);
}

void Composer::splitSendingEdges()
{
    declareGlobalBool(mayFireName, true);
    // Edge numbers are gathered for the processes before any edge is split, because splitting adds
    // to and removes from the edge lists walked here. A number, unlike a reference, still
    // identifies its edge afterwards.
    std::vector<std::pair<instance_t*, std::vector<int32_t>>> sending;
    for (instance_t& process : document.getProcesses()) {
        const template_t& templ = *process.templ;
        if (!templ.isTA || templ.uid.getName() == observerTemplateName)
            continue;
        std::vector<int32_t> numbers;
        for (const edge_t& edge : templ.edges)
            if (!edge.sync.empty() && edge.sync.getSync() == 1 && isObservedChannel(instantiateExpression(edge.sync[0], process)))
                numbers.push_back(edge.nr);
        sending.emplace_back(&process, std::move(numbers));
    }
    for (auto& [process, numbers] : sending) {
        int32_t counter = 0;
        for (int32_t number : numbers)
            splitEdge(*process, number, counter);
    }
}

expression_t Composer::storeIndices(const expression_t& channel, expression_t& update, std::vector<std::string>& stored,
                                    size_t depth)
{
    if (channel.getKind() != ARRAY)
        return channel;
    expression_t base = storeIndices(channel[0], update, stored, depth + 1);
    expression_t index = channel[1];
    // An index that is not a literal may change with the update or use a select variable that the
    // report edge lacks, so its value is saved in a global. A literal index can be repeated as it
    // is.
    if (index.getKind() != CONSTANT) {
        if (indexNames.size() <= depth) {
            indexNames.resize(depth + 1);
            indexNames[depth] = depth == 0 ? "obsIdx" : "obsIdx" + std::to_string(depth);
            declareGlobalInt(indexNames[depth]);
        }
        const std::string& name = indexNames[depth];
        const expression_t store = expression_t::createBinary(ASSIGN, identifier(name), index, position);
        // The store goes in front of the existing update, so it sees the old values: sending on
        // c[i] with update i = i + 1 gives obsIdx = i, i = i + 1. A constant update has no effect
        // and is replaced.
        update = update.empty() || update.getKind() == CONSTANT
                     ? store
                     : expression_t::createBinary(COMMA, store, update, position, update.getType());
        stored.push_back(name);
        index = identifier(name);
    }
    return expression_t::createBinary(ARRAY, base, index, channel.getPosition(), channel.getType());
}

// Replaces one sending edge by two with a committed location between them: the first keeps the
// original synchronisation and update, the second sends the report. An edge number not found in
// the template changes nothing.
void Composer::splitEdge(instance_t& process, int32_t edgeNumber, int32_t& counter)
{
    template_t& templ = *process.templ;
    const auto found = std::find_if(templ.edges.begin(), templ.edges.end(),
                                    [edgeNumber](const edge_t& edge) { return edge.nr == edgeNumber; });
    if (found == templ.edges.end())
        return;
    // A copy is taken because the original is removed at the end while its parts are still needed
    // for both halves.
    const edge_t edge = *found;

    std::string name = "o_id" + std::to_string(counter);
    symbol_t taken;
    while (templ.frame.resolve(name, taken))
        name = "o_" + name;
    // The middle location takes over the target's invariant; a branchpoint target has none. Being
    // committed, it lets no time pass before the report.
    location_t& middle = templ.addLocation(name, edge.dst != nullptr ? edge.dst->invariant : expression_t(), {});
    middle.uid.setType(middle.uid.getType().createPrefix(COMMITTED));
    ++counter;

    // The report names the channel this process synchronised on: its parameters put in, and
    // the indices as they were when it synchronised.
    expression_t update = edge.assign;
    std::vector<std::string> stored;
    expression_t reported = instantiateExpression(edge.sync, process);
    reported = expression_t::createSync(storeIndices(reported[0], update, stored), reported.getSync(),
                                        reported.getPosition());

    const symbol_t source = edge.src != nullptr ? edge.src->uid : edge.srcb->uid;
    const symbol_t target = edge.dst != nullptr ? edge.dst->uid : edge.dstb->uid;
    edge_t& first = templ.addEdge(source, middle.uid, edge.control, edge.actname);
    first.select = edge.select;
    // The first half needs the flag to be true and then clears it, so no other split send can
    // start until the report edge has set it again.
    first.guard = andFlag(edge.guard, mayFireName, true);
    first.sync = edge.sync;
    first.assign = commaAssignBool(update, mayFireName, false);
    first.prob = edge.prob;

    const symbol_t channel = observerChannel(reported, channelName(reported) + channelSuffix);
    edge_t& second = templ.addEdge(middle.uid, target, edge.control, "SKIP");
    // The report edge has no select variables of its own, which is why indices that depend on them
    // were stored by the first half.
    second.select = frame_t::createSubFrame(templ.frame);
    second.guard = intConstant(1);
    second.sync = reported.substSymbol(reported.getSymbol(), channel);
    second.assign = makeAssignBool(mayFireName, true);
    // The stored indices go back to 0 once reported, so old values do not keep otherwise equal
    // states apart.
    for (const std::string& index : stored)
        second.assign = commaAssignInt(second.assign, index, 0);
    second.prob = intConstant(1);

    removeEdge(templ, edgeNumber);
}

// Finds the report channel or declares it on first use, so the sender's edges and the observer's
// edges end up sharing one symbol per name.
symbol_t Composer::observerChannel(const expression_t& sync, const std::string& name)
{
    symbol_t symbol;
    if (resolve(name, symbol))
        return symbol;
    const symbol_t channel = sync.getSymbol();
    document.addVariable(document.getGlobals(), plainChannelType(channel.empty() ? type_t() : channel.getType()), name,
                         expression_t());
    if (!resolve(name, symbol))
        throw std::logic_error("Unresolved symbol");
    return symbol;
}

void Composer::retargetObserverSyncs()
{
    for (edge_t& edge : observerTemplate().edges) {
        if (edge.sync.empty())
            continue;
        // Just the symbol is exchanged, so the direction and any index of the synchronisation stay
        // as they were.
        const symbol_t channel = observerChannel(edge.sync, channelName(edge.sync) + channelSuffix);
        edge.sync = edge.sync.substSymbol(edge.sync.getSymbol(), channel);
    }
}

void Composer::addNextCommittedFlags()
{
    declareGlobalBool(nextCommittedName, false);
    for (edge_t& edge : observerTemplate().edges) {
        // The target is tested first: a step from one committed location to another keeps the flag
        // true, and it turns false when the observer moves on to a location that is not committed.
        if (isCommitted(edge.dst))
            edge.assign = commaAssignBool(edge.assign, nextCommittedName, true);
        else if (isCommitted(edge.src))
            edge.assign = commaAssignBool(edge.assign, nextCommittedName, false);
    }
    for (instance_t& process : document.getProcesses()) {
        for (edge_t& edge : process.templ->edges) {
            if (edge.sync.empty() || endsWith(channelName(edge.sync), channelSuffix))
                continue;
            // A send on an observed channel from a committed location would compete with the
            // observer's own committed step. The guard makes it wait until the flag is false;
            // report edges were skipped above.
            if (isCommitted(edge.src) && edge.sync.getSync() == 1 &&
                isObservedChannel(instantiateExpression(edge.sync[0], process)))
                edge.guard = andFlag(edge.guard, nextCommittedName, false);
        }
    }
}

void Composer::recordSenderReceiver()
{
    for (instance_t& process : document.getProcesses()) {
        const int32_t number = processIds[process.uid.getName()];
        for (edge_t& edge : process.templ->edges) {
            if (edge.sync.empty() || endsWith(channelName(edge.sync), channelSuffix) ||
                !isObservedChannel(instantiateExpression(edge.sync[0], process)))
                continue;
            // Both partners write their number in the same synchronisation: if process 2 sends to
            // process 5, srcName holds 2 and dstName holds 5. Report edges are skipped above, so
            // they do not overwrite these values.
            edge.assign = commaAssignInt(edge.assign, edge.sync.getSync() == 1 ? srcName : dstName, number);
        }
    }
}

}  // namespace observer

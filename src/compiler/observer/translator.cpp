/*
 * Rewrites a document in place through the inherited builder operations, to give the observer
 * composition fresh globals, template copies, plain processes and label expressions. The builder's
 * currentTemplate and currentEdge are the shared state: beginTemplateLike and beginEdge set them,
 * and the edge methods work on whatever template is open. beginTemplateLike also fills
 * likeSymbols, the symbol map with which relink and copyTemplate carry labels over, so it must run
 * before relink is used. Names are looked up in the builder's current scope, so the same name can
 * mean different symbols depending on which template is open.
 */
#include "compiler/observer/translator.h"

#include <algorithm>
#include <set>
#include <sstream>
#include <stdexcept>

#include "tirna/parser/parser.h"

namespace observer {

using namespace TIRNA;

namespace {

// Since this does not return, callers can use the looked-up symbol after the test without a
// further check.
[[noreturn]] void unresolved() { throw std::logic_error("Unresolved symbol"); }

// The symbols that the identifiers of the expression designate.
void collectIdentifiers(const expression_t& e, std::set<symbol_t>& out)
{
    if (e.empty())
        return;
    if (e.getKind() == IDENTIFIER)
        out.insert(e.getSymbol());
    for (uint32_t i = 0; i < e.getSize(); ++i)
        collectIdentifiers(e[i], out);
}

// A copy of the expression in which each symbol of the map is replaced by its counterpart.
expression_t withSymbols(const expression_t& e, const std::map<symbol_t, symbol_t>& replacements)
{
    if (e.empty())
        return e;
    // Collecting the symbols in use first limits the substitutions to those that occur in the
    // expression, however large the map is.
    std::set<symbol_t> used;
    collectIdentifiers(e, used);
    expression_t copy = e.deepClone();
    for (const symbol_t& symbol : used) {
        const auto found = replacements.find(symbol);
        if (found != replacements.end())
            copy = copy.substSymbol(found->first, found->second);
    }
    return copy;
}

// An edge end is either a location or a branchpoint, the other pointer being null; one of the two
// must be set.
const std::string& endpointName(const location_t* location, const branchpoint_t* branchpoint)
{
    return location != nullptr ? location->uid.getName() : branchpoint->uid.getName();
}

}  // namespace

// The process list and the evaluator are taken over, but the scenario is kept as a pointer to the
// caller's record, which must stay in place as long as the translator is used. chart() reads the
// template through it on each call.
Translator::Translator(TimedAutomataSystem& document, std::vector<CompiledProcess> system, ConstantEvaluator evaluate,
                       instance_t& scenario):
    SystemBuilder(document, {}), system(std::move(system)), evaluate(std::move(evaluate)), scenario(&scenario)
{}

Translator::~Translator() = default;

// ---- names and declarations ---------------------------------------------------------------

bool Translator::isDeclared(const std::string& name) const
{
    // The chart template's frame is searched separately because it need not be the open scope. A
    // new global sharing a name with one of the chart's locals would be hidden by it inside the
    // chart.
    symbol_t symbol;
    return resolve(name, symbol) || chart().frame.resolve(name, symbol);
}

void Translator::makeUnique(std::string& name) const
{
    // If x is declared the name becomes x_o, and if that is declared too, x_o_o. The caller's
    // string is changed, so it holds the name to use from then on.
    while (isDeclared(name))
        name += "_o";
}

void Translator::declareGlobalInt(std::string& name)
{
    makeUnique(name);
    const type_t type = type_t::createRange(type_t::createPrimitive(INT), intConstant(-32768), intConstant(32767));
    document.addVariable(document.getGlobals(), type, name, expression_t());
}

void Translator::declareGlobalBool(std::string& name, bool value)
{
    makeUnique(name);
    document.addVariable(document.getGlobals(), type_t::createPrimitive(BOOL), name, boolConstant(value));
}

// ---- processes and templates --------------------------------------------------------------

void Translator::expandProcessSets()
{
    // The records of the sets, kept for their parameters and mappings; the process list drops its own.
    std::map<std::string, std::pair<instance_t, int32_t>> sets;
    // Removing a process changes the list being walked, so the walk stops after each removal and
    // starts again. The outer loop ends with a pass that finds no set left.
    for (bool removed = true; removed;) {
        removed = false;
        for (instance_t& process : document.getProcesses()) {
            if (process.uid.getType().getKind() != PROCESS_SET)
                continue;
            const std::string name = process.uid.getName();
            // The record is copied and the priority read before the removal, as both are needed
            // for the members created below.
            sets.emplace(name, std::make_pair(process, document.getProcPriority(name.c_str())));
            document.removeProcess(process.uid);
            removed = true;
            break;
        }
    }
    for (const CompiledProcess& member : system) {
        const size_t open = member.name.find('(');
        // A name without a parenthesis is a plain process, which is still in the process list and
        // needs no work.
        if (open == std::string::npos)
            continue;
        const auto set = sets.find(member.name.substr(0, open));
        symbol_t templateSymbol;
        if (set == sets.end() || !resolve(member.templateName, templateSymbol))
            unresolved();
        // P(1,2) turns into P(1_2) by the replacement, then P1_2) and finally P1_2 by the two
        // erasures.
        std::string name = member.name;
        std::replace(name.begin(), name.end(), ',', '_');
        name.erase(name.find('('), 1);
        if (const size_t close = name.find(')'); close != std::string::npos)
            name.erase(close, 1);
        const auto* templ = static_cast<const instance_t*>(templateSymbol.getDataConst())->templ;
        // All template parameters are counted as arguments, and the unbound count is 0, because a
        // member has no free parameter left. The instance must be declared before process() can
        // enter it by name.
        instantiate(name, member.templateName, templ->parameters.getSize(), getMapping(set->second.first, member.parameters),
                    0);
        process(name.c_str());
        // A member keeps the priority that the system line gave its set.
        document.setProcPriority(name.c_str(), set->second.second);
        // The chart's instance lines refer to processes by name, so the line that named P(1,2) has
        // to follow the renaming to P1_2.
        for (instance_line_t& line : chart().instanceLines) {
            if (line.uid.getName() == member.name) {
                line.uid.setName(name);
                break;
            }
        }
    }
}

Translator::Mapping Translator::getMapping(const instance_t& set, const std::vector<ProcessParameter>& bindings) const
{
    // A template used as a process set has its own parameters free; an instance has free
    // parameters of its own, which its arguments for the template's parameters name.
    std::vector<expression_t> arguments = templateArguments(set);
    const frame_t& parameters = set.templ->parameters;
    for (const ProcessParameter& binding : bindings) {
        // Bindings are matched by name with the set's own parameters, whose first unbound entries
        // are the free ones.
        const int32_t index = set.parameters.getIndexOf(binding.name);
        if (index == -1)
            unresolved();
        if (static_cast<uint32_t>(index) >= set.unbound)
            continue;  // a template parameter: its argument is the set's, with the values put in
        // The whole text has to be one integer: 12 is accepted, while 1x leaves a character unread
        // and k reads nothing, so both throw.
        std::istringstream text(binding.value);
        int32_t value = 0;
        if (!(text >> value) || !text.eof())
            throw std::logic_error("Error in Translator::getMapping().");
        const symbol_t& free = set.parameters[index];
        for (uint32_t i = 0; i < parameters.getSize(); ++i) {
            // Two cases meet here. For a template used as a set, the free symbol is the template's
            // own parameter and has no argument yet, so the constant becomes the argument. For an
            // instance such as U(k) = T(k + 1, c), the symbol occurs inside an argument, and k = 1
            // makes it 1 + 1.
            if (parameters[static_cast<int32_t>(i)] == free)
                arguments[i] = expression_t::createConstant(value);
            else
                arguments[i] = arguments[i].subst(free, expression_t::createConstant(value));
        }
    }
    Mapping mapping;
    // Parameters without an argument are left out of the mapping, and instantiate pushes nothing
    // for them.
    for (uint32_t i = 0; i < parameters.getSize(); ++i)
        if (!arguments[i].empty())
            mapping.emplace(parameters[static_cast<int32_t>(i)], arguments[i]);
    return mapping;
}

bool Translator::hasSharedTemplate(const template_t* templ) const
{
    int count = 0;
    // The count grows for matching processes alone, because the increment is reached after the
    // comparison holds; the search ends at the second match.
    for (const instance_t& process : document.getProcesses())
        if (process.templ == templ && ++count == 2)
            return true;
    return false;
}

void Translator::beginTemplateLike(template_t& templ, const std::string& name)
{
    // The parameters are set first because procBegin gives the builder's pending parameters to the
    // template it opens.
    parameters = templ.parameters;
    procBegin(name.c_str(), true, "", "");
    template_t& copy = *currentTemplate;
    // Type definitions and variables are shared with the template; functions are declared anew,
    // so that they work on the new template's own scope.
    for (uint32_t i = 0; i < templ.frame.getSize(); ++i)
        if (templ.frame[static_cast<int32_t>(i)].getType().getKind() == TYPEDEF)
            copy.frame.add(templ.frame[static_cast<int32_t>(i)]);
    document.copyVariables(templ, copy);
    // The functions are printed and parsed again after the types and variables are in place, since
    // their bodies may name both.
    std::string functions;
    for (const function_t& function : templ.functions)
        functions += function.toString() + "\n";
    if (!functions.empty())
        parseXTA(functions.c_str(), this, true, S_DECLARATION, "");
    likeSource = &templ;
    // The map serves one template at a time: opening another one ends the relinking of expressions
    // from the one before.
    likeSymbols.clear();
    // A function parsed anew has a symbol of its own, so old and new are paired by name. One that
    // is not found in the new frame gets no entry, and relink leaves its symbol unchanged.
    for (const function_t& function : templ.functions) {
        const int32_t index = copy.frame.getIndexOf(function.uid.getName());
        if (index != -1)
            likeSymbols[function.uid] = copy.frame[index];
    }
    copy.unbound = templ.unbound;
}

expression_t Translator::relink(const expression_t& expression) const { return withSymbols(expression, likeSymbols); }

template_t* Translator::copyTemplate(template_t& templ, std::string& name)
{
    // Opening the copy replaces currentTemplate, so the template open until now is remembered and
    // put back at the end. The caller can go on building it.
    template_t* before = currentTemplate;
    name += "Template";
    makeUnique(name);
    beginTemplateLike(templ, name);
    template_t* copy = currentTemplate;
    for (const location_t& location : templ.locations) {
        const std::string& locationName = location.uid.getName();
        location_t& added = copy->addLocation(locationName, relink(location.invariant), relink(location.exponentialRate));
        // Entering each new location here lets later labels that name a location point to the
        // copy's own one.
        likeSymbols[location.uid] = added.uid;
        if (location.uid == templ.init)
            procStateInit(locationName.c_str());
        if (location.uid.getType().is(COMMITTED))
            procStateCommit(locationName.c_str());
        else if (location.uid.getType().is(URGENT))
            procStateUrgent(locationName.c_str());
    }
    // Locations and branchpoints must all exist before the edges, whose ends are given to the
    // builder by name.
    for (const branchpoint_t& branchpoint : templ.branchpoints)
        procBranchpoint(branchpoint.uid.getName().c_str());
    for (const edge_t& edge : templ.edges) {
        const std::string& from = endpointName(edge.src, edge.srcb);
        const std::string& to = endpointName(edge.dst, edge.dstb);
        procEdgeBegin(from.c_str(), to.c_str(), edge.control, edge.actname.c_str());
        if (currentEdge != nullptr) {
            // Every select variable is declared again for the new edge, and the labels name it.
            std::map<symbol_t, symbol_t> names = likeSymbols;
            for (uint32_t i = 0; i < edge.select.getSize(); ++i) {
                const symbol_t& selected = edge.select[static_cast<int32_t>(i)];
                // procSelect takes the variable's type from the type stack, so the type has to be
                // pushed first.
                typeStack.push_back(selected.getType());
                procSelect(selected.getName().c_str());
                // The new variable's symbol is entered in this edge's own copy of the map, so it
                // has no effect on the labels of the next edge.
                const int32_t index = currentEdge->select.getIndexOf(selected.getName());
                if (index != -1)
                    names[selected] = currentEdge->select[index];
            }
            // An empty guard, update or probability leaves what the builder gave the new edge,
            // such as the guard 1. The synchronisation is taken over even when empty.
            currentEdge->guard = edge.guard.empty() ? currentEdge->guard : withSymbols(edge.guard, names);
            currentEdge->assign = edge.assign.empty() ? currentEdge->assign : withSymbols(edge.assign, names);
            currentEdge->sync = withSymbols(edge.sync, names);
            currentEdge->prob = edge.prob.empty() ? currentEdge->prob : withSymbols(edge.prob, names);
        }
        procEdgeEnd(from.c_str(), to.c_str());
    }
    copy->restricted = templ.restricted;
    copy->progress = templ.progress;
    procEnd();
    currentTemplate = before;
    return copy;
}

// Declares the instance by playing the builder's own sequence: begin, arguments on the expression
// stack, end. The arguments count must equal the number of template parameters that the mapping
// binds, because instantiationEnd takes that many expressions from the stack.
instance_t* Translator::instantiate(const std::string& name, const std::string& templateName, size_t arguments,
                                    const Mapping& mapping, size_t unbound)
{
    instantiationBegin(name.c_str(), 0, templateName.c_str());
    symbol_t templateSymbol;
    if (resolve(templateName, templateSymbol)) {
        const frame_t& templateParameters = static_cast<const instance_t*>(templateSymbol.getDataConst())->templ->parameters;
        // The arguments are pushed in the order of the template's parameters, not in that of the
        // map, since they are bound by position.
        for (uint32_t i = 0; i < templateParameters.getSize(); ++i) {
            const auto found = mapping.find(templateParameters[static_cast<int32_t>(i)]);
            if (found != mapping.end())
                expressionStack.push(found->second);
        }
    }
    instantiationEnd(name.c_str(), 0, templateName.c_str(), static_cast<uint32_t>(arguments));
    symbol_t symbol;
    // The instance is fetched by name afterwards, so a declaration that the builder did not make
    // ends in the unresolved error instead of a null record.
    if (!resolve(name, symbol))
        unresolved();
    auto* instance = static_cast<instance_t*>(symbol.getData());
    instance->unbound = unbound;
    return instance;
}

expression_t Translator::instantiateExpression(const expression_t& expression, const instance_t& instance) const
{
    if (expression.empty())
        return expression;
    // Replacement happens at the leaves; larger expressions are rebuilt from their children
    // further down.
    if (expression.getSize() == 0) {
        const symbol_t symbol = expression.getKind() == IDENTIFIER ? expression.getSymbol() : symbol_t();
        if (symbol.empty())
            return expression.deepClone();
        for (const auto& [parameter, argument] : instance.mapping) {
            // The match is by name, so the mapping also serves expressions whose parameter symbols
            // are not the mapping's own.
            if (parameter.getName() != symbol.getName() || argument.empty())
                continue;
            // A reference parameter stands for the variable or channel it is bound to.
            if (!parameter.getType().is(REF)) {
                // With a bound to N - 1 and N = 3, the guard a > 1 becomes 2 > 1. If the evaluator
                // throws, the argument itself is put in below.
                try {
                    return expression_t::createConstant(evaluate(argument), expression.getPosition());
                } catch (const std::exception&) {  // not a constant
                }
            }
            return argument.deepClone();
        }
        return expression.deepClone();
    }
    // clone copies this node alone; its children are then replaced one by one with their
    // instantiated copies, which leaves the given expression as it was.
    expression_t copy = expression.clone();
    for (uint32_t i = 0; i < expression.getSize(); ++i)
        copy[i] = instantiateExpression(expression[i], instance);
    return copy;
}

std::string Translator::valueText(const expression_t& expression) const
{
    // The evaluator may be the compiler's own, with its own kind of exception, hence the broad
    // catch.
    try {
        return std::to_string(evaluate(expression));
    } catch (const std::exception&) {  // not a constant
        return expression.toString();
    }
}

// ---- edges of the open template -----------------------------------------------------------

namespace {

// An edge made without a guard carries the constant 1, so an empty guard and 1 both count as no
// guard.
bool isTrueConstant(const expression_t& e) { return e.empty() || (e.getKind() == CONSTANT && e.getValue() == 1); }

}  // namespace

bool Translator::edgeExists(const std::string& from, const std::string& to, const expression_t& sync)
{
    symbol_t source;
    symbol_t target;
    if (!resolve(from, source) || !resolve(to, target))
        unresolved();
    for (const edge_t& edge : currentTemplate->edges) {
        // An edge that starts or ends at a branchpoint has a null location there and cannot match.
        if (edge.src == nullptr || edge.dst == nullptr || edge.src->uid != source || edge.dst->uid != target)
            continue;
        // With a synchronisation given, an edge that has an equal one but a guard such as x > 0
        // does not count, as it can be disabled where an unguarded edge is not.
        if (sync.empty() || (!edge.sync.empty() && edge.sync.equal(sync) && isTrueConstant(edge.guard)))
            return true;
    }
    return false;
}

void Translator::removeEdges(const std::string& from, const std::string& to, const expression_t& sync)
{
    symbol_t source;
    symbol_t target;
    if (!resolve(from, source) || !resolve(to, target))
        unresolved();
    std::deque<edge_t>& edges = currentTemplate->edges;
    // This is the same condition as in edgeExists, except that an empty synchronisation matches
    // nothing here rather than every edge.
    const auto matches = [&](const edge_t& edge) {
        return edge.src != nullptr && edge.dst != nullptr && edge.src->uid == source && edge.dst->uid == target &&
               !edge.sync.empty() && edge.sync.equal(sync) && isTrueConstant(edge.guard);
    };
    edges.erase(std::remove_if(edges.begin(), edges.end(), matches), edges.end());
    // Erasing moves or destroys edges in the deque, so a pointer kept to one may no longer be
    // valid. openEdge() therefore gives null until another edge is begun.
    currentEdge = nullptr;
}

// The number is the edge's nr, not its position, so it still finds the edge after others were
// erased. An unknown number changes nothing. Erasing can invalidate pointers to the template's
// other edges.
void Translator::removeEdge(template_t& templ, int32_t number)
{
    const auto found =
        std::find_if(templ.edges.begin(), templ.edges.end(), [number](const edge_t& edge) { return edge.nr == number; });
    if (found != templ.edges.end())
        templ.edges.erase(found);
}

void Translator::beginEdge(const std::string& from, const std::string& to)
{
    // The edge is made uncontrollable, with SKIP as its action name. Its labels are then set
    // through openEdge() before endEdge().
    procEdgeBegin(from.c_str(), to.c_str(), false, "SKIP");
}

void Translator::endEdge() { procEdgeEnd("", ""); }

// ---- expressions --------------------------------------------------------------------------

expression_t Translator::identifier(const std::string& name) const
{
    // The lookup uses the scope open at the time of the call, so an expression over a template's
    // locals has to be built while that template is open.
    symbol_t symbol;
    if (!resolve(name, symbol))
        unresolved();
    return expression_t::createIdentifier(symbol, position_t());
}

expression_t Translator::intConstant(int32_t value) const { return expression_t::createConstant(value, position_t()); }

expression_t Translator::boolConstant(bool value) const
{
    expression_t constant = expression_t::createConstant(value ? 1 : 0, position_t());
    // createConstant makes an integer constant, so the type is set to BOOL for use with boolean
    // variables.
    constant.setType(type_t::createPrimitive(BOOL));
    return constant;
}

expression_t Translator::andJoin(const expression_t& a, const expression_t& b) const
{
    // Dropping an empty or true left side lets a conjunction be built up from nothing or from an
    // edge's default guard 1. Just a is tested: a true b is still joined to another a.
    if (a.empty() || (a.getKind() == CONSTANT && a.getValue() == 1))
        return b;
    return expression_t::createBinary(AND, a, b, position_t());
}

expression_t Translator::commaJoin(const expression_t& a, const expression_t& b) const
{
    // A lone constant as an update has no effect, so the default update of a new edge can be
    // replaced by the first real assignment.
    if (a.empty() || a.getKind() == CONSTANT)
        return b;
    // A comma expression has the value of its right operand, hence the type of b.
    return expression_t::createBinary(COMMA, a, b, position, b.getType());
}

expression_t Translator::makeEquals(const std::string& name, int32_t n) const
{
    return expression_t::createBinary(EQ, identifier(name), intConstant(n), position_t());
}

expression_t Translator::andEquals(const expression_t& e, const std::string& name, int32_t n) const
{
    // Calls can be chained from an empty expression: adding src with 1 and then dst with 2 gives
    // src == 1 && dst == 2.
    return andJoin(e, makeEquals(name, n));
}

expression_t Translator::makeAssignInt(const std::string& name, int32_t n) const
{
    return expression_t::createBinary(ASSIGN, identifier(name), intConstant(n), position);
}

expression_t Translator::makeAssignBool(const std::string& name, bool value) const
{
    return expression_t::createBinary(ASSIGN, identifier(name), boolConstant(value), position);
}

expression_t Translator::makeFlag(const std::string& name, bool positive) const
{
    expression_t flag = identifier(name);
    // The flag itself serves as the condition, and its negation when positive is false, so no
    // comparison with a constant is needed.
    return positive ? flag : expression_t::createUnary(NOT, flag, position_t());
}

expression_t Translator::andFlag(const expression_t& e, const std::string& name, bool positive) const
{
    return andJoin(e, makeFlag(name, positive));
}

expression_t Translator::commaAssignBool(const expression_t& e, const std::string& name, bool value) const
{
    return commaJoin(e, makeAssignBool(name, value));
}

expression_t Translator::commaAssignInt(const expression_t& e, const std::string& name, int32_t n) const
{
    // Starting from an empty update, adding x with 1 and then y with 0 gives (x = 1, y = 0), so
    // assignments keep the order in which they were added.
    return commaJoin(e, makeAssignInt(name, n));
}

}  // namespace observer

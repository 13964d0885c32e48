/*
 * Builds the parsed model document and walks it. Adding a named record appends it to a container
 * that keeps addresses stable, then puts a symbol into a frame with the record's address as user
 * data; the walk reads the symbol's type to decide what that address points at. Templates get
 * frames below the global one, instances bind arguments to the parameters of a template or another
 * instance, and processes are copies of instances. Errors and warnings are resolved to lines when
 * they are recorded, so the positions of a text must be added before problems in it are reported.
 */
#include "tirna/document/system.h"

#include <dlfcn.h>

#include <algorithm>

namespace TIRNA {

// The global frame must exist before anything is added: template frames are created below it, and
// templates, instances and processes put their symbols in it.
TimedAutomataSystem::TimedAutomataSystem() { globals.frame = frame_t::createFrame(); }

TimedAutomataSystem::~TimedAutomataSystem()
{
    // A destructor's body runs before the members are destroyed, so the libraries are closed while
    // the document's records still exist.
    for (void* library : libraries)
        if (library != nullptr)
            dlclose(library);
}

// ---- templates, instances, processes -------------------------------------------------------

template_t& TimedAutomataSystem::initTemplate(template_t& templ, const std::string& name, frame_t parameters,
                                              type_t type)
{
    // The parameter symbols are shared into the template's own frame, so a name used in the body
    // is searched among parameters and local declarations first, then among the globals.
    templ.parameters = parameters;
    templ.frame = frame_t::createSubFrame(globals.frame);
    templ.frame.add(parameters);
    templ.templ = &templ;
    // The record begins with its instance part, so the user data reads as either.
    templ.uid = globals.frame.addSymbol(name, std::move(type), static_cast<instance_t*>(&templ));
    // Nothing is bound yet: a template with two parameters starts with 0 arguments and 2 unbound.
    templ.arguments = 0;
    templ.unbound = parameters.getSize();
    return templ;
}

template_t& TimedAutomataSystem::addTemplate(const std::string& name, frame_t parameters, bool isTA,
                                             const std::string& type, const std::string& mode)
{
    // The symbol's type records whether this is an automaton or a chart. Both kinds live in the
    // same list.
    type_t symbolType = isTA ? type_t::createInstance(parameters) : type_t::createLscInstance(parameters);
    template_t& templ = initTemplate(templates.emplace_back(), name, parameters, std::move(symbolType));
    templ.isTA = isTA;
    templ.type = type;
    templ.mode = mode;
    return templ;
}

template_t& TimedAutomataSystem::addDynamicTemplate(const std::string& name, frame_t parameters)
{
    template_t& templ =
        initTemplate(dynamicTemplates.emplace_back(), name, parameters, type_t::createInstance(parameters));
    templ.isTA = true;
    templ.isDynamic = true;
    // Counted after the append, so the first dynamic template gets 0. The number is also its
    // position in the vector from getDynamicTemplates.
    templ.dynamicIndex = static_cast<int32_t>(dynamicTemplates.size()) - 1;
    return templ;
}

const std::vector<template_t*>& TimedAutomataSystem::getDynamicTemplates()
{
    // The pointer vector is a cache, rebuilt when the sizes differ. Comparing sizes is enough
    // while templates are only appended; code that removes or reorders them must also clear the
    // cache. A reference returned earlier shows the new contents after a rebuild.
    if (dynamicTemplateIndex.size() != dynamicTemplates.size()) {
        dynamicTemplateIndex.clear();
        dynamicTemplateIndex.reserve(dynamicTemplates.size());
        for (template_t& templ : dynamicTemplates)
            dynamicTemplateIndex.push_back(&templ);
    }
    return dynamicTemplateIndex;
}

template_t* TimedAutomataSystem::getDynamicTemplate(const std::string& name)
{
    // Searches dynamic templates only, by the symbol's present name; the first match wins.
    for (template_t& templ : dynamicTemplates)
        if (templ.uid.getName() == name)
            return &templ;
    return nullptr;
}

// Binds arguments to the leading parameters of the source. With P(a, b) and Q(x) = P(x, 3), Q gets
// parameters x, a, b, one unbound, and the mapping a to x, b to 3. With R = Q(5), R gets the same
// parameters, none unbound, and x to 5 added to the mapping copied from Q.
void TimedAutomataSystem::fillInstance(instance_t& instance, instance_t& source, frame_t parameters,
                                       const std::vector<expression_t>& arguments)
{
    // Read before the source's parameters are appended below: a frame is a shared handle, so
    // afterwards the size would count those as well.
    instance.unbound = parameters.getSize();
    instance.parameters = parameters;
    instance.parameters.add(source.parameters);
    instance.mapping = source.mapping;
    // Taken from the source rather than pointing at it, so an instance of an instance still leads
    // to the underlying template.
    instance.templ = source.templ;
    instance.arguments = arguments.size();
    // Surplus arguments are counted in `arguments` but not mapped: three arguments over two
    // parameters give a count of 3 and two bindings. With too few, the remaining parameters get no
    // new entry.
    const size_t bindable = std::min<size_t>(arguments.size(), source.parameters.getSize());
    for (size_t i = 0; i < bindable; ++i)
        instance.mapping[source.parameters[static_cast<int32_t>(i)]] = arguments[i];
}

instance_t& TimedAutomataSystem::addInstanceTo(std::list<instance_t>& list, kind_t kind, const std::string& name,
                                               instance_t& source, frame_t parameters,
                                               const std::vector<expression_t>& arguments)
{
    type_t type = kind == INSTANCE ? type_t::createInstance(parameters) : type_t::createLscInstance(parameters);
    // The source may be an element of this same list; appending to a list leaves references to its
    // other elements valid.
    instance_t& instance = list.emplace_back();
    instance.uid = globals.frame.addSymbol(name, std::move(type), &instance);
    fillInstance(instance, source, std::move(parameters), arguments);
    return instance;
}

instance_t& TimedAutomataSystem::addInstance(const std::string& name, instance_t& source, frame_t parameters,
                                             const std::vector<expression_t>& arguments)
{
    return addInstanceTo(instances, INSTANCE, name, source, std::move(parameters), arguments);
}

instance_t& TimedAutomataSystem::addLscInstance(const std::string& name, instance_t& source, frame_t parameters,
                                                const std::vector<expression_t>& arguments)
{
    return addInstanceTo(lscInstances, LSC_INSTANCE, name, source, std::move(parameters), arguments);
}

void TimedAutomataSystem::addProcess(instance_t& instance, const position_t& position)
{
    // A process is a full copy, so later changes to its mapping or restrictions do not reach the
    // instance. The template pointer must be set, because the type below is made from that
    // template's frame.
    instance_t& process = processes.emplace_back(instance);
    // A process with free parameters stands for a set of processes.
    type_t type = process.unbound != 0 ? type_t::createProcessSet(instance.uid.getType(), position)
                                       : type_t::createProcess(process.templ->frame, position);
    // Replaces the uid copied from the instance with a symbol of its own. Both symbols carry the
    // same name in the global frame, and a lookup finds the later one, the process, until
    // removeProcess uncovers the instance again.
    process.uid = globals.frame.addSymbol(instance.uid.getName(), std::move(type), &process);
}

void TimedAutomataSystem::removeProcess(const symbol_t& symbol)
{
    // The caller may pass the uid of the very record erased below.
    const symbol_t process = symbol;
    // Expects the uid of a process: the symbol leaves the global frame before the list is searched
    // for its record.
    globals.frame.remove(process);
    for (auto it = processes.begin(); it != processes.end(); ++it) {
        if (it->uid == process) {
            processes.erase(it);
            return;
        }
    }
}

// ---- template contents ---------------------------------------------------------------------

location_t& template_t::addLocation(const std::string& name, expression_t invariant, expression_t exponentialRate)
{
    // Must be asked before addSymbol, after which the name would be found in any case. Parameters
    // are in this frame too, so a location named like a parameter counts as a duplicate. Unnamed
    // locations never do, as an empty name is not found.
    const bool duplicate = frame.getIndexOf(name) != -1;
    location_t& location = locations.emplace_back();
    location.uid = frame.addSymbol(name, type_t::createPrimitive(LOCATION), &location);
    // Numbers follow the order of addition from 0: the third location gets 2.
    location.nr = static_cast<int32_t>(locations.size()) - 1;
    location.invariant = std::move(invariant);
    location.exponentialRate = std::move(exponentialRate);
    // Thrown last, when the location is complete, so a caller that catches it has a usable record
    // and unbroken numbering.
    if (duplicate)
        throw duplicateDefinitionError(name);
    return location;
}

branchpoint_t& template_t::addBranchpoint(const std::string& name)
{
    // Locations and branchpoints share the frame, so their names may clash, but the two are
    // numbered separately.
    const bool duplicate = frame.getIndexOf(name) != -1;
    branchpoint_t& branchpoint = branchpoints.emplace_back();
    branchpoint.uid = frame.addSymbol(name, type_t::createPrimitive(BRANCHPOINT), &branchpoint);
    branchpoint.nr = static_cast<int32_t>(branchpoints.size()) - 1;
    if (duplicate)
        throw duplicateDefinitionError(name);
    return branchpoint;
}

// A template keeps its edges in a deque of 512-byte blocks: four edges to a block at this size,
// three above it (a large model has tens of thousands of edges).
static_assert(sizeof(edge_t) <= 128);

edge_t& template_t::addEdge(symbol_t source, symbol_t target, bool control, std::string actname)
{
    // Read before the append, since back() would then be the new edge itself. Counting from the
    // last number rather than the size continues from it: after an edge numbered 7 comes 8.
    const int32_t nr = edges.empty() ? 0 : edges.back().nr + 1;
    edge_t& edge = edges.emplace_back();
    // The user data is untyped, so the symbol's type decides the cast. Whatever is not a location
    // is taken for a branchpoint; pass no other kind of symbol. The pointer left null tells
    // readers which kind the endpoint is.
    if (source.getType().is(LOCATION))
        edge.src = static_cast<location_t*>(source.getData());
    else
        edge.srcb = static_cast<branchpoint_t*>(source.getData());
    if (target.getType().is(LOCATION))
        edge.dst = static_cast<location_t*>(target.getData());
    else
        edge.dstb = static_cast<branchpoint_t*>(target.getData());
    edge.control = control;
    edge.actname = std::move(actname);
    edge.nr = nr;
    return edge;
}

// ---- declarations --------------------------------------------------------------------------

namespace {

// Adds a variable record to `list` with its symbol in `frame`; a name the frame already
// held is reported after the record and symbol were added, with the initialiser left out.
variable_t* addVariableRecord(std::list<variable_t>& list, frame_t& frame, type_t type, const std::string& name,
                              expression_t init)
{
    // Looks in the given frame before the new symbol goes in; afterwards the name would count as
    // its own duplicate.
    const bool duplicate = frame.getIndexOf(name) != -1;
    variable_t& variable = list.emplace_back();
    variable.uid = frame.addSymbol(name, std::move(type), &variable);
    if (duplicate)
        throw duplicateDefinitionError(name);
    variable.init = std::move(init);
    return &variable;
}

}  // namespace

variable_t* TimedAutomataSystem::addVariable(declarations_t& block, type_t type, const std::string& name,
                                             expression_t init)
{
    return addVariableRecord(block.variables, block.frame, std::move(type), name, std::move(init));
}

// The caller chooses the frame, so locals of several scopes can share the function's one list.
// Duplicates are judged per frame: the same name in two frames is accepted.
variable_t* TimedAutomataSystem::addVariableToFunction(function_t& function, frame_t frame, type_t type,
                                                       const std::string& name, expression_t init)
{
    return addVariableRecord(function.variables, frame, std::move(type), name, std::move(init));
}

void TimedAutomataSystem::copyVariables(const template_t& source, template_t& target)
{
    // The new records share the source's symbols, whose user data still points at the source's
    // variables. A walk over the target's frame therefore hands out the source's records, and the
    // source must stay alive. The two templates must differ, or the list would grow while it is
    // being read.
    for (const variable_t& variable : source.variables) {
        target.variables.push_back({variable.uid, variable.init});
        target.frame.add(variable.uid);
    }
}

void TimedAutomataSystem::addProgressMeasure(declarations_t& block, expression_t guard, expression_t measure)
{
    block.progress.push_back({std::move(guard), std::move(measure)});
}

void TimedAutomataSystem::addGanttChart(declarations_t& block, const gantt_t& chart)
{
    block.ganttCharts.push_back(chart);
}

iodecl_t& TimedAutomataSystem::addIODecl() { return globals.iodecls.emplace_back(); }

// ---- priorities ----------------------------------------------------------------------------

void TimedAutomataSystem::beginChanPriority(expression_t head)
{
    hasPriorities = true;
    // Opens a declaration that later addChanPriority calls extend, until the next one is begun.
    chanPriorities.push_back({std::move(head), {}});
}

void TimedAutomataSystem::addChanPriority(char separator, expression_t channel)
{
    // For "a, b < c" the head is a and the tail becomes (',', b), ('<', c).
    chanPriorities.back().tail.emplace_back(separator, std::move(channel));
}

void TimedAutomataSystem::setProcPriority(const char* name, int32_t level)
{
    // Level 0 is the default, so recording it does not count as a declaration. Nor does it
    // withdraw one: after levels 3 and then 0 the flag stays set.
    if (level != 0)
        hasPriorities = true;
    procPriorities[name] = level;
}

int32_t TimedAutomataSystem::getProcPriority(const char* name) const
{
    // Uses find so that asking about an unknown name adds no entry. The name must not be null, as
    // a string is built from it.
    auto found = procPriorities.find(name);
    return found == procPriorities.end() ? 0 : found->second;
}

// ---- errors and positions ------------------------------------------------------------------

void TimedAutomataSystem::addPosition(uint32_t position, uint32_t offset, uint32_t line, const std::string& path)
{
    positions.add(position, offset, line, path);
}

error_t TimedAutomataSystem::makeError(position_t position, const std::string& message,
                                       const std::string& context) const
{
    // A problem found before any text was read (no positions yet) is still a problem of the
    // model: keep it, against the default entry, rather than lose it.
    if (positions.empty())
        return error_t({}, {}, position, message, context);
    // Both ends are looked up separately because a span may begin on one line and finish on
    // another.
    const Positions::entry_t end = positions.findPosition(position.end);
    const Positions::entry_t start = positions.findPosition(position.start);
    return error_t(start, end, position, message, context);
}

void TimedAutomataSystem::addError(position_t position, const std::string& message, const std::string& context)
{
    // Recording does not interrupt the caller; whoever needs to stop has to ask hasErrors.
    errors.push_back(makeError(position, message, context));
}

void TimedAutomataSystem::addWarning(position_t position, const std::string& message, const std::string& context)
{
    warnings.push_back(makeError(position, message, context));
}

// ---- walking -------------------------------------------------------------------------------

void TimedAutomataSystem::visitDeclarations(SystemVisitor& visitor, const frame_t& frame)
{
    // The size is read again on each turn, so symbols a visitor appends to this frame are walked
    // too.
    for (uint32_t i = 0; i < frame.getSize(); ++i) {
        symbol_t symbol = frame[static_cast<int32_t>(i)];
        const type_t declared = symbol.getType();
        // Handled before the test for a record: a type definition is reported by its symbol, and
        // must not be dropped for having no user data.
        if (declared.getKind() == TYPEDEF) {
            visitor.visitTypeDef(symbol);
            continue;
        }
        void* record = symbol.getData();
        // Arrays are judged by their element type, so an array of integers is visited as a
        // variable.
        const type_t type = declared.stripArray();
        const bool variableType = type.is(INT) || type.is(STRING) || type.is(DOUBLE) || type.is(BOOL) ||
                                  type.is(CLOCK) || type.is(CHANNEL) || type.is(SCALAR) ||
                                  type.getKind() == RECORD;
        if (record == nullptr)
            continue;  // a parameter or other symbol without a record: nothing to visit
        // The kind of the symbol is the sole guide to what the pointer refers to. A new kind of
        // symbol with a record needs its own branch here, matching the address type given to
        // addSymbol.
        if (variableType)
            visitor.visitVariable(*static_cast<variable_t*>(record));
        else if (type.is(LOCATION) || type.is(LOCATION_EXPR))
            visitor.visitState(*static_cast<location_t*>(record));
        else if (type.is(FUNCTION))
            visitor.visitFunction(*static_cast<function_t*>(record));
        else if (!type.is(FUNCTION_EXTERNAL) && type.is(INSTANCE_LINE))
            visitor.visitInstanceLine(*static_cast<instance_line_t*>(record));
    }
}

namespace {

void walkTemplate(TimedAutomataSystem& system, SystemVisitor& visitor, template_t& templ)
{
    // A refusal skips visitTemplateAfter as well, so the before and after calls stay paired for
    // templates that are entered.
    if (!visitor.visitTemplateBefore(templ))
        return;
    // Locations are reached here through their symbols; edges, messages, updates and conditions
    // come from their own containers below.
    system.visitDeclarations(visitor, templ.frame);
    // A visitor may change these records but must not append to the container being walked, since
    // growing a deque invalidates its iterators.
    for (edge_t& edge : templ.edges)
        visitor.visitEdge(edge);
    for (message_t& message : templ.messages)
        visitor.visitMessage(message);
    for (update_t& update : templ.updates)
        visitor.visitUpdate(update);
    for (condition_t& condition : templ.conditions)
        visitor.visitCondition(condition);
    visitor.visitTemplateAfter(templ);
}

}  // namespace

void TimedAutomataSystem::accept(SystemVisitor& visitor)
{
    visitor.visitSystemBefore(this);
    visitDeclarations(visitor, globals.frame);
    for (template_t& templ : templates)
        walkTemplate(*this, visitor, templ);
    for (template_t& templ : dynamicTemplates)
        walkTemplate(*this, visitor, templ);
    // A second pass over the global frame, after the templates, so a visitor has seen their
    // contents before the instances and processes made from them. Template symbols carry an
    // instance type too and are reported through visitInstance.
    for (uint32_t i = 0; i < globals.frame.getSize(); ++i) {
        symbol_t symbol = globals.frame[static_cast<int32_t>(i)];
        const type_t type = symbol.getType().stripArray();
        // The cast comes before the kind is known; the pointer is used only once the type has
        // shown that it was stored as an instance.
        auto* record = static_cast<instance_t*>(symbol.getData());
        if (record == nullptr)
            continue;
        if (type.is(PROCESS) || type.is(PROCESS_SET))
            visitor.visitProcess(*record);
        else if (type.is(INSTANCE) || type.is(LSC_INSTANCE))
            visitor.visitInstance(*record);
    }
    // These three loops cover the global block; declarations of the same sort held by a template
    // are not passed to the visitor.
    for (iodecl_t& decl : globals.iodecls)
        visitor.visitIODecl(decl);
    for (progress_t& progress : globals.progress)
        visitor.visitProgressMeasure(progress);
    for (gantt_t& chart : globals.ganttCharts)
        visitor.visitGanttChart(chart);
    visitor.visitSystemAfter(this);
}

}  // namespace TIRNA

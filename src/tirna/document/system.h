#pragma once
// The parsed model document: templates (timed automata and live sequence charts) with their
// locations, branchpoints, edges and chart elements, instances, processes, global
// declarations, priorities, queries, options, loaded libraries, analysis flags, and the
// errors and warnings recorded against source positions.
//
// The document owns every record it holds. Records live in node-based containers (lists,
// maps, deques), so a record never moves once added: symbols point at the records that
// declared them, edges at locations, processes at templates, messages at instance lines, and
// every such pointer stays valid for the document's lifetime.

#include <deque>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tirna/document/declarations.h"
#include "tirna/language/expression.h"
#include "tirna/document/positions.h"
#include "tirna/document/symbols.h"
#include "tirna/language/type.h"
#include "tirna/document/typeexception.h"

namespace TIRNA {

struct template_t;
struct lsc_region_t;
class TimedAutomataSystem;

struct option_t
{
    std::string name;
    std::string value;
};

struct resource_t
{
    std::string type;
    std::string value;
    std::optional<std::string> unit;
};

struct expectation_t
{
    int32_t valueType = 0;
    int32_t status = 0;
    std::string value;
    std::vector<resource_t> resources;
};

struct query_t
{
    std::string formula;
    std::string comment;
    std::vector<option_t> options;
    expectation_t expect;
    std::string location;  // path of the formula element in the model file
};

/// A channel priority declaration: the head channel (empty for the default priority) and
/// the channels after it, each with the separator (',' or '<') written before it.
struct chan_priority_t
{
    expression_t head;
    std::list<std::pair<char, expression_t>> tail;

    /// e.g. "chan priority a, b < c".
    std::string toString() const;
};

/// An instantiation of a template; also a process, a chart instance line, and the first part
/// of every template (which is its own template).
struct instance_t
{
    symbol_t uid;
    frame_t parameters;  // the free parameters, then the template's parameters
    std::map<symbol_t, expression_t> mapping;  // argument bound to each template parameter
    size_t arguments = 0;
    size_t unbound = 0;
    template_t* templ = nullptr;
    std::set<symbol_t> restricted;

    /// The argument of each parameter in order, separated by ", ".
    std::string argumentsText() const;
    /// "type name" of each parameter in order, separated by ", ".
    std::string parametersText() const;
    /// "name = argument\n" for each mapping entry.
    std::string mappingText() const;
};

struct location_t
{
    symbol_t uid;
    expression_t invariant;
    expression_t exponentialRate;
    expression_t costRate;  // moved out of the invariant by the type checker
    int32_t nr = 0;

    /// "LOCATION (name, invariant)".
    std::string toString() const;
};

struct branchpoint_t
{
    symbol_t uid;
    int32_t nr = 0;
};

/// An edge. Exactly one of src/srcb and one of dst/dstb is set.
struct edge_t
{
    int32_t nr = 0;
    bool control = false;
    std::string actname;
    location_t* src = nullptr;
    branchpoint_t* srcb = nullptr;
    location_t* dst = nullptr;
    branchpoint_t* dstb = nullptr;
    frame_t select;
    expression_t guard;
    expression_t assign;
    expression_t sync;
    expression_t prob;

    /// "EDGE (source target)\n\tguard, sync, assign".
    std::string toString() const;
};

// ---- live sequence charts ------------------------------------------------------------------

struct instance_line_t : instance_t
{
    int32_t nr = 0;

    /// Of the given regions, those that involve this line, sorted by location.
    std::vector<lsc_region_t> getUpdatesOrdered(const std::vector<lsc_region_t>& regions) const;
};

struct message_t
{
    int32_t nr = -1;
    int32_t location = 0;
    instance_line_t* src = nullptr;
    instance_line_t* dst = nullptr;
    expression_t label;
    bool isInPrechart = false;
};

struct condition_t
{
    int32_t nr = -1;
    int32_t location = 0;
    std::vector<instance_line_t*> anchors;
    expression_t label;
    bool isInPrechart = false;
    bool isHot = false;
};

struct update_t
{
    int32_t nr = -1;
    int32_t location = 0;
    instance_line_t* anchor = nullptr;
    expression_t label;
    bool isInPrechart = false;
};

/// The chart elements that happen together at one location. Refers to elements of a
/// template and owns none; a null reference (or one to an element numbered -1) is absent.
struct lsc_region_t
{
    int32_t nr = -1;
    message_t* message = nullptr;
    condition_t* condition = nullptr;
    update_t* update = nullptr;

    bool hasMessage() const { return message != nullptr && message->nr != -1; }
    bool hasCondition() const { return condition != nullptr && condition->nr != -1; }
    bool hasUpdate() const { return update != nullptr && update->nr != -1; }

    void setMessage(std::deque<message_t>& messages, int32_t nr);
    void setCondition(std::deque<condition_t>& conditions, int32_t nr);
    void setUpdate(std::deque<update_t>& updates, int32_t nr);
    /// Location of the message, else the condition, else the update; -1 for none.
    int32_t getLocation() const;
    bool isInPrechart() const;
    /// e.g. "s(m:a c:b)".
    std::string toString() const;
};

struct lsc_cut_t
{
    int32_t id = 0;
    std::vector<lsc_region_t> regions;

    bool contains(const lsc_region_t& region) const;
    void erase(const lsc_region_t& region);
    /// Same region numbers counted with multiplicity.
    bool equals(const lsc_cut_t& other) const;
    bool isInPrechart() const;
    bool isInPrechartWith(const lsc_region_t& region) const;
};

// ---- templates -----------------------------------------------------------------------------

struct template_t : instance_t, declarations_t
{
    symbol_t init;  // the initial location; empty until the builder names it
    std::deque<location_t> locations;
    std::deque<branchpoint_t> branchpoints;
    std::deque<edge_t> edges;
    std::vector<expression_t> compiledExpressions;
    bool isTA = true;
    std::deque<instance_line_t> instanceLines;
    std::deque<message_t> messages;
    std::deque<update_t> updates;
    std::deque<condition_t> conditions;
    std::string type;
    std::string mode;
    bool hasPrechart = false;
    bool isDynamic = false;
    int32_t dynamicIndex = 0;
    bool isDefined = false;

    /// Appends a location with its symbol in the template's frame. A name the frame already
    /// held raises "$Duplicate_definition_of <name>" after the location was added.
    location_t& addLocation(const std::string& name, expression_t invariant, expression_t exponentialRate);
    /// As addLocation, for a branchpoint.
    branchpoint_t& addBranchpoint(const std::string& name);
    /// Appends an edge numbered one above the last; endpoints are locations or branchpoints.
    edge_t& addEdge(symbol_t source, symbol_t target, bool control, std::string actname);

    instance_line_t& addInstanceLine();
    message_t& addMessage(symbol_t source, symbol_t target, int32_t location, bool inPrechart);
    update_t& addUpdate(symbol_t anchor, int32_t location, bool inPrechart);
    condition_t& addCondition(const std::vector<symbol_t>& anchors, int32_t location, bool inPrechart, bool isHot);

    bool getCondition(const instance_line_t* line, int32_t location, condition_t*& out);
    bool getUpdate(const instance_line_t* line, int32_t location, update_t*& out);
    bool getUpdate(const std::vector<instance_line_t*>& lines, int32_t location, update_t*& out);
    /// Groups the chart's elements into numbered regions.
    std::vector<lsc_region_t> getRegions();
    /// A chart whose mode is "invariant" in any letter case.
    bool isInvariantChart() const;
};

// ---- walking ------------------------------------------------------------------------------

/// Passes over a whole document; see TimedAutomataSystem::accept for the order. Records are
/// the document's own, so a visitor may change them.
class SystemVisitor
{
public:
    virtual ~SystemVisitor() = default;
    virtual void visitSystemBefore(TimedAutomataSystem*) {}
    virtual void visitSystemAfter(TimedAutomataSystem*) {}
    virtual void visitVariable(variable_t&) {}
    /// Answer false to skip the template entirely.
    virtual bool visitTemplateBefore(template_t&) { return true; }
    virtual void visitTemplateAfter(template_t&) {}
    virtual void visitState(location_t&) {}
    virtual void visitEdge(edge_t&) {}
    virtual void visitInstance(instance_t&) {}
    virtual void visitProcess(instance_t&) {}
    virtual void visitFunction(function_t&) {}
    virtual void visitTypeDef(symbol_t) {}
    virtual void visitIODecl(iodecl_t&) {}
    virtual void visitProgressMeasure(progress_t&) {}
    virtual void visitGanttChart(gantt_t&) {}
    virtual void visitInstanceLine(instance_line_t&) {}
    virtual void visitMessage(message_t&) {}
    virtual void visitCondition(condition_t&) {}
    virtual void visitUpdate(update_t&) {}
};

// ---- the document --------------------------------------------------------------------------

class TimedAutomataSystem
{
public:
    struct supported_methods_t
    {
        bool symbolic = true;
        bool stochastic = true;
        bool concrete = true;
    };

    TimedAutomataSystem();
    TimedAutomataSystem(const TimedAutomataSystem&) = delete;
    TimedAutomataSystem& operator=(const TimedAutomataSystem&) = delete;
    /// Closes the loaded libraries first, in load order.
    virtual ~TimedAutomataSystem();

    // Templates, instances, processes.
    template_t& addTemplate(const std::string& name, frame_t parameters, bool isTA = true,
                            const std::string& type = "", const std::string& mode = "");
    template_t& addDynamicTemplate(const std::string& name, frame_t parameters);
    std::list<template_t>& getTemplates() { return templates; }
    const std::vector<template_t*>& getDynamicTemplates();
    template_t* getDynamicTemplate(const std::string& name);
    /// Instantiates `source` (a template or an instance) over `parameters` with `arguments`.
    instance_t& addInstance(const std::string& name, instance_t& source, frame_t parameters,
                            const std::vector<expression_t>& arguments);
    instance_t& addLscInstance(const std::string& name, instance_t& source, frame_t parameters,
                               const std::vector<expression_t>& arguments);
    void fillInstance(instance_t& instance, instance_t& source, frame_t parameters,
                      const std::vector<expression_t>& arguments);
    /// Adds a process of the system line; its type carries `position`, where the system line
    /// names it.
    void addProcess(instance_t& instance, const position_t& position = {});
    void removeProcess(const symbol_t& process);
    std::list<instance_t>& getProcesses() { return processes; }

    // Declarations.
    declarations_t& getGlobals() { return globals; }
    /// Adds a variable to the block; a name its frame already held raises
    /// "$Duplicate_definition_of <name>" after the record and symbol were added.
    variable_t* addVariable(declarations_t& block, type_t type, const std::string& name, expression_t init);
    /// As addVariable, into the function's local variables with the symbol in `frame`.
    variable_t* addVariableToFunction(function_t& function, frame_t frame, type_t type, const std::string& name,
                                      expression_t init);
    void copyVariables(const template_t& source, template_t& target);
    void addProgressMeasure(declarations_t& block, expression_t guard, expression_t measure);
    void addGanttChart(declarations_t& block, const gantt_t& chart);
    iodecl_t& addIODecl();

    // Priorities.
    void beginChanPriority(expression_t head);
    /// Needs a declaration begun with beginChanPriority.
    void addChanPriority(char separator, expression_t channel);
    std::list<chan_priority_t>& getChanPriorities() { return chanPriorities; }
    const std::list<chan_priority_t>& getChanPriorities() const { return chanPriorities; }
    void setProcPriority(const char* name, int32_t level);
    /// The level recorded for the name (0 when none was).
    int32_t getProcPriority(const char* name) const;
    bool hasPriorityDeclaration() const { return hasPriorities; }

    // Flags.
    void setStrictInvariants() { strictInvariants = true; }
    bool hasStrictInvariants() const { return strictInvariants; }
    void setClockRates() { clockRates = true; }
    bool hasClockRates() const { return clockRates; }
    void setStrictLowerBoundOnControllableEdges() { strictLowerBoundOnControllableEdges = true; }
    bool hasStrictLowerBoundOnControllableEdges() const { return strictLowerBoundOnControllableEdges; }
    void setTranslationState(bool state) { translated = state; }
    bool getTranslationState() const { return translated; }
    void setSupportedMethods(bool symbolic, bool stochastic, bool concrete)
    {
        supportedMethods = {symbolic, stochastic, concrete};
    }
    const supported_methods_t* getSupportedMethods() const { return &supportedMethods; }

    // Updates, options, queries, libraries.
    void setBeforeUpdate(expression_t e) { beforeUpdate = std::move(e); }
    expression_t getBeforeUpdate() const { return beforeUpdate; }
    void setAfterUpdate(expression_t e) { afterUpdate = std::move(e); }
    expression_t getAfterUpdate() const { return afterUpdate; }
    std::vector<option_t>& getOptions() { return modelOptions; }
    void setOptions(const std::vector<option_t>& options) { modelOptions = options; }
    void addQuery(const query_t& query) { queries.push_back(query); }
    std::vector<query_t>& getQueries() { return queries; }
    bool queriesEmpty() const { return queries.empty(); }
    /// The most recently recorded library handle; null when none was recorded.
    void* lastLibrary() const { return libraries.empty() ? nullptr : libraries.back(); }

    // Errors, warnings and positions.
    void addPosition(uint32_t position, uint32_t offset, uint32_t line, const std::string& path);
    Positions::entry_t findPosition(uint32_t position) const { return positions.findPosition(position); }
    void addError(position_t position, const std::string& message, const std::string& context = "");
    void addWarning(position_t position, const std::string& message, const std::string& context = "");
    // The error record of a span of this document's text, with the line entries that cover it.
    error_t makeError(position_t position, const std::string& message, const std::string& context) const;
    bool hasErrors() const { return !errors.empty(); }
    bool hasWarnings() const { return !warnings.empty(); }
    std::vector<error_t>& getErrors() { return errors; }
    std::vector<error_t>& getWarnings() { return warnings; }
    void clearErrors() { errors.clear(); }
    void clearWarnings() { warnings.clear(); }

    // Walking.
    void accept(SystemVisitor& visitor);
    void visitDeclarations(SystemVisitor& visitor, const frame_t& frame);

    std::string observerName;
    bool hasPriorities = false;
    bool strictInvariants = false;
    bool clockRates = false;
    bool strictLowerBoundOnControllableEdges = false;
    bool broadcastReceiverClockGuard = false;
    bool& clockGuardOnBroadcastInput = broadcastReceiverClockGuard;  // the same flag, as the checker names it
    bool clockGuardOnUrgentEdge = false;
    std::list<chan_priority_t> chanPriorities;
    std::map<std::string, int32_t> procPriorities;
    int32_t syncStyle = 0;  // 0 unset, 1 input/output, 2 CSP, -1 mixed
    int32_t& syncMode = syncStyle;  // the same field, as the checker names it

private:
    std::list<template_t> templates;
    std::list<template_t> dynamicTemplates;
    std::vector<template_t*> dynamicTemplateIndex;
    std::list<instance_t> instances;
    std::list<instance_t> lscInstances;
    bool translated = false;
    std::list<instance_t> processes;
    declarations_t globals;
    expression_t beforeUpdate;
    expression_t afterUpdate;
    std::vector<option_t> modelOptions;
    std::vector<query_t> queries;

public:
    std::vector<void*> libraries;  // handles of the loaded external-function libraries
    std::vector<std::string> strings;  // distinct string literals; constants index into it

private:
    supported_methods_t supportedMethods;
    std::vector<error_t> errors;
    std::vector<error_t> warnings;
    Positions positions;

    template_t& initTemplate(template_t& templ, const std::string& name, frame_t parameters, type_t type);
    instance_t& addInstanceTo(std::list<instance_t>& list, kind_t kind, const std::string& name, instance_t& source,
                              frame_t parameters, const std::vector<expression_t>& arguments);
};

}  // namespace TIRNA

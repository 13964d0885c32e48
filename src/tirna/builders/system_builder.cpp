/*
 * Turns a stream of parser and reader calls into records of a model document. Operands arrive
 * first on the expression and type stacks of the base builder; a call here then pops them and
 * writes them into the document or into the record opened by an earlier begin call. That record is
 * held in a `current...` pointer, which is null when the begin call failed, and label calls pop
 * their operand before testing it. Scopes follow the same pairing: a begin call pushes a frame on
 * its failing paths too, because the matching end call pops one regardless.
 */
#include "tirna/builders/system_builder.h"

#include <algorithm>
#include <utility>

#include "tirna/language/int_range.h"
#include "tirna/document/type_messages.h"

namespace TIRNA {

namespace {

// Compares the exact kind, so both automaton and chart templates can be instantiated. `process`
// and the instance line operations test for INSTANCE alone and turn a chart away.
bool isTemplateKind(kind_t kind)
{
    return kind == INSTANCE || kind == LSC_INSTANCE;
}

// Dynamic templates take integers, booleans and references to broadcast channels. The tests
// look through prefixes and references.
bool isDynamicParameterType(const type_t& type)
{
    // With `clock x, chan &r, broadcast chan &s, int &i` the first two fail: a clock matches no
    // alternative, and `chan &` is a reference without the broadcast prefix.
    return type.is(INT) || type.is(BOOL) || (type.is(REF) && type.is(BROADCAST));
}

}  // namespace

// The query records get a callback into this builder, so an error found in a query is recorded
// through `handleError` like the builder's own. The callback captures `this`, and `queries` is a
// member, so it does not outlive the object it calls.
SystemBuilder::SystemBuilder(TimedAutomataSystem& document, std::vector<std::filesystem::path> librarySearchPaths):
    StatementBuilder(document, std::move(librarySearchPaths)),
    queries(document, [this](const TypeException& error) { handleError(error); })
{}

SystemBuilder::~SystemBuilder() = default;

// ---- stack helpers --------------------------------------------------------------------------

expression_t SystemBuilder::popExpression()
{
    // With nothing on the stack the caller gets an empty expression, so a label whose operand was
    // not built stores that instead of reading an absent entry.
    if (expressionStack.empty())
        return {};
    expression_t top = expressionStack.top();
    expressionStack.pop();
    return top;
}

type_t SystemBuilder::popType()
{
    if (typeStack.empty())
        return {};
    type_t top = typeStack.back();
    typeStack.pop_back();
    return top;
}

void SystemBuilder::dropExpressions(uint32_t n)
{
    // The count is clamped: asked for 3 with 1 on the stack, it removes 1. Failing instantiations
    // rely on this, since they may have fewer entries than the argument count says.
    expressionStack.pop(std::min(n, expressionStack.size()));
}

void SystemBuilder::openParameterScope()
{
    // The order matters: the collected parameters go into the new scope before `parameters` is
    // replaced by a fresh frame, so the next parameter list starts empty while the names just read
    // can be resolved from the pushed scope.
    frame_t scope = frame_t::createSubFrame(frames.back());
    scope.add(parameters);
    pushFrame(scope);
    parameters = frame_t::createFrame();
}

declarations_t& SystemBuilder::getCurrentDeclarations()
{
    // `procBegin` sets the template and `procEnd` clears it, so an `int after;` that follows a
    // process lands in the globals again.
    if (currentTemplate != nullptr)
        return *currentTemplate;
    return document.getGlobals();
}

// ---- declarations ---------------------------------------------------------------------------

variable_t* SystemBuilder::addVariable(type_t type, const std::string& name, expression_t initialiser)
{
    // The function is tested first because a function inside a template has both pointers set, and
    // its locals belong to the function. The innermost frame is passed along, as the name must be
    // visible in the block being read.
    if (currentFunction != nullptr)
        return document.addVariableToFunction(*currentFunction, frames.back(), type, name, initialiser);
    return document.addVariable(getCurrentDeclarations(), type, name, initialiser);
}

bool SystemBuilder::addFunction(type_t type, const std::string& name)
{
    return getCurrentDeclarations().addFunction(type, name, currentFunction);
}

void SystemBuilder::declProgress(bool hasGuard)
{
    // Operands come off in reverse order. For `v > 0 : v + 1` the guard was pushed first, so the
    // measure `v + 1` is on top and must be popped before it.
    expression_t measure = popExpression();
    expression_t guard = hasGuard ? popExpression() : expression_t();
    document.addProgressMeasure(getCurrentDeclarations(), guard, measure);
}

void SystemBuilder::ganttDeclStart(const char* name)
{
    // A chart uses two levels of frames. This one holds the chart's own select variables and stays
    // open until `ganttDeclEnd`; `ganttStart` opens a child of it for one entry, so an entry's
    // expressions can name both kinds of variable.
    currentGantt = std::make_unique<gantt_t>(name);
    pushFrame(frame_t::createSubFrame(frames.back()));
}

void SystemBuilder::ganttDeclSelect(const char* name)
{
    addSelectSymbol(name, frames.back());
}

void SystemBuilder::ganttEntrySelect(const char* name)
{
    addSelectSymbol(name, frames.back());
}

void SystemBuilder::ganttStart()
{
    pushFrame(frame_t::createSubFrame(frames.back()));
}

void SystemBuilder::ganttEntryEnd()
{
    // The entry's frame is kept before it is popped, because the mapping record needs its select
    // variables. In `v == j -> j` the value after the arrow was pushed last and so comes off
    // first.
    frame_t entryFrame = frames.back();
    expression_t value = popExpression();
    expression_t condition = popExpression();
    popFrame();
    // The operands and the frame are already gone at this point, so an entry without an open chart
    // leaves both stacks as they were before it.
    if (currentGantt)
        currentGantt->mapping.push_back({entryFrame, condition, value});
}

void SystemBuilder::ganttDeclEnd()
{
    frame_t chartFrame = frames.back();
    popFrame();
    if (!currentGantt)
        return;
    // The parameters are attached only now, when the chart's selects have been read. The reset
    // afterwards leaves no chart for a stray entry to be added to.
    currentGantt->parameters = chartFrame;
    document.addGanttChart(getCurrentDeclarations(), *currentGantt);
    currentGantt.reset();
}

void SystemBuilder::beforeUpdate()
{
    // The document holds one such expression, so a second `before_update` block replaces the
    // first.
    document.setBeforeUpdate(popExpression());
}

void SystemBuilder::afterUpdate()
{
    document.setAfterUpdate(popExpression());
}

// ---- templates, locations and branchpoints --------------------------------------------------

void SystemBuilder::procBegin(const char* name, bool isTimedAutomaton, const std::string& type,
                              const std::string& mode)
{
    // Dynamic templates are looked up first, so the body of a declared one is matched with its
    // declaration instead of being tested as a duplicate name.
    currentTemplate = document.getDynamicTemplate(name);
    if (currentTemplate != nullptr) {
        // The body of a declared dynamic template: its parameters are those of the
        // declaration; the definition's list is only compared with them.
        const frame_t& declared = currentTemplate->parameters;
        // The pairwise loop indexes both lists with one counter and needs equal lengths. Different
        // lengths therefore give a single report; with equal lengths there is one report per
        // differing pair, so `int a, int f` against `int a, bool f` gives one.
        if (parameters.getSize() != declared.getSize()) {
            report("Inconsistent parameters");
        } else {
            for (uint32_t i = 0; i < declared.getSize(); ++i) {
                const symbol_t& given = parameters[static_cast<int32_t>(i)];
                const symbol_t& expected = declared[static_cast<int32_t>(i)];
                if (given.getName() != expected.getName() ||
                    given.getType().getKind() != expected.getType().getKind())
                    report("Inconsistent parameters");
            }
        }
        // Set even after a mismatch was reported: the body that follows is still read into this
        // template.
        currentTemplate->isDefined = true;
    } else {
        // A duplicate is reported but a template is added all the same, so the locations and edges
        // that follow have an element of their own to go into and not the earlier template.
        if (frames.back().getIndexOf(name) != -1)
            handleError(duplicateDefinitionError(name));
        // Being listed as a chart wins over `isTimedAutomaton`: a listed name becomes a chart even
        // when the caller passes true. A plain automaton gets empty type and mode strings whatever
        // was passed.
        const bool isChart = std::find(lscTemplateNames.begin(), lscTemplateNames.end(), name) !=
                             lscTemplateNames.end();
        if (isTimedAutomaton && !isChart)
            currentTemplate = &document.addTemplate(name, parameters, true, "", "");
        else
            currentTemplate = &document.addTemplate(name, parameters, false, type, mode);
    }
    // From here names resolve through the template's own frame and then outwards. `procEnd` pops
    // it, which is why one template's locations cannot be named in another.
    pushFrame(currentTemplate->frame);
    parameters = frame_t::createFrame();
}

void SystemBuilder::procEnd()
{
    currentTemplate = nullptr;
    // Labels after the template cannot belong to its elements.
    currentEdge = nullptr;
    currentMessage = nullptr;
    currentCondition = nullptr;
    currentLscUpdate = nullptr;
    currentInstanceLine = nullptr;
    popFrame();
}

void SystemBuilder::declDynamicTemplate(const std::string& name)
{
    // Neither a duplicate name nor a bad parameter stops the declaration. The template is still
    // added, so a later body of that name finds it and is compared with these parameters.
    if (frames.back().getIndexOf(name) != -1)
        handleError(duplicateDefinitionError(name));
    for (uint32_t i = 0; i < parameters.getSize(); ++i) {
        if (!isDynamicParameterType(parameters[static_cast<int32_t>(i)].getType()))
            report("Dynamic template parameters can either be boolean or integer and cannot be references");
    }
    document.addDynamicTemplate(name, parameters);
    parameters = frame_t::createFrame();
}

void SystemBuilder::procState(const char* name, bool hasInvariant, bool hasExponentialRate)
{
    // For `{ y <= 1; 4 }` the invariant was pushed before the rate, so the rate is popped first.
    // Both flags are honoured before the template is tested, which keeps the stack balanced
    // outside a template.
    expression_t rate = hasExponentialRate ? popExpression() : expression_t();
    expression_t invariant = hasInvariant ? popExpression() : expression_t();
    if (currentTemplate != nullptr)
        currentTemplate->addLocation(name, invariant, rate);
}

void SystemBuilder::markLocation(const char* name, kind_t prefix, kind_t other)
{
    symbol_t symbol;
    if (!resolve(name, symbol) || !symbol.getType().is(LOCATION)) {
        report("$Location_expected");
        return;
    }
    const type_t type = symbol.getType();
    // Only the opposite mark is refused. Repeating the same mark is accepted and adds a second
    // prefix, so `commit B, B` gives a committed type wrapped in another.
    if (type.is(other)) {
        report("$States_cannot_be_committed_and_urgent_at_the_same_time");
        return;
    }
    // `symbol` is a local variable, but it refers to the same symbol as the location's `uid`, so
    // the new type shows up in the template.
    symbol.setType(type.createPrefix(prefix, position));
}

void SystemBuilder::procStateCommit(const char* name)
{
    markLocation(name, COMMITTED, URGENT);
}

void SystemBuilder::procStateUrgent(const char* name)
{
    markLocation(name, URGENT, COMMITTED);
}

void SystemBuilder::procStateInit(const char* name)
{
    symbol_t symbol;
    // A name that resolves to something else, such as a variable, is refused as well, and the
    // template's `init` stays as it was.
    if (!resolve(name, symbol) || !symbol.getType().is(LOCATION)) {
        report("$Location_expected");
        return;
    }
    if (currentTemplate != nullptr)
        currentTemplate->init = symbol;
}

void SystemBuilder::procBranchpoint(const char* name)
{
    if (currentTemplate != nullptr)
        currentTemplate->addBranchpoint(name);
}

// ---- edges ----------------------------------------------------------------------------------

void SystemBuilder::procEdgeBegin(const char* from, const char* to, bool controllable, const char* action)
{
    // Fills `symbol` as a side effect and accepts either kind of end point. `addEdge` then gets
    // symbols that are known to be a location or a branchpoint.
    const auto endpoint = [this](const char* name, symbol_t& symbol) {
        return resolve(name, symbol) && (symbol.getType().is(LOCATION) || symbol.getType().is(BRANCHPOINT));
    };
    symbol_t source;
    symbol_t target;
    const char* problem = nullptr;
    // The destination is looked at only when the source is good, so an edge with two bad ends
    // gives one report, for the source.
    if (!endpoint(from, source))
        problem = "$No_such_location_or_branchpoint_(source)";
    else if (!endpoint(to, target))
        problem = "$No_such_location_or_branchpoint_(destination)";
    if (problem != nullptr || currentTemplate == nullptr) {
        if (problem != nullptr)
            report(problem);
        // No edge: the labels that follow have nowhere to go. The scope is still opened so
        // that procEdgeEnd closes it.
        currentEdge = nullptr;
        pushFrame(frame_t::createSubFrame(frames.back()));
        return;
    }
    // `procEdgeEnd` does not clear this pointer; it stays on the edge until the next
    // `procEdgeBegin` or until `procEnd`.
    currentEdge = &currentTemplate->addEdge(source, target, controllable, action);
    // An edge without labels thus reads as guard 1, update 1 and weight 1, while its
    // synchronisation stays empty. A label replaces the constant.
    currentEdge->guard = makeConstant(1);
    currentEdge->assign = makeConstant(1);
    currentEdge->prob = makeConstant(1);
    // The select frame is also pushed as the innermost scope, so a guard such as `x > i` finds the
    // edge's select variable before a global of the same name.
    currentEdge->select = frame_t::createSubFrame(frames.back());
    pushFrame(currentEdge->select);
}

void SystemBuilder::procEdgeEnd(const char*, const char*)
{
    // Popped before the null test, because `procEdgeBegin` pushed a frame for a failed edge too.
    popFrame();
    if (currentEdge == nullptr || currentEdge->select.getSize() > 0)
        return;
    // The first edge without selects lends its frame and later ones drop their own for it. Such a
    // frame must not gain a symbol afterwards, as it would appear on every edge sharing it, and
    // its parent is the scope of that first edge, possibly in another template.
    if (emptySelect.empty())
        emptySelect = currentEdge->select;
    else
        currentEdge->select = emptySelect;
}

void SystemBuilder::procSelect(const char* name)
{
    // The type is still taken off the stack; left there, it would be picked up by the next
    // declaration that pops one.
    if (currentEdge == nullptr) {
        popType();
        return;
    }
    addSelectSymbol(name, currentEdge->select);
}

void SystemBuilder::procGuard()
{
    // The pop comes before the test here and in the label calls after it. With the order reversed,
    // a failed edge would leave its operand behind for a later call to take.
    expression_t guard = popExpression();
    if (currentEdge != nullptr)
        currentEdge->guard = guard;
}

void SystemBuilder::procSync(int32_t direction)
{
    expression_t channel = popExpression();
    if (currentEdge != nullptr)
        currentEdge->sync = expression_t::createSync(channel, direction, position);
}

void SystemBuilder::procUpdate()
{
    expression_t update = popExpression();
    if (currentEdge != nullptr)
        currentEdge->assign = update;
}

void SystemBuilder::procProb()
{
    expression_t weight = popExpression();
    if (currentEdge != nullptr)
        currentEdge->prob = weight;
}

void SystemBuilder::addSelectSymbol(const std::string& name, frame_t frame)
{
    // Popped before any check, so a rejected select leaves no type behind. The CONSTANT prefix is
    // added only when missing, so `const int` is not wrapped twice.
    type_t type = popType();
    if (!type.is(CONSTANT))
        type = type.createPrefix(CONSTANT);
    // The two checks give different messages: `bool` fails here, while a plain `int` passes and
    // fails the next one for lack of bounds.
    if (!type.is(SCALAR) && !type.is(INT)) {
        report("$Scalar_set_or_integer_expected");
        return;
    }
    if (!isBoundedRange(type)) {
        report("$Range_expected");
        return;
    }
    symbol_t existing;
    // The lookup has to precede `addSymbol`, or the name would find itself. Shadowing is only a
    // warning and the variable is still added. The frame is passed by value, yet the symbol
    // reaches the caller's frame, since copies of a `frame_t` refer to the same one.
    if (resolve(name, existing))
        handleWarning(shadowsAVariableError(name));
    frame.addSymbol(name, type);
}

// ---- chart elements -------------------------------------------------------------------------

void SystemBuilder::procInstanceLine()
{
    if (currentTemplate != nullptr)
        currentInstanceLine = &currentTemplate->addInstanceLine();
}

void SystemBuilder::instanceName(const char* name, bool hasArguments)
{
    const std::string text = name;
    symbol_t symbol;
    if (hasArguments) {
        // `T(1,v)` is cut at the parenthesis to give `T`.
        const std::string templateName = text.substr(0, text.find('('));
        if (!resolve(templateName, symbol) || symbol.getType().getKind() != INSTANCE)
            handleError(notATemplateError(templateName));
    } else if (resolve(text, symbol) && symbol.getType().getKind() == INSTANCE &&
               static_cast<const instance_t*>(symbol.getDataConst())->parameters.getSize() != 0) {
        // Naming a template that has parameters without giving arguments is reported, but the line
        // still gets its name below, so messages and conditions can refer to it.
        report("$Wrong_number_of_arguments_in_instance_line_name");
    }
    // The line is stored as its base `instance_t`, because a symbol's data is cast back to that
    // type elsewhere in this class.
    if (currentTemplate != nullptr && currentInstanceLine != nullptr)
        currentInstanceLine->uid = currentTemplate->frame.addSymbol(
            text, type_t::createPrimitive(INSTANCE_LINE), static_cast<instance_t*>(currentInstanceLine));
}

void SystemBuilder::instanceNameBegin(const char*)
{
    openParameterScope();
}

void SystemBuilder::instancNameEnd(const char* name, uint32_t arguments)
{
    frame_t scope = frames.back();
    popFrame();
    symbol_t symbol;
    // The name is looked up after the parameter scope has been popped, so a parameter cannot hide
    // the template.
    if (resolve(name, symbol) && symbol.getType().getKind() == INSTANCE) {
        const size_t expected = symbol.getType().size();
        if (arguments < expected) {
            report("$Too_few_arguments");
        } else if (arguments > expected) {
            report("$Too_many_arguments");
        } else if (arguments <= expressionStack.size()) {
            // The arguments are copied out before they are removed, as they are needed for both
            // the name and the mapping. The name is rebuilt from the parsed expressions without
            // spaces: `T(1, v)` becomes `T(1,v)`.
            std::vector<expression_t> values = expressionStack.topEntries(arguments);
            expressionStack.pop(arguments);
            std::string text = name;
            text += '(';
            for (size_t i = 0; i < values.size(); ++i) {
                if (i != 0)
                    text += ',';
                text += values[i].toString();
            }
            text += ')';
            this->instanceName(text.c_str(), true);
            if (currentInstanceLine != nullptr) {
                instance_t& source = *static_cast<instance_t*>(symbol.getData());
                document.fillInstance(*currentInstanceLine, source, scope, values);
                restrictArguments(source, values, *currentInstanceLine);
            }
            return;
        }
    }
    // Reached on each failing path, and only there: the good path has popped its arguments and
    // returned.
    dropExpressions(arguments);
}

void SystemBuilder::procMessage(const char* from, const char* to, int32_t location, bool inPrechart)
{
    // Cleared first, so that after either early return the label that follows is dropped and does
    // not overwrite the previous message.
    currentMessage = nullptr;
    symbol_t source;
    symbol_t target;
    if (!resolve(from, source) || !source.getType().is(INSTANCE_LINE)) {
        report("$No_such_instance_line_(source)");
        return;
    }
    if (!resolve(to, target) || !target.getType().is(INSTANCE_LINE)) {
        report("$No_such_instance_line_(destination)");
        return;
    }
    if (currentTemplate != nullptr)
        currentMessage = &currentTemplate->addMessage(source, target, location, inPrechart);
}

void SystemBuilder::procMessage(int32_t direction)
{
    expression_t channel = popExpression();
    if (currentMessage != nullptr)
        currentMessage->label = expression_t::createSync(channel, direction, position);
}

void SystemBuilder::procCondition(const std::vector<std::string>& anchors, int32_t location, bool inPrechart,
                                  bool hot)
{
    currentCondition = nullptr;
    std::vector<symbol_t> lines;
    bool failed = false;
    // The loop goes on after a bad anchor so that each unknown name gets its own report. Once one
    // has failed, no condition is made.
    for (const std::string& anchor : anchors) {
        symbol_t symbol;
        if (resolve(anchor, symbol) && symbol.getType().is(INSTANCE_LINE)) {
            if (!failed)
                lines.push_back(symbol);
        } else {
            report("$No_such_instance_line_(anchor)");
            failed = true;
        }
    }
    // Done before the `failed` test, so the warning is given even when an anchor was wrong. The
    // condition itself is then stored as cold.
    if (inPrechart && hot) {
        handleWarning(TypeException("$In_the_prechart_all_conditions_are_cold"));
        hot = false;
    }
    if (failed || currentTemplate == nullptr)
        return;
    currentCondition = &currentTemplate->addCondition(lines, location, inPrechart, hot);
    currentCondition->label = makeConstant(1);
}

void SystemBuilder::procCondition()
{
    expression_t label = popExpression();
    if (currentCondition != nullptr)
        currentCondition->label = label;
}

void SystemBuilder::procLscUpdate(const char* anchor, int32_t location, bool inPrechart)
{
    currentLscUpdate = nullptr;
    symbol_t symbol;
    if (!resolve(anchor, symbol) || !symbol.getType().is(INSTANCE_LINE)) {
        report("$No_such_instance_line_(anchor)");
        return;
    }
    if (currentTemplate == nullptr)
        return;
    currentLscUpdate = &currentTemplate->addUpdate(symbol, location, inPrechart);
    currentLscUpdate->label = makeConstant(1);
}

void SystemBuilder::procLscUpdate()
{
    expression_t label = popExpression();
    if (currentLscUpdate != nullptr)
        currentLscUpdate->label = label;
}

void SystemBuilder::hasPrechart(bool value)
{
    if (currentTemplate != nullptr)
        currentTemplate->hasPrechart = value;
}

// ---- instantiation, processes and priorities ------------------------------------------------

void SystemBuilder::restrictArguments(const instance_t& source, const std::vector<expression_t>& arguments,
                                      instance_t& target)
{
    // Stops at the shorter of the two lists, so neither is read past its end.
    const uint32_t count = std::min<uint32_t>(source.parameters.getSize(), static_cast<uint32_t>(arguments.size()));
    for (uint32_t i = 0; i < count; ++i) {
        // If `T` restricts `n` and is used as `T(d, v)`, only what `d` depends on is added and `v`
        // is ignored. Since the target carries its own restricted set, an instance made from
        // another instance passes the restriction on.
        if (source.restricted.count(source.parameters[static_cast<int32_t>(i)]) != 0)
            addExpressionDependencies(target.restricted, arguments[i]);
    }
}

void SystemBuilder::instantiationBegin(const char* name, uint32_t, const char* templateName)
{
    if (frames.back().getIndexOf(name) != -1)
        handleError(duplicateDefinitionError(name));
    symbol_t symbol;
    // The report is made here only. `instantiationEnd` repeats the test silently, so a bad
    // template name gives one message, and the scope is opened anyway because that call pops it.
    if (!resolve(templateName, symbol) || !isTemplateKind(symbol.getType().getKind()))
        report("$Not_a_template");
    openParameterScope();
}

void SystemBuilder::instantiationEnd(const char* name, uint32_t, const char* templateName, uint32_t arguments)
{
    frame_t scope = frames.back();
    popFrame();
    symbol_t symbol;
    if (resolve(templateName, symbol) && isTemplateKind(symbol.getType().getKind())) {
        const size_t expected = symbol.getType().size();
        if (arguments < expected) {
            report("$Too_few_arguments");
        } else if (arguments > expected) {
            report("$Too_many_arguments");
        } else if (arguments <= expressionStack.size()) {
            std::vector<expression_t> values = expressionStack.topEntries(arguments);
            expressionStack.pop(arguments);
            instance_t& source = *static_cast<instance_t*>(symbol.getData());
            // The kind of the source decides the kind of the instance, so instantiating a chart
            // gives a chart instance.
            instance_t& instance = symbol.getType().getKind() == INSTANCE
                                       ? document.addInstance(name, source, scope, values)
                                       : document.addLscInstance(name, source, scope, values);
            restrictArguments(source, values, instance);
            return;
        }
    }
    dropExpressions(arguments);
}

void SystemBuilder::process(const char* name)
{
    symbol_t symbol;
    // These two failures are thrown, unlike those in `procPriority`. Nothing has been added at
    // that point, so a bad name leaves the process list unchanged.
    if (!resolve(name, symbol))
        throw noSuchProcessError(name);
    if (symbol.getType().getKind() != INSTANCE)
        throw notATemplateError(symbol.getName());
    document.addProcess(*static_cast<instance_t*>(symbol.getData()), position);
    // The process takes the level reached so far in the system line. In `P, R < Q` both `P` and
    // `R` get 0 and `Q` gets 1.
    procPriority(name);
}

void SystemBuilder::processListEnd() {}

void SystemBuilder::done() {}

void SystemBuilder::incProcPriority()
{
    ++currentProcPriority;
}

void SystemBuilder::procPriority(const char* name)
{
    symbol_t symbol;
    if (resolve(name, symbol))
        document.setProcPriority(name, currentProcPriority);
    else
        handleError(noSuchProcessError(name));
}

void SystemBuilder::beginChanPriority()
{
    document.beginChanPriority(popExpression());
}

void SystemBuilder::addChanPriority(char separator)
{
    expression_t channel = popExpression();
    // The channel is popped even when no priority list has been begun; it is then dropped, as
    // there is no list to extend.
    if (!document.getChanPriorities().empty())
        document.addChanPriority(separator, channel);
}

void SystemBuilder::defaultChanPriority()
{
    // An empty expression stands for `default`. It takes the place of a channel on the stack, so
    // `beginChanPriority` and `addChanPriority` need no special case.
    expressionStack.push(expression_t());
}

// ---- query and model-option records ---------------------------------------------------------

void SystemBuilder::modelOption(const char* key, const char* value)
{
    // This and the query calls below only forward to `queries`, which keeps its own state between
    // begin and end. They touch neither the expression stack nor the frames.
    queries.modelOption(key, value);
}

void SystemBuilder::queryBegin()
{
    queries.queryBegin();
}

void SystemBuilder::queryFormula(const char* formula, const char* location)
{
    queries.queryFormula(formula, location);
}

void SystemBuilder::queryComment(const char* comment)
{
    queries.queryComment(comment);
}

void SystemBuilder::queryOption(const char* key, const char* value)
{
    queries.queryOption(key, value);
}

void SystemBuilder::expectationBegin()
{
    queries.expectationBegin();
}

void SystemBuilder::expectationEnd()
{
    queries.expectationEnd();
}

void SystemBuilder::expectationValue(const char* result, const char* type, const char* value)
{
    queries.expectationValue(result, type, value);
}

void SystemBuilder::expectResource(const char* type, const char* value, const char* unit)
{
    queries.expectResource(type, value, unit);
}

void SystemBuilder::queryResultsBegin() {}

void SystemBuilder::queryResultsEnd() {}

void SystemBuilder::queryEnd()
{
    queries.queryEnd();
}

}  // namespace TIRNA

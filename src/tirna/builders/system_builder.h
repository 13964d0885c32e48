#pragma once
// The builder that gives a model document its structure: templates with their locations,
// branchpoints and edges, live sequence charts with their instance lines, messages,
// conditions and updates, instantiations, the process list and its priorities, channel
// priorities, progress measures, gantt charts, the before and after updates, and the query
// and model-option records kept with the model.
//
// The parser (for model text) and the XML reader (for model documents) call it in document
// order; the expression and statement layers below it build the types, expressions,
// declarations and function bodies. A label operation (guard, synchronisation, update,
// probability, select, chart labels) writes into the element made by the matching begin
// operation just before it; when that operation failed there is no such element, and the
// label's expression or type is consumed and dropped, never written into another element.
//
// Errors are recorded in the document at the current position, either at once (handleError,
// handleWarning) or by throwing TypeException where the operation says so; the caller (the
// parser or the XML reader) records a thrown one the same way. Queries written inside model
// text are refused with NotSupportedException ("property is not supported"): this builder
// keeps queries as text records only. A builder serves one load; the document outlives it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tirna/document/query_records.h"
#include "tirna/builders/statement_builder.h"

namespace TIRNA {

class SystemBuilder : public StatementBuilder
{
public:
    /// Imported libraries are looked up in the given directories (see StatementBuilder).
    SystemBuilder(TimedAutomataSystem& document, std::vector<std::filesystem::path> librarySearchPaths);
    ~SystemBuilder() override;

    // Progress measures and gantt charts.
    void declProgress(bool hasGuard) override;
    void ganttDeclStart(const char* name) override;
    void ganttDeclSelect(const char* name) override;
    void ganttDeclEnd() override;
    void ganttStart() override;
    void ganttEntrySelect(const char* name) override;
    void ganttEntryEnd() override;

    // Templates, locations and branchpoints.
    void procBegin(const char* name, bool isTimedAutomaton, const std::string& type,
                   const std::string& mode) override;
    void procEnd() override;
    void procState(const char* name, bool hasInvariant, bool hasExponentialRate) override;
    void procStateCommit(const char* name) override;
    void procStateUrgent(const char* name) override;
    void procStateInit(const char* name) override;
    void procBranchpoint(const char* name) override;
    void declDynamicTemplate(const std::string& name) override;

    // Edges and their labels.
    void procEdgeBegin(const char* from, const char* to, bool controllable, const char* action) override;
    void procEdgeEnd(const char* from, const char* to) override;
    void procSelect(const char* name) override;
    void procGuard() override;
    void procSync(int32_t direction) override;
    void procUpdate() override;
    void procProb() override;

    // Chart elements.
    void procInstanceLine() override;
    void instanceName(const char* name, bool hasArguments) override;
    void instanceNameBegin(const char* name) override;
    void instancNameEnd(const char* name, uint32_t arguments) override;
    void procMessage(const char* from, const char* to, int32_t location, bool inPrechart) override;
    void procMessage(int32_t direction) override;
    void procCondition(const std::vector<std::string>& anchors, int32_t location, bool inPrechart,
                       bool hot) override;
    void procCondition() override;
    void procLscUpdate(const char* anchor, int32_t location, bool inPrechart) override;
    void procLscUpdate() override;
    void hasPrechart(bool value) override;

    // Instantiation, the process list and priorities.
    void instantiationBegin(const char* name, uint32_t parameters, const char* templateName) override;
    void instantiationEnd(const char* name, uint32_t parameters, const char* templateName,
                          uint32_t arguments) override;
    /// Throws "$No_such_process: <name>" or "$Not_a_template: <name>".
    void process(const char* name) override;
    void processListEnd() override;
    void done() override;
    void incProcPriority() override;
    void procPriority(const char* name) override;
    void beginChanPriority() override;
    void addChanPriority(char separator) override;
    void defaultChanPriority() override;
    void beforeUpdate() override;
    void afterUpdate() override;

    // Query and model-option records.
    void modelOption(const char* key, const char* value) override;
    void queryBegin() override;
    void queryFormula(const char* formula, const char* location) override;
    void queryComment(const char* comment) override;
    void queryOption(const char* key, const char* value) override;
    void expectationBegin() override;
    void expectationEnd() override;
    void expectationValue(const char* result, const char* type, const char* value) override;
    void expectResource(const char* type, const char* value, const char* unit) override;
    void queryResultsBegin() override;
    void queryResultsEnd() override;
    void queryEnd() override;

    // Where declarations go.
    variable_t* addVariable(type_t type, const std::string& name, expression_t initialiser) override;
    bool addFunction(type_t type, const std::string& name) override;

protected:
    /// The template's declarations while a template is built, the global ones otherwise.
    declarations_t& getCurrentDeclarations();
    /// Adds a select variable (its type taken off the type stack, made constant; it must be
    /// a range of integers or of a scalar set) to the frame.
    void addSelectSymbol(const std::string& name, frame_t frame);

    /// Priority level of the processes named next in the system line.
    int32_t currentProcPriority = 0;
    /// The records the label operations write into; null when the element that should
    /// have made them failed. None is owned.
    edge_t* currentEdge = nullptr;
    condition_t* currentCondition = nullptr;
    update_t* currentLscUpdate = nullptr;
    message_t* currentMessage = nullptr;
    instance_line_t* currentInstanceLine = nullptr;
    /// The gantt chart being declared, handed to the document at its end.
    std::unique_ptr<gantt_t> currentGantt;
    /// The select frame of every edge that selects nothing: the first such edge's frame, which
    /// the later ones share once their labels are read (an edge's select frame is read only for
    /// its symbols once the edge is built; most edges have none, and a frame of their own would
    /// take a record per edge).
    frame_t emptySelect;

private:
    /// The top expression, removed; the empty expression when the stack is empty.
    expression_t popExpression();
    /// The top type, removed; the empty type when the stack is empty.
    type_t popType();
    /// Removes up to n expressions.
    void dropExpressions(uint32_t n);
    /// Opens a scope under the innermost one holding the collected parameters, and starts a
    /// new parameter collection.
    void openParameterScope();
    /// Marks the named location committed or urgent (`prefix`); `other` is the one it may
    /// not already carry.
    void markLocation(const char* name, kind_t prefix, kind_t other);
    /// Adds each restricted parameter's argument dependencies to `target`'s restricted set.
    static void restrictArguments(const instance_t& source, const std::vector<expression_t>& arguments,
                                  instance_t& target);

    QueryRecords queries;
};

}  // namespace TIRNA

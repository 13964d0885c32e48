#pragma once
// The translator: a system builder that re-emits pieces of a model document into the same
// document. It declares global variables under names that do not clash, opens templates like
// another template (its parameters, variables and functions), copies templates, creates
// instances, turns process sets into plain processes, puts instances' parameter values into
// expressions, and builds the small expressions the observer composition is made of.
//
// It works on the document it was built over and changes it: the composition hands it a copy
// of the loaded model, never the loaded model itself. Names that must resolve and do not raise
// std::logic_error "Unresolved symbol". Errors that the inherited builder operations find are
// recorded in the document, as when the model was read.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "compiler/observer/process_catalogue.h"
#include "tirna/builders/system_builder.h"

namespace observer {

class Translator : public TIRNA::SystemBuilder
{
public:
    /// Over the document (not owned, must outlive the translator): the processes compiled from
    /// it before composition, the constant evaluation, and the chart instance the composition
    /// observes (a record of the document).
    Translator(TIRNA::TimedAutomataSystem& document, std::vector<CompiledProcess> system, ConstantEvaluator evaluate,
               TIRNA::instance_t& scenario);
    ~Translator() override;

protected:
    using Mapping = std::map<TIRNA::symbol_t, TIRNA::expression_t>;

    // ---- names and declarations ---------------------------------------------------------
    /// Whether the name is declared in the builder's scope or in the chart template's.
    bool isDeclared(const std::string& name) const;
    /// Appends "_o" to the name as long as it is declared.
    void makeUnique(std::string& name) const;
    /// Makes the name unique and declares a global int in -32768..32767 without initialiser.
    void declareGlobalInt(std::string& name);
    /// Makes the name unique and declares a global bool with the initial value.
    void declareGlobalBool(std::string& name, bool value);

    // ---- processes and templates --------------------------------------------------------
    /// Replaces every process set of the process list by its members, as plain processes
    /// named without parentheses (P(1,2) becomes P1_2) with the set's priority, and renames
    /// the chart instance lines that named a member.
    void expandProcessSets();
    /// The mapping of a member of the process set: the template's parameters to their
    /// arguments, with the member's values (the leading bindings) put for the free parameters.
    /// A free parameter's value that is not an integer raises std::logic_error
    /// "Error in Translator::getMapping().".
    Mapping getMapping(const TIRNA::instance_t& set, const std::vector<ProcessParameter>& bindings) const;
    /// Whether two or more processes of the document instantiate the template.
    bool hasSharedTemplate(const TIRNA::template_t* templ) const;
    /// A copy of the template named by the name followed by "Template" (the name is changed to
    /// it): locations, branchpoints and edges with every label, select variables, controllable
    /// flags and action names, over the template's parameters, variables and functions.
    TIRNA::template_t* copyTemplate(TIRNA::template_t& templ, std::string& name);
    /// Opens a new timed-automaton template with the given template's parameters, variables and
    /// functions (the functions read again from their text); the template stays open. After it,
    /// relink() moves expressions of the given template over to the new one.
    void beginTemplateLike(TIRNA::template_t& templ, const std::string& name);
    /// Declares an instance of the named template binding its parameters as the mapping does,
    /// and answers its record with the unbound count set.
    TIRNA::instance_t* instantiate(const std::string& name, const std::string& templateName, size_t arguments,
                                   const Mapping& mapping, size_t unbound);
    /// A copy of the expression in which every name of a parameter of the instance's mapping is
    /// replaced by its argument: the argument's value when it is a constant, else (a reference,
    /// say) the argument itself.
    TIRNA::expression_t instantiateExpression(const TIRNA::expression_t& expression,
                                              const TIRNA::instance_t& instance) const;
    /// A copy of an expression of the template last given to beginTemplateLike, in which its
    /// functions and locations are those of the new template.
    TIRNA::expression_t relink(const TIRNA::expression_t& expression) const;
    /// The value of a constant expression, printed; the expression itself when it is not one.
    std::string valueText(const TIRNA::expression_t& expression) const;

    // ---- edges of the open template -----------------------------------------------------
    /// Whether the open template has an edge between the two locations: any edge when the
    /// synchronisation is empty, else one with an equal synchronisation and no guard (the
    /// guard 1 of an edge made without one).
    bool edgeExists(const std::string& from, const std::string& to, const TIRNA::expression_t& sync);
    /// Removes the edges that edgeExists finds for a synchronisation, keeping the others' order.
    void removeEdges(const std::string& from, const std::string& to, const TIRNA::expression_t& sync);
    /// Removes the edge with the number from the template's edges.
    static void removeEdge(TIRNA::template_t& templ, int32_t number);
    /// Adds an edge between two locations of the open template, as the builder does.
    void beginEdge(const std::string& from, const std::string& to);
    void endEdge();
    /// The edge that beginEdge made; null when the builder could not make it.
    TIRNA::edge_t* openEdge() const { return currentEdge; }

    // ---- expressions --------------------------------------------------------------------
    TIRNA::expression_t identifier(const std::string& name) const;
    TIRNA::expression_t intConstant(int32_t value) const;
    TIRNA::expression_t boolConstant(bool value) const;
    /// b when a is empty or the constant 1, else a && b.
    TIRNA::expression_t andJoin(const TIRNA::expression_t& a, const TIRNA::expression_t& b) const;
    /// b when a is empty or a constant, else (a, b).
    TIRNA::expression_t commaJoin(const TIRNA::expression_t& a, const TIRNA::expression_t& b) const;
    TIRNA::expression_t makeEquals(const std::string& name, int32_t n) const;
    TIRNA::expression_t andEquals(const TIRNA::expression_t& e, const std::string& name, int32_t n) const;
    TIRNA::expression_t makeAssignInt(const std::string& name, int32_t n) const;
    TIRNA::expression_t makeAssignBool(const std::string& name, bool value) const;
    TIRNA::expression_t makeFlag(const std::string& name, bool positive) const;
    TIRNA::expression_t andFlag(const TIRNA::expression_t& e, const std::string& name, bool positive) const;
    TIRNA::expression_t commaAssignBool(const TIRNA::expression_t& e, const std::string& name, bool value) const;
    TIRNA::expression_t commaAssignInt(const TIRNA::expression_t& e, const std::string& name, int32_t n) const;

    /// The chart template of the observed instance.
    TIRNA::template_t& chart() const { return *scenario->templ; }
    /// The number of the process, entered as 0 when it has none yet.
    int32_t processId(const std::string& name) { return processIds[name]; }

    /// Cut number to the cut and the index of the observer location that stands for it.
    std::map<int32_t, std::pair<TIRNA::lsc_cut_t, int32_t>> cuts;
    std::vector<CompiledProcess> system;
    ConstantEvaluator evaluate;
    TIRNA::instance_t* scenario;
    TIRNA::instance_t* observer = nullptr;
    std::map<std::string, int32_t> processIds;
    std::string observerTemplateName = "obsTATemplate";
    std::string srcName = "src";
    std::string dstName = "dst";
    std::string nextCommittedName = "nxtCmt";
    std::string mayFireName = "mayFire";
    std::string channelSuffix = "_o";
    int32_t lminIndex = -1;
    int32_t lmaxIndex = -1;
    int32_t errIndex = -1;
    std::vector<TIRNA::lsc_region_t> regions;
    std::vector<TIRNA::expression_t> disjuncts;

private:
    /// Symbols of the template last given to beginTemplateLike (functions, then locations as
    /// they are added) and their counterparts in the new template.
    std::map<TIRNA::symbol_t, TIRNA::symbol_t> likeSymbols;
    TIRNA::template_t* likeSource = nullptr;
};

}  // namespace observer

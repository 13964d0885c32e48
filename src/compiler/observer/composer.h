#pragma once
// The observer composition for live sequence chart queries ("sat: <chart>").
//
// A chart query cannot be checked on the model as written. The composer makes a copy of the
// model and composes into it an observer automaton that follows the chart: one location per
// cut of the chart ("lmin" where the main chart starts, "lmax" where it is complete, the
// committed "Err" for violations); it instruments the model's templates so that every
// synchronisation on a channel the chart observes is reported to the observer with the numbers
// of its sender and receiver before anything else may happen; and it adds the observer as a
// process. The query then holds when "lmin" leads to "lmax" in the composed model.
//
// The loaded model is never changed: the composition works on a copy, and a failure leaves
// nothing behind but the exception.
//
// The observer protocol for one message on an observed channel c from process i to process j:
// the sender's edge (guarded by mayFire, and by !nxtCmt when it leaves a committed location)
// synchronises on c as in the model, sets src = i and mayFire = false, the receiver's edge sets
// dst = j; the sender then sits in a new committed location until it synchronises with the
// observer on c's observer channel (c's name and the channel suffix), setting mayFire = true.
// The observer moves to the next cut when (i, j) is a chart message that may happen now, stays
// where it is when no chart message on c pairs i and j, and has no edge (or one into "Err")
// otherwise. Every observer edge resets src and dst to 0.

#include <memory>
#include <string>
#include <vector>

#include "compiler/observer/translator.h"

namespace observer {

/// The composed copy of a model and the operands of the query's leads-to property.
struct ComposedModel
{
    /// The copy with the observer composed in, type-checked; owned here.
    std::unique_ptr<TIRNA::TimedAutomataSystem> document;
    /// The observer process's name in the copy ("obsTA", or with "_o" appended when taken).
    std::string observerName;
    /// OBSERVER_LOCATION of the observer's locations: operand 0 tests "lmin", operand 1 "lmax".
    TIRNA::expression_t property;

    TIRNA::expression_t lmin() const { return property[0]; }
    TIRNA::expression_t lmax() const { return property[1]; }
};

class Composer : public Translator
{
public:
    /// Composes the observer of the chart instance named `chart` (the name of a query
    /// "sat: <chart>") into a copy of the loaded model. `processes` are the processes compiled
    /// from the loaded model (compiledProcesses gives them without a compiler); `evaluate`
    /// computes constant expressions. The loaded model is only read.
    ///
    /// Throws std::runtime_error "$No_such_scenario: <chart>" and "$Not_a_LSC_template: <chart>"
    /// for a name that is not a chart instance, "Chart without main chart: <chart>" for a chart
    /// with no element outside its prechart, "$No_such_TA_process: <name>" for an instance line
    /// that names no process, the first error message of the composed copy when it does not
    /// check; std::logic_error for a model that could
    /// not be copied and for the internal failures "Unresolved symbol", "Source not found" and
    /// "Error in Translator::getMapping().".
    static ComposedModel compose(TIRNA::TimedAutomataSystem& loaded, const std::string& chart,
                                 std::vector<CompiledProcess> processes,
                                 const ConstantEvaluator& evaluate = evaluateConstant);

    /// Over a document that the composition may change (a copy): see Translator.
    Composer(TIRNA::TimedAutomataSystem& document, std::vector<CompiledProcess> system, ConstantEvaluator evaluate,
             TIRNA::instance_t& scenario);
    ~Composer() override;

protected:
    /// Runs the passes in order and adds the observer process; the document's observer name
    /// then holds the observer's instance name.
    void run();

    // ---- preparation --------------------------------------------------------------------
    void prepareModel();
    void checkInstanceLines();

    // ---- the observer template and its cut automaton ------------------------------------
    void buildObserver();
    void buildCutLocations();
    void exploreCut(TIRNA::lsc_cut_t& cut);
    std::vector<TIRNA::lsc_region_t> enabledRegions(const TIRNA::lsc_cut_t& cut) const;
    std::string initialLocationName() const;
    std::string newLocationName(bool prechartEndsHere, bool maximal);
    std::string locationName(int32_t index) const;
    void commitSilentSource(const TIRNA::lsc_region_t& region, int32_t source,
                            const std::vector<TIRNA::lsc_region_t>& enabled);
    void labelRegionEdge(const TIRNA::lsc_region_t& region);
    void labelMessageEdge(const TIRNA::message_t* message, bool withTest, bool withReset);
    TIRNA::expression_t messageMatch(const TIRNA::message_t& message);
    TIRNA::expression_t resetSenderReceiver() const;
    /// A copy of a chart expression over the observer template's scope.
    TIRNA::expression_t inObserver(const TIRNA::expression_t& expression) const;

    // ---- ignored synchronisations, exits, resets and violations -------------------------
    std::vector<TIRNA::expression_t> collectSynchronisations() const;
    static bool hasSynchronisation(const std::vector<TIRNA::expression_t>& collected,
                                   const TIRNA::expression_t& sync);
    bool isNewSenderReceiverPair(const TIRNA::message_t& message,
                                 const std::vector<const TIRNA::message_t*>& pairs);
    void addIgnoreLoops();
    void addColdExits();
    TIRNA::expression_t negateCondition(const TIRNA::expression_t& condition, bool push);
    void addPrechartResets();
    void addInvariantLoops();
    void addErrorEdges();

    // ---- instrumentation of the model ---------------------------------------------------
    bool isObservedChannel(const TIRNA::expression_t& channel) const;
    bool suffixClashes() const;
    void chooseChannelSuffix();
    void splitSendingEdges();
    TIRNA::symbol_t observerChannel(const TIRNA::expression_t& sync, const std::string& name);
    void retargetObserverSyncs();
    void addNextCommittedFlags();
    void recordSenderReceiver();

private:
    /// Whether the first region of the cut's enabled regions exists and lies in the prechart
    /// together with every region of the cut.
    bool inPrechartWithNext(const TIRNA::lsc_cut_t& cut) const;
    /// Splits the process's sending edge with the number through a new committed location
    /// named after the counter, which it advances.
    void splitEdge(TIRNA::instance_t& process, int32_t edgeNumber, int32_t& counter);
    /// The channel of a reported synchronisation with each index that is not a constant
    /// replaced by a global variable that the update, extended here, sets to it first: the
    /// report then names the element that was synchronised on, whatever the update changes.
    TIRNA::expression_t storeIndices(const TIRNA::expression_t& channel, TIRNA::expression_t& update,
                                     std::vector<std::string>& stored, size_t depth = 0);

    /// Names of the global variables that hold channel indices between an edge and its
    /// report, one per array dimension; declared when first needed.
    std::vector<std::string> indexNames;
    TIRNA::template_t& observerTemplate() const { return *observer->templ; }
};

}  // namespace observer

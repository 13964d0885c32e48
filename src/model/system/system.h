#ifndef VASKEL_MODEL_SYSTEM_H
#define VASKEL_MODEL_SYSTEM_H

// The compiled network: one object per compiled model, made by the compiler with make_shared
// and owned by the model checker. It holds the processes, the variables of every kind with
// the bookkeeping that says where each one lives in a state, the clocks in three groups, the
// channel table with the priority relation, the model-wide expressions and hooks, the action
// names, the string literals, the table of all locations and the pool of released symbolic
// states. Everything else in the run-time model and the byte-code machine reaches the model
// through it.
//
// Variable numbering: static variables get 0, 1, ... in creation order (`variables`), those
// of spawned processes follow (`dynamicVariables`); byte code names variables by this index.
//
// Clock numbering: ordinary clocks 0, 1, 2, ... in creation order ("#t(0)" is 0, "#time" 1);
// the i-th hybrid clock created gets freeClockIndex - 1 - i (with the free index of the
// second compilation they occupy the indices just above the ordinary clocks, the first one
// highest); a clock of a spawned process gets the total clock count at its creation. Zones
// hold the ordinary clocks only.
//
// Ownership: the System owns its processes and variables (shared handles), its locations,
// the pooled states and its arrays. Processes, edges, locations, variables and states point
// back with plain pointers and never outlive it.

#include "model/system/channel_library.h"
#include "model/system/channel_priorities.h"
#include "model/expressions/expression.h"
#include "model/expressions/interval_set.h"
#include "model/system/location.h"
#include "model/system/model_element.h"
#include "model/expressions/variable.h"
#include "model/system/variable_table.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace TIRNA {
struct template_t;
}

class ConcreteState;
class DiscreteState;
class Edge;
class EvaluationContext;
class Process;
class SymbolicState;

class System : public ModelElement, public std::enable_shared_from_this<System>, public ChannelLibrary
{
public:
    struct GanttChart
    {
        std::string name;
        std::int32_t value = 0;
        std::vector<std::pair<std::shared_ptr<Expression>, std::shared_ptr<Expression>>> entries;
    };

    System();
    ~System() override;
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    // Each static process (Process::accept), then the visitor's visitSystem.
    void accept(ModelVisitor& visitor) override;

    // --- Builders: each registers the variable (index, owning list) and returns it ----------
    std::shared_ptr<Variable> addConstant(std::int32_t value, bool dynamic);
    std::shared_ptr<Variable> addFPConstant(bool dynamic, double value);
    // Sets the process's index, appends it, and returns its identifier constant.
    std::shared_ptr<Variable> addProcess(std::shared_ptr<Process> process, bool dynamic);
    std::shared_ptr<Variable> addStateVariable(std::string name, std::int32_t minimum, std::int32_t maximum,
                                               std::int32_t initial, bool dynamic);
    // The cells of a static integer array as one state array (see variable_table.h): cells in
    // ascending index, names "name[i]...", every cell of range [minimum, maximum]; `initials`
    // one value per cell or one for all. Registered in the state and data lists as its cells
    // would be one by one.
    const StateArray& addStateArray(std::string name, std::vector<StateArray::Dimension> dimensions,
                                    std::int32_t minimum, std::int32_t maximum, std::vector<std::int32_t> initials);
    // The cells of a static array of any shape as one state array: its integer cells take the
    // next integer words, its double cells the next double slots, and the array enters the
    // integer, double and stored lists as its cells would one by one. `integers` and
    // `doubles`: the initial values (see StateArray).
    const StateArray& addStateArray(std::string name, StateArray::Shape shape, std::vector<std::int32_t> integers,
                                    std::vector<double> doubles);
    // The cells of a static integer array of system meta variables (a function's locals or
    // parameters) as one array holding their values (see variable_table.h): names
    // "name[i]...", every cell of range [minimum, maximum] and starting at the minimum.
    const StateArray& addSystemMetaIntArray(std::string name, std::vector<StateArray::Dimension> dimensions,
                                         std::int32_t minimum, std::int32_t maximum);
    // The cells of a declared static array of system meta variables (every cell held) as one
    // array holding their values, each starting at its initial value; it enters no list.
    const StateArray& addSystemMetaArray(std::string name, StateArray::Shape shape, std::vector<std::int32_t> integers,
                                         std::vector<double> doubles);
    // The channels of a static channel array (see ChannelLibrary::addChannelArray) with the
    // constants of their ids as one array of constants (see variable_table.h), registered as
    // the cells' constants would be one by one; returns the first id.
    std::int32_t addChannelArray(std::string name, std::vector<StateArray::Dimension> dimensions, bool urgent,
                                 bool broadcast);
    // Packs a boolean array (at least one element), 32 elements per fresh integer word (of the
    // spawned processes' words when `dynamic`).
    std::vector<std::shared_ptr<Variable>> addBitVariable(const std::string& name, std::int32_t firstIndex,
                                                          const std::vector<bool>& initialBits, bool dynamic);
    // A meta word of the state (listed in stateMetaVariables), no integer word.
    std::shared_ptr<Variable> addStateMetaVariable(std::string name, std::int32_t minimum, std::int32_t maximum,
                                                   std::int32_t initial);
    // Its current value starts at the minimum; the compiler assigns the initial value.
    std::shared_ptr<Variable> addSystemMetaVariable(std::string name, bool hidden, std::int32_t minimum,
                                                    std::int32_t maximum, std::int32_t initial, bool dynamic);
    // One system meta variable per element (at least one), range 0..1, current value 0.
    std::vector<std::shared_ptr<Variable>> addSystemMetaArray(const std::string& name, bool hidden,
                                                              std::int32_t firstIndex,
                                                              const std::vector<bool>& initialBits);
    std::shared_ptr<Variable> addSystemMetaFPVariable(std::string name, bool hidden, bool dynamic, double initial);
    std::shared_ptr<Variable> addFPVariable(std::string name, bool dynamic, double initial);
    std::shared_ptr<Variable> addLocationVariable(std::uint64_t processIndex, Location* location, bool dynamic);
    std::shared_ptr<Variable> addClock(std::string name, bool dynamic, bool hybrid, double initial);
    // Registration alone: index, owning list, dynamic flag.
    std::shared_ptr<Variable> addVariable(std::shared_ptr<Variable> variable, bool dynamic);
    // Drops every variable from `index` on from the owning lists (nothing else): only for
    // variables that entered no per-kind list (the compiler's hidden temporaries).
    void truncateVariables(std::uint64_t index);

    void setFreeClockIndex(std::uint64_t index) noexcept { freeClockIndex = index; }
    // The clock variable with that clock index (below the total number of clocks).
    ClockVariable* getClockVariable(std::uint64_t clockIndex) const;
    // The clock indices of the clock variables whose variable indices lie in `indices`.
    IndexIntervalSet clockIndicesOf(const IndexIntervalSet& indices) const;
    std::uint64_t clockCount() const noexcept { return clocks.size() + hybridClocks.size() + dynamicClocks.size(); }

    // --- Lookups -------------------------------------------------------------------------------
    // The variable with that index: static ones first, then dynamic ones.
    Variable* getVariable(std::uint64_t index) const;
    const std::shared_ptr<Variable>& getVariableHandle(std::uint64_t index) const;
    std::uint64_t variableCount() const noexcept { return variables.size() + dynamicVariables.size(); }
    // The process with that index: static ones first, then spawned ones.
    Process* getProcess(std::uint64_t index) const;
    std::uint64_t processCount() const noexcept { return processes.size() + dynamicProcesses.size(); }
    // The first static variable with that name, or an empty handle.
    const std::shared_ptr<Variable>& findVariable(const std::string& name) const;
    Process* findProcess(const std::string& name) const;

    // --- Model-wide expressions -------------------------------------------------------------
    // "#depth" (incremented after every transition) and "#dist"; each made once.
    void addDepthVariable();
    void addDistVariable();
    // The first expression given becomes the member; later ones run after it.
    void addBeforeUpdate(std::shared_ptr<Expression> expression);
    void addAfterUpdate(std::shared_ptr<Expression> expression);

    // --- Actions and locations ------------------------------------------------------------------
    // One name per index 0..size-1.
    void setActionNames(const std::map<std::string, std::int32_t>& names);
    // "delay" for -1; otherwise the name of a valid index.
    std::string getActionName(std::int32_t index) const;
    void setLocationCount(std::uint64_t count) { locationTable.setLocationCount(count); }

    // --- Channel priorities (channel_priorities.h), over the ids 0..N of the channel table ---
    // Every id of `lower` below every id of `higher`.
    void addPriorityRelation(const std::vector<std::int32_t>& lower, const std::vector<std::int32_t>& higher);
    // A channel named in a priority declaration relates to every unnamed one as to "default".
    void applyDefaultPriority(const std::vector<bool>& named);
    // Closes the relation; false with the message "$Inconsistent_priorities_for_channels q $and q"
    // when it is cyclic (or one naming the limit of ChannelPriorities); sets priorityOrderTotal
    // when every two levels are ordered.
    bool setChannelPriorities(std::string& message);
    // Empties the relation, sized for the current channel count.
    void resizePriorities();
    bool isLowerPriority(std::size_t lower, std::size_t higher) const;
    // Whether transition a (a null-terminated edge vector, the sending or internal edge first)
    // has strictly higher priority than b in the state of the context: by the channels of
    // their first edges, then by process priority (a broadcast send by its sender's, others
    // by the highest of their processes').
    bool outranks(EvaluationContext& context, const Edge* const* a, const Edge* const* b) const;

    // --- Statistics and printing ------------------------------------------------------------
    void resetStatistics();
    void printStatistics(std::ostream& out) const;
    void printVariables(std::ostream& out) const;
    // "( P.L Q.M )": processes with a current location (and a non-zero mask byte, if a mask
    // is given).
    void printLocations(const DiscreteState& state, std::ostream& out, const std::uint8_t* mask) const;
    // "name=value " for every stored variable whose name does not begin with "#".
    void printVariableValues(const DiscreteState& state, std::ostream& out) const;
    void printState(const DiscreteState& state, std::ostream& out, const std::uint8_t* mask) const;

    // --- Symbolic states -------------------------------------------------------------------------
    // The most recently released state of the pool, unchanged; a fresh state (empty zone set,
    // mark 0, trace index -1) when the pool is empty.
    SymbolicState* newSymbolicState();
    // Gives the state back to the pool of its own System.
    static void releaseSymbolicState(SymbolicState* state);
    // The invariant of each static process's current location, in process order; false at the
    // first that fails (its process index stored in *failed when given).
    bool checkInvariants(EvaluationContext& context, std::uint32_t* failed = nullptr) const;
    // Marks the stopped (rate 0) clocks of the current locations in `buffer` (2W words,
    // W = (clocks + 31) / 32: the stopped set, then the assigned set); true when some clock
    // is stopped.
    bool computeRates(EvaluationContext& context, std::int32_t* buffer) const;
    // The before-update expression, the updates of the edges in order, the after-update one.
    // With `modestUpdates` the static integer words are updated in a scratch copy (made once
    // per System) that is written back when all have run.
    void executeUpdates(EvaluationContext& context, const Edge* const* edges) const;
    // The initial locations, the initial variable values and the zone set where every clock
    // is 0, with mark 0 and trace index -1, from the pool (the caller releases it).
    // InitialStateUndefinedException "Invalid invariant for this state", with the state back
    // in the pool, when an invariant fails.
    SymbolicState* makeInitialSymbolicState();
    // The same as a concrete state: initial values, clocks at their initial values.
    std::unique_ptr<ConcreteState> makeInitialConcreteState();

    // --- Preparation and hooks -----------------------------------------------------------------
    // Analyses every static process, runs the constructors, and refuses a location named
    // "__RESET__" (RuntimeException; the constructors have run).
    void prepare();
    // Forgets what spawned processes added (their processes, variables, clocks, words).
    void clearDynamic();
    // The "__ON_BEGIN__" (respectively "__ON_END__") calls, in order, in the context.
    void runBeginHooks(EvaluationContext& context);
    void runEndHooks(EvaluationContext& context);
    // RuntimeException "Control queries do not support stop-watches (clocks that stop with
    // rate 0)" once a delay stopped a clock.
    void rejectStopWatches() const;
    // Always true: callers treat the "#time" clock specially.
    static bool alwaysTrue() noexcept { return true; }

    // --- Hooks -------------------------------------------------------------------------------
    // Evaluates the destructor hooks once for every run of the constructors.
    void runDestructors();

    std::int32_t actionCount = 0;
    std::unique_ptr<std::string[]> actionNames;
    std::uint64_t actionNameCount = 0;
    bool modestUpdates = false;
    // Allocated on the first update under Modest semantics (intWordCount words).
    mutable std::unique_ptr<std::int32_t[]> modestScratch;
    std::vector<std::shared_ptr<Process>> processes;
    std::vector<std::shared_ptr<Process>> dynamicProcesses;
    VariableTable variables;
    std::vector<std::shared_ptr<Variable>> dynamicVariables;
    IndexIntervalSet dataVariableIndices;
    IndexIntervalSet clockVariableIndices;
    IndexIntervalSet locationVariableIndices;
    VariableList intVariables;
    VariableList dynamicIntVariables;
    std::vector<Variable*> stateMetaVariables;
    std::vector<Variable*> systemMetaVariables;
    VariableList storedVariables;
    VariableList dynamicStoredVariables;
    VariableList fpVariables;
    std::vector<Variable*> dynamicFpVariables;
    std::uint64_t freeClockIndex = 0;
    std::vector<ClockVariable*> clocks;
    std::vector<ClockVariable*> hybridClocks;
    std::vector<ClockVariable*> dynamicClocks;
    const std::uint32_t timeClockIndex = 1;
    std::uint64_t intWordCount = 0;
    std::uint64_t dynamicIntWordCount = 0;
    std::uint64_t metaWordCount = 0;
    std::uint64_t fpCount = 0;
    std::uint64_t dynamicFpCount = 0;
    bool hasPriorities = false;
    bool hasGlobalStateVariables = false;
    std::int32_t syncKind = 0;
    bool hasClockRates = false;
    bool hasClockGuardOnUrgentSync = false;
    bool hasClockCopy = false;
    bool hasClockGuardOnBroadcastReceive = false;
    bool hasStrictInvariants = false;
    bool hasStrictLowerBoundOnControllableEdges = false;
    bool usesStopWatches = false;
    bool priorityOrderTotal = false;
    bool queryFlag = false;
    // Set before a statistical query whose dynamics need integration: every simulation step
    // then integrates the clocks.
    bool needsIntegration = false;
    bool usesDoubleClockBounds = false;
    bool hasNonIntegerClockInit = false;
    bool compileFlag = false;
    ChannelPriorities priority;
    std::shared_ptr<Expression> beforeUpdate;
    std::shared_ptr<Expression> afterUpdate;
    std::vector<std::pair<std::shared_ptr<Expression>, std::shared_ptr<Expression>>> progressMeasures;
    std::vector<GanttChart> ganttCharts;
    LocationTable locationTable;
    std::deque<SymbolicState*> statePool;
    std::vector<TIRNA::template_t*> dynamicTemplates;
    std::vector<std::shared_ptr<Expression>> constructors;
    std::vector<std::shared_ptr<Expression>> destructors;
    std::vector<std::shared_ptr<Expression>> onBegin;
    std::vector<std::shared_ptr<Expression>> onEnd;
    std::vector<std::string> strings;
    bool constructorsRan = false;

private:
    std::size_t priorityWidth() const noexcept { return channels.size() + 1; }
};

#endif

/*
 * Registers the variables, clocks, processes and channels of a model and hands out the numbers by
 * which the rest of the program finds them. Each registration fixes a variable's index through the
 * variable list, takes words or slots from the counters of its kind, and enters the variable in
 * the lists and index sets for that kind. Static entries are numbered first and those of spawned
 * processes after them, so the lookups tell the two apart by comparing an index with the static
 * count. The lists by kind hold bare pointers; the variable lists share ownership of the objects.
 */
#include "model/system/system.h"

#include "model/expressions/evaluation_context.h"
#include "model/system/process.h"
#include "model/states/symbolic_state.h"

#include <string>

namespace {

// "name[index]" for an array element.
std::string elementName(const std::string& name, std::int32_t index)
{
    return name + "[" + std::to_string(index) + "]";
}

}  // namespace

System::System() = default;

System::~System()
{
    // The hooks run before the pooled states are deleted and while the members still exist. An
    // exception must not leave a destructor, as that would end the program.
    try {
        runDestructors();
    } catch (...) {
        // A destructor hook that fails while the System goes away has nobody to report to.
    }
    for (SymbolicState* state : statePool)
        delete state;
}

void System::accept(ModelVisitor& visitor)
{
    // The processes are visited before the system itself, so a visitor has seen them when
    // visitSystem is called. Spawned processes are not visited here.
    for (const auto& process : processes)
        process->accept(visitor);
    visitor.visitSystem(*this);
}

// --- Registration --------------------------------------------------------------------------------

std::shared_ptr<Variable> System::addVariable(std::shared_ptr<Variable> variable, bool dynamic)
{
    // With 10 static and 2 dynamic variables, the next dynamic one gets index 12. The static
    // variables have to be complete before the first dynamic one: a static variable added later
    // would take index 10, which a dynamic one already has.
    if (dynamic) {
        variable->setIndex(variables.size() + dynamicVariables.size());
        variable->setDynamic(true);
        dynamicVariables.push_back(variable);
    } else {
        variable->setIndex(variables.size());
        variables.push_back(variable);
    }
    return variable;
}

void System::truncateVariables(std::uint64_t index)
{
    // With 10 static and 4 dynamic variables, index 12 keeps two dynamic ones, index 10 drops all
    // four, and index 14 or more changes nothing. An index below 10 shortens the static list
    // alone.
    if (index < variables.size())
        variables.resize(index);
    else if (index - variables.size() < dynamicVariables.size())
        dynamicVariables.resize(index - variables.size());
}

namespace {

void insertIndex(IndexIntervalSet& set, const Variable& variable)
{
    set.insert(static_cast<std::uint32_t>(variable.getIndex()));
}

}  // namespace

std::shared_ptr<Variable> System::addConstant(std::int32_t value, bool dynamic)
{
    return addVariable(std::make_shared<ConstantVariable>(value, dynamic), dynamic);
}

std::shared_ptr<Variable> System::addFPConstant(bool dynamic, double value)
{
    return addVariable(std::make_shared<ConstantFPVariable>(value), dynamic);
}

std::shared_ptr<Variable> System::addProcess(std::shared_ptr<Process> process, bool dynamic)
{
    // A spawned process is numbered after all static ones: with 3 static and 1 dynamic process,
    // the next dynamic one gets 4.
    process->index = processes.size() + (dynamic ? dynamicProcesses.size() : 0);
    // Read before the process is moved into its list, after which the pointer is empty.
    const auto identifier = static_cast<std::int32_t>(process->index);
    (dynamic ? dynamicProcesses : processes).push_back(std::move(process));
    // The variable returned is a constant holding the process index; its own variable index is a
    // different number.
    return addConstant(identifier, dynamic);
}

std::shared_ptr<Variable> System::addStateVariable(std::string name, std::int32_t minimum, std::int32_t maximum,
                                                   std::int32_t initial, bool dynamic)
{
    // Words of spawned processes lie behind the static ones: with 6 static and 2 dynamic words in
    // use, a new dynamic variable takes word 8. The counter goes up only after the variable has
    // been given its word.
    const std::uint64_t word = dynamic ? intWordCount + dynamicIntWordCount : intWordCount;
    auto variable = std::make_shared<StateVariable>(initial, minimum, maximum, std::move(name), word);
    (dynamic ? dynamicIntWordCount : intWordCount) += 1;
    addVariable(variable, dynamic);
    (dynamic ? dynamicIntVariables : intVariables).push_back(variable.get());
    (dynamic ? dynamicStoredVariables : storedVariables).push_back(variable.get());
    // This has to follow addVariable, which gives the variable the index recorded here.
    insertIndex(dataVariableIndices, *variable);
    return variable;
}

const StateArray& System::addStateArray(std::string name, std::vector<StateArray::Dimension> dimensions,
                                       std::int32_t minimum, std::int32_t maximum, std::vector<std::int32_t> initials)
{
    // Both the first variable index and the first word are taken before anything grows. An array
    // of 12 cells starting at index 5 covers variables 5 to 16, and the word counter then moves on
    // by 12.
    const auto first = static_cast<std::uint32_t>(variables.size());
    const StateArray& array = variables.appendArray(std::make_unique<StateArray>(
        std::move(name), std::move(dimensions), minimum, maximum, std::move(initials), first, intWordCount));
    intWordCount += array.size();
    intVariables.appendArray(array);
    storedVariables.appendArray(array);
    dataVariableIndices.insert(first, first + array.size() - 1);
    return array;
}

const StateArray& System::addStateArray(std::string name, StateArray::Shape shape, std::vector<std::int32_t> integers,
                                       std::vector<double> doubles)
{
    const auto first = static_cast<std::uint32_t>(variables.size());
    const StateArray& array = variables.appendArray(std::make_unique<StateArray>(
        std::move(name), std::move(shape), std::move(integers), std::move(doubles),
        StateArray::Origin{first, intWordCount, fpCount}));
    // An array of mixed cells draws on two counters, words for its integers and slots for its
    // doubles, and each advances by what the shape asks for rather than by the number of cells.
    intWordCount += array.shape().words();
    fpCount += array.shape().slots();
    // The typed lists take just the cells of their own kind, and an array without such cells is
    // left out. The list of stored variables below takes the array whole.
    if (array.shape().integerCells() != 0)
        intVariables.appendArray(array, StateArray::Selection::integers);
    if (array.shape().doubleCells() != 0)
        fpVariables.appendArray(array, StateArray::Selection::doubles);
    storedVariables.appendArray(array);
    dataVariableIndices.insert(first, first + array.size() - 1);
    return array;
}

const StateArray& System::addSystemMetaArray(std::string name, StateArray::Shape shape,
                                             std::vector<std::int32_t> integers, std::vector<double> doubles)
{
    const auto first = static_cast<std::uint32_t>(variables.size());
    // The origin has word and slot 0 and no counter advances, so the array takes no room among the
    // state's words and slots. For the same reason it does not enter the stored variables.
    const StateArray& array = variables.appendArray(std::make_unique<StateArray>(
        std::move(name), std::move(shape), std::move(integers), std::move(doubles), StateArray::Origin{first, 0, 0}));
    dataVariableIndices.insert(first, first + array.size() - 1);
    return array;
}

std::int32_t System::addChannelArray(std::string name, std::vector<StateArray::Dimension> dimensions, bool urgent,
                                     bool broadcast)
{
    // The channels are registered first because the constants that stand for them start from the
    // number of the first one. The dimensions are needed by both calls, so they are moved only in
    // the second.
    const std::int32_t first = ChannelLibrary::addChannelArray(urgent, broadcast, std::move(name), dimensions);
    const auto index = static_cast<std::uint32_t>(variables.size());
    variables.appendArray(StateArray::consecutiveConstants(std::move(dimensions), first, index));
    return first;
}

const StateArray& System::addSystemMetaIntArray(std::string name, std::vector<StateArray::Dimension> dimensions,
                                             std::int32_t minimum, std::int32_t maximum)
{
    const auto first = static_cast<std::uint32_t>(variables.size());
    // Only variable indices are used up here; the word counter stays as it is and the array is not
    // listed among the stored variables.
    const StateArray& array = variables.appendArray(
        StateArray::holdingValues(std::move(name), std::move(dimensions), minimum, maximum, first));
    dataVariableIndices.insert(first, first + array.size() - 1);
    return array;
}

std::vector<std::shared_ptr<Variable>> System::addBitVariable(const std::string& name, std::int32_t firstIndex,
                                                              const std::vector<bool>& initialBits, bool dynamic)
{
    // A spawned process's array takes words of the spawned processes' part of the state: a
    // static word added after the static layout was made would be one a spawned process
    // already holds.
    std::vector<std::shared_ptr<Variable>> elements;
    elements.reserve(initialBits.size());
    std::uint32_t bit = 0;
    std::uint64_t word = 0;
    for (std::size_t k = 0; k < initialBits.size(); ++k) {
        // A word is taken at the first bit of each group of 32, so 40 bits use two words: elements
        // 0 to 31 fill the first, elements 32 to 39 take bits 0 to 7 of the second. An array never
        // continues in the last word of the one before it, and an empty one takes no word.
        if (bit == 0)
            word = dynamic ? intWordCount + dynamicIntWordCount++ : intWordCount++;
        auto element = std::make_shared<StateBitVariable>(
            elementName(name, firstIndex + static_cast<std::int32_t>(k)), bit, initialBits[k] ? 1 : 0, word);
        addVariable(element, dynamic);
        (dynamic ? dynamicIntVariables : intVariables).push_back(element.get());
        (dynamic ? dynamicStoredVariables : storedVariables).push_back(element.get());
        elements.push_back(std::move(element));
        bit = (bit + 1) % 32;
    }
    // The loop adds nothing but these elements, so their indices are consecutive and one interval
    // from first to last covers them. An empty array has no first element to ask.
    if (!elements.empty())
        dataVariableIndices.insert(static_cast<std::uint32_t>(elements.front()->getIndex()),
                                   static_cast<std::uint32_t>(elements.back()->getIndex()));
    return elements;
}

std::shared_ptr<Variable> System::addStateMetaVariable(std::string name, std::int32_t minimum, std::int32_t maximum,
                                                       std::int32_t initial)
{
    auto variable = std::make_shared<StateMetaVariable>(initial, minimum, maximum, std::move(name), metaWordCount);
    ++metaWordCount;
    addVariable(variable, false);
    // A meta word of its own and no integer word: a search adds it after the load (the depth
    // of the shortest trace), and the integer words of the states, which the stores and the
    // strategies hash and compare, stay those of the loaded model.
    stateMetaVariables.push_back(variable.get());
    insertIndex(dataVariableIndices, *variable);
    return variable;
}

std::shared_ptr<Variable> System::addSystemMetaVariable(std::string name, bool hidden, std::int32_t minimum,
                                                        std::int32_t maximum, std::int32_t initial, bool dynamic)
{
    auto variable = std::make_shared<SystemMetaVariable>(initial, minimum, maximum, std::move(name), hidden);
    addVariable(variable, dynamic);
    // A hidden variable is kept out of the list of system meta variables, yet it has a variable
    // index and counts as data like the others.
    if (!hidden)
        systemMetaVariables.push_back(variable.get());
    insertIndex(dataVariableIndices, *variable);
    return variable;
}

std::vector<std::shared_ptr<Variable>> System::addSystemMetaArray(const std::string& name, bool hidden,
                                                                  std::int32_t firstIndex,
                                                                  const std::vector<bool>& initialBits)
{
    std::vector<std::shared_ptr<Variable>> elements;
    elements.reserve(initialBits.size());
    for (std::size_t k = 0; k < initialBits.size(); ++k) {
        // Each bit becomes a variable of its own with the range 0 to 1, not a share of a packed
        // word. Names count from firstIndex, so with firstIndex 3 the first element is name[3].
        auto element = std::make_shared<SystemMetaVariable>(
            initialBits[k] ? 1 : 0, 0, 1, elementName(name, firstIndex + static_cast<std::int32_t>(k)), hidden);
        addVariable(element, false);
        if (!hidden)
            systemMetaVariables.push_back(element.get());
        elements.push_back(std::move(element));
    }
    if (!elements.empty())
        dataVariableIndices.insert(static_cast<std::uint32_t>(elements.front()->getIndex()),
                                   static_cast<std::uint32_t>(elements.back()->getIndex()));
    return elements;
}

std::shared_ptr<Variable> System::addSystemMetaFPVariable(std::string name, bool hidden, bool dynamic, double initial)
{
    auto variable = std::make_shared<SystemMetaFPVariable>(std::move(name), hidden, initial);
    addVariable(variable, dynamic);
    if (!hidden)
        systemMetaVariables.push_back(variable.get());
    insertIndex(dataVariableIndices, *variable);
    return variable;
}

std::shared_ptr<Variable> System::addFPVariable(std::string name, bool dynamic, double initial)
{
    // Doubles have slots counted apart from the integer words, again with the dynamic ones behind
    // the static.
    const std::uint64_t slot = dynamic ? fpCount + dynamicFpCount : fpCount;
    auto variable = std::make_shared<FPVariable>(std::move(name), slot, initial);
    (dynamic ? dynamicFpCount : fpCount) += 1;
    addVariable(variable, dynamic);
    if (dynamic)
        dynamicFpVariables.push_back(variable.get());
    else
        fpVariables.push_back(variable.get());
    (dynamic ? dynamicStoredVariables : storedVariables).push_back(variable.get());
    insertIndex(dataVariableIndices, *variable);
    return variable;
}

std::shared_ptr<Variable> System::addLocationVariable(std::uint64_t processIndex, Location* location, bool dynamic)
{
    // The location must exist already, since its name is read here. The variable's index goes into
    // the set for locations and not into the one for data.
    auto variable = std::make_shared<LocationVariable>(location->name, processIndex, location);
    addVariable(variable, dynamic);
    insertIndex(locationVariableIndices, *variable);
    return variable;
}

std::shared_ptr<Variable> System::addClock(std::string name, bool dynamic, bool hybrid, double initial)
{
    std::int32_t clockIndex;
    // Hybrid clocks are numbered downward: with the free index at 8, the first gets 7 and the next
    // 6. Static clocks take their position in the clock list, which getClockVariable relies on.
    // This clock number is separate from the variable index set by addVariable.
    if (hybrid)
        clockIndex = static_cast<std::int32_t>(--freeClockIndex);
    else if (dynamic)
        clockIndex = static_cast<std::int32_t>(clockCount());
    else
        clockIndex = static_cast<std::int32_t>(clocks.size());
    auto clock = std::make_shared<ClockVariable>(std::move(name), clockIndex, initial);
    clock->setHybridClock(hybrid);
    addVariable(clock, dynamic);
    if (hybrid)
        hybridClocks.push_back(clock.get());
    else if (dynamic)
        dynamicClocks.push_back(clock.get());
    else
        clocks.push_back(clock.get());
    insertIndex(clockVariableIndices, *clock);
    return clock;
}

ClockVariable* System::getClockVariable(std::uint64_t clockIndex) const
{
    if (clockIndex < clocks.size())
        return clocks[clockIndex];
    // Behind the static clocks come the hybrid ones, then the dynamic ones. With 5 static and 3
    // hybrid clocks, numbers 5 to 7 are hybrid and 8 is the first dynamic clock.
    std::uint64_t k = clockIndex - clocks.size();
    if (k < hybridClocks.size()) {
        // Hybrid clocks take indices downward from the free index in creation order: the one
        // that owns this index sits at the mirrored position. Fall back to a search should the
        // free index have been moved between hybrid clocks.
        const std::int64_t first = hybridClocks.front()->getClockIndex();
        // With hybrid clocks numbered 7, 6 and 5 in creation order, number 6 gives 7 - 6 = 1, the
        // second one created. The difference is signed because it is negative for a number above
        // the first clock's, which the test below must catch before the cast.
        const std::int64_t mirrored = first - static_cast<std::int64_t>(clockIndex);
        if (mirrored >= 0 && static_cast<std::uint64_t>(mirrored) < hybridClocks.size() &&
            static_cast<std::uint64_t>(hybridClocks[mirrored]->getClockIndex()) == clockIndex)
            return hybridClocks[mirrored];
        for (ClockVariable* clock : hybridClocks)
            if (static_cast<std::uint64_t>(clock->getClockIndex()) == clockIndex)
                return clock;
        return hybridClocks[k];
    }
    return dynamicClocks[k - hybridClocks.size()];
}

IndexIntervalSet System::clockIndicesOf(const IndexIntervalSet& indices) const
{
    IndexIntervalSet clockVariablesRead;
    // Indices of variables that are not clocks drop out here, so a caller can pass a mixed set.
    clockVariablesRead.insertIntersection(indices, clockVariableIndices);
    IndexIntervalSet result;
    clockVariablesRead.forEach([&](std::uint32_t v) {
        // The value of a clock variable is taken as its clock number, and it is asked for without
        // a state. If variable 1 is clock 2 and variable 0 is data, the set {0, 1} becomes {2}.
        const std::int32_t clock = getVariable(v)->getValue(globalEvaluationContext, nullptr);
        result.insert(static_cast<std::uint32_t>(clock));
    });
    return result;
}

// --- Lookups ---------------------------------------------------------------------------------------

Variable* System::getVariable(std::uint64_t index) const { return getVariableHandle(index).get(); }

const std::shared_ptr<Variable>& System::getVariableHandle(std::uint64_t index) const
{
    // The index must belong to a registered variable; one beyond both lists is not caught.
    if (index < variables.size())
        return variables[index];
    return dynamicVariables[index - variables.size()];
}

Process* System::getProcess(std::uint64_t index) const
{
    if (index < processes.size())
        return processes[index].get();
    return dynamicProcesses[index - processes.size()].get();
}

const std::shared_ptr<Variable>& System::findVariable(const std::string& name) const
{
    // The result is a reference, so a failed search needs an empty handle that outlives the call.
    static const std::shared_ptr<Variable> none;
    const std::shared_ptr<Variable>* found = nullptr;
    // The walk goes on after a match, so both callbacks test `found` to keep the first one. Single
    // variables are compared by name, while an array is asked for the cell of that name and
    // answers with a number outside its size when it has none. Dynamic variables are not searched.
    variables.forEachSegment(
        [&](const std::shared_ptr<Variable>& variable) {
            if (found == nullptr && variable->getName() == name)
                found = &variable;
        },
        [&](const StateArray& array) {
            if (found != nullptr)
                return;
            if (const std::uint32_t cell = array.findCell(name); cell < array.size())
                found = &array.cellHandle(cell);
        });
    return found != nullptr ? *found : none;
}

Process* System::findProcess(const std::string& name) const
{
    for (const auto& process : processes)
        if (process->name == name)
            return process.get();
    return nullptr;
}

// --- Model-wide expressions --------------------------------------------------------------------

void System::addDepthVariable()
{
    // A second call must do nothing: it would otherwise add a second increment to the
    // after-update, and the depth would grow by two each time.
    if (findVariable("#depth"))
        return;
    auto depth = addStateMetaVariable("#depth", 0, 2147483647, 0);
    addAfterUpdate(std::make_shared<IncrementVariable>(std::move(depth)));
}

void System::addDistVariable()
{
    // The lowest 32-bit value is written as a difference because 2147483648 does not fit an int.
    // Unlike the depth, this variable gets no update here.
    if (!findVariable("#dist"))
        addStateMetaVariable("#dist", -2147483647 - 1, 2147483647, 0);
}

void System::addBeforeUpdate(std::shared_ptr<Expression> expression)
{
    // Expressions are chained in the order they are added, the earlier ones on the left: a, b and
    // c become ((a, b), c). The first one is stored as it is.
    beforeUpdate = beforeUpdate ? std::make_shared<CommaExpression>(beforeUpdate, std::move(expression))
                                : std::move(expression);
}

void System::addAfterUpdate(std::shared_ptr<Expression> expression)
{
    afterUpdate = afterUpdate ? std::make_shared<CommaExpression>(afterUpdate, std::move(expression))
                              : std::move(expression);
}

// --- Actions -----------------------------------------------------------------------------------------

void System::setActionNames(const std::map<std::string, std::int32_t>& names)
{
    actionNames = std::make_unique<std::string[]>(names.size());
    actionNameCount = names.size();
    // The table has as many places as there are names, so an index outside that range is skipped.
    // Three names with indices 0, 1 and 5 fill places 0 and 1 and leave place 2 empty.
    for (const auto& [name, index] : names)
        if (index >= 0 && static_cast<std::uint64_t>(index) < actionNameCount)
            actionNames[static_cast<std::size_t>(index)] = name;
}

std::string System::getActionName(std::int32_t index) const
{
    // The index -1 stands for a delay and has no place in the table. Any other index must lie
    // below the number of names, as it is used unchecked.
    if (index == -1)
        return "delay";
    return actionNames[static_cast<std::size_t>(index)];
}

// --- Hooks -----------------------------------------------------------------------------------------------

void System::runDestructors()
{
    if (constructorsRan) {
        // Cleared before the hooks run, so that a hook that throws does not make the destructor of
        // the System run them all again.
        constructorsRan = false;
        for (const auto& hook : destructors)
            hook->evaluate(globalEvaluationContext);
    }
}

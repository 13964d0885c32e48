/*
 * Prints and resets the run statistics and prints variables, locations and whole states as text.
 * The statistics live in the locations and edges themselves; the functions here walk the location
 * table and the processes' edge lists to read or clear them. printState() puts a line together
 * from printLocations() and printVariableValues(), and neither changes the state.
 */
#include "model/states/discrete_state.h"
#include "model/system/edge.h"
#include "model/expressions/evaluation_context.h"
#include "model/system/process.h"
#include "model/system/system.h"

void System::resetStatistics()
{
    for (std::uint64_t id = 0; id < locationTable.locationCount(); ++id) {
        Location* location = locationTable.getLocation(id);
        location->enteredCount = 0;
        location->timeSpent = 0.0;
    }
    for (const auto& process : processes)
        for (const auto& edge : process->edges)
            edge->visitCount = 0;
}

void System::printStatistics(std::ostream& out) const
{
    // The cast is needed to call getLocation() from a const method; the table is only read here.
    auto& table = const_cast<LocationTable&>(locationTable);
    auto label = [&](const Location& location) {
        // A negative index turns into a huge unsigned one and fails the bounds check, so such a
        // location prints with an empty process name, as ".L0".
        const auto processIndex = static_cast<std::size_t>(location.processIndex);
        const std::string processName = processIndex < processes.size() ? processes[processIndex]->name : std::string{};
        return processName + "." + location.name;
    };
    out << "\nEntered locations:\n";
    for (std::uint64_t id = 0; id < table.locationCount(); ++id) {
        const Location& location = *table.getLocation(id);
        out << label(location) << " => " << location.enteredCount << "\n";
    }
    out << "\nTime spent in locations:\n";
    for (std::uint64_t id = 0; id < table.locationCount(); ++id) {
        const Location& location = *table.getLocation(id);
        out << label(location) << " => " << location.timeSpent << "\n";
    }
    out << "\nVisited edges: \n";
    for (const auto& process : processes) {
        for (const auto& edge : process->edges) {
            edge->print(out, 0);
            out << " => " << edge->visitCount << "\n";
        }
    }
}

void System::printVariables(std::ostream& out) const
{
    for (const auto& variable : variables) {
        variable->print(out);
        out << std::endl;
    }
}

void System::printLocations(const DiscreteState& state, std::ostream& out, const std::uint8_t* mask) const
{
    out << "( ";
    for (std::size_t i = 0; i < state.locations.size(); ++i) {
        const Location* location = state.locations[i];
        // A null mask shows the running processes without a filter; otherwise it needs one byte
        // per entry of `state.locations`, with 0 hiding that entry. A null location means that the
        // process is not running. The last test protects getProcess() from an index it does not
        // have.
        if ((mask != nullptr && mask[i] == 0) || location == nullptr || i >= processCount())
            continue;
        out << getProcess(i)->name << "." << location->name << " ";
    }
    out << ")";
}

void System::printVariableValues(const DiscreteState& state, std::ostream& out) const
{
    // The context wants a mutable state, but the values are only read through it.
    EvaluationContext context(const_cast<DiscreteState*>(&state));
    for (const VariableList::Segment& segment : storedVariables.segments()) {
        if (const StateArray* array = segment.array) {
            if (!array->hasHiddenName())
                for (std::uint32_t cell = 0; cell < array->size(); ++cell)
                    out << array->cellName(cell) << "=" << array->read(context, cell) << " ";
        } else if (!segment.variable->hasHiddenName() && !segment.variable->isInternal()) {
            // Goes through the integer value, so a double of -2.7 appears as -2.
            out << segment.variable->getName() << "=" << segment.variable->getValue(context, nullptr) << " ";
        }
    }
}

void System::printState(const DiscreteState& state, std::ostream& out, const std::uint8_t* mask) const
{
    printLocations(state, out, mask);
    out << " ";
    printVariableValues(state, out);
    out << "\n";
}

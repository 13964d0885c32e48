/*
 * Keeps a concrete state's vectors and clock array in step with a System whose dynamic processes
 * and clocks can grow in number. Construction sizes the clocks first and then the discrete
 * vectors; a later resize extends both, appending new clocks at the end so that existing indices
 * stay valid. A null location slot means "not running", which the statistics, stopping a process
 * and the search for a free one all rely on.
 */
#include "model/states/concrete_state.h"

#include "model/system/clock_access.h"
#include "model/system/location.h"
#include "model/system/process.h"
#include "model/system/system.h"

#include <algorithm>
#include <cmath>
#include <iomanip>

ConcreteState::ConcreteState(const System& system) : DiscreteState(const_cast<System&>(system))
{
    allocateValues();
    resize();
    clearDynamicLocations();
}

// Sized from the System as it is now, so clocks added since the source was sized start at 0.
ConcreteState::ConcreteState(const ConcreteState& other) : ContinuousState(other), DiscreteState(other)
{
    allocateValues();
    std::copy_n(other.values.get(), std::min(other.valueCount, valueCount), values.get());
}

ConcreteState& ConcreteState::operator=(const ConcreteState& other)
{
    if (this == &other)
        return *this;
    assign(other);
    // Clocks beyond the source's count keep their old values. The copy bypasses the clock setters,
    // so attached anchors are not told of it.
    std::copy_n(other.values.get(), std::min(other.valueCount, valueCount), values.get());
    return *this;
}

void ConcreteState::allocateValues()
{
    staticClockCount = static_cast<std::uint32_t>(system->clocks.size() + system->hybridClocks.size());
    dynamicClockCount = system->dynamicClocks.size();
    valueCount = staticClockCount + dynamicClockCount;
    values = std::make_unique<double[]>(valueCount);
}

bool ConcreteState::satisfiesDouble(std::uint32_t i, std::uint32_t j, bool strict, double bound,
                                    const TIRNA::position_t* position)
{
    // This test can write: with x at 5.00000000000001 and x <= 5, the relative excess is about
    // 2e-15, so x becomes 5 and the answer is true.
    return tightenDouble(i, j, strict, bound, position);
}

bool ConcreteState::satisfies(std::uint32_t i, std::uint32_t j, dbm::ebound_t bound)
{
    return tightenDouble(i, j, dbm::isStrict(bound), dbm::boundConstant(bound), nullptr);
}

void ConcreteState::resize()
{
    locations.resize(system->processes.size() + system->dynamicProcesses.size(), nullptr);
    intValues.resize(system->storedVariables.size() + system->dynamicIntWordCount, 0);
    metaValues.resize(system->metaWordCount, 0);
    doubleValues.resize(system->fpCount + system->dynamicFpCount, 0.0);

    const std::uint64_t total =
        static_cast<std::uint32_t>(system->clocks.size() + system->hybridClocks.size()) + system->dynamicClocks.size();
    // Clock storage never shrinks, even if the System now needs less.
    if (valueCount >= total)
        return;
    const std::uint64_t added = total - valueCount;
    // Zero-initialised, so added clocks read 0. With 3 static and 2 dynamic clocks and a total of
    // 7, indices 0 to 4 are copied and 5 and 6 are new. Pointers obtained earlier from
    // getClockValues dangle after the swap.
    auto grown = std::make_unique<double[]>(staticClockCount + dynamicClockCount + added);
    std::copy_n(values.get(), valueCount, grown.get());
    values = std::move(grown);
    dynamicClockCount += added;
    valueCount = dynamicClockCount + staticClockCount;
    // Must follow the swap and the new count, since cover reads the added clocks' values.
    if (anchors != nullptr)
        anchors->cover(valueCount, values.get());
}

void ConcreteState::clearDynamicLocations()
{
    const std::size_t first = system->processes.size();
    for (std::size_t i = first; i < locations.size(); ++i)
        locations[i] = nullptr;
}

std::ostream& ConcreteState::print(std::ostream& out) const
{
    DiscreteState::print(out);
    if (valueCount > 0) {
        const SystemClockAccessor names(*system, *this);
        out << std::setprecision(30);
        for (std::uint64_t clock = 0; clock < valueCount; ++clock) {
            if (clock > 0)
                out << " ";
            out << names.getClockName(static_cast<dbm::cindex_t>(clock)) << "=" << values[clock];
        }
    }
    return out << "\n";
}

bool ConcreteState::canDelay(const std::uint8_t* mask) const
{
    return !hasUrgentOrCommittedLocation(mask) && !hasEnabledUrgentSync(mask);
}

void ConcreteState::countLocationVisits()
{
    // The counters belong to the Location objects, so states pointing to the same location share
    // them.
    for (Location* location : locations)
        if (location != nullptr)
            ++location->enteredCount;
}

void ConcreteState::addLocationTime(double duration)
{
    for (Location* location : locations)
        if (location != nullptr)
            location->timeSpent += duration;
}

// Undoes addLocationTime only while the state still has the locations that call saw.
void ConcreteState::subtractLocationTime(double duration)
{
    for (Location* location : locations)
        if (location != nullptr)
            location->timeSpent -= duration;
}

// Clears only the location; the process's clocks and variables keep their values.
void ConcreteState::stopProcess(std::uint64_t processNumber)
{
    const std::uint64_t slot = system->getProcess(processNumber)->index;
    if (slot < locations.size())
        locations[slot] = nullptr;
}

// Reserves nothing: until the process's slot receives a location, a second call returns the same
// process.
std::shared_ptr<Process> ConcreteState::findFreeDynamicProcess(std::int32_t templateNumber) const
{
    for (const auto& process : system->dynamicProcesses) {
        const bool running = process->index < locations.size() && locations[process->index] != nullptr;
        if (!running && process->templateNumber == templateNumber)
            return process;
    }
    return {};
}

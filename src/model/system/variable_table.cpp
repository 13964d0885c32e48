#include "model/system/variable_table.h"

#include <algorithm>
#include <cstdio>

// --- StateArray -----------------------------------------------------------------------------------

StateArray::StateArray(std::string name, std::vector<Dimension> dimensions, std::int32_t minimum,
                       std::int32_t maximum, std::vector<std::int32_t> initials, std::uint32_t firstIndex,
                       std::uint64_t firstWord)
    : name(std::move(name)), dimensions(std::move(dimensions)), minimum(minimum), maximum(maximum),
      initials(std::move(initials)), first(firstIndex), cellCount(1), word(firstWord)
{
    std::uint64_t cells = 1;
    for (const Dimension& dimension : this->dimensions)
        cells *= dimension.count;
    assert(!this->dimensions.empty() && cells > 0 && cells <= UINT32_MAX);
    cellCount = static_cast<std::uint32_t>(cells);
    assert(this->initials.size() == 1 || this->initials.size() == cellCount);
}

std::unique_ptr<StateArray> StateArray::holdingValues(std::string name, std::vector<Dimension> dimensions,
                                                      std::int32_t minimum, std::int32_t maximum,
                                                      std::uint32_t firstIndex)
{
    auto array = std::make_unique<StateArray>(std::move(name), std::move(dimensions), minimum, maximum,
                                              std::vector<std::int32_t>{minimum}, firstIndex, 0);
    array->held.assign(array->cellCount, minimum);
    return array;
}

std::unique_ptr<StateArray> StateArray::consecutiveConstants(std::vector<Dimension> dimensions,
                                                             std::int32_t firstValue, std::uint32_t firstIndex)
{
    auto array = std::make_unique<StateArray>(std::string(), std::move(dimensions), firstValue, firstValue,
                                              std::vector<std::int32_t>{firstValue}, firstIndex, 0);
    array->constants = true;
    return array;
}

std::string arrayCellNameOf(const std::string& name, const std::vector<StateArray::Dimension>& dimensions,
                            std::uint32_t cell)
{
    // The index at each level, innermost last; each level's name is formed as the compiler
    // forms an array cell's name, cut to the same length.
    std::vector<std::int64_t> indices(dimensions.size());
    std::uint32_t rest = cell;
    for (std::size_t level = dimensions.size(); level-- > 0;) {
        indices[level] = dimensions[level].lower + static_cast<std::int64_t>(rest % dimensions[level].count);
        rest /= dimensions[level].count;
    }
    std::string text = name;
    char buffer[255];
    for (const std::int64_t index : indices) {
        std::snprintf(buffer, sizeof buffer, "%s[%d]", text.c_str(), static_cast<int>(index));
        text = buffer;
    }
    return text;
}

std::string StateArray::cellName(std::uint32_t cell) const
{
    assert(cell < cellCount);
    return constants ? std::string() : arrayCellNameOf(name, dimensions, cell);
}

std::uint32_t StateArray::findCell(const std::string& text) const
{
    if (constants || text.size() <= name.size() || text.compare(0, name.size(), name) != 0 || text[name.size()] != '[')
        return cellCount;
    for (std::uint32_t cell = 0; cell < cellCount; ++cell)
        if (cellName(cell) == text)
            return cell;
    return cellCount;
}

const std::shared_ptr<Variable>& StateArray::cellHandle(std::uint32_t cell) const
{
    assert(cell < cellCount);
    auto [position, inserted] = made.try_emplace(cell);
    if (inserted) {
        std::shared_ptr<Variable> variable;
        if (constants)
            variable = std::make_shared<ConstantVariable>(initial(cell), false);
        else if (holdsValues())
            variable = std::make_shared<SystemMetaCell>(&held[cell], minimum, maximum, cellName(cell));
        else
            variable = std::make_shared<StateVariable>(initial(cell), minimum, maximum, cellName(cell), word + cell);
        variable->setIndex(first + cell);
        position->second = std::move(variable);
    }
    return position->second;
}

// --- VariableTable --------------------------------------------------------------------------------

void VariableTable::push_back(std::shared_ptr<Variable> variable)
{
    slots.push_back(std::move(variable));
    ++count;
}

const StateArray& VariableTable::appendArray(std::unique_ptr<StateArray> array)
{
    assert(array->firstIndex() == count);
    if (placements.empty())
        firstArrayIndex = count;
    placements.push_back({array.get(), slots.size()});
    count += array->size();
    stateArrays.push_back(std::move(array));
    return *stateArrays.back();
}

void VariableTable::resize(std::uint64_t newSize)
{
    while (!placements.empty() && placements.back().array->firstIndex() >= newSize) {
        count -= placements.back().array->size();
        placements.pop_back();
        stateArrays.pop_back();
    }
    if (placements.empty())
        firstArrayIndex = UINT64_MAX;
    if (newSize >= count)
        return;
    const std::uint64_t cellsBefore = count - slots.size();
    assert(placements.empty() || placements.back().array->firstIndex() + placements.back().array->size() <= newSize);
    slots.resize(newSize - cellsBefore);
    count = newSize;
}

const StateArray* VariableTable::arrayAt(std::uint64_t index) const noexcept
{
    if (index < firstArrayIndex || index >= count)
        return nullptr;
    // The last array that begins at or before the index.
    auto after = std::upper_bound(placements.begin(), placements.end(), index,
                                  [](std::uint64_t i, const Placement& p) { return i < p.array->firstIndex(); });
    const StateArray& array = *std::prev(after)->array;
    return array.containsIndex(index) ? &array : nullptr;
}

const std::shared_ptr<Variable>& VariableTable::lookUp(std::uint64_t index) const
{
    auto after = std::upper_bound(placements.begin(), placements.end(), index,
                                  [](std::uint64_t i, const Placement& p) { return i < p.array->firstIndex(); });
    const Placement& placement = *std::prev(after);
    const StateArray& array = *placement.array;
    if (array.containsIndex(index))
        return array.cellHandle(static_cast<std::uint32_t>(index - array.firstIndex()));
    // An ordinary variable after the array: its slot follows the array's slots-before count.
    const std::uint64_t afterArray = index - (array.firstIndex() + array.size());
    return slots[placement.slotsBefore + afterArray];
}

// --- VariableList ---------------------------------------------------------------------------------

Variable* VariableList::cellAt(std::size_t position) const
{
    for (const Segment& segment : segments_) {
        if (segment.array == nullptr) {
            if (position == 0)
                return segment.variable;
            --position;
        } else if (position < segment.array->size()) {
            return segment.array->cellHandle(static_cast<std::uint32_t>(position)).get();
        } else {
            position -= segment.array->size();
        }
    }
    return nullptr;
}

void VariableList::pop_back()
{
    assert(!segments_.empty());
    if (segments_.back().array != nullptr) {
        count -= segments_.back().array->size();
        --arrayCount;
    } else {
        --count;
    }
    segments_.pop_back();
}

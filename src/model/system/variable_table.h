#ifndef VASKEL_MODEL_VARIABLE_TABLE_H
#define VASKEL_MODEL_VARIABLE_TABLE_H

// The System's tables of run-time variables, with large integer arrays held as ranges.
//
// `StateArray`: the cells of one large integer array (nested levels included), which occupy
// consecutive variable indices and consecutive integer words of the state. It holds what the
// cells share (name, shape, range) and their initial values (one value when every cell starts
// alike), so that `int a[1000000]` costs its state words and no object per cell. A cell's
// `Variable` (a `StateVariable` named "a[k]", with the cell's index and word) is made the first
// time some caller asks for it, and kept: code that reads a few cells by index makes a few.
// Readers that visit every cell (state printers, the protocol's state encoding, the initial
// state) read the words directly through the array.
//
// A large integer array of function locals or parameters (system meta variables, outside the
// state) is a `StateArray` too, one that holds its cells' values itself (`holdsValues`): a
// cell's variable, made on demand, is a `SystemMetaCell` whose value is the cell's word of
// the array. Such an array has no words in the state and enters no per-kind list.
//
// A large array of channels is a `StateArray` of constants: cell k's variable, made on demand,
// is the nameless `ConstantVariable` of the channel id (the first id plus k) that compiling the
// cell alone would make. It has no words either and enters no list.
//
// `VariableTable`: the variables by index (`System::variables`): ordinary variables each in a
// slot, and state arrays as ranges of indices. `operator[]` answers every index, making a
// cell's variable on demand; indices below the first array's are one vector look-up.
//
// `VariableList`: a per-kind list (`System::intVariables`, `System::storedVariables`): the same
// order as one variable per entry, with a state array as one segment. `size` counts cells;
// iteration and `operator[]` give `Variable*` (making cells' variables on demand); `segments`
// gives the ranges for readers that take a whole array at once.
//
// Ownership: the table owns its variables and arrays; the lists borrow from it. Nothing here
// is safe for concurrent use (the made cells are cached in place).

#include "model/expressions/evaluation_context.h"
#include "model/expressions/variable.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class StateArray
{
public:
    // One array level: its first index and its number of cells.
    struct Dimension
    {
        std::int32_t lower;
        std::uint32_t count;
    };

    // `initials` holds one value per cell, or one value shared by every cell.
    StateArray(std::string name, std::vector<Dimension> dimensions, std::int32_t minimum, std::int32_t maximum,
               std::vector<std::int32_t> initials, std::uint32_t firstIndex, std::uint64_t firstWord);
    // An array of meta cells holding their values, each starting at the minimum.
    static std::unique_ptr<StateArray> holdingValues(std::string name, std::vector<Dimension> dimensions,
                                                     std::int32_t minimum, std::int32_t maximum,
                                                     std::uint32_t firstIndex);
    // An array of constants, cell k of value `firstValue` + k.
    static std::unique_ptr<StateArray> consecutiveConstants(std::vector<Dimension> dimensions, std::int32_t firstValue,
                                                            std::uint32_t firstIndex);
    bool holdsConstants() const noexcept { return constants; }

    bool holdsValues() const noexcept { return !held.empty(); }
    // The values of an array that holds them, cell by cell: written directly, they skip the
    // range checks and the context's notices that the cells' variables give.
    std::int32_t* heldValues() const noexcept { return held.data(); }

    std::uint32_t size() const noexcept { return cellCount; }
    std::uint32_t firstIndex() const noexcept { return first; }
    std::uint64_t firstWord() const noexcept { return word; }
    bool containsIndex(std::uint64_t index) const noexcept { return index >= first && index - first < cellCount; }
    std::int32_t getMin() const noexcept { return minimum; }
    std::int32_t getMax() const noexcept { return maximum; }
    std::int32_t initial(std::uint32_t cell) const noexcept
    {
        assert(cell < cellCount);
        if (constants)
            return initials.front() + static_cast<std::int32_t>(cell);
        return initials.size() == 1 ? initials.front() : initials[cell];
    }
    // A cell's value in the context's state, and its write, refused (false, nothing written)
    // outside the range: what the cell's variable does.
    std::int32_t read(EvaluationContext& context, std::uint32_t cell) const
    {
        assert(cell < cellCount && !constants);
        return context.getInt(word + cell);
    }
    bool write(EvaluationContext& context, std::uint32_t cell, std::int32_t value) const
    {
        assert(cell < cellCount && !constants);
        if (value < minimum || value > maximum)
            return false;
        context.setInt(word + cell, value);
        return true;
    }
    // "name[i][j]" as the compiler names a cell (each level's name cut to 254 characters); the
    // empty name of a constant.
    std::string cellName(std::uint32_t cell) const;
    // Whether cell names begin with "#" (the compiler's own variables).
    bool hasHiddenName() const noexcept { return !name.empty() && name.front() == '#'; }
    // The cell named `text`, or size() when no cell bears that name (constants bear none).
    std::uint32_t findCell(const std::string& text) const;
    // The cell's variable, made on first use.
    const std::shared_ptr<Variable>& cellHandle(std::uint32_t cell) const;

private:
    std::string name;
    std::vector<Dimension> dimensions;
    std::int32_t minimum;
    std::int32_t maximum;
    std::vector<std::int32_t> initials;
    std::uint32_t first;
    std::uint32_t cellCount;
    std::uint64_t word;
    bool constants = false;
    mutable std::vector<std::int32_t> held;
    mutable std::unordered_map<std::uint32_t, std::shared_ptr<Variable>> made;
};

// "name[i][j]...": the name the compiler gives cell `cell` (in ascending index order) of an
// array of that shape, each level's name cut to 254 characters.
std::string arrayCellNameOf(const std::string& name, const std::vector<StateArray::Dimension>& dimensions,
                            std::uint32_t cell);

class VariableTable
{
public:
    std::uint64_t size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    // The variable at that index (below size()), a cell's made on demand.
    const std::shared_ptr<Variable>& operator[](std::uint64_t index) const
    {
        assert(index < count);
        if (index < firstArrayIndex)
            return slots[index];
        return lookUp(index);
    }
    const std::shared_ptr<Variable>& back() const { return (*this)[count - 1]; }
    // The state array holding that index, or null.
    const StateArray* arrayAt(std::uint64_t index) const noexcept;
    const std::vector<std::unique_ptr<StateArray>>& arrays() const noexcept { return stateArrays; }

    // Calls onVariable(const std::shared_ptr<Variable>&) for each ordinary variable and
    // onArray(const StateArray&) for each state array, in index order.
    template <typename OnVariable, typename OnArray>
    void forEachSegment(OnVariable&& onVariable, OnArray&& onArray) const
    {
        std::uint64_t slot = 0;
        for (const Placement& placement : placements) {
            for (; slot < placement.slotsBefore; ++slot)
                onVariable(slots[slot]);
            onArray(*placement.array);
        }
        for (; slot < slots.size(); ++slot)
            onVariable(slots[slot]);
    }

    void push_back(std::shared_ptr<Variable> variable);
    // Appends the array's cells; its first index must be size().
    const StateArray& appendArray(std::unique_ptr<StateArray> array);
    // Drops every index from `newSize` on; a state array is dropped whole or kept whole.
    void resize(std::uint64_t newSize);

    // Every variable in index order (cells' variables made on demand).
    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::shared_ptr<Variable>;
        using difference_type = std::ptrdiff_t;
        using pointer = const std::shared_ptr<Variable>*;
        using reference = const std::shared_ptr<Variable>&;

        const_iterator(const VariableTable& table, std::uint64_t index) : table(&table), index(index) {}
        const std::shared_ptr<Variable>& operator*() const { return (*table)[index]; }
        const_iterator& operator++()
        {
            ++index;
            return *this;
        }
        bool operator!=(const const_iterator& other) const noexcept { return index != other.index; }
        bool operator==(const const_iterator& other) const noexcept { return index == other.index; }

    private:
        const VariableTable* table;
        std::uint64_t index;
    };
    const_iterator begin() const { return {*this, 0}; }
    const_iterator end() const { return {*this, count}; }

private:
    const std::shared_ptr<Variable>& lookUp(std::uint64_t index) const;

    // A state array placed among the slots: the slots before it hold `slotsBefore` variables.
    struct Placement
    {
        const StateArray* array;
        std::uint64_t slotsBefore;
    };

    std::vector<std::shared_ptr<Variable>> slots;
    std::vector<Placement> placements;
    std::vector<std::unique_ptr<StateArray>> stateArrays;
    std::uint64_t count = 0;
    std::uint64_t firstArrayIndex = UINT64_MAX;
};

class VariableList
{
public:
    // A run of the list: one variable, or every cell of a state array.
    struct Segment
    {
        Variable* variable;
        const StateArray* array;
    };

    std::size_t size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    // The variable at that position (below size()), a cell's made on demand.
    Variable* operator[](std::size_t position) const
    {
        assert(position < count);
        return arrayCount == 0 ? segments_[position].variable : cellAt(position);
    }
    Variable* back() const { return (*this)[count - 1]; }
    void push_back(Variable* variable)
    {
        segments_.push_back({variable, nullptr});
        ++count;
    }
    void appendArray(const StateArray& array)
    {
        segments_.push_back({nullptr, &array});
        count += array.size();
        ++arrayCount;
    }
    void pop_back();
    void clear() noexcept
    {
        segments_.clear();
        count = 0;
        arrayCount = 0;
    }
    const std::vector<Segment>& segments() const noexcept { return segments_; }

    // Every variable in order (cells' variables made on demand).
    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Variable*;
        using difference_type = std::ptrdiff_t;
        using pointer = Variable* const*;
        using reference = Variable*;

        const_iterator(const std::vector<Segment>* segments, std::size_t segment) : segments(segments), segment(segment)
        {}
        Variable* operator*() const
        {
            const Segment& s = (*segments)[segment];
            return s.array == nullptr ? s.variable : s.array->cellHandle(cell).get();
        }
        const_iterator& operator++()
        {
            const Segment& s = (*segments)[segment];
            if (s.array != nullptr && ++cell < s.array->size())
                return *this;
            cell = 0;
            ++segment;
            return *this;
        }
        bool operator!=(const const_iterator& other) const noexcept
        {
            return segment != other.segment || cell != other.cell;
        }
        bool operator==(const const_iterator& other) const noexcept { return !(*this != other); }

    private:
        const std::vector<Segment>* segments;
        std::size_t segment;
        std::uint32_t cell = 0;
    };
    const_iterator begin() const { return {&segments_, 0}; }
    const_iterator end() const { return {&segments_, segments_.size()}; }

private:
    Variable* cellAt(std::size_t position) const;

    std::vector<Segment> segments_;
    std::size_t count = 0;
    std::size_t arrayCount = 0;
};

#endif

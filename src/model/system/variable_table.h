#ifndef VASKEL_MODEL_VARIABLE_TABLE_H
#define VASKEL_MODEL_VARIABLE_TABLE_H

// The System's tables of run-time variables, with large arrays held as ranges.
//
// `StateArray`: the cells of one array (nested levels, records and packed booleans
// included), which occupy consecutive variable indices, and consecutive integer words and
// double slots of the state, in the order the compiler makes them one by one. It holds what
// the cells share (name, shape, ranges) and their initial values (one value when every cell
// starts alike), so that `int a[1000000]`, `bool b[1000000]` or an array of records costs
// its state words and no object per cell. A cell's `Variable` (the kind the compiler would
// have made for it: a `StateVariable`, `StateBitVariable` or `FPVariable` named "a[k].f",
// with the cell's index, word or slot) is made the first time some caller asks for it, and
// kept: code that reads a few cells by index makes a few. Readers that visit every cell
// (state printers, the protocol's state encoding, the initial state) read the state directly
// through the array.
//
// An array of meta variables (a function's large local or parameter array, a declared
// `meta` array: system meta variables, outside the state) is a `StateArray` that holds its
// cells' values itself (`holdsValues`): a cell's variable, made on demand, is a
// `SystemMetaCell` (or `SystemMetaFPCell`) whose value is the cell's entry of the array.
// Such an array has no words in the state and enters no per-kind list.
//
// A large array of channels is a `StateArray` of constants: cell k's variable, made on demand,
// is the nameless `ConstantVariable` of the channel id (the first id plus k) that compiling the
// cell alone would make. It has no words either and enters no list.
//
// `VariableTable`: the variables by index (`System::variables`): ordinary variables each in a
// slot, and state arrays as ranges of indices. `operator[]` answers every index, making a
// cell's variable on demand; indices below the first array's are one vector look-up.
//
// `VariableList`: a per-kind list (`System::intVariables`, `System::fpVariables`,
// `System::storedVariables`): the same order as one variable per entry, with a state array
// as one segment that selects the array's cells of the list's kind. `size` counts cells;
// iteration and `operator[]` give `Variable*` (making cells' variables on demand); `segments`
// gives the ranges for readers that take a whole array at once.
//
// Ownership: the table owns its variables and arrays; the lists borrow from it. Nothing here
// is safe for concurrent use (the made cells are cached in place).

#include "model/expressions/evaluation_context.h"
#include "model/expressions/variable.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Writes "[index]" after the `length` characters of `text` (room for `cellIndexRoom` more)
// and answers the length of the name it ends: cut to 254 characters where the compiler cuts
// an array cell's name (the index read as an int there), whole where it does not.
inline constexpr std::size_t cellIndexRoom = 22;
std::size_t appendCellIndex(char* text, std::size_t length, std::int64_t index, bool cut) noexcept;

class StateArray
{
public:
    // One array level: its first index and its number of cells.
    struct Dimension
    {
        std::int32_t lower;
        std::uint32_t count;
    };

    // Where a cell's value lives.
    enum class Storage : std::uint8_t {
        word,        // an integer word of the state
        bit,         // one bit of an integer word of the state (a packed boolean array)
        slot,        // a double slot of the state
        held,        // an integer the array holds (a system meta variable)
        heldDouble,  // a double the array holds (a system meta variable)
    };

    // The layout of a value of the array's type, cells in the order the compiler makes them:
    // a cell; an array level over equal elements (named "[i]", each level's name cut to 254
    // characters, or uncut where the compiler does not cut it); a packed boolean array (one
    // level of bits, the first on a fresh word, 32 to a word, named uncut); or a record (its
    // fields in order, named ".field"). The counts say what one value takes.
    class Shape
    {
    public:
        enum class Form : std::uint8_t { cell, array, bits, record };

        // `truth`: a boolean cell (any non-zero value written is 1).
        static Shape cell(Storage storage, std::int32_t minimum, std::int32_t maximum, bool truth = false);
        static Shape bits(Dimension dimension);
        static Shape array(Dimension dimension, Shape element, bool cutNames = true);
        static Shape record(std::vector<std::string> fieldNames, std::vector<Shape> fields);

        Form form() const noexcept { return kind; }
        // An array level's (or packed array's) number of elements, and its element; a
        // record's fields.
        std::uint32_t levelCount() const noexcept { return dimension.count; }
        const Shape& element() const noexcept
        {
            assert(kind == Form::array);
            return parts.front();
        }
        const std::vector<Shape>& fields() const noexcept { return parts; }
        // The variables, integer words and double slots one value takes; among the
        // variables, the integer and the double cells of the state.
        std::uint64_t cells() const noexcept { return cellCount; }
        std::uint64_t words() const noexcept { return wordCount; }
        std::uint64_t slots() const noexcept { return slotCount; }
        std::uint64_t integerCells() const noexcept { return integerCount; }
        std::uint64_t doubleCells() const noexcept { return doubleCount; }
        // Whether some cell is held by the array, and whether every one is.
        bool anyHeld() const noexcept { return heldCount != 0; }
        bool allHeld() const noexcept { return heldCount == cellCount; }

        // A run of consecutive cells alike: their storage, range and whether they are
        // booleans, and their number.
        struct Run
        {
            Storage storage;
            std::int32_t minimum;
            std::int32_t maximum;
            bool truth;
            std::uint64_t cells;
        };
        // Calls onRun(const Run&) for the cells of `times` values of the shape in order, in
        // runs as long as the shape allows (an array of cells alike is one run).
        template <typename OnRun>
        void forEachRun(std::uint64_t times, OnRun&& onRun) const
        {
            switch (kind) {
            case Form::cell: onRun(Run{storage, minimum, maximum, truth, times}); return;
            case Form::bits: onRun(Run{storage, 0, 1, true, times * dimension.count}); return;
            case Form::array:
                if (parts.front().isUniform()) {
                    parts.front().forEachRun(times * dimension.count, onRun);
                    return;
                }
                for (std::uint64_t k = 0; k < times * dimension.count; ++k)
                    parts.front().forEachRun(1, onRun);
                return;
            case Form::record:
                for (std::uint64_t k = 0; k < times; ++k)
                    for (const Shape& field : parts)
                        field.forEachRun(1, onRun);
                return;
            }
        }

    private:
        friend class StateArray;
        void count(const Shape& part, std::uint64_t times);
        // Whether every cell is alike (a cell, packed bits, or arrays of them).
        bool isUniform() const noexcept
        {
            return kind == Form::cell || kind == Form::bits || (kind == Form::array && parts.front().isUniform());
        }

        Form kind = Form::cell;
        Storage storage = Storage::word;
        bool cut = true;
        bool truth = false;
        std::int32_t minimum = 0;
        std::int32_t maximum = 0;
        Dimension dimension{0, 1};
        std::vector<std::string> fieldNames;
        std::vector<Shape> parts;
        std::uint64_t cellCount = 0;
        std::uint64_t wordCount = 0;
        std::uint64_t slotCount = 0;
        std::uint64_t integerCount = 0;
        std::uint64_t doubleCount = 0;
        std::uint64_t heldCount = 0;
    };

    // Which cells of the array a list holds (see VariableList).
    enum class Selection : std::uint8_t { all, integers, doubles };

    // Where one cell lives: its storage, its word, slot or held position, its bit's mask
    // (packed cells) and its range.
    struct Place
    {
        Storage storage;
        std::uint64_t position;
        std::uint32_t mask;
        std::int32_t minimum;
        std::int32_t maximum;
    };

    // The first index, integer word and double slot the array's cells take.
    struct Origin
    {
        std::uint32_t index;
        std::uint64_t word;
        std::uint64_t slot;
    };

    // An integer array: `initials` holds one value per cell, or one value shared by every cell.
    StateArray(std::string name, std::vector<Dimension> dimensions, std::int32_t minimum, std::int32_t maximum,
               std::vector<std::int32_t> initials, std::uint32_t firstIndex, std::uint64_t firstWord);
    // Any shape (at least one cell, below 2^32): `integers` and `doubles` hold the initial
    // values of the integer and the double cells, one per cell (other cells' entries unused)
    // or one shared by every cell. Cells the array holds start at their initial values.
    StateArray(std::string name, Shape shape, std::vector<std::int32_t> integers, std::vector<double> doubles,
               Origin origin);
    // An integer array of meta cells holding their values, each starting at the minimum.
    static std::unique_ptr<StateArray> holdingValues(std::string name, std::vector<Dimension> dimensions,
                                                     std::int32_t minimum, std::int32_t maximum,
                                                     std::uint32_t firstIndex);
    // An array of constants, cell k of value `firstValue` + k.
    static std::unique_ptr<StateArray> consecutiveConstants(std::vector<Dimension> dimensions, std::int32_t firstValue,
                                                            std::uint32_t firstIndex);
    bool holdsConstants() const noexcept { return constants; }

    const Shape& shape() const noexcept { return whole; }
    bool holdsValues() const noexcept { return whole.allHeld(); }
    // The integer values of an array that holds them, cell by cell: written directly, they
    // skip the range checks and the context's notices that the cells' variables give. Null
    // for an array of doubles.
    std::int32_t* heldValues() const noexcept { return held.empty() ? nullptr : held.data(); }

    std::uint32_t size() const noexcept { return cellCount; }
    std::uint32_t firstIndex() const noexcept { return first; }
    std::uint64_t firstWord() const noexcept { return word; }
    std::uint64_t firstSlot() const noexcept { return slot; }
    bool containsIndex(std::uint64_t index) const noexcept { return index >= first && index - first < cellCount; }
    // Whether every cell is an integer word of the state (what an integer array is).
    bool isPlainWords() const noexcept { return plainWords; }

    // Where the cell lives.
    Place place(std::uint32_t cell) const;
    std::int32_t initial(std::uint32_t cell) const noexcept
    {
        assert(cell < cellCount);
        if (constants)
            return integerInitials.front() + static_cast<std::int32_t>(cell);
        return integerInitials.size() == 1 ? integerInitials.front() : integerInitials[cell];
    }
    // Whether every cell starts at 0 (0.0 for a double): a state of zeros already holds them.
    bool startsAtZero() const noexcept
    {
        return integerInitials.size() == 1 && integerInitials.front() == 0 &&
               (doubleInitials.empty() || (doubleInitials.size() == 1 && doubleInitials.front() == 0.0 &&
                                           !std::signbit(doubleInitials.front())));
    }
    double initialDouble(std::uint32_t cell) const noexcept
    {
        assert(cell < cellCount);
        return doubleInitials.empty() ? 0.0 : doubleInitials.size() == 1 ? doubleInitials.front() : doubleInitials[cell];
    }
    // A cell's value in the context's state (a double truncated toward zero), and its write,
    // refused (false, nothing written) where the cell's variable refuses it: what the cell's
    // variable does, context notices included.
    std::int32_t read(EvaluationContext& context, std::uint32_t cell) const
    {
        assert(cell < cellCount && !constants);
        if (plainWords)
            return context.getInt(word + cell);
        return readPlaced(context, cell);
    }
    bool write(EvaluationContext& context, std::uint32_t cell, std::int32_t value) const
    {
        assert(cell < cellCount && !constants);
        if (plainWords) {
            if (value < minimum || value > maximum)
                return false;
            context.setInt(word + cell, value);
            return true;
        }
        return writePlaced(context, cell, value);
    }
    // Whether `read` and `write` serve the cell wholly as its variable does: an integer cell
    // of the state (a word or a packed bit) or one the array holds. Code that reads and writes
    // cells by index goes through the array for these and makes no variable.
    bool servesInteger(std::uint32_t cell) const
    {
        if (constants)
            return false;
        if (plainWords)
            return true;
        const Storage storage = place(cell).storage;
        return storage == Storage::word || storage == Storage::bit || storage == Storage::held;
    }
    double readDouble(EvaluationContext& context, std::uint32_t cell) const;
    bool writeDouble(EvaluationContext& context, std::uint32_t cell, double value) const;
    // The cell at its initial value.
    void writeInitial(EvaluationContext& context, std::uint32_t cell) const;

    // The number of cells a selection holds, and the cell of its k-th.
    std::uint32_t selectedCount(Selection selection) const noexcept;
    std::uint32_t selectedCell(Selection selection, std::uint32_t k) const;

    // "name[i][j].field[k]" as the compiler names a cell; the empty name of a constant.
    std::string cellName(std::uint32_t cell) const;
    // The characters `forEachCellName` needs for its names.
    std::size_t cellNameRoom() const noexcept;
    // Calls onName(std::string_view) with the name of each cell of the selection, in order,
    // as `cellName` gives it: every name is made in `scratch` (at least `cellNameRoom()`
    // characters) from the one before, so that naming a million cells allocates nothing.
    template <typename OnName>
    void forEachCellName(Selection selection, char* scratch, OnName&& onName) const
    {
        if (constants) {
            for (std::uint32_t cell = 0; cell < cellCount; ++cell)
                onName(std::string_view());
            return;
        }
        std::copy(name.begin(), name.end(), scratch);
        nameCells(whole, selection, scratch, name.size(), onName);
    }
    // Whether cell names begin with "#" (the compiler's own variables).
    bool hasHiddenName() const noexcept { return !name.empty() && name.front() == '#'; }
    // The cell named `text`, or size() when no cell bears that name (constants bear none).
    std::uint32_t findCell(const std::string& text) const;
    // The cell's variable, made on first use.
    const std::shared_ptr<Variable>& cellHandle(std::uint32_t cell) const;
    // How many cells' variables have been made.
    std::size_t madeCells() const noexcept { return made.size(); }

private:
    // The cells of one value of `shape` whose name begins with the `length` characters of
    // `scratch`.
    template <typename OnName>
    void nameCells(const Shape& shape, Selection selection, char* scratch, std::size_t length, OnName& onName) const
    {
        if (selectedIn(shape, selection) == 0)
            return;
        switch (shape.kind) {
        case Shape::Form::cell: onName(std::string_view(scratch, length)); return;
        case Shape::Form::bits:
            for (std::uint32_t k = 0; k < shape.dimension.count; ++k)
                onName(std::string_view(
                    scratch, appendCellIndex(scratch, length, shape.dimension.lower + std::int64_t{k}, false)));
            return;
        case Shape::Form::array:
            for (std::uint32_t k = 0; k < shape.dimension.count; ++k)
                nameCells(shape.parts.front(), selection, scratch,
                          appendCellIndex(scratch, length, shape.dimension.lower + std::int64_t{k}, shape.cut),
                          onName);
            return;
        case Shape::Form::record:
            for (std::size_t f = 0; f < shape.parts.size(); ++f) {
                const std::string& field = shape.fieldNames[f];
                scratch[length] = '.';
                std::copy(field.begin(), field.end(), scratch + length + 1);
                nameCells(shape.parts[f], selection, scratch, length + 1 + field.size(), onName);
            }
            return;
        }
    }
    // The cells of a value of the shape that the selection holds.
    static std::uint64_t selectedIn(const Shape& shape, Selection selection) noexcept;
    // The longest name the cells of a value of `shape` reach from a name of `length`
    // characters, with room for an index being written after it.
    static std::size_t nameRoomOf(const Shape& shape, std::size_t length) noexcept;

    std::int32_t readPlaced(EvaluationContext& context, std::uint32_t cell) const;
    bool writePlaced(EvaluationContext& context, std::uint32_t cell, std::int32_t value) const;

    std::string name;
    Shape whole;
    std::vector<std::int32_t> integerInitials;
    std::vector<double> doubleInitials;
    std::uint32_t first;
    std::uint32_t cellCount;
    std::uint64_t word;
    std::uint64_t slot;
    bool plainWords;
    // The range of every cell of an array of plain words.
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    bool constants = false;
    mutable std::vector<std::int32_t> held;
    mutable std::vector<double> heldDoubles;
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
    // The first index of a state array's cell (UINT64_MAX when there is no array).
    std::uint64_t arraysBegin() const noexcept { return firstArrayIndex; }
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
    // A run of the list: one variable, or the selected cells of a state array.
    struct Segment
    {
        Variable* variable;
        const StateArray* array;
        StateArray::Selection selection = StateArray::Selection::all;

        // The cells of the run, and the array's cell of its k-th.
        std::uint32_t size() const noexcept { return array == nullptr ? 1 : array->selectedCount(selection); }
        std::uint32_t cell(std::uint32_t k) const { return array->selectedCell(selection, k); }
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
    void appendArray(const StateArray& array, StateArray::Selection selection = StateArray::Selection::all)
    {
        segments_.push_back({nullptr, &array, selection});
        count += array.selectedCount(selection);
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
            return s.array == nullptr ? s.variable : s.array->cellHandle(s.cell(cell)).get();
        }
        const_iterator& operator++()
        {
            const Segment& s = (*segments)[segment];
            if (s.array != nullptr && ++cell < s.size())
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

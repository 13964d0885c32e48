/*
 * Keeps variables under consecutive indices while storing a whole array or record as one
 * description instead of one object per cell. StateArray walks its shape to turn a cell number
 * into a place: a state word, a bit, a floating-point slot or a value held in the array object
 * itself. Reads, writes and names rest on such walks, and a Variable object for a cell is made
 * only when cellHandle is asked for it. VariableTable mixes ordinary variables and arrays by
 * index, VariableList by position.
 */
#include "model/system/variable_table.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>

// --- StateArray -----------------------------------------------------------------------------------

namespace {

// "name[index]", cut to 254 characters as the compiler cuts an array cell's name, or whole.
void appendIndex(std::string& text, std::int64_t index, bool cut)
{
    // The text grows by the largest room an index can need, and the second resize trims it to the
    // length returned. With cut set that may drop characters: a name of 253 characters followed by
    // index 5 keeps only the opening bracket.
    const std::size_t length = text.size();
    text.resize(length + cellIndexRoom);
    text.resize(appendCellIndex(text.data(), length, index, cut));
}

// Rounds up to whole words: 32 bits give 1, 33 bits give 2.
std::uint64_t wordsOfBits(std::uint64_t bits) { return (bits + 31) / 32; }

}  // namespace

StateArray::Shape StateArray::Shape::cell(Storage storage, std::int32_t minimum, std::int32_t maximum, bool truth)
{
    // Bits exist only as a packed run made by bits(), never as a single cell.
    assert(storage != Storage::bit);
    Shape shape;
    shape.storage = storage;
    shape.truth = truth;
    shape.minimum = minimum;
    shape.maximum = maximum;
    shape.cellCount = 1;
    shape.wordCount = storage == Storage::word ? 1 : 0;
    shape.slotCount = storage == Storage::slot ? 1 : 0;
    shape.integerCount = storage == Storage::word ? 1 : 0;
    shape.doubleCount = storage == Storage::slot ? 1 : 0;
    // A held cell adds to heldCount alone. It takes no word or slot of the state and is not
    // counted as an integer or double cell.
    shape.heldCount = storage == Storage::held || storage == Storage::heldDouble ? 1 : 0;
    return shape;
}

StateArray::Shape StateArray::Shape::bits(Dimension dimension)
{
    assert(dimension.count > 0);
    Shape shape;
    shape.kind = Form::bits;
    shape.storage = Storage::bit;
    shape.cut = false;
    shape.minimum = 0;
    shape.maximum = 1;
    shape.dimension = dimension;
    shape.cellCount = dimension.count;
    // The run claims whole words, so inside an array each run of bits starts on a word of its own:
    // elements of 33 bits take two words each.
    shape.wordCount = wordsOfBits(dimension.count);
    shape.integerCount = dimension.count;
    return shape;
}

StateArray::Shape StateArray::Shape::array(Dimension dimension, Shape element, bool cutNames)
{
    assert(dimension.count > 0);
    Shape shape;
    shape.kind = Form::array;
    shape.cut = cutNames;
    shape.dimension = dimension;
    // The element must be counted before it is moved into parts.
    shape.count(element, dimension.count);
    shape.parts.push_back(std::move(element));
    return shape;
}

StateArray::Shape StateArray::Shape::record(std::vector<std::string> fieldNames, std::vector<Shape> fields)
{
    assert(fieldNames.size() == fields.size() && !fields.empty());
    Shape shape;
    shape.kind = Form::record;
    // The totals are summed while fields still owns the shapes; the moves come after.
    for (const Shape& field : fields)
        shape.count(field, 1);
    shape.fieldNames = std::move(fieldNames);
    shape.parts = std::move(fields);
    return shape;
}

// Adds the totals of a part repeated the given number of times, so sizes are ready without a walk.
// Three records of two words and one slot add 6 words and 3 slots.
void StateArray::Shape::count(const Shape& part, std::uint64_t times)
{
    cellCount += part.cellCount * times;
    wordCount += part.wordCount * times;
    slotCount += part.slotCount * times;
    integerCount += part.integerCount * times;
    doubleCount += part.doubleCount * times;
    heldCount += part.heldCount * times;
}

namespace {

// The nested levels of an integer array over plain words of one range.
StateArray::Shape wordArray(const std::vector<StateArray::Dimension>& dimensions, std::int32_t minimum,
                            std::int32_t maximum, StateArray::Storage storage)
{
    assert(!dimensions.empty());
    StateArray::Shape shape = StateArray::Shape::cell(storage, minimum, maximum);
    // Built from the innermost level outwards, since each array wraps a finished element.
    // Dimensions 2 and 3 first give an array of 3 cells, then an array of 2 of those, so the last
    // index varies fastest.
    for (auto level = dimensions.rbegin(); level != dimensions.rend(); ++level)
        shape = StateArray::Shape::array(*level, std::move(shape));
    return shape;
}

}  // namespace

StateArray::StateArray(std::string name, std::vector<Dimension> dimensions, std::int32_t minimum,
                       std::int32_t maximum, std::vector<std::int32_t> initials, std::uint32_t firstIndex,
                       std::uint64_t firstWord)
    : StateArray(std::move(name), wordArray(dimensions, minimum, maximum, Storage::word), std::move(initials), {},
                 Origin{firstIndex, firstWord, 0})
{}

StateArray::StateArray(std::string name, Shape shape, std::vector<std::int32_t> integers, std::vector<double> doubles,
                       Origin origin)
    : name(std::move(name)), whole(std::move(shape)), integerInitials(std::move(integers)),
      doubleInitials(std::move(doubles)), first(origin.index), cellCount(1), word(origin.word), slot(origin.slot),
      plainWords(false)
{
    // Cell numbers are 32-bit, so a shape must have at least one cell and no more than that range
    // can count.
    assert(whole.cells() > 0 && whole.cells() <= UINT32_MAX);
    // Held cells cannot be mixed with state cells, because held storage is indexed directly by
    // cell number.
    assert(!whole.anyHeld() || whole.allHeld());
    cellCount = static_cast<std::uint32_t>(whole.cells());
    // Initial values come either as one entry or as one per cell, and a missing integer list
    // becomes a single 0. The list of doubles may stay empty.
    if (integerInitials.empty())
        integerInitials.push_back(0);
    assert(integerInitials.size() == 1 || integerInitials.size() == cellCount);
    assert(doubleInitials.size() <= 1 || doubleInitials.size() == cellCount);
    // An array whose every cell is a word of one range reads and writes without a walk.
    const Shape* innermost = &whole;
    // The descent stops at the first shape that is not an array. A record or a run of bits
    // therefore leaves plainWords false and is reached through place().
    while (innermost->form() == Shape::Form::array)
        innermost = &innermost->parts.front();
    if (innermost->form() == Shape::Form::cell && innermost->storage == Storage::word) {
        plainWords = true;
        minimum = innermost->minimum;
        maximum = innermost->maximum;
    }
    // The vectors get their final size here and must not be resized later, because cellHandle
    // hands out pointers to their elements.
    if (whole.allHeld()) {
        if (innermost->storage == Storage::heldDouble) {
            heldDoubles.resize(cellCount);
            for (std::uint32_t cell = 0; cell < cellCount; ++cell)
                heldDoubles[cell] = initialDouble(cell);
        } else {
            held.resize(cellCount);
            for (std::uint32_t cell = 0; cell < cellCount; ++cell)
                held[cell] = initial(cell);
        }
    }
}

std::unique_ptr<StateArray> StateArray::holdingValues(std::string name, std::vector<Dimension> dimensions,
                                                      std::int32_t minimum, std::int32_t maximum,
                                                      std::uint32_t firstIndex)
{
    // Every cell starts at the minimum. The word and slot origins are 0 because a held cell's
    // position is its own number and uses neither.
    return std::make_unique<StateArray>(std::move(name), wordArray(dimensions, minimum, maximum, Storage::held),
                                        std::vector<std::int32_t>{minimum}, std::vector<double>{},
                                        Origin{firstIndex, 0, 0});
}

std::unique_ptr<StateArray> StateArray::consecutiveConstants(std::vector<Dimension> dimensions,
                                                             std::int32_t firstValue, std::uint32_t firstIndex)
{
    auto array = std::make_unique<StateArray>(std::string(), std::move(dimensions), firstValue, firstValue,
                                              std::vector<std::int32_t>{firstValue}, firstIndex, 0);
    // Set before any cell handle can exist. The flag makes cellHandle create constants, cellName
    // return an empty name and findCell report no match.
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
        // Peels off the innermost index first. With dimensions 2 and 3 starting at 0, cell 4 gives
        // 4 % 3 = 1 and leaves 1, which is the outer index, so the name ends in [1][1].
        indices[level] = dimensions[level].lower + static_cast<std::int64_t>(rest % dimensions[level].count);
        rest /= dimensions[level].count;
    }
    std::string text = name;
    char buffer[255];
    for (const std::int64_t index : indices) {
        // The buffer holds 254 characters and the terminator, and the cut applies at each level,
        // so a name already at full length gains nothing more.
        std::snprintf(buffer, sizeof buffer, "%s[%d]", text.c_str(), static_cast<int>(index));
        text = buffer;
    }
    return text;
}

// Walks from the whole shape down to one leaf. rest is the cell number within the current shape,
// while atWord and atSlot are where that shape begins. For an array of records with one word and
// one slot, cell 5 is the second field of element 2, found 2 slots after the array's first slot.
StateArray::Place StateArray::place(std::uint32_t cell) const
{
    assert(cell < cellCount);
    std::uint64_t rest = cell;
    std::uint64_t atWord = word;
    std::uint64_t atSlot = slot;
    const Shape* shape = &whole;
    for (;;) {
        switch (shape->form()) {
        case Shape::Form::cell: {
            const bool held = shape->storage == Storage::held || shape->storage == Storage::heldDouble;
            // For held storage the position is the cell number itself; for the others it is an
            // absolute word or slot of the state.
            return {shape->storage, held ? cell : shape->storage == Storage::slot ? atSlot : atWord, 0,
                    shape->minimum, shape->maximum};
        }
        case Shape::Form::bits:
            // Bit 33 of a run lies in the run's second word with mask 2.
            return {Storage::bit, atWord + rest / 32, std::uint32_t{1} << (rest % 32), 0, 1};
        case Shape::Form::array: {
            const Shape& element = shape->parts.front();
            // Whole elements before the wanted one are skipped in a single division, and the
            // remainder is the cell within that element.
            const std::uint64_t k = rest / element.cells();
            rest %= element.cells();
            atWord += k * element.words();
            atSlot += k * element.slots();
            shape = &element;
            break;
        }
        case Shape::Form::record:
            // Skips fields until rest falls inside one. Since the cell is below the total, some
            // field always contains it and the outer loop comes to a leaf.
            for (const Shape& field : shape->parts) {
                if (rest < field.cells()) {
                    shape = &field;
                    break;
                }
                rest -= field.cells();
                atWord += field.words();
                atSlot += field.slots();
            }
            break;
        }
    }
}

std::int32_t StateArray::readPlaced(EvaluationContext& context, std::uint32_t cell) const
{
    const Place at = place(cell);
    switch (at.storage) {
    case Storage::word: return context.getInt(at.position);
    case Storage::bit: return (static_cast<std::uint32_t>(context.getInt(at.position)) & at.mask) != 0 ? 1 : 0;
    // A floating-point cell read as an integer is converted by truncateToInt, so the fraction is
    // lost.
    case Storage::slot: return truncateToInt(context.getDouble(at.position, nullptr));
    case Storage::heldDouble: return cellHandle(cell)->getValue(context, nullptr);
    // The context is told the cell's variable index, counted from the array's first one, before
    // the held value is returned.
    case Storage::held: context.metaRead(first + cell); return held[cell];
    }
    return 0;
}

bool StateArray::writePlaced(EvaluationContext& context, std::uint32_t cell, std::int32_t value) const
{
    const Place at = place(cell);
    switch (at.storage) {
    case Storage::word:
        // A value outside the range is refused with false and leaves the state as it was.
        if (value < at.minimum || value > at.maximum)
            return false;
        context.setInt(at.position, value);
        return true;
    case Storage::bit: {
        const auto bits = static_cast<std::uint32_t>(context.getInt(at.position));
        // Only the masked bit changes and the other 31 bits of the word are written back as read;
        // any nonzero value sets the bit.
        context.setInt(at.position, static_cast<std::int32_t>(value != 0 ? bits | at.mask : bits & ~at.mask));
        return true;
    }
    case Storage::slot:
    case Storage::heldDouble: return writeDouble(context, cell, value);
    case Storage::held:
        if (value < at.minimum || value > at.maximum)
            return false;
        // The context hears of a change only when the value really differs, and it is told while
        // the old value is still stored.
        if (value != held[cell])
            context.metaChanged(first + cell);
        held[cell] = value;
        return true;
    }
    return false;
}

double StateArray::readDouble(EvaluationContext& context, std::uint32_t cell) const
{
    const Place at = place(cell);
    if (at.storage == Storage::slot)
        return context.getDouble(at.position, nullptr);
    // Cells that are not slots go through their Variable object, which is made on first use.
    return cellHandle(cell)->getFPValue(context, nullptr);
}

bool StateArray::writeDouble(EvaluationContext& context, std::uint32_t cell, double value) const
{
    const Place at = place(cell);
    if (at.storage == Storage::slot) {
        context.setDouble(at.position, nullptr, value);
        return true;
    }
    return cellHandle(cell)->setFPValue(context, value, nullptr);
}

void StateArray::writeInitial(EvaluationContext& context, std::uint32_t cell) const
{
    const Place at = place(cell);
    // Slots take their initial double directly. Held doubles are passed over here, having been
    // filled in the constructor, and the remaining kinds go through the integer write.
    if (at.storage == Storage::slot)
        context.setDouble(at.position, nullptr, initialDouble(cell));
    else if (at.storage != Storage::heldDouble)
        write(context, cell, initial(cell));
}

std::uint32_t StateArray::selectedCount(Selection selection) const noexcept
{
    switch (selection) {
    // The narrowing loses nothing, as the constructor limits the total number of cells to 32 bits.
    case Selection::integers: return static_cast<std::uint32_t>(whole.integerCells());
    case Selection::doubles: return static_cast<std::uint32_t>(whole.doubleCells());
    case Selection::all: break;
    }
    return cellCount;
}

// Maps the k-th cell of the selected kind to its number among all cells. The walk resembles
// place(), but rest counts selected cells while cell counts all of them.
std::uint32_t StateArray::selectedCell(Selection selection, std::uint32_t k) const
{
    const auto chosen = [selection](const Shape& shape) {
        return selection == Selection::integers ? shape.integerCells() : shape.doubleCells();
    };
    // When every cell qualifies, both numberings agree and no walk is needed.
    if (selection == Selection::all || chosen(whole) == whole.cells())
        return k;
    assert(k < chosen(whole));
    std::uint64_t rest = k;
    std::uint64_t cell = 0;
    const Shape* shape = &whole;
    for (;;) {
        switch (shape->form()) {
        case Shape::Form::cell: return static_cast<std::uint32_t>(cell);
        case Shape::Form::bits: return static_cast<std::uint32_t>(cell + rest);
        case Shape::Form::array: {
            const Shape& element = shape->parts.front();
            if (chosen(element) == element.cells())
                return static_cast<std::uint32_t>(cell + rest);
            // Take records of word, slot, word and ask for integer 3. Each element has 2 integers
            // among 3 cells, so 3 / 2 skips one element, cell becomes 3 and rest becomes 1. The
            // divisor is not zero, because the walk enters only shapes that contain a selected
            // cell.
            cell += rest / chosen(element) * element.cells();
            rest %= chosen(element);
            shape = &element;
            break;
        }
        case Shape::Form::record:
            for (const Shape& field : shape->parts) {
                // A field without selected cells can never pass this test and only moves cell
                // forward. In the same example the first word and the slot are skipped, which
                // gives cell 5.
                if (rest < chosen(field)) {
                    shape = &field;
                    break;
                }
                rest -= chosen(field);
                cell += field.cells();
            }
            break;
        }
    }
}

std::size_t appendCellIndex(char* text, std::size_t length, std::int64_t index, bool cut) noexcept
{
    // The compiler forms a cut name as printf's "%s[%d]" into 255 characters would.
    constexpr std::size_t cutLength = 254;
    // The caller must provide cellIndexRoom characters from this point. No terminating null is
    // written; the returned length marks the end.
    char* const start = text + length;
    char* out = start;
    *out++ = '[';
    // The cut form narrows the index to int, as %d would take it, while the whole form prints all
    // 64 bits.
    out = cut ? std::to_chars(out, start + cellIndexRoom, static_cast<int>(index)).ptr
              : std::to_chars(out, start + cellIndexRoom, index).ptr;
    *out++ = ']';
    const auto written = static_cast<std::size_t>(out - text);
    // The index is written in full and only the reported length is limited, so the buffer needs
    // the full room even for a name that gets cut.
    return cut ? std::min(written, cutLength) : written;
}

std::uint64_t StateArray::selectedIn(const Shape& shape, Selection selection) noexcept
{
    switch (selection) {
    case Selection::integers: return shape.integerCells();
    case Selection::doubles: return shape.doubleCells();
    case Selection::all: break;
    }
    return shape.cells();
}

// Gives the buffer size that is enough for any cell name below this shape, where length is what
// the name has reached so far.
std::size_t StateArray::nameRoomOf(const Shape& shape, std::size_t length) noexcept
{
    const std::size_t indexed = length + cellIndexRoom;
    switch (shape.kind) {
    case Shape::Form::cell: return length;
    case Shape::Form::bits: return indexed;
    case Shape::Form::array:
        // The room for this level uses the uncut length, since the index is written before it is
        // cut. Only the length passed on to the element is limited to 254.
        return std::max(indexed, nameRoomOf(shape.parts.front(), shape.cut ? std::min<std::size_t>(indexed, 254) : indexed));
    case Shape::Form::record: {
        std::size_t room = length;
        for (std::size_t f = 0; f < shape.parts.size(); ++f)
            room = std::max(room, nameRoomOf(shape.parts[f], length + 1 + shape.fieldNames[f].size()));
        return room;
    }
    }
    return length;
}

std::size_t StateArray::cellNameRoom() const noexcept
{
    // At least 1, so a buffer of this size is not empty even when the name is.
    return std::max<std::size_t>(1, nameRoomOf(whole, name.size()));
}

std::string StateArray::cellName(std::uint32_t cell) const
{
    assert(cell < cellCount);
    if (constants)
        return {};
    // Follows the same order of cells as place(). Take an array r of records with a single cell a
    // and a two-element array b, all starting at 0: cell 5 is element 1 with 2 left over, then
    // field b with 1 left over, so the name is r[1].b[1].
    std::string text = name;
    std::uint64_t rest = cell;
    const Shape* shape = &whole;
    while (shape->form() != Shape::Form::cell) {
        switch (shape->form()) {
        case Shape::Form::bits:
            // A run of bits is the last level, so what is left is the index itself, offset by the
            // lower bound.
            appendIndex(text, shape->dimension.lower + static_cast<std::int64_t>(rest), false);
            return text;
        case Shape::Form::array: {
            const Shape& element = shape->parts.front();
            appendIndex(text, shape->dimension.lower + static_cast<std::int64_t>(rest / element.cells()), shape->cut);
            rest %= element.cells();
            shape = &element;
            break;
        }
        case Shape::Form::record:
            for (std::size_t f = 0; f < shape->parts.size(); ++f) {
                if (rest < shape->parts[f].cells()) {
                    text += "." + shape->fieldNames[f];
                    shape = &shape->parts[f];
                    break;
                }
                rest -= shape->parts[f].cells();
            }
            break;
        case Shape::Form::cell: break;
        }
    }
    return text;
}

// Returns cellCount when no cell has the name, so callers must compare before using the result.
std::uint32_t StateArray::findCell(const std::string& text) const
{
    // The size test comes first because it guarantees that a character follows the prefix; only
    // text that goes on with a bracket is worth the search.
    if (constants || text.size() <= name.size() || text.compare(0, name.size(), name) != 0 || text[name.size()] != '[')
        return cellCount;
    // Names are built one by one until one matches, so the cost grows with the size of the array.
    for (std::uint32_t cell = 0; cell < cellCount; ++cell)
        if (cellName(cell) == text)
            return cell;
    return cellCount;
}

const std::shared_ptr<Variable>& StateArray::cellHandle(std::uint32_t cell) const
{
    assert(cell < cellCount);
    // The first request reserves the entry and fills it; later requests for the same cell return
    // the same object.
    auto [position, inserted] = made.try_emplace(cell);
    if (inserted) {
        const Place at = place(cell);
        std::shared_ptr<Variable> variable;
        if (constants)
            variable = std::make_shared<ConstantVariable>(initial(cell), false);
        else switch (at.storage) {
        case Storage::word:
            variable = std::make_shared<StateVariable>(initial(cell), at.minimum, at.maximum, cellName(cell),
                                                       at.position);
            break;
        case Storage::bit:
            // Turns the mask back into a bit number: mask 4 gives bit 2.
            variable = std::make_shared<StateBitVariable>(cellName(cell), static_cast<std::uint32_t>(std::countr_zero(at.mask)),
                                                          initial(cell) != 0 ? 1 : 0, at.position);
            break;
        case Storage::slot:
            variable = std::make_shared<FPVariable>(cellName(cell), at.position, initialDouble(cell));
            break;
        case Storage::held:
            // The object points at the array's own storage, so a value set through the handle is
            // what readPlaced sees, and the array must outlive its handles.
            variable = std::make_shared<SystemMetaCell>(&held[cell], at.minimum, at.maximum, cellName(cell));
            break;
        case Storage::heldDouble:
            variable = std::make_shared<SystemMetaFPCell>(&heldDoubles[cell], cellName(cell));
            break;
        }
        // Cells are numbered consecutively from the array's first index, which is the numbering
        // lookUp relies on.
        variable->setIndex(first + cell);
        position->second = std::move(variable);
    }
    return position->second;
}

// --- VariableTable --------------------------------------------------------------------------------

void VariableTable::push_back(std::shared_ptr<Variable> variable)
{
    // slots holds ordinary variables only, while count also includes the cells of arrays, so the
    // two differ as soon as an array is present.
    slots.push_back(std::move(variable));
    ++count;
}

const StateArray& VariableTable::appendArray(std::unique_ptr<StateArray> array)
{
    // The array must have been built for the next free index, which also keeps placements sorted
    // for the binary searches below.
    assert(array->firstIndex() == count);
    if (placements.empty())
        firstArrayIndex = count;
    // Records how many ordinary variables come before the array; lookUp needs this to find those
    // that follow it.
    placements.push_back({array.get(), slots.size()});
    count += array->size();
    stateArrays.push_back(std::move(array));
    return *stateArrays.back();
}

void VariableTable::resize(std::uint64_t newSize)
{
    // Drops arrays that begin at or past the new size. placements and stateArrays run in parallel,
    // so both lose their last entry together.
    while (!placements.empty() && placements.back().array->firstIndex() >= newSize) {
        count -= placements.back().array->size();
        placements.pop_back();
        stateArrays.pop_back();
    }
    if (placements.empty())
        firstArrayIndex = UINT64_MAX;
    // The table only shrinks; a size at or above the current count adds nothing.
    if (newSize >= count)
        return;
    const std::uint64_t cellsBefore = count - slots.size();
    // An array that stays must fit whole, as it cannot be cut in the middle.
    assert(placements.empty() || placements.back().array->firstIndex() + placements.back().array->size() <= newSize);
    // Array cells have no slot, so they are subtracted first. With 3 variables, an array of 10 and
    // 2 more variables, shrinking 15 to 14 keeps 4 slots.
    slots.resize(newSize - cellsBefore);
    count = newSize;
}

const StateArray* VariableTable::arrayAt(std::uint64_t index) const noexcept
{
    // Besides being quick, this ensures that at least one array begins at or before the index, so
    // stepping back from the search result is valid.
    if (index < firstArrayIndex || index >= count)
        return nullptr;
    // The last array that begins at or before the index.
    auto after = std::upper_bound(placements.begin(), placements.end(), index,
                                  [](std::uint64_t i, const Placement& p) { return i < p.array->firstIndex(); });
    const StateArray& array = *std::prev(after)->array;
    // The index may belong to an ordinary variable that follows the array, and then there is no
    // array to return.
    return array.containsIndex(index) ? &array : nullptr;
}

const std::shared_ptr<Variable>& VariableTable::lookUp(std::uint64_t index) const
{
    // The index must not lie before the first array, since std::prev would then step in front of
    // the list.
    auto after = std::upper_bound(placements.begin(), placements.end(), index,
                                  [](std::uint64_t i, const Placement& p) { return i < p.array->firstIndex(); });
    const Placement& placement = *std::prev(after);
    const StateArray& array = *placement.array;
    if (array.containsIndex(index))
        return array.cellHandle(static_cast<std::uint32_t>(index - array.firstIndex()));
    // An ordinary variable after the array: its slot follows the array's slots-before count.
    const std::uint64_t afterArray = index - (array.firstIndex() + array.size());
    // With 3 variables before an array of 10, index 14 is 1 past the array's end and is found in
    // slot 4.
    return slots[placement.slotsBefore + afterArray];
}

// --- VariableList ---------------------------------------------------------------------------------

Variable* VariableList::cellAt(std::size_t position) const
{
    // position counts down past each segment: one for a variable, its size for an array. With a
    // variable before a segment of 4 cells, position 3 becomes 2 within that segment; a position
    // beyond the end gives null.
    for (const Segment& segment : segments_) {
        if (segment.array == nullptr) {
            if (position == 0)
                return segment.variable;
            --position;
        } else if (position < segment.size()) {
            return segment.array->cellHandle(segment.cell(static_cast<std::uint32_t>(position))).get();
        } else {
            position -= segment.size();
        }
    }
    return nullptr;
}

void VariableList::pop_back()
{
    assert(!segments_.empty());
    // Removes the last segment rather than the last cell, so an array segment takes all of its
    // cells out of the count at once.
    if (segments_.back().array != nullptr) {
        count -= segments_.back().size();
        --arrayCount;
    } else {
        --count;
    }
    segments_.pop_back();
}

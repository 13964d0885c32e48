// State arrays and the System's variable tables: a cell's name, range, initial value, index
// and word computed from its position; a cell's variable made once, on demand; tables and
// lists that answer every index and position as one variable per cell would.

#include "model/system/variable_table.h"

#include "model/states/concrete_state.h"
#include "model/states/discrete_state.h"
#include "model/system/system.h"
#include "model/test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Puts the first word at 100 + `firstIndex`, so a cell's index and its word differ and a mix-up of
// the two shows: with `firstIndex` 7, cell 4 has index 11 and word 111. One entry in `initials` is
// shared by all the cells; otherwise there must be one per cell.
std::unique_ptr<StateArray> array(std::string name, std::vector<StateArray::Dimension> dimensions,
                                  std::uint32_t firstIndex, std::vector<std::int32_t> initials = {0},
                                  std::int32_t minimum = -5, std::int32_t maximum = 5)
{
    return std::make_unique<StateArray>(std::move(name), std::move(dimensions), minimum, maximum, std::move(initials),
                                        firstIndex, 100 + firstIndex);
}

// The caller passes the position at which the variable will be pushed, because
// EveryIndexAnswersItsVariable compares each variable's own index with its position in the table.
std::shared_ptr<Variable> plain(const std::string& name, std::uint64_t index)
{
    auto variable = std::make_shared<StateVariable>(0, 0, 1, name, index);
    variable->setIndex(index);
    return variable;
}

TEST(StateArray, CellsAreNamedByTheirIndicesLevelByLevel)
{
    // With 250 characters, the first level "[1]" brings the name to 253, and only the "[" of the
    // second level fits below the limit. The expected name of cell 21 (row 1, column 1 of 20 by
    // 20) therefore ends in "[1][".
    const std::string longName(250, 'n');
    const struct
    {
        std::unique_ptr<StateArray> array;
        std::uint32_t cell;
        std::string name;
    } cases[] = {
        {array("a", {{0, 1024}}, 0), 0, "a[0]"},
        {array("a", {{0, 1024}}, 0), 1023, "a[1023]"},
        {array("m", {{0, 2}, {0, 512}}, 0), 513, "m[1][1]"},
        {array("r[1].v", {{0, 3}}, 0), 2, "r[1].v[2]"},
        // Index ranges that do not start at 0: the outer level counts 2 from 3, the inner 3 from -1.
        {array("q", {{3, 2}, {-1, 3}}, 0), 0, "q[3][-1]"},
        {array("q", {{3, 2}, {-1, 3}}, 0), 4, "q[4][0]"},
        // Each level's name is cut to 254 characters, as the compiler cuts a cell's name.
        {array(longName, {{0, 20}, {0, 20}}, 0), 21, longName + "[1][" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.array->cellName(c.cell), c.name.substr(0, 254));
        // A name of 254 characters is not looked up, since cutting makes it ambiguous: all 20
        // cells of row 1 of the long-named array bear the same one, so `findCell` could not be
        // held to cell 21.
        if (c.name.size() < 254) {
            EXPECT_EQ(c.array->findCell(c.name), c.cell) << c.name;
        }
    }
}

// The names of a selection's cells, as forEachCellName makes them one after the other.
std::vector<std::string> walkedNames(const StateArray& array, StateArray::Selection selection)
{
    // The walk writes its names straight into this buffer and does not grow it, so it must have
    // the full `cellNameRoom()` before the walk starts.
    std::string scratch(array.cellNameRoom(), '\0');
    std::vector<std::string> names;
    // The view points into `scratch`, which the next name overwrites, so each name is copied into
    // a string of its own before the callback returns.
    array.forEachCellName(selection, scratch.data(), [&names](std::string_view name) { names.emplace_back(name); });
    return names;
}

TEST(StateArray, CellNamesMadeOneAfterTheOtherAreTheCellsNames)
{
    using Shape = StateArray::Shape;
    using Storage = StateArray::Storage;
    using Selection = StateArray::Selection;
    const std::string longName(250, 'n');
    // A field name longer than the 254-character limit. In case "s" the prefix "s[0]." plus the
    // field is 305 characters and the uncut level makes it 308; the cut level after it then
    // shortens the name to 254. The buffer thus has to hold the longest prefix, not just the
    // longest final name.
    const std::string longField(300, 'f');
    // struct { int x; double d; bool b[2]; } r[-1..0]: integer, double and packed cells mixed.
    const Shape record = Shape::record(
        {"x", "d", "b"}, {Shape::cell(Storage::word, 0, 9), Shape::cell(Storage::slot, 0, 0), Shape::bits({0, 2})});
    // The integer selection takes the word cells and the packed bits and passes over the double
    // between them, so the order is record by record, then field by field. The record index counts
    // from the lower bound -1.
    const std::vector<std::string> recordIntegers = {"r[-1].x", "r[-1].b[0]", "r[-1].b[1]",
                                                     "r[0].x",  "r[0].b[0]",  "r[0].b[1]"};
    const std::vector<std::string> recordDoubles = {"r[-1].d", "r[0].d"};
    struct Case
    {
        std::string name;
        Shape shape;
    };
    const Case cases[] = {
        {"r", Shape::array({-1, 2}, record)},
        {"m", Shape::array({3, 2}, Shape::array({-1, 3}, Shape::cell(Storage::word, -5, 5)))},
        // Cut levels: the name reaches 254 characters and the inner index is cut away.
        {longName, Shape::array({0, 12}, Shape::array({0, 11}, Shape::cell(Storage::word, 0, 1)))},
        // A field past the cut, then a level that is not cut and one that is.
        {"s", Shape::array({0, 2}, Shape::record({longField}, {Shape::array({0, 2}, Shape::array({7, 2},
                                                  Shape::cell(Storage::word, 0, 1)), false)}))},
        {"p", Shape::bits({0, 40})},
    };
    // Compares two ways to the same names: the walk that builds each name from a shared prefix,
    // and `cellName` on each selected cell by itself. An array with no cell of a kind, such as the
    // integer array "m" under the doubles selection, must give an empty list both ways.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 8));
        const StateArray array(c.name, c.shape, {0}, {0.0}, {0, 0, 0});
        for (const Selection selection : {Selection::all, Selection::integers, Selection::doubles}) {
            std::vector<std::string> expected;
            for (std::uint32_t k = 0; k < array.selectedCount(selection); ++k)
                expected.push_back(array.cellName(array.selectedCell(selection, k)));
            EXPECT_EQ(walkedNames(array, selection), expected);
            for (const std::string& name : expected)
                EXPECT_LE(name.size(), array.cellNameRoom());
        }
    }
    // The loop above only shows that the two ways agree with each other; these literal lists pin
    // down what the names actually are.
    const StateArray mixed("r", Shape::array({-1, 2}, record), {0}, {0.0}, {0, 0, 0});
    EXPECT_EQ(walkedNames(mixed, Selection::integers), recordIntegers);
    EXPECT_EQ(walkedNames(mixed, Selection::doubles), recordDoubles);
    const StateArray cut(longName, Shape::array({0, 12}, Shape::array({0, 11}, Shape::cell(Storage::word, 0, 1))),
                         {0}, {0.0}, {0, 0, 0});
    // Cell 113 is outer index 10, inner index 3. The name with "[10]" is already 250 + 4 = 254
    // characters long, so nothing of the inner "[3]" is left, not even its bracket.
    EXPECT_EQ(walkedNames(cut, Selection::all)[11 * 10 + 3], longName + "[10]");
}

TEST(StateArray, NamesOfNoCellAreNotFound)
{
    const auto m = array("m", {{0, 2}, {0, 512}}, 0);
    // The names fail in different ways: no index, one level too few, an index past the end of the
    // outer or the inner level, a leading zero, a longer or different array name, and a stray
    // character after the last bracket. A miss is reported as `size()`, which is no valid cell.
    for (const char* name : {"m", "m[0]", "m[2][0]", "m[0][512]", "m[00][1]", "mm[0][0]", "n[0][0]", "m[0][1]x"})
        EXPECT_EQ(m->findCell(name), m->size()) << name;
}

TEST(StateArray, InitialValuesAreSharedOrOnePerCell)
{
    // The length of the list decides its meaning: a single entry is the start value of all four
    // cells, while four entries are taken cell by cell.
    const auto shared = array("a", {{0, 4}}, 0, {3});
    const auto each = array("b", {{0, 4}}, 0, {1, 2, 3, 4});
    for (std::uint32_t cell = 0; cell < 4; ++cell) {
        EXPECT_EQ(shared->initial(cell), 3);
        EXPECT_EQ(each->initial(cell), static_cast<std::int32_t>(cell) + 1);
    }
}

TEST(StateArray, ACellsVariableIsMadeOnceWithTheCellsIndexWordRangeAndName)
{
    // Cell 4 of 2 rows by 3 is row 1, column 1. Its index is 7 + 4 = 11, its word 107 + 4 = 111,
    // and its initial value the fifth entry, 4. The printed form below carries all of these along
    // with the range -2 to 9.
    const auto a = array("a", {{0, 2}, {0, 3}}, 7, {0, 1, 2, 3, 4, 5}, -2, 9);
    EXPECT_EQ(a->size(), 6u);
    EXPECT_TRUE(a->containsIndex(7));
    EXPECT_TRUE(a->containsIndex(12));
    EXPECT_FALSE(a->containsIndex(6));
    EXPECT_FALSE(a->containsIndex(13));
    const std::shared_ptr<Variable>& cell = a->cellHandle(4);
    // Compares the addresses of the handles, not just the variables they point to: a second
    // request must answer the very same stored handle.
    EXPECT_EQ(&a->cellHandle(4), &cell);
    EXPECT_EQ(cell->getName(), "a[1][1]");
    EXPECT_EQ(cell->getIndex(), 11u);
    EXPECT_EQ(cell->getInitial(), 4);
    std::ostringstream printed;
    cell->print(printed);
    EXPECT_EQ(printed.str(), "11:var:-2:9:4:111:a[1][1]");
}

TEST(StateArray, CellsAreReadAndWrittenInTheirWordsWithinTheRange)
{
    auto system = model::testing::makeSystem();
    // Takes integer word 0, so the array starts at word 1 and a cell number differs from its place
    // in `intValues`.
    system->addStateVariable("v", 0, 5, 0, false);
    const StateArray& a = system->addStateArray("a", {{0, 1024}}, -1, 3, {2});
    DiscreteState state(*system);
    EvaluationContext context(&state);
    EXPECT_TRUE(a.write(context, 1023, 3));
    EXPECT_FALSE(a.write(context, 1022, 4));
    EXPECT_FALSE(a.write(context, 1022, -2));
    EXPECT_TRUE(a.write(context, 0, -1));
    EXPECT_EQ(a.read(context, 1023), 3);
    // Still 0 after two refused writes, although the array's initial value is 2: a `DiscreteState`
    // built from the system starts with zeros here, and the initial values are not written into
    // it.
    EXPECT_EQ(a.read(context, 1022), 0);
    EXPECT_EQ(a.read(context, 0), -1);
    // Cell 1023 lies one word further on in the state, because `v` has word 0.
    EXPECT_EQ(state.intValues[1 + 1023], 3);
    // The cell's variable reads and writes the same word and refuses the same values.
    Variable& cell = *a.cellHandle(1023);
    EXPECT_EQ(cell.getValue(context, nullptr), 3);
    EXPECT_FALSE(cell.setValue(context, 4, nullptr));
    EXPECT_TRUE(cell.setValue(context, -1, nullptr));
    EXPECT_EQ(a.read(context, 1023), -1);
}

// A context that records the notices meta variables give.
class NoticingContext : public EvaluationContext
{
public:
    using EvaluationContext::EvaluationContext;
    // Records the index of each notice in order of arrival, so a test can check how many notices
    // came as well as which variable they were about.
    void metaRead(std::size_t index) override { reads.push_back(index); }
    void metaChanged(std::size_t index) override { changes.push_back(index); }
    std::vector<std::size_t> reads;
    std::vector<std::size_t> changes;
};

TEST(StateArray, AnArrayOfMetaCellsHoldsTheirValuesOutsideTheState)
{
    auto system = model::testing::makeSystem();
    system->addStateVariable("v", 0, 5, 0, false);
    // Taken before the array is added, to show that its 2000 cells add no integer word to the
    // state, while they do take 2000 variable indices.
    const std::uint64_t words = system->intWordCount;
    const StateArray& a = system->addSystemMetaIntArray("f::a", {{0, 2}, {1, 1000}}, -1, 3);
    EXPECT_TRUE(a.holdsValues());
    EXPECT_EQ(a.size(), 2000u);
    EXPECT_EQ(system->intWordCount, words);
    EXPECT_EQ(system->intVariables.size(), 1u);
    EXPECT_EQ(system->variableCount(), a.firstIndex() + 2000u);
    DiscreteState state(*system);
    NoticingContext context(&state);
    // Every cell starts at the minimum; its variable, made on demand, reads and writes the
    // array's word, within the range, with the notices of a meta variable.
    Variable& cell = *a.cellHandle(1999);
    // Cell 1999 is 1 * 1000 + 999. The inner level counts from 1, so offset 999 is named 1000.
    EXPECT_EQ(cell.getName(), "f::a[1][1000]");
    EXPECT_EQ(cell.getKind(), Variable::systemMetaKind);
    EXPECT_EQ(cell.getIndex(), a.firstIndex() + 1999u);
    EXPECT_EQ(cell.getValue(context, nullptr), -1);
    EXPECT_FALSE(cell.setValue(context, 4, nullptr));
    EXPECT_TRUE(cell.setValue(context, 2, nullptr));
    // Writes the value the cell already has. The write is accepted but gives no notice of change,
    // which is why `changes` below has one entry after two accepted writes and a refused one.
    EXPECT_TRUE(cell.setValue(context, 2, nullptr));
    // Reads the array's storage directly, past the context, so `reads` keeps just the one entry
    // from `getValue`.
    EXPECT_EQ(a.heldValues()[1999], 2);
    EXPECT_EQ(context.reads, std::vector<std::size_t>{a.firstIndex() + 1999u});
    EXPECT_EQ(context.changes, std::vector<std::size_t>{a.firstIndex() + 1999u});
}

TEST(StateArray, TheCellsItServesAsIntegersReadAndWriteAsTheirVariablesDo)
{
    // Integer words, packed booleans, held integers and records of an integer, a boolean and
    // a double: through the array (servesInteger) and through the cell's variable, each read
    // and each write of a value in or out of the range answers the same, leaves the same
    // words and held values, and gives the same notices. Doubles and channels are not served.
    using Shape = StateArray::Shape;
    using Storage = StateArray::Storage;
    auto system = model::testing::makeSystem();
    system->addStateVariable("v", 0, 5, 0, false);
    const StateArray* arrays[] = {
        &system->addStateArray("w", {{0, 3}}, -2, 3, {1}),
        &system->addStateArray("b", Shape::bits({0, 40}), {0}, {}),
        &system->addSystemMetaIntArray("h", {{0, 3}}, -2, 3),
        &system->addStateArray("r", Shape::array({0, 2}, Shape::record({"x", "f", "d"}, {Shape::cell(Storage::word, -2, 3),
                                                                                          Shape::cell(Storage::word, 0, 1, true),
                                                                                          Shape::cell(Storage::slot, 0, 0)})),
                               {0}, {0.0}),
    };
    system->addChannelArray("c", {{0, 3}}, false, false);
    // The channel array was appended last, so it is the back of the table's arrays. Its cells are
    // constants with no storage to read or write, and `servesInteger` must refuse them before any
    // call to `read`.
    const StateArray& channels = *system->variables.arrays().back();
    EXPECT_FALSE(channels.servesInteger(0));
    for (const StateArray* array : arrays) {
        for (std::uint32_t cell = 0; cell < array->size(); ++cell) {
            SCOPED_TRACE(array->cellName(cell));
            if (!array->servesInteger(cell)) {
                // Among these four arrays, only the double field of the records may be turned
                // away; any other unserved cell is a failure, not a case to skip.
                EXPECT_EQ(array->place(cell).storage, Storage::slot);
                continue;
            }
            // For the range -2 to 3, the values -3, 4 and 7 lie outside and the rest inside. For
            // the boolean cells, the values other than 0 and 1 test how a non-zero number is
            // stored.
            for (const std::int32_t value : {-3, -2, 0, 1, 3, 4, 7}) {
                DiscreteState byArray(*system);
                // Fills the words with a mix of set and clear bits before the state is copied, so
                // that a packed write that disturbs its neighbours shows up when the two states
                // are compared.
                byArray.intValues.assign(byArray.intValues.size(), 0x5A5A5A5A);
                DiscreteState byVariable = byArray;
                NoticingContext arrayContext(&byArray);
                NoticingContext variableContext(&byVariable);
                const std::int32_t* held = array->heldValues();
                // Held values live in the array, not in the state, so copying the state does not
                // separate the two runs. The old value is put back before the variable's turn;
                // without that, its write would find the value already there and give no notice of
                // change.
                const std::int32_t heldBefore = held != nullptr ? held[cell] : 0;

                const bool arrayWrote = array->write(arrayContext, cell, value);
                const std::int32_t arrayRead = array->read(arrayContext, cell);
                // Must be taken before the old value is restored, as it is the result that the
                // variable's write is compared with.
                const std::int32_t heldByArray = held != nullptr ? held[cell] : 0;
                if (held != nullptr)
                    array->heldValues()[cell] = heldBefore;
                Variable& variable = *array->cellHandle(cell);
                const bool variableWrote = variable.setValue(variableContext, value, nullptr);
                EXPECT_EQ(arrayWrote, variableWrote) << value;
                // Each side reads once after its write. An extra read on one side would add a
                // notice for a held cell and upset the comparison of `reads` below.
                EXPECT_EQ(arrayRead, variable.getValue(variableContext, nullptr)) << value;
                EXPECT_EQ(byArray.intValues, byVariable.intValues) << value;
                EXPECT_EQ(heldByArray, held != nullptr ? held[cell] : 0) << value;
                EXPECT_EQ(arrayContext.reads, variableContext.reads) << value;
                EXPECT_EQ(arrayContext.changes, variableContext.changes) << value;
            }
        }
    }
}

// Ordinary variables and arrays interleaved: v0 v1 A[0..2] v5 B[0..1] v8.
class Interleaved : public ::testing::Test
{
protected:
    // Each array's first index must equal the table's size when it is appended: 2 for A after two
    // variables, and 6 for B after A's three cells and v5.
    Interleaved()
    {
        table.push_back(plain("v0", 0));
        table.push_back(plain("v1", 1));
        first = &table.appendArray(array("A", {{0, 3}}, 2));
        table.push_back(plain("v5", 5));
        second = &table.appendArray(array("B", {{0, 2}}, 6));
        table.push_back(plain("v8", 8));
    }

    std::vector<std::string> namesByIndex() const
    {
        std::vector<std::string> names;
        for (std::uint64_t i = 0; i < table.size(); ++i)
            names.push_back(table[i]->getName());
        return names;
    }

    VariableTable table;
    // Borrowed from the table, which owns both arrays. Once `resize` drops an array, the pointer
    // to it must not be used.
    const StateArray* first = nullptr;
    const StateArray* second = nullptr;
};

TEST_F(Interleaved, EveryIndexAnswersItsVariable)
{
    const std::vector<std::string> expected{"v0", "v1", "A[0]", "A[1]", "A[2]", "v5", "B[0]", "B[1]", "v8"};
    EXPECT_EQ(table.size(), 9u);
    EXPECT_EQ(namesByIndex(), expected);
    std::vector<std::string> iterated;
    for (const std::shared_ptr<Variable>& variable : table)
        iterated.push_back(variable->getName());
    EXPECT_EQ(iterated, expected);
    for (std::uint64_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(table[i]->getIndex(), i);
    EXPECT_EQ(table.back()->getName(), "v8");
    EXPECT_EQ(table.arrays().size(), 2u);
}

TEST_F(Interleaved, ArraysAreFoundByTheirIndicesOnly)
{
    const std::vector<const StateArray*> expected{nullptr, nullptr, first,  first,  first,
                                                  nullptr, second,  second, nullptr};
    for (std::uint64_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(table.arrayAt(i), expected[i]) << i;
    // Index 9 is the table's size. `arrayAt` answers null there, whereas `operator[]` asserts that
    // the index is below the size.
    EXPECT_EQ(table.arrayAt(9), nullptr);
}

TEST_F(Interleaved, SegmentsComeInIndexOrder)
{
    // An array arrives as one call however many cells it has, so nine indices give six entries.
    std::vector<std::string> segments;
    table.forEachSegment([&](const std::shared_ptr<Variable>& variable) { segments.push_back(variable->getName()); },
                         [&](const StateArray& array) { segments.push_back(array.cellName(0) + "..."); });
    EXPECT_EQ(segments, (std::vector<std::string>{"v0", "v1", "A[0]...", "v5", "B[0]...", "v8"}));
}

TEST_F(Interleaved, CuttingBackDropsWholeArraysAndTheVariablesAfterThem)
{
    // Index 6 is B's first, so the cut falls on the edge of the array and B goes whole, together
    // with v8. A cut inside an array is not allowed.
    table.resize(6);
    EXPECT_EQ(namesByIndex(), (std::vector<std::string>{"v0", "v1", "A[0]", "A[1]", "A[2]", "v5"}));
    EXPECT_EQ(table.arrays().size(), 1u);
    // Reuses an index that belonged to B, so the lookup must no longer send it to the dropped
    // array.
    table.push_back(plain("v6", 6));
    EXPECT_EQ(table[6]->getName(), "v6");
    table.resize(2);
    EXPECT_EQ(namesByIndex(), (std::vector<std::string>{"v0", "v1"}));
    EXPECT_TRUE(table.arrays().empty());
    EXPECT_EQ(table.arrayAt(2), nullptr);
    table.resize(0);
    EXPECT_TRUE(table.empty());
}

TEST_F(Interleaved, AListCountsCellsAndAnswersEveryPosition)
{
    // The list leaves out v0 and v8, so its positions are not table indices: position 3 is A[2],
    // whose index is 4.
    VariableList list;
    list.push_back(table[1].get());
    list.appendArray(*first);
    list.push_back(table[5].get());
    list.appendArray(*second);
    EXPECT_EQ(list.size(), 7u);
    EXPECT_EQ(list.segments().size(), 4u);
    const std::vector<std::string> expected{"v1", "A[0]", "A[1]", "A[2]", "v5", "B[0]", "B[1]"};
    std::vector<std::string> byPosition;
    for (std::size_t k = 0; k < list.size(); ++k)
        byPosition.push_back(list[k]->getName());
    EXPECT_EQ(byPosition, expected);
    std::vector<std::string> iterated;
    for (Variable* variable : list)
        iterated.push_back(variable->getName());
    EXPECT_EQ(iterated, expected);
    // A cell's variable is the one the table answers for its index.
    EXPECT_EQ(list[3], table[4].get());
    EXPECT_EQ(list.back()->getName(), "B[1]");

    // Removes the last segment as a whole, so both cells of B go at once and the size falls from 7
    // to 5.
    list.pop_back();
    EXPECT_EQ(list.size(), 5u);
    EXPECT_EQ(list.back()->getName(), "v5");
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.begin(), list.end());
}

TEST(SystemStateArrays, AnArrayTakesTheIndicesAndWordsItsCellsWouldTake)
{
    auto system = model::testing::makeSystem();  // #t(0), #time
    // `v` takes index 2 and word 0, after two variables that use no integer word. The array then
    // has indices 3 to 1202 and words 1 to 1200, which leaves index 1203 and word 1201 for `w`.
    system->addStateVariable("v", 0, 5, 1, false);
    const StateArray& a = system->addStateArray("a", {{0, 2}, {0, 600}}, 0, 9, {4});
    system->addStateVariable("w", 0, 5, 2, false);
    EXPECT_EQ(a.firstIndex(), 3u);
    EXPECT_EQ(a.firstWord(), 1u);
    EXPECT_EQ(system->variables.size(), 3u + 1200u + 1u);
    EXPECT_EQ(system->intWordCount, 1202u);
    EXPECT_EQ(system->intVariables.size(), 1202u);
    EXPECT_EQ(system->storedVariables.size(), 1202u);
    EXPECT_EQ(system->getVariable(1203)->getName(), "w");
    // Checks the two ends of the array's range, its first cell at index 3 and its last at 3 + 1199
    // = 1202.
    EXPECT_TRUE(system->dataVariableIndices.contains(3));
    EXPECT_TRUE(system->dataVariableIndices.contains(1202));
    const std::shared_ptr<Variable>& cell = system->findVariable("a[1][599]");
    // Ends the test here if the name is not found, since the lines below dereference the handle.
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->getIndex(), 1202u);
    EXPECT_EQ(system->getVariable(1202), cell.get());
    EXPECT_FALSE(system->findVariable("a[2][0]"));

    // The initial state holds every cell's initial value, printed by the cells' names.
    const std::unique_ptr<ConcreteState> initial = system->makeInitialConcreteState();
    EXPECT_EQ(initial->intValues[0], 1);
    EXPECT_EQ(initial->intValues[1], 4);
    EXPECT_EQ(initial->intValues[1200], 4);
    EXPECT_EQ(initial->intValues[1201], 2);
    std::ostringstream printed;
    initial->printVariables(printed);
    // The text begins with `v`: the system's own two variables are not printed. Each entry ends
    // with a space, the last one included.
    std::string expected = "v=1 ";
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 600; ++j)
            expected += "a[" + std::to_string(i) + "][" + std::to_string(j) + "]=4 ";
    EXPECT_EQ(printed.str(), expected + "w=2 ");
}

}  // namespace

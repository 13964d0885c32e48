// The integer cells of state arrays read and written by index: the interpreter goes through
// the arrays, and every run must give what the same code gives over arrays of one variable per
// cell (the general path, the compiler's form below 1024 cells): the same results, the same
// errors at the same instructions, the same cells after. No cell's variable is made, but for
// the one an error names.

#include "base/test_support.h"
#include "model/system/variable_table.h"
#include "vm/testing/harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vmtest::Harness;
using Form = Harness::ArrayForm;

constexpr std::uint32_t cells = 6;

// "b" (0..5), then "arr" and "copy" of `cells` cells: plain variables (`form` null), or state
// arrays of the form; booleans (0..1) for packed bits, -10..10 otherwise.
void declare(Harness& h, const Form* form, Form ranges)
{
    const std::int32_t low = ranges == Form::bits ? 0 : -10;
    const std::int32_t high = ranges == Form::bits ? 1 : 10;
    h.intVariable("b", 0, 5);
    for (const char* name : {"arr", "copy"}) {
        if (form == nullptr)
            h.intArray(name, cells, low, high);
        else
            h.stateArray(name, *form, cells, low, high);
    }
}

std::vector<std::int32_t> cellsOf(Harness& h, const std::string& name)
{
    std::vector<std::int32_t> values;
    for (std::uint32_t k = 0; k < cells; ++k)
        values.push_back(h.cellValue(name, k));
    return values;
}

std::size_t madeCells(Harness& h)
{
    std::size_t made = 0;
    for (const auto& array : h.system().variables.arrays())
        made += array->madeCells();
    return made;
}

// Runs the program over plain variables and over state arrays of the form: the same answer
// and cells, and no cell's variable made but the one an error names.
void expectAsVariables(const char* program, Form form)
{
    SCOPED_TRACE(std::string(program) + " (form " + std::to_string(static_cast<int>(form)) + ")");
    Harness general(Harness::Emission::Literal);
    declare(general, nullptr, form);
    Harness arrays(Harness::Emission::Literal);
    declare(arrays, &form, form);
    const std::string expected = general.run(program);
    // Emitting code may make the variables of the cells it names by a constant index; the run
    // makes none.
    const std::size_t entry = arrays.assemble(program);
    const std::size_t madeBefore = madeCells(arrays);
    EXPECT_EQ(arrays.runFrom(entry), expected);
    EXPECT_EQ(cellsOf(arrays, "arr"), cellsOf(general, "arr"));
    EXPECT_EQ(cellsOf(arrays, "copy"), cellsOf(general, "copy"));
    EXPECT_EQ(arrays.value("b"), general.value("b"));
    EXPECT_LE(madeCells(arrays) - madeBefore, expected.find("error") != std::string::npos ? 1u : 0u);
}

// Every instruction that reads or writes integer variables by index ("arr" is at index 1,
// "copy" at 7), and a loop that writes each cell of "arr" with its index modulo 2 and sums
// them; only values a boolean holds are written.
const char* const programs[] = {
    "push arr; push 3; plus; push 1; store; pop; push arr; push 3; plus; load; halt",
    "push arr; push 1; push 0; push 1; storeN 3; pop; push arr; loadN 4; halt",
    "storeIPop 4 1; storeI 5 0; lid 4; lid 5; halt",
    "storeIPop 2 1; storeIPop 6 1; push copy; push arr; assignN 6; pop; push copy; loadN 6; halt",
    "storeIPop 3 1; push arr; push copy; compareN 6; storeIPop 9 1; push arr; push copy; compareN 6; halt",
    "push arr; push copy; compareN 0; halt",
    "storeIPop 4 1; push b; push arr; plus; push 3; plus; assignN 1; halt",
    "push 0; loop: copy; push 6; lt; jmpz done; copy; push arr; plus; swap; copy; push 2; mod; store; pop; "
    "push 1; plus; jmp loop; done: pop; push arr; loadN 6; plus; plus; plus; plus; plus; halt",
};

// Values out of a cell's range, refused at their instruction, and increments.
const char* const rangePrograms[] = {
    "push arr; push 4; push 11; storeN 2; halt",
    "storeIPop 3 12; halt",
    "push arr; push 3; plus; push 7; store; pop; push arr; push 3; plus; load; halt",
    "push arr; push 1; plus; push 1; increment; push 1; increment; pop; lid 2; halt",
    "push arr; push 25; increment; halt",
    "push arr; push 2147483647; increment; halt",
    "storeIPop 7 -7; push arr; push copy; assignN 6; pop; lid 1; halt",
    "storeIPop 0 4; push arr; push 2; plus; push b; assignN 1; pop; lid 3; halt",
};

TEST(StateArrayAccess, CellsByIndexAnswerAsTheirVariablesWouldWithoutMakingThem)
{
    for (const Form form : {Form::words, Form::bits, Form::held})
        for (const char* program : programs)
            expectAsVariables(program, form);
    // A packed boolean takes any value (as a non-zero one); integer cells check their range.
    for (const Form form : {Form::words, Form::held})
        for (const char* program : rangePrograms)
            expectAsVariables(program, form);
}

TEST(StateArrayAccess, DoubleCellsByIndexAnswerAsTheirVariablesWouldWithoutMakingThem)
{
    // Arrays of doubles ("arr" at index 0, "copy" at 6) against one double variable per cell.
    const char* const doublePrograms[] = {
        "push arr; push 2; plus; doublePush 1.5; doubleStore; push arr; push 2; plus; doubleLoad; halt",
        "push arr; doublePush 7; doublePush -8; doublePush 9.25; doubleStoreN 3; push arr; doubleLoadN 4; halt",
        "push copy; doublePush 0.5; doubleStore; push arr; push copy; doubleAssignN 6; push arr; doubleLoadN 6; halt",
        "push 0; loop: copy; push 6; lt; jmpz done; copy; push arr; plus; copy; int2Double; doubleStore; push 1; "
        "plus; jmp loop; done: pop; push arr; doubleLoadN 6; halt",
    };
    for (const char* program : doublePrograms) {
        SCOPED_TRACE(program);
        Harness general(Harness::Emission::Literal);
        Harness arrays(Harness::Emission::Literal);
        for (const char* name : {"arr", "copy"}) {
            general.doubleArray(name, cells);
            arrays.stateArray(name, Form::doubles, cells, 0, 0);
        }
        const std::string expected = general.run(program);
        const std::size_t entry = arrays.assemble(program);
        const std::size_t madeBefore = madeCells(arrays);
        EXPECT_EQ(arrays.runFrom(entry), expected);
        for (const char* name : {"arr", "copy"})
            for (std::uint32_t k = 0; k < cells; ++k)
                EXPECT_EQ(arrays.cellDouble(name, k),
                          general.doubleValue(std::string(name) + "[" + std::to_string(k) + "]"));
        EXPECT_EQ(madeCells(arrays), madeBefore);
    }
}

TEST(StateArrayAccess, LongRunsPulseWithinAtTheirJumps)
{
    // A loop of 200000 rounds of 7 instructions: more than a pulse's worth of instructions.
    Harness h(Harness::Emission::Literal);
    h.stateArray("arr", Form::words, 200000, 0, 1);
    base::testing::ListeningPulseCounter listener;
    EXPECT_EQ(h.run("push 0; loop: copy; push 200000; lt; jmpz done; push 1; plus; jmp loop; done: halt"), "200000");
    EXPECT_GE(listener.within, 1);
    EXPECT_EQ(listener.safe, 0);
}

}  // namespace

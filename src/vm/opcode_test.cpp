/*
 * Pins the instruction table to numbers, names and operand counts written out by hand. Operand
 * counts are checked against a complete list, numbering against anchors spread over the table and
 * in both directions, and look-ups past its end must throw `Bug`.
 */
#include "vm/opcode.h"

#include "base/exceptions.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(OpcodeTest, OperandCountsOfTheInstructionsWithOperands)
{
    const std::pair<Opcode, std::size_t> table[] = {
        {Opcode::Push, 1},       {Opcode::LoadN, 1},        {Opcode::LoadL, 1},         {Opcode::Lid, 1},
        {Opcode::StoreN, 1},     {Opcode::StoreI, 2},       {Opcode::StoreIPop, 2},     {Opcode::AssignN, 1},
        {Opcode::CompareN, 1},   {Opcode::ClockLoadN, 1},   {Opcode::ClockStoreN, 1},   {Opcode::ClockCopyN, 1},
        {Opcode::Cexpr, 1},      {Opcode::Cdexpr, 1},       {Opcode::Cexpri, 3},        {Opcode::Cdexpri, 4},
        {Opcode::Array, 3},      {Opcode::Jmp, 1},          {Opcode::Jmpz, 1},          {Opcode::DoublePush, 2},
        {Opcode::DoubleLoadN, 1}, {Opcode::DoubleStoreN, 1}, {Opcode::DoubleAssignN, 1},
    };
    // Counting over the whole table keeps the list above complete: a new instruction with operands
    // but no row there makes `withOperands` exceed the number of rows, which the row-by-row loop
    // alone would not notice.
    std::size_t withOperands = 0;
    for (std::size_t op = 0; op < opcode::count; ++op)
        withOperands += opcode::operandCount(op) != 0;
    EXPECT_EQ(withOperands, std::size(table));
    for (const auto& [op, count] : table)
        EXPECT_EQ(opcode::operandCount(op), count) << opcode::mnemonic(op);
    EXPECT_EQ(opcode::operandCount(Opcode::Nop), 0u);
}

TEST(OpcodeTest, NumbersAndMnemonicsFollowTheInstructionTable)
{
    const std::pair<std::size_t, const char*> anchors[] = {
        {0, "push"},          {15, "and"},           {28, "compareN"},      {40, "cexpr"},
        {47, "halt"},         {52, "doublePush"},    {53, "doubleStore"},   {62, "rational2Double"},
        {63, "abs"},          {74, "doubleLog"},     {79, "doublePowInt"},  {104, "double2Int"},
        {110, "doubleClassify"}, {118, "doubleNormal"}, {119, "opSpawn"},   {123, "opDynProcessIndex"},
        {124, "doubleEQ"},    {128, "doubleMax"},    {131, "doubleAssignN"}, {132, "nop"},
    };
    for (const auto& [number, name] : anchors) {
        EXPECT_EQ(opcode::mnemonic(number), name);
        // An empty optional has to stop the test here, because the next line dereferences it.
        ASSERT_TRUE(opcode::named(name).has_value());
        EXPECT_EQ(opcode::number(*opcode::named(name)), number);
    }
    // The set drops duplicates, so its size reaches `opcode::count` only if no two opcodes share a
    // name.
    std::set<std::string_view> distinct;
    for (std::size_t op = 0; op < opcode::count; ++op)
        distinct.insert(opcode::mnemonic(op));
    EXPECT_EQ(distinct.size(), opcode::count);
    EXPECT_FALSE(opcode::named("pushh").has_value());
}

TEST(OpcodeTest, AnOpcodeBeyondTheTableIsAnInternalError)
{
    try {
        // The number right after `nop` at 132, so a bound that is off by one shows here.
        opcode::operandCount(133);
        FAIL() << "no exception";
    } catch (const Bug& bug) {
        EXPECT_STREQ(bug.what(), "Unsupported operation");
    }
    EXPECT_THROW(opcode::mnemonic(1000), Bug);
}

}  // namespace

// Initial values queued for the declaration code, references, and channel priority entries.

#include "compiler/compiler_test_support.h"

#include <climits>
#include <cmath>

namespace {

using compiler_test::CompilerFixture;
using TIRNA::expression_t;

class InitialValues : public CompilerFixture
{
protected:
    // Drains the queue, taking one value per cell, and keeps only the integer part of each entry.
    std::vector<std::int32_t> queued()
    {
        std::vector<std::int32_t> values;
        while (compiler->initialValueCount() > 0)
            values.push_back(compiler->popInitialValue({}).value);
        return values;
    }

    // Searches the global declarations only, not nested scopes. The tests dereference the result
    // directly, so the name must have been declared.
    Symbol* entry(const std::string& name)
    {
        for (Symbol* e = compiler->getRootScope()->firstChild.get(); e != nullptr; e = e->nextSibling.get())
            if (e->name == name)
                return e;
        return nullptr;
    }
};

TEST_F(InitialValues, NestedInitialiserIsQueuedInLayoutOrder)
{
    compile("typedef struct { int p; int q; int r[2]; } S; S s = {1, 2, {3, 4}}; double d = 0.5;");
    compiler->evaluateInitialiser(*entry("s"));
    EXPECT_EQ(queued(), (std::vector<std::int32_t>{1, 2, 3, 4}));

    compiler->evaluateInitialiser(*entry("d"));
    const InitialValue half = compiler->popInitialValue({});
    EXPECT_FALSE(half.isInteger);
    // INT_MIN is the filler evaluateInitialValues stores in the integer part of a floating value.
    EXPECT_EQ(half.value, INT_MIN);
    EXPECT_EQ(half.doubleValue, 0.5);
    EXPECT_EQ(compiler->initialValueCount(), 0u);
}

TEST_F(InitialValues, ArrayCellsQueueTheirDefaultOrGivenValues)
{
    compile("int[3,7] p[3]; int[-4,-2] n[2][2]; bool b[2] = {true, false}; int c[3] = {-1, 5, 2 * 3};"
            " double e[2];");
    // Without an initialiser a cell starts at the lower bound when zero lies outside its range,
    // hence 3 and -4. The four cells of n come from one queued value with a repeat count. In c, `2
    // * 3` is no literal and so goes through scratch code.
    const std::vector<std::pair<std::string, std::vector<std::int32_t>>> cases = {
        {"p", {3, 3, 3}}, {"n", {-4, -4, -4, -4}}, {"b", {1, 0}}, {"c", {-1, 5, 6}}};
    for (const auto& [name, values] : cases) {
        compiler->evaluateInitialiser(*entry(name));
        EXPECT_EQ(queued(), values) << name;
    }
    compiler->evaluateInitialiser(*entry("e"));
    for (int cell = 0; cell < 2; ++cell) {
        const InitialValue zero = compiler->popInitialValue({});
        EXPECT_FALSE(zero.isInteger);
        EXPECT_EQ(zero.doubleValue, 0.0);
    }
    EXPECT_EQ(compiler->initialValueCount(), 0u);
}

TEST_F(InitialValues, EmptyQueueIsAnIncompleteInitialiser)
{
    compile("int x;");
    try {
        compiler->popInitialValue({3, 4});
        FAIL();
    } catch (const CompileError& error) {
        EXPECT_EQ(std::string(error.what()), "$Incomplete_initialiser");
        // The error carries the position handed to popInitialValue, as an empty queue has none to
        // offer.
        EXPECT_EQ(error.getPosition(), (TIRNA::position_t{3, 4}));
    }
}

TEST_F(InitialValues, ReferenceMustDenoteAVariable)
{
    compile("int x; int y;");
    const TIRNA::type_t intType = TIRNA::type_t::createPrimitive(TIRNA::INT);
    // Builds the reference by hand: the entry is flagged as a reference and its child has the
    // plain type referred to.
    Symbol* reference = compiler->getRootScope()->addChild("r", intType.createPrefix(TIRNA::REF));
    reference->isReference = true;
    reference->addChild("r", intType);

    reference->value = expression("y");
    compiler->evaluateInitialiser(*reference);
    // What is queued for a reference is the variable index of y, not its value.
    EXPECT_EQ(queued(), std::vector<std::int32_t>{static_cast<std::int32_t>(address("y"))});

    // A constant has no address, so the evaluation reports no reference and the error takes the
    // constant's position.
    reference->value = expression_t::createConstant(5, {10, 11});
    try {
        compiler->evaluateInitialiser(*reference);
        FAIL();
    } catch (const CompileError& error) {
        EXPECT_EQ(std::string(error.what()), "Expression does not evaluate to a reference");
        EXPECT_EQ(error.getPosition(), (TIRNA::position_t{10, 11}));
    }
}

TEST_F(InitialValues, PriorityEntriesNameChannelNumbers)
{
    compile("chan a, b, c; chan k[3];");
    std::vector<std::int32_t> list;
    std::vector<std::uint64_t> marks(1, 0);
    compiler->addPriorityChannel(expression("k"), list, marks);
    EXPECT_EQ(list, (std::vector<std::int32_t>{4, 5, 6}));
    // Channels are numbered from 1 in declaration order, so a, b and c take 1 to 3 and k takes 4
    // to 6. Bit n marks channel n: 16 + 32 + 64 is 0x70.
    EXPECT_EQ(marks[0], std::uint64_t{0x70});
    // An empty expression is entered as number 0 and sets bit 0, turning 0x70 into 0x71.
    compiler->addPriorityChannel({}, list, marks);
    EXPECT_EQ(list.back(), 0);
    EXPECT_EQ(marks[0], std::uint64_t{0x71});
    compiler->addPriorityChannel(expression("b"), list, marks);
    EXPECT_EQ(list.back(), 2);
}

}  // namespace

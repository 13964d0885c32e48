/*
 * Checks what addFunction leaves behind in a scope and who ends the life of a function body. Each
 * test gives its block a fresh frame before adding, because the function's symbol goes into that
 * frame.
 */
#include "tirna/document/declarations.h"

#include <gtest/gtest.h>

#include "tirna/language/statement.h"

using namespace TIRNA;

namespace {
type_t prim(kind_t kind) { return type_t::createPrimitive(kind); }
}  // namespace

TEST(Declarations, AddFunctionReportsDuplicateButAdds)
{
    declarations_t block;
    block.frame = frame_t::createFrame();
    type_t signature = type_t::createFunction(prim(VOID_TYPE), {}, {});
    function_t* first = nullptr;
    function_t* second = nullptr;
    EXPECT_TRUE(block.addFunction(signature, "f", first));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->changes.empty());
    EXPECT_TRUE(first->depends.empty());
    EXPECT_EQ(first->body, nullptr);
    EXPECT_EQ(first->uid.getData(), first);

    EXPECT_FALSE(block.addFunction(signature, "f", second));
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(block.functions.size(), 2u);
    symbol_t resolved;
    ASSERT_TRUE(block.frame.resolve("f", resolved));
    // Looking up the name now yields the later symbol, while the earlier one keeps its place at
    // index 0 of the frame.
    EXPECT_EQ(resolved, second->uid);
    // Records never move: the first is still where its symbol points.
    EXPECT_EQ(block.frame[0].getData(), first);
}

TEST(Declarations, FunctionRecordOwnsBody)
{
    int deaths = 0;
    struct Counted : EmptyStatement
    {
        explicit Counted(int& deaths): deaths(deaths) {}
        ~Counted() override { ++deaths; }
        int& deaths;
    };
    {
        declarations_t block;
        block.frame = frame_t::createFrame();
        function_t* f = nullptr;
        block.addFunction(type_t::createFunction(prim(VOID_TYPE), {}, {}), "f", f);
        f->body = std::make_unique<BlockStatement>(frame_t::createSubFrame(block.frame));
        f->body->push(std::make_unique<Counted>(deaths));
    }
    // Leaving the inner scope destroyed the block and, through it, the function record, its body
    // and the pushed statement. A count of 0 would mean a leak, 2 a double delete.
    EXPECT_EQ(deaths, 1);
}

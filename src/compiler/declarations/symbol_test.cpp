/*
 * Checks the tree of entries built for small model texts: its shape, the values entries take,
 * symbol lookup, offsets, printing and release. Most tests first call `load`, which parses the
 * text into the fixture's document and adds the global frame below a fresh root; they then pick
 * entries by name and compare them with the document's own symbols.
 */
#include "compiler/declarations/symbol.h"

#include "tirna/typechecker/typechecker_test_support.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace TIRNA;
using TIRNA::testing_support::declare;

class SymbolTable : public ::testing::Test
{
protected:
    // A failed assertion here returns from this helper only: after a parse error the root stays
    // empty, the test body goes on and `global` gives null.
    void load(const std::string& text)
    {
        declare(document, text);
        ASSERT_FALSE(document.hasErrors()) << document.getErrors().front().message;
        root->addFrame(document.getGlobals().frame);
    }

    Symbol* global(const std::string& name)
    {
        for (Symbol* entry = root->firstChild.get(); entry != nullptr; entry = entry->nextSibling.get())
            if (entry->name == name)
                return entry;
        return nullptr;
    }

    // Declared before `root`, so destroyed after it: the entries holding this document's symbols
    // go first.
    TimedAutomataSystem document;
    std::shared_ptr<Symbol> root = std::make_shared<Symbol>();
};

TEST_F(SymbolTable, ArrayOfRecordsHasElementEntryWithIndexedFields)
{
    load("typedef struct { int a; bool b; } R; R s[2];");
    Symbol* s = global("s");
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->firstChild, nullptr);
    Symbol* element = s->firstChild.get();
    EXPECT_EQ(element->name, "");
    EXPECT_EQ(element->nextSibling, nullptr);
    Symbol* a = element->findChild(0);
    Symbol* b = element->findChild(1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->name, "a");
    EXPECT_EQ(b->name, "b");
    EXPECT_EQ(element->findChild(2), nullptr);
    // The typedef takes position 0 of the global frame, so `s` is at 1.
    EXPECT_EQ(root->resolve(document.getGlobals().frame[1]), s);
}

TEST_F(SymbolTable, InitialisersBecomeValues)
{
    load("const int N = 5; int x; chan c;");
    EXPECT_TRUE(global("N")->hasValue);
    EXPECT_EQ(global("N")->value.toString(), "5");
    // An int without an initialiser still counts as having a value, but its expression is empty; a
    // channel has none at all.
    EXPECT_TRUE(global("x")->hasValue);
    EXPECT_TRUE(global("x")->value.empty());
    EXPECT_FALSE(global("c")->hasValue);
}

TEST_F(SymbolTable, LocalHidesGlobalInsideFunctionScope)
{
    load("int v; int f() { int v = 1; { int w; } for (i : int[0,2]) { } return v; }");
    Symbol* f = global("f");
    ASSERT_NE(f, nullptr);
    std::vector<std::string> names;
    for (Symbol* child = f->firstChild.get(); child != nullptr; child = child->nextSibling.get())
        names.push_back(child->name);
    // Nested scopes are flattened: `w` and `i` become siblings of `v`, in the order the statement
    // walk meets them.
    EXPECT_EQ(names, (std::vector<std::string>{"return value", "v", "w", "i"}));

    const symbol_t globalV = document.getGlobals().frame[0];
    Symbol* localV = f->firstChild->nextSibling.get();
    EXPECT_EQ(root->resolve(globalV), global("v"));
    EXPECT_EQ(f->resolve(localV->getSymbol()), localV);
    // Lookup climbs to parents and never descends, so the root cannot see a function's local.
    EXPECT_EQ(root->resolve(localV->getSymbol()), nullptr);
    // The empty symbol finds the first entry without one: the return value.
    EXPECT_EQ(f->resolve(symbol_t{}), f->firstChild.get());
}

TEST_F(SymbolTable, EntriesWithoutIndexedChildrenResolveThroughTheirScopesAndTheEarliestChildWins)
{
    load("int v; int a[2];");
    const symbol_t globalV = document.getGlobals().frame[0];
    const symbol_t globalA = document.getGlobals().frame[1];
    // The element entry of an array indexes no child of its own.
    Symbol* element = global("a")->firstChild.get();
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->resolve(globalV), global("v"));
    EXPECT_EQ(element->resolve(globalA), global("a"));
    // The empty symbol: the first child of a scope that carries none, here the element itself.
    EXPECT_EQ(element->resolve(symbol_t{}), element);

    // Later entries standing for the same symbol never hide the earliest one, in whatever
    // order their symbols are set.
    Symbol* scope = root->addChild("s", globalV.getType());
    Symbol* first = scope->addChild("x", globalV.getType());
    Symbol* second = scope->addChild("y", globalV.getType());
    // Neither child carries a symbol yet, so the search passes `scope` and ends at the root.
    EXPECT_EQ(scope->resolve(globalV), global("v"));
    second->setSymbol(globalV);
    EXPECT_EQ(scope->resolve(globalV), second);
    // The earlier sibling is indexed last, yet must replace `second` in the scope's index.
    first->setSymbol(globalV);
    EXPECT_EQ(scope->resolve(globalV), first);
    EXPECT_EQ(second->resolve(globalV), first);
    root->addChild("z", globalV.getType())->setSymbol(globalV);
    EXPECT_EQ(root->resolve(globalV), global("v"));
}

TEST_F(SymbolTable, OffsetsAreRelativeToTheParent)
{
    load("int a; int b[3];");
    root->offset = 2;
    Symbol* b = global("b");
    // Stored relative to the root's 2: 10 - 2 = 8, and reading adds it back, 8 + 2 = 10.
    b->setOffset(10);
    EXPECT_EQ(b->offset, 8u);
    EXPECT_EQ(b->getOffset(), 10u);
    b->setOffset(b->getOffset());
    EXPECT_EQ(b->offset, 8u);
}

TEST_F(SymbolTable, PrintShowsLayoutLines)
{
    load("int x;");
    std::ostringstream out;
    root->print(out, "");
    // The layout numbers are still zero because no layout pass has run.
    EXPECT_EQ(out.str(), "name: '', array: 0 to 0, size: 0, offset: 0, ref: 0, type: unknown\n"
                         "    name: 'x', array: 0 to 0, size: 0, offset: 0, ref: 0, type: (range (int) \"-32768\" \"32767\")\n");
}

TEST_F(SymbolTable, LongSiblingChainsAreReleasedWithoutDeepRecursion)
{
    auto scope = std::make_shared<Symbol>();
    // Each sibling is owned by the one before it, so plain member destruction would nest 200000
    // destructor calls and could exhaust the stack.
    for (int i = 0; i < 200000; ++i)
        scope->addChild("v", type_t::createPrimitive(INT));
    scope.reset();
    SUCCEED();
}

}  // namespace

#include "tirna/document/symbols.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tirna/language/handle_test_support.h"

using namespace TIRNA;

namespace {
type_t intType() { return type_t::createPrimitive(INT); }
}  // namespace

TEST(Frame, EmptyNameIsCountedButNotFound)
{
    frame_t f = frame_t::createFrame();
    f.addSymbol("", intType());
    EXPECT_EQ(f.getSize(), 1u);
    EXPECT_EQ(f.getIndexOf(""), -1);
    symbol_t out;
    EXPECT_FALSE(f.resolve("", out));
}

TEST(Frame, LaterSymbolOfSameNameWins)
{
    frame_t f = frame_t::createFrame();
    symbol_t first = f.addSymbol("x", intType());
    symbol_t second = f.addSymbol("x", intType());
    EXPECT_EQ(f.getIndexOf("x"), 1);
    symbol_t out;
    ASSERT_TRUE(f.resolve("x", out));
    EXPECT_EQ(out, second);
    EXPECT_EQ(f.indexOf(first), 0);
}

TEST(Frame, ResolveSearchesParentChain)
{
    frame_t parent = frame_t::createFrame();
    frame_t child = frame_t::createSubFrame(parent);
    symbol_t outer = parent.addSymbol("x", intType());
    symbol_t onlyParent = parent.addSymbol("y", intType());
    symbol_t inner = child.addSymbol("x", intType());
    symbol_t out;
    ASSERT_TRUE(child.resolve("x", out));
    EXPECT_EQ(out, inner);
    ASSERT_TRUE(child.resolve("y", out));
    EXPECT_EQ(out, onlyParent);
    symbol_t untouched = outer;
    EXPECT_FALSE(parent.resolve("z", untouched));
    EXPECT_EQ(untouched, outer);
    EXPECT_EQ(child.getParent(), parent);
}

// A name is looked up by its characters alone: a piece of a longer text (no terminating
// zero after it) finds the symbol of exactly that name, in this frame or a parent.
TEST(Frame, ResolvesAPieceOfALongerText)
{
    frame_t parent = frame_t::createFrame();
    frame_t child = frame_t::createSubFrame(parent);
    symbol_t ab = parent.addSymbol("ab", intType());
    symbol_t abc = child.addSymbol("abc", intType());
    const std::string text = "abcd";
    struct Case
    {
        std::size_t length;
        symbol_t expected;  // empty: not found
    };
    for (const Case& c : {Case{1, {}}, Case{2, ab}, Case{3, abc}, Case{4, {}}}) {
        symbol_t out;
        EXPECT_EQ(child.resolve(std::string_view(text).substr(0, c.length), out), !c.expected.empty()) << c.length;
        EXPECT_EQ(out, c.expected) << c.length;
    }
    EXPECT_EQ(parent.getIndexOf(std::string_view(text).substr(0, 2)), 0);
}

// Every change of a frame's names is counted; reading, resolving and changing a symbol's
// type are not.
TEST(Frame, NameChangesCountEveryChangeOfNames)
{
    frame_t f = frame_t::createFrame();
    frame_t other = frame_t::createFrame();
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"add a symbol", [&] { f.addSymbol("x", intType()); }},
        {"add an unnamed symbol", [&] { f.addSymbol("", intType()); }},
        {"add a held symbol", [&] { other.add(f.getSymbol(0)); }},
        {"add a frame", [&] { other.add(f); }},
        {"move", [&] { f.moveTo(other); }},
        {"move an empty frame", [&] { f.moveTo(other); }},
        {"remove", [&] { other.remove(other.getSymbol(0)); }},
    };
    for (const auto& [what, step] : steps) {
        const uint64_t before = frame_t::nameChanges();
        step();
        EXPECT_GT(frame_t::nameChanges(), before) << what;
    }
    other.addSymbol("y", intType());
    const uint64_t before = frame_t::nameChanges();
    symbol_t out;
    ASSERT_TRUE(other.resolve("y", out));
    out.setType(type_t::createPrimitive(BOOL));
    EXPECT_EQ(other.getIndexOf("y"), other.indexOf(out));
    EXPECT_EQ(frame_t::nameChanges(), before);
}

// A symbol's type is read in place: a reference taken from getType shows a later setType.
TEST(Symbol, TypeIsReadInPlace)
{
    frame_t f = frame_t::createFrame();
    symbol_t x = f.addSymbol("x", intType());
    const type_t& seen = x.getType();
    EXPECT_TRUE(seen.is(INT));
    const type_t boolean = type_t::createPrimitive(BOOL);
    symbol_t sameRecord = f.getSymbol(0);
    sameRecord.setType(boolean);
    EXPECT_EQ(seen, boolean);
    EXPECT_EQ(&x.getType(), &sameRecord.getType());
}

TEST(Frame, SubFrameOfEmptyHandleIsRoot)
{
    frame_t f = frame_t::createSubFrame(frame_t());
    EXPECT_FALSE(f.hasParent());
    EXPECT_THROW(f.getParent(), NoParentException);
}

TEST(Frame, MoveToTransfersOwnership)
{
    frame_t a = frame_t::createFrame();
    frame_t b = frame_t::createFrame();
    symbol_t old = b.addSymbol("old", intType());
    symbol_t x = a.addSymbol("x", intType());
    symbol_t y = a.addSymbol("y", intType());
    a.moveTo(b);
    EXPECT_EQ(a.getSize(), 0u);
    EXPECT_EQ(a.getIndexOf("x"), -1);
    ASSERT_EQ(b.getSize(), 3u);
    EXPECT_EQ(b[0], old);
    EXPECT_EQ(b[1], x);
    EXPECT_EQ(b[2], y);
    EXPECT_EQ(x.getFrame(), b);
    EXPECT_EQ(y.getFrame(), b);

    // Moving a frame into itself leaves it as it was (instead of running away).
    b.moveTo(b);
    ASSERT_EQ(b.getSize(), 3u);
    EXPECT_EQ(b[2], y);
    EXPECT_EQ(b.getIndexOf("x"), 1);
}

TEST(Frame, AddSharesRecordsAndKeepsOwner)
{
    frame_t a = frame_t::createFrame();
    frame_t b = frame_t::createFrame();
    symbol_t s = b.addSymbol("s", intType());
    a.add(b);
    EXPECT_EQ(a[0], s);
    EXPECT_EQ(b[0], s);
    EXPECT_EQ(s.getFrame(), b);
}

TEST(Frame, RemoveKeepsOrderAndRebuildsIndex)
{
    frame_t f = frame_t::createFrame();
    symbol_t a = f.addSymbol("a", intType());
    symbol_t b = f.addSymbol("b", intType());
    symbol_t c = f.addSymbol("c", intType());
    frame_t other = frame_t::createFrame();
    f.remove(other.addSymbol("a", intType()));
    EXPECT_EQ(f.getSize(), 3u);
    f.remove(b);
    ASSERT_EQ(f.getSize(), 2u);
    EXPECT_EQ(f[0], a);
    EXPECT_EQ(f[1], c);
    EXPECT_EQ(f.getIndexOf("c"), 1);
    EXPECT_EQ(f.getIndexOf("b"), -1);
}

TEST(Frame, StreamForms)
{
    frame_t f = frame_t::createFrame();
    std::ostringstream empty;
    empty << f;
    EXPECT_EQ(empty.str(), "{}");
    symbol_t x = f.addSymbol("x", intType());
    f.addSymbol("y", type_t::createPrimitive(CLOCK));
    std::ostringstream one, all;
    one << x;
    all << f;
    EXPECT_EQ(one.str(), "(int) x");
    EXPECT_EQ(all.str(), "{(int) x, (clock) y}");
}

TEST(Frame, ManyNamesAreFoundThroughEmptyFramesAndAfterRenaming)
{
    // Enough names to make the index grow several times, looked up from a frame two empty
    // frames below; a renamed symbol is still found under the name it was added with.
    frame_t globals = frame_t::createFrame();
    frame_t middle = frame_t::createSubFrame(globals);
    frame_t inner = frame_t::createSubFrame(middle);
    std::vector<symbol_t> added;
    for (int i = 0; i < 300; ++i)
        added.push_back(globals.addSymbol("n" + std::to_string(i), intType()));
    symbol_t again = globals.addSymbol("n7", intType());
    added[12].setName("renamed");
    struct Case
    {
        const char* name;
        int32_t index;  // in globals, -1 when absent
    };
    for (const Case& k : {Case{"n0", 0}, Case{"n299", 299}, Case{"n7", 300}, Case{"n12", 12},
                          Case{"renamed", -1}, Case{"n300", -1}, Case{"n", -1}, Case{"", -1}}) {
        EXPECT_EQ(globals.getIndexOf(k.name), k.index) << k.name;
        symbol_t out;
        EXPECT_EQ(inner.resolve(k.name, out), k.index >= 0) << k.name;
        if (k.index >= 0) {
            EXPECT_EQ(out, k.index == 300 ? again : added[static_cast<std::size_t>(k.index)]) << k.name;
        }
    }
    // The innermost frame's own name hides the outer one; removing it uncovers the outer.
    symbol_t local = inner.addSymbol("n5", intType());
    symbol_t out;
    ASSERT_TRUE(inner.resolve("n5", out));
    EXPECT_EQ(out, local);
    inner.remove(local);
    ASSERT_TRUE(inner.resolve("n5", out));
    EXPECT_EQ(out, added[5]);
}

// Symbol handles count the holders of their record: copies, moves and assignments (onto
// themselves too) keep it alive while some handle holds it, after its frame is gone too.
TEST(Symbol, HandlesKeepTheirRecordAliveUntilTheLastGoes)
{
    symbol_t kept;
    symbol_t other;
    {
        frame_t frame = frame_t::createFrame();
        symbol_t s = frame.addSymbol("s", intType());
        other = frame.addSymbol("t", intType());
        symbol_t moved = test_support::copiedAndMoved(s);
        kept = moved;
        moved = other;
        EXPECT_EQ(moved, other);
        EXPECT_EQ(kept, s);
    }
    EXPECT_EQ(kept.getName(), "s");
    EXPECT_TRUE(kept.getType().is(INT));
    EXPECT_EQ(other.getName(), "t");
    EXPECT_NE(kept, other);
    EXPECT_NE(kept < other, other < kept);

    std::unordered_set<symbol_t, symbol_t::Hash> set = {kept, other, symbol_t(kept), symbol_t()};
    EXPECT_EQ(set.size(), 3u);
    EXPECT_EQ(set.count(kept), 1u);
    kept = symbol_t();
    EXPECT_TRUE(kept.empty());
    EXPECT_EQ(set.count(symbol_t()), 1u);
}

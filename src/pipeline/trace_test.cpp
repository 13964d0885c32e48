/*
 * Checks the trace store and trace concatenation by recording small trees of transitions,
 * rebuilding paths from them and comparing the result as text. Records are appended parent first,
 * since a parent is named by the index its own append returned. Transitions serve as identities: a
 * trace hands back the stored pointer, and a helper maps its address to a short name.
 */
#include "pipeline/trace.h"

#include "base/exceptions.h"
#include "pipeline/successor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Transitions are only compared by address here; the edges are never looked at.
const Edge* edge(std::uintptr_t id) { return reinterpret_cast<const Edge*>(id * 16); }
const Edge* const t1[] = {edge(1), nullptr};
// Each transition is a null-terminated array of edges; this one has two edges but still counts as
// a single step of a trace.
const Edge* const t2[] = {edge(2), edge(3), nullptr};
const Edge* const t3[] = {edge(4), nullptr};
const Edge* const t4[] = {edge(5), nullptr};
const Edge* const t5[] = {edge(6), nullptr};

std::string nameOf(const Edge* const* t)
{
    const std::vector<std::pair<const Edge* const*, std::string>> names = {
        {t1, "t1"}, {t2, "t2"}, {t3, "t3"}, {t4, "t4"}, {t5, "t5"}, {emptyTransition(), "empty"}};
    for (const auto& [transition, name] : names)
        if (transition == t)
            return name;
    return "?";
}

// The transitions of a trace from a reset, joined by blanks.
std::string walk(Trace& trace)
{
    std::string out;
    trace.reset();
    while (!trace.atEnd()) {
        out += (out.empty() ? "" : " ") + nameOf(trace.get());
        trace.next();
    }
    return out;
}

// Tells a NullTrace from an ordinary trace that merely has no transitions; both are at their end
// after a reset.
bool isNull(const std::shared_ptr<Trace>& trace) { return dynamic_cast<NullTrace*>(trace.get()) != nullptr; }

// Answers the message of the Bug thrown, or an empty string when the call returns normally, so a
// missing throw fails the comparison with the expected text.
std::string bugOf(MemoryTraceStore& store, std::int32_t first, std::int32_t last)
{
    try {
        store.createTrace(first, last);
    } catch (const Bug& bug) {
        return bug.what();
    }
    return "";
}

const char* const invalid = "Invalid arguments in call to MemoryTraceStore::createTrace";

}  // namespace

TEST(TraceStore, RecordsIndicesAndPaths)
{
    MemoryTraceStore store;
    EXPECT_EQ(store.add(nullptr, -1), 0);
    EXPECT_EQ(store.add(t1, 0), 1);
    EXPECT_EQ(store.add(t2, 1), 2);

    struct Case
    {
        std::int32_t first, last;
        bool null;
        std::string transitions;
    };
    // The value -2 for first selects the overload with one index. With two indices the transition
    // of record first is left out: {1, 2} gives only t2, because t1 led to record 1 itself.
    const Case cases[] = {
        {-2, 2, false, "t1 t2"},  // one index: from the root
        {-2, 1, false, "t1"},
        {-2, 0, false, ""},       // the root's own trace is empty, not null
        {-2, -1, true, ""},
        {0, 2, false, "t1 t2"},
        {1, 2, false, "t2"},
        {2, 2, true, ""},
        {1, 5, true, ""},         // beyond the store
        {5, 1, true, ""},
        {2, -1, true, ""},
    };
    for (const Case& c : cases) {
        const auto trace = c.first == -2 ? store.createTrace(c.last) : store.createTrace(c.first, c.last);
        EXPECT_EQ(isNull(trace), c.null) << c.first << " " << c.last;
        EXPECT_EQ(walk(*trace), c.transitions) << c.first << " " << c.last;
        // The expected size is the number of blanks plus one: "t1 t2" has one blank and so two
        // transitions.
        EXPECT_EQ(trace->size(), c.transitions.empty() ? 0u : std::count(c.transitions.begin(), c.transitions.end(), ' ') + 1u);
    }

    const auto null = store.createTrace(-1);
    EXPECT_TRUE(null->atEnd());
    EXPECT_EQ(null->get(), emptyTransition());
    EXPECT_EQ(emptyTransition()[0], nullptr);
}

TEST(TraceStore, APathThatDoesNotLeadBackToFirstIsAnInternalError)
{
    MemoryTraceStore store;
    store.add(nullptr, -1);
    store.add(t1, 0);
    store.add(t2, 1);
    // A second root at index 3 starts a separate tree, so the path of record 4 is 4, 3 and never
    // meets record 1.
    EXPECT_EQ(store.add(nullptr, -1), 3);
    EXPECT_EQ(store.add(t3, 3), 4);
    EXPECT_EQ(bugOf(store, 1, 4), invalid);
    EXPECT_EQ(bugOf(store, -1, 2), invalid);
    EXPECT_EQ(bugOf(store, 2, 1), invalid) << "a descendant is no ancestor";
    EXPECT_EQ(store.size(), 5u);
    EXPECT_EQ(walk(*store.createTrace(3, 4)), "t3");
    // With a single index, one beyond the store is an error, whereas the overload with two indices
    // answers a NullTrace for it.
    EXPECT_THROW(store.createTrace(5), Bug);
    EXPECT_THROW(store.createTrace(-7), Bug);
}

TEST(TraceStore, DroppingTheLastRecordGivesItsIndexOutAgain)
{
    MemoryTraceStore store;
    store.append(nullptr, -1);
    EXPECT_EQ(store.append(t1, 0), 1);
    store.removeLast();
    EXPECT_EQ(store.size(), 1u);
    EXPECT_EQ(store.append(t2, 0), 1);
    EXPECT_EQ(walk(*store.createTrace(1)), "t2");
}

TEST(Traces, ConcatenationYieldsBothPartsInOrder)
{
    MemoryTraceStore store;
    store.add(nullptr, -1);
    store.add(t1, 0);
    store.add(t2, 1);
    store.add(t3, 2);
    store.add(t4, 3);
    store.add(t5, 4);
    // The two paths share record 2 as their seam: the first ends with its transition, the second
    // starts after it, so nothing is doubled when they are joined.
    auto prefix = store.createTrace(2);     // t1 t2
    auto loop = store.createTrace(2, 5);    // t3 t4 t5
    auto joined = concatTraces(prefix, loop);
    ASSERT_NE(dynamic_cast<ConcatTrace*>(joined.get()), nullptr);
    EXPECT_EQ(joined->size(), 5u);
    EXPECT_EQ(walk(*joined), "t1 t2 t3 t4 t5");
    EXPECT_TRUE(joined->atEnd());
    joined->next();
    EXPECT_TRUE(joined->atEnd()) << "moving on past the end changes nothing";
    EXPECT_EQ(walk(*joined), "t1 t2 t3 t4 t5") << "reset starts both parts again";

    auto empty = store.createTrace(0);
    auto null = store.createTrace(-1);
    // Comparing the shared pointers checks identity: the very part passed in comes back, not an
    // equal copy.
    EXPECT_EQ(concatTraces(empty, loop), loop);
    EXPECT_EQ(concatTraces(prefix, null), prefix);
    EXPECT_EQ(concatTraces(null, empty), empty) << "of two empty traces the second";
}

/*
 * Tests the CSS store through small hand-built systems: which zones cover which, what a coverage
 * test erases, and how colors, ranks and pins affect a stored node. The fixtures own a system, a
 * store over it and the pooled states taken from it; a test inserts zones with `stored`, probes
 * with `isCovered`, `lookup` or `enumerate`, and checks the answer together with the node counts,
 * since a coverage test may also erase. Recoloring a node to 0 takes it out of the table and the
 * counts. The last tests run the same work with and without zone groups and expect equal answers
 * and equal chain order.
 */
#include "storage/state_store/css.h"

#include "base/exceptions.h"
#include "model/states/symbolic_state.h"
#include "storage/state_store/test_states.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace {

using storage::testing::box;
using storage::testing::makeState;

class CSSTest : public ::testing::Test
{
protected:
    // The initializers run in member order, so `system` exists before the store is built from it.
    // The flag `zoneGroups` is passed on to let derived fixtures repeat tests with the groups
    // switched on.
    explicit CSSTest(storage::testing::SystemShape shape = {}, bool zoneGroups = false)
        : system(storage::testing::makeSystem(shape)),
          store(std::make_shared<CSS>(*system, false, std::make_shared<base::DataAllocator>(),
                                      storage::createDiscreteStorage(system, 1), zoneGroups))
    {
    }
    ~CSSTest() override
    {
        // The destructor body runs before the members are destroyed, so the system that owns the
        // pool is still alive when its states go back.
        for (SymbolicState* state : states)
            System::releaseSymbolicState(state);
    }

    SymbolicState* state(const std::vector<int>& locations, const std::vector<std::int32_t>& integers,
                         const std::vector<dbm::zone_t>& zones, const std::vector<std::int32_t>& metas = {})
    {
        // Recording the state here leaves its release to the destructor; a test must not release
        // it itself.
        states.push_back(makeState(*system, locations, integers, zones, metas));
        return states.back();
    }
    // Dimension 2 is the reference clock plus the single clock of the default shape.
    dbm::zone_t interval(std::int32_t lo, std::int32_t hi) { return box(2, {{lo, hi}}); }
    void expectChainOrderOfIsCovered();

    // Stores the state's first zone with the color, unpinned.
    CSS::node_t* stored(SymbolicState* s, int color)
    {
        // The node comes back from `insert` pinned. It is unpinned on the next line so that later
        // erasing can dispose of it, so a test may use the returned pointer only until the node is
        // erased.
        CSS::node_t* node = store->insert(CSS::keyOf(*s), s->getFed().front(), color, store->allocateNode(color));
        node->unpin();
        return node;
    }

    // Declared before `store` because the store is built from it, and therefore destroyed after
    // it.
    std::shared_ptr<System> system;
    std::shared_ptr<CSS> store;
    std::vector<SymbolicState*> states;
};

TEST_F(CSSTest, RanksDecideWhichOfTwoEqualZonesCovers)
{
    const int color = store->newColor();
    CSS::node_t* node = stored(state({0, 1}, {4, 5}, {interval(2, 6)}), color);

    // The zones are equal, so only the ranks decide. Stored 5 against new 3 gives 1, and the new
    // zone stays whole; a smaller rank is better.
    node->rank = 5;
    dbm::fed_t better(interval(2, 6));
    EXPECT_EQ(store->relateAndEliminate(better, 3, node), 1) << "the stored node is the worse one";
    EXPECT_EQ(better.size(), 1u);

    // Now stored 3 meets new 5: the stored node covers, the result is 2 and the federation ends up
    // empty.
    node->rank = 3;
    dbm::fed_t worse(interval(2, 6));
    EXPECT_EQ(store->relateAndEliminate(worse, 5, node), 2) << "the new zone is removed";
    EXPECT_TRUE(worse.isEmpty());
}

TEST_F(CSSTest, RelateAndEliminateWithoutRanks)
{
    const int color = store->newColor();
    CSS::node_t* node = stored(state({0, 1}, {4, 5}, {interval(2, 6)}), color);
    // Expected result and number of zones left for a federation related to the stored [2, 6]. 2
    // means nothing of the federation is left, which includes an empty one; 1 means the stored
    // zone is covered; 0 means neither. In the last case [3, 4] lies in [2, 6] and is dropped,
    // while [8, 9] stays, so the result is 0 with one zone left.
    struct Case
    {
        std::vector<dbm::zone_t> zones;
        int result;
        std::size_t left;
    } cases[] = {
        {{}, 2, 0},
        {{interval(2, 6)}, 2, 0},
        {{interval(3, 5)}, 2, 0},
        {{interval(1, 7)}, 1, 1},
        {{interval(7, 9)}, 0, 1},
        {{interval(3, 4), interval(8, 9)}, 0, 1},
    };
    for (const Case& c : cases) {
        dbm::fed_t fed(2);
        for (const dbm::zone_t& z : c.zones)
            fed.unionWithZone(z);
        // A second holder made before the call: eliminating zones from `fed` must not shrink this
        // copy.
        const dbm::fed_t shared = fed;
        EXPECT_EQ(store->relateAndEliminate(fed, 0, node), c.result);
        EXPECT_EQ(fed.size(), c.left);
        EXPECT_EQ(shared.size(), c.zones.size()) << "other holders of the federation keep their zones";
    }
}

TEST_F(CSSTest, StatesDifferingOnlyInMetaVariablesAreOneDiscreteState)
{
    const int color = store->newColor();
    const CSS::ColorSet colors{color};
    SymbolicState* first = state({0, 2}, {1, 2}, {interval(0, 10)}, {7});
    stored(first, color);

    // Same locations and integers as the first state, but meta word 9 instead of 7. [3, 4] lies in
    // [0, 10], so it is covered only if the meta word plays no part in finding the discrete state.
    SymbolicState* second = state({0, 2}, {1, 2}, {interval(3, 4)}, {9});
    EXPECT_TRUE(store->isCovered(CSS::keyOf(*second), second->getFed(), colors, colors, colors));

    // Starts with other locations and integers and no zone, so the values checked below can only
    // come from `restore`. The meta word restored is 7, that of the state stored, not the 9 of the
    // later probe.
    SymbolicState* target = state({1, 1}, {0, 0}, {});
    store->restore(CSS::referenceOf(store->lookup(CSS::keyOf(*first), colors).node), *target);
    EXPECT_EQ(target->metaValues, std::vector<std::int32_t>{7});
    EXPECT_EQ(target->intValues, (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(target->getLocation(1), system->getProcess(1)->locations[2]);
    EXPECT_TRUE(target->getFed().hasEqualZone(interval(0, 10)));
}

// A search for a shortest trace ranks states by their depth (here the first meta word): a
// state reached in more steps does not cover one reached in fewer, even with a larger zone,
// and does not erase it.
TEST_F(CSSTest, StoredStatesAreRankedByTheGlobalStateHook)
{
    // The hook is global, so it has to be reset at the end of the test; otherwise it would rank
    // the states of the tests that follow.
    setGlobalStateHook([](SymbolicState* s) { return s->metaValues.at(0); });
    const int color = store->newColor();
    const CSS::ColorSet colors{color};
    SymbolicState* shallow = state({0, 2}, {1, 2}, {interval(3, 4)}, {1});
    stored(shallow, color);

    // The new zone [0, 10] contains the stored [3, 4], but its rank 2 is worse than 1. So it is
    // not covered, and it may not erase the stored node either.
    SymbolicState* deeper = state({0, 2}, {1, 2}, {interval(0, 10)}, {2});
    EXPECT_FALSE(store->isCovered(CSS::keyOf(*deeper), deeper->getFed(), colors, colors, colors));
    EXPECT_EQ(store->colorCount(color), 1) << "the shallower state stays";
    stored(deeper, color);

    // Rank 3 is worse than both stored ranks, and [3, 4] lies in both stored zones, so it is
    // covered.
    SymbolicState* deepest = state({0, 2}, {1, 2}, {interval(3, 4)}, {3});
    EXPECT_TRUE(store->isCovered(CSS::keyOf(*deepest), deepest->getFed(), colors, colors, colors));
    // Rank 0 beats the stored 1 and 2, and [0, 10] contains both stored zones. An equal zone with
    // a worse rank is erased too, so the count drops to 0.
    SymbolicState* shallowest = state({0, 2}, {1, 2}, {interval(0, 10)}, {0});
    EXPECT_FALSE(store->isCovered(CSS::keyOf(*shallowest), shallowest->getFed(), colors, colors, colors));
    EXPECT_EQ(store->colorCount(color), 0) << "both stored states are worse";
    setGlobalStateHook(nullptr);
}

// An empty color set means different things: every color for `lookup` and `enumerate`, but no
// color for `recolor` and for the erase set, which is the first of the three sets given to
// `isCovered`.
TEST_F(CSSTest, ColorSetsOfLookupRecolorAndIsCovered)
{
    const int a = store->newColor();
    const int b = store->newColor();
    SymbolicState* s = state({0, 0}, {0, 0}, {interval(0, 5)});
    stored(s, a);
    stored(state({0, 0}, {0, 0}, {interval(6, 9)}), b);
    const CSS::lookup_t key = CSS::keyOf(*s);

    int found = 0;
    const CSS::ColorSet every;
    for (CSS::iterator_t it = store->lookup(key, every); it.node != nullptr; store->lookupNext(it))
        ++found;
    EXPECT_EQ(found, 2) << "an empty set looks up every color";

    store->recolor({}, 0);
    EXPECT_EQ(store->size(), 2u) << "an empty set recolors nothing";

    // [0, 20] contains [0, 5] of color a and [6, 9] of color b, so whether they stay depends on
    // the erase set alone. No stored zone contains it, so neither call finds it covered.
    SymbolicState* bigger = state({0, 0}, {0, 0}, {box(2, {{0, 20}})});
    const CSS::ColorSet own{a, b};
    EXPECT_FALSE(store->isCovered(CSS::keyOf(*bigger), bigger->getFed(), {}, own, own));
    EXPECT_EQ(store->size(), 2u) << "an empty erase set never erases";
    EXPECT_FALSE(store->isCovered(CSS::keyOf(*bigger), bigger->getFed(), own, own, own));
    EXPECT_EQ(store->size(), 0u) << "covered nodes of the erase set are erased";
    EXPECT_EQ(store->colorCount(a), 0);
    EXPECT_EQ(store->colorCount(b), 0);
    // Color 0 has no count: the answer is -1, unlike the 0 of a color whose nodes are all gone.
    EXPECT_EQ(store->colorCount(0), -1);
}

TEST_F(CSSTest, AnErasedPinnedNodeKeepsItsMemoryAndDisappearsFromTheTable)
{
    const int color = store->newColor();
    SymbolicState* s = state({2, 1}, {3, 3}, {interval(1, 2)});
    // Inserted directly instead of with `stored`, which would unpin the node. The pin is what
    // keeps the node readable after it is erased.
    CSS::node_t* node = store->insert(CSS::keyOf(*s), s->getFed().front(), color, store->allocateNode(color));
    const CSS::ColorSet colors{color};
    EXPECT_EQ(store->lookup(CSS::keyOf(*s), colors).node, node);

    store->setColor(node, 0);
    EXPECT_EQ(node->color(), 0);
    EXPECT_TRUE(node->isPinned());
    EXPECT_EQ(store->lookup(CSS::keyOf(*s), {}).node, nullptr);
    EXPECT_EQ(store->enumerate({}).node, nullptr);
    EXPECT_EQ(store->colorCount(color), 0);
    // An erased node that is still pinned belongs to its holder, who has to hand it back.
    store->giveBack(node, 0);
}

TEST_F(CSSTest, EnumerateVisitsEveryNodeOfTheColorsOnceAndSurvivesErasingBehindIt)
{
    const int a = store->newColor();
    const int b = store->newColor();
    // The integer v makes 50 different discrete states, 25 with even v in color a and 25 with odd
    // v in color b.
    for (int v = 0; v < 50; ++v)
        stored(state({v % 3, 0}, {v, 0}, {interval(v, v + 1)}), v % 2 == 0 ? a : b);
    const CSS::ColorSet onlyA{a};
    int visited = 0;
    for (CSS::iterator_t it = store->enumerate(onlyA); it.node != nullptr;) {
        CSS::node_t* node = it.node;
        // The iterator has to step on before the node is erased. The node is not pinned, so after
        // `setColor` to 0 it can no longer serve as the place to continue from.
        store->enumerateNext(it);
        EXPECT_EQ(node->color(), a);
        store->setColor(node, 0);
        ++visited;
    }
    EXPECT_EQ(visited, 25);
    EXPECT_EQ(store->colorCount(a), 0);
    EXPECT_EQ(store->colorCount(b), 25);
}

TEST_F(CSSTest, HullWithWidensTheFederationToTheStoredZone)
{
    const int color = store->newColor();
    CSS::node_t* node = stored(state({0, 0}, {0, 0}, {interval(5, 6)}), color);
    dbm::fed_t fed(interval(1, 2));
    fed.unionWithZone(interval(3, 4));
    // The result is one convex zone around [1, 2], [3, 4] and the stored [5, 6], so the gaps are
    // filled and [1, 6] remains.
    store->hullWith(fed, CSS::referenceOf(node));
    ASSERT_EQ(fed.size(), 1u);
    EXPECT_TRUE(fed.hasEqualZone(interval(1, 6)));
}

TEST_F(CSSTest, RelationWithNodeHonoursRanksAndEmptyFederations)
{
    const int color = store->newColor();
    CSS::node_t* node = stored(state({0, 0}, {0, 0}, {interval(5, 6)}), color);
    dbm::fed_t fed(interval(5, 6));
    // Without a hook the stored rank is 0. An equal zone with equal rank is covered, while rank -1
    // is better than the stored one and is not. An empty federation answers false here, whereas
    // `relateAndEliminate` answers 2 for it.
    EXPECT_TRUE(store->relationWithNode(fed, 0, node));
    EXPECT_FALSE(store->relationWithNode(fed, -1, node)) << "a worse stored rank covers nothing";
    EXPECT_FALSE(store->relationWithNode(dbm::fed_t(2), 0, node));
}

class CSSWithZoneGroups : public CSSTest
{
protected:
    CSSWithZoneGroups() : CSSTest({}, true) {}
};

// A new zone is related to the stored zones of its discrete state in the order of their chain:
// newest first, reversed whenever the table doubles. The order decides what a covered zone
// erases before a later stored zone covers it. The zone groups keep that order.
void CSSTest::expectChainOrderOfIsCovered()
{
    const int color = store->newColor();
    const CSS::ColorSet colors{color};
    // Stores [2, 3] and then [0, 20] for the discrete state; [0, 10] lies in the second and
    // covers the first.
    const auto storeSmallThenBig = [&](int location) {
        stored(state({location, 0}, {0, 0}, {interval(2, 3)}), color);
        stored(state({location, 0}, {0, 0}, {interval(0, 20)}), color);
    };
    // Whether [0, 10] is covered, and the stored zones of the discrete state left.
    const auto coverAndCount = [&](int location) {
        // The probe is never inserted, so the count below shows only what the coverage test left.
        SymbolicState* probe = state({location, 0}, {0, 0}, {interval(0, 10)});
        const bool covered = store->isCovered(CSS::keyOf(*probe), probe->getFed(), colors, colors, colors);
        int left = 0;
        for (CSS::iterator_t it = store->lookup(CSS::keyOf(*probe), colors); it.node != nullptr; store->lookupNext(it))
            ++left;
        return std::make_pair(covered, left);
    };

    // The chain is [0, 20], [2, 3]. [0, 10] meets [0, 20] first and is covered at once; [2, 3] is
    // never reached, so both zones stay.
    storeSmallThenBig(1);
    EXPECT_EQ(coverAndCount(1), std::make_pair(true, 2)) << "the newer [0, 20] comes first and covers";

    storeSmallThenBig(2);
    // Fills the table through another discrete state, {2, 2}, until it has doubled once. The
    // bucket count is checked before each insertion, because a second doubling would turn the
    // chain back to its first order.
    const std::uint64_t buckets = store->hashTable().bucketCount();
    for (std::int32_t v = 0; store->hashTable().bucketCount() == buckets; ++v)
        stored(state({2, 2}, {0, 0}, {interval(v, v + 1)}), color);
    EXPECT_EQ(coverAndCount(2), std::make_pair(true, 1)) << "after the doubling [2, 3] comes first and is erased";
}

TEST_F(CSSTest, IsCoveredRelatesTheStoredZonesInTheOrderOfTheirChain) { expectChainOrderOfIsCovered(); }
// The same expectations with zone groups, which must not change the order in which zones are
// related.
TEST_F(CSSWithZoneGroups, IsCoveredRelatesTheStoredZonesInTheOrderOfTheirChain) { expectChainOrderOfIsCovered(); }

TEST_F(CSSWithZoneGroups, ColorsAndErasingWithZoneGroups)
{
    const int a = store->newColor();
    const int b = store->newColor();
    SymbolicState* s = state({0, 0}, {0, 0}, {interval(0, 5)});
    stored(s, a);
    stored(state({0, 0}, {0, 0}, {interval(6, 9)}), b);
    stored(state({0, 0}, {0, 0}, {interval(30, 40)}), a);
    // [0, 20] contains [0, 5] of color a and [6, 9] of color b but not [30, 40]. With only color a
    // the size falls from 3 to 2, and with both colors from 2 to 1.
    SymbolicState* bigger = state({0, 0}, {0, 0}, {box(2, {{0, 20}})});
    const CSS::ColorSet onlyA{a};
    EXPECT_FALSE(store->isCovered(CSS::keyOf(*bigger), bigger->getFed(), onlyA, onlyA, onlyA));
    EXPECT_EQ(store->size(), 2u) << "only the covered node of the looked-up color is erased";
    const CSS::ColorSet both{a, b};
    EXPECT_FALSE(store->isCovered(CSS::keyOf(*bigger), bigger->getFed(), both, both, both));
    EXPECT_EQ(store->size(), 1u);
    SymbolicState* inside = state({0, 0}, {0, 0}, {interval(31, 32)});
    EXPECT_TRUE(store->isCovered(CSS::keyOf(*inside), inside->getFed(), both, both, both));
    // Recoloring to 0 must also take the last node out of its zone group; otherwise [30, 40] would
    // still cover [31, 32] in the final check.
    store->recolor(both, 0);
    EXPECT_EQ(store->size(), 0u);
    EXPECT_FALSE(store->isCovered(CSS::keyOf(*inside), inside->getFed(), both, both, both));
}

// The zone groups change how `isCovered` reaches the stored zones, never what it answers,
// erases or keeps: a random run of coverage tests and insertions with two colors over many
// discrete states (some sharing a bucket, their nodes interleaved in its chain), through the
// table's doubling, gives the same answers and leaves the same zones in the same chain order
// with and without them.
TEST(CSSZoneGroups, AnswerAndKeepWhatTheChainsAlone)
{
    constexpr int discreteStates = 400;
    constexpr int steps = 16000;
    struct Store
    {
        explicit Store(bool zoneGroups)
            : system(storage::testing::makeSystem()),
              css(std::make_shared<CSS>(*system, false, std::make_shared<base::DataAllocator>(),
                                        storage::createDiscreteStorage(system, 1), zoneGroups))
        {
            // The elements of a braced list are evaluated from left to right, so index 0 is the
            // color made first in both stores.
            colors = {css->newColor(), css->newColor()};
        }
        ~Store()
        {
            for (SymbolicState* state : states)
                System::releaseSymbolicState(state);
        }
        SymbolicState* state(std::int32_t discrete, dbm::zone_t zone)
        {
            states.push_back(makeState(*system, {0, 1}, {discrete, 7}, {zone}));
            return states.back();
        }
        // The intervals stored for the discrete state, in chain order.
        std::vector<std::pair<std::int32_t, std::int32_t>> chain(std::int32_t discrete)
        {
            // One state supplies the key and another receives the restored values, so that
            // restoring does not overwrite the state the key was made from.
            SymbolicState* probe = state(discrete, box(2, {{0, 0}}));
            SymbolicState* read = state(discrete, box(2, {{0, 0}}));
            std::vector<std::pair<std::int32_t, std::int32_t>> zones;
            const CSS::ColorSet every;
            for (CSS::iterator_t it = css->lookup(CSS::keyOf(*probe), every); it.node != nullptr;
                 css->lookupNext(it)) {
                css->restore(CSS::referenceOf(it.node), *read);
                const dbm::raw_t* bounds = read->getFed().front().bounds();
                // With dimension 2 the matrix is stored by rows: index 1 bounds the reference
                // clock minus x, that is -lo, and index 2 bounds x, that is hi. The shift drops
                // the strictness bit. The pair holds the upper bound first, so [3, 7] becomes (7,
                // 3).
                zones.emplace_back(bounds[2] >> 1, -(bounds[1] >> 1));
            }
            return zones;
        }

        std::shared_ptr<System> system;
        std::shared_ptr<CSS> css;
        std::vector<int> colors;
        std::vector<SymbolicState*> states;
    };
    Store plain(false);
    Store grouped(true);
    // A fixed seed makes a failing step repeatable.
    std::mt19937 random(39);
    for (int step = 0; step < steps; ++step) {
        const std::int32_t discrete = static_cast<std::int32_t>(random() % discreteStates);
        // Mostly short intervals, which stay, and now and then a long one, which covers.
        const std::int32_t lo = static_cast<std::int32_t>(random() % 100);
        // Nine draws in ten give a length of 0 or 1, the others 0 to 29. The numbers are drawn
        // once for each step, outside the loop over the stores, so both stores see the same input.
        const std::int32_t hi = lo + static_cast<std::int32_t>(random() % 10 == 0 ? random() % 30 : random() % 2);
        const std::size_t which = random() % 2;
        bool covered[2];
        Store* stores[2] = {&plain, &grouped};
        for (int k = 0; k < 2; ++k) {
            Store& target = *stores[k];
            SymbolicState* s = target.state(discrete, box(2, {{lo, hi}}));
            // As the erase set this limits a step to erasing nodes of the color it drew.
            const CSS::ColorSet own{target.colors[which]};
            const CSS::ColorSet both{target.colors[0], target.colors[1]};
            const CSS::lookup_t key = CSS::keyOf(*s);
            covered[k] = target.css->isCovered(key, s->getFed(), own, own, both);
            if (!covered[k])
                target.css->insert(key, s->getFed().front(), target.colors[which],
                                   target.css->allocateNode(target.colors[which]))->unpin();
        }
        // Stops at the first difference, since later steps would compare stores that no longer
        // hold the same zones.
        ASSERT_EQ(covered[0], covered[1]) << "step " << step;
        ASSERT_EQ(plain.css->size(), grouped.css->size()) << "step " << step;
    }
    // Makes sure the run really went through a doubling, without which the reversed chains would
    // not be tested.
    EXPECT_GT(plain.css->hashTable().bucketCount(), std::uint64_t{1} << HashTable::defaultBits);
    for (std::int32_t discrete = 0; discrete < discreteStates; ++discrete)
        EXPECT_EQ(plain.chain(discrete), grouped.chain(discrete)) << "discrete state " << discrete;
}

class CSSWithoutVariables : public CSSTest
{
protected:
    // Two processes with three locations, no integers, no meta words and one clock.
    CSSWithoutVariables() : CSSTest({2, 3, 0, 0, 1}) {}
};

TEST_F(CSSWithoutVariables, TheVariableHashIsTheHashOfNoBytes)
{
    SymbolicState* s = state({0, 0}, {}, {interval(0, 1)});
    EXPECT_EQ(CSS::keyOf(*s).variableHash, 0x15D514C7u);
    const int color = store->newColor();
    stored(s, color);
    const CSS::ColorSet colors{color};
    // With no variables the locations alone identify the discrete state, and a stored zone covers
    // an equal one.
    EXPECT_TRUE(store->isCovered(CSS::keyOf(*s), s->getFed(), colors, colors, colors));
}

}  // namespace

/*
 * Exercises the zone sets over a single clock x, so each zone is a set of intervals that can be
 * checked by hand. Intervals are built as federations, turned into diagrams, added under a key,
 * then read back from the slots and compared as federations, so the conversions take part in each
 * zone check. The diagram package must be running before the first diagram is made, which the
 * fixture sees to.
 */
#include "games/action_zone_table.h"

#include <gtest/gtest.h>

namespace {

using molv::ActionZoneSet;
using molv::ActionZoneTable;

class ActionZoneTableTest : public ::testing::Test
{
protected:
    // Runs before each test; repeats are harmless because only missing clocks are added. Three
    // clocks cover the dimension 2 used here.
    void SetUp() override { molv::ensureDiagramPackage(0, 3, 0); }

    // lower <= x <= upper over clocks {0, x}.
    static dbm::fed_t interval(int lower, int upper)
    {
        dbm::fed_t f(2);
        f.setInit();
        // The bound is on 0 - x, so the lower limit is negated: lower 5 gives 0 - x <= -5, that is
        // x >= 5.
        f.addConstraint(0, 1, dbm::boundLE(-lower));
        f.addConstraint(1, 0, dbm::boundLE(upper));
        return f;
    }
    static cdd_t diagram(int lower, int upper) { return molv::fedToDiagram(interval(lower, upper)); }

    static dbm::fed_t zoneOf(const ActionZoneSet& set, std::uint64_t key)
    {
        const ActionZoneTable* table = set.table();
        // Scans every slot instead of probing by key, so the result does not depend on where an
        // entry was placed. The set must be in table form.
        for (std::uint64_t k = 0; k < table->capacity(); ++k)
            if (table->slots[k] != nullptr && table->slots[k]->key == key)
                return molv::actionZoneToFed(*table->slots[k], 2);
        return dbm::fed_t(2);
    }

    static void add(ActionZoneSet& set, std::uint64_t key, int lower, int upper)
    {
        cdd_t d = diagram(lower, upper);
        ActionZoneTable::addZone(set, key, d);
    }
};

TEST_F(ActionZoneTableTest, SlotsDoubleWhenMoreThanThreeQuartersFull)
{
    ActionZoneSet set(true);
    // Slot counts after each new key: 2 at the first, 4 at the 2nd, 8 at the 4th, 16 at the 7th.
    const std::uint64_t expected[] = {2, 4, 4, 8, 8, 8, 16, 16};
    for (int k = 0; k < 8; ++k) {
        // The intervals are disjoint (0..1, 10..11, up to 70..71) and keys start at 1, so each
        // call adds a new entry. The 3rd key fills exactly three quarters of 4 slots and does not
        // grow the table; the 4th does.
        add(set, static_cast<std::uint64_t>(k + 1), 10 * k, 10 * k + 1);
        EXPECT_EQ(set.table()->capacity(), expected[k]) << "entry " << k + 1;
        EXPECT_EQ(set.table()->count, static_cast<std::uint64_t>(k + 1));
    }
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(zoneOf(set, static_cast<std::uint64_t>(k + 1)).exactRelation(interval(10 * k, 10 * k + 1)),
                  dbm::Equal);
}

TEST_F(ActionZoneTableTest, AZoneInsideAnotherActionsZoneIsDroppedWithoutOverlap)
{
    for (bool overlap : {false, true}) {
        ActionZoneSet set(overlap);
        add(set, 4, 0, 6);
        cdd_t inside = diagram(1, 2);
        // A second handle to the same diagram, kept to compare with after the call.
        const cdd_t before = inside;
        ActionZoneTable::addZone(set, 8, inside);
        EXPECT_EQ(set.table()->count, overlap ? 2u : 1u);
        if (!overlap) {
            EXPECT_EQ(inside, before);  // left as it was
        }
        // Waiting never overlaps an action.
        cdd_t waiting = diagram(2, 3);
        // 2..3 lies inside 0..6, already held under key 4, so nothing remains to add in either
        // mode.
        ActionZoneTable::addZone(set, 0, waiting);
        EXPECT_EQ(set.table()->count, overlap ? 2u : 1u);
    }
}

TEST_F(ActionZoneTableTest, AZoneForAKnownKeyMergesIntoItsEntry)
{
    ActionZoneSet set;
    add(set, 4, 0, 2);
    add(set, 4, 5, 6);
    EXPECT_EQ(set.table()->count, 1u);
    dbm::fed_t expected = interval(0, 2);
    expected.unionWith(interval(5, 6));
    EXPECT_EQ(zoneOf(set, 4).exactRelation(expected), dbm::Equal);
}

TEST_F(ActionZoneTableTest, ASharedTableIsClonedBeforeItChanges)
{
    ActionZoneSet first;
    add(first, 4, 0, 2);
    ActionZoneSet second = first;
    EXPECT_EQ(first.table(), second.table());
    EXPECT_EQ(first.table()->refCount, 2u);
    // The clone takes over this set's reference, so the first table's count falls from 2 to 1 and
    // its entries stay unchanged.
    add(second, 8, 5, 6);
    EXPECT_NE(first.table(), second.table());
    EXPECT_EQ(first.table()->refCount, 1u);
    EXPECT_EQ(first.table()->count, 1u);
    EXPECT_EQ(second.table()->count, 2u);
    EXPECT_TRUE(zoneOf(first, 8).isEmpty());
}

TEST_F(ActionZoneTableTest, ConversionsBetweenDiagramsAndFederations)
{
    cdd_t none = cdd_t::fromNode(FALSE);
    EXPECT_TRUE(molv::diagramToFed(none, 2).isEmpty());

    dbm::fed_t two = interval(0, 2);
    two.unionWith(interval(5, 6));
    cdd_t d = molv::fedToDiagram(two);
    EXPECT_EQ(molv::diagramToFed(d, 2).exactRelation(two), dbm::Equal);
    EXPECT_EQ(d.handle(), FALSE);  // consumed
}

}  // namespace

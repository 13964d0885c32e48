/*
 * Checks which indexes a `ReadWriteVisitor` collects from small hand-built expressions. The
 * fixture declares clocks, data variables and one location test, and its helpers wrap chosen read
 * and write ranges as compiled code or as a clock term. The tests walk these with `analyse`,
 * `accept` or `analyseEdge` and compare the resulting sets with intervals built from the fixture's
 * indexes. No compiled code is run: the ranges handed to the helpers decide the outcome. Where one
 * visitor serves several calls, the test also shows that clearing works.
 */
#include "vm/read_write_visitor.h"

#include "model/expressions/clock_constraints.h"
#include "model/system/edge.h"
#include "model/system/location.h"
#include "model/system/process.h"
#include "model/system/system.h"
#include "model/expressions/variable.h"
#include "vm/program.h"
#include "vm/testing/harness.h"

#include <gtest/gtest.h>

namespace {

using vmtest::Harness;

// Clocks #t(0), x, y; an integer i and an array a[8]; two processes, the second with a
// location L tested by the location variable "P.L".
class ReadWriteVisitorTest : public ::testing::Test
{
protected:
    // The order of declaration gives `x` clock number 1 and `y` number 2, the numbers that the
    // constraint and supremum tests use, with #t(0) as clock 0. The variable indexes kept in the
    // members are a separate numbering.
    ReadWriteVisitorTest()
    {
        h.clock("#t(0)");
        x = h.clock("x");
        y = h.clock("y");
        i = h.intVariable("i", 0, 9);
        a = h.intArray("a", 8, 0, 9);
        System& system = h.system();
        system.setLocationCount(2);
        system.addProcess(std::make_shared<Process>(1), false);
        system.addProcess(std::make_shared<Process>(1), false);
        system.locationTable.addLocation(0, 0, "K", false, false, false);
        location = system.locationTable.addLocation(1, 0, "L", false, false, false);
        // `atL` is the variable's index, while `location->id` names the location it tests; the
        // tests pass the first in and expect the second back.
        atL = static_cast<std::uint32_t>(system.addLocationVariable(1, location, false)->getIndex());
    }

    // Compiled code standing for an expression with the given read and write ranges.
    std::shared_ptr<Expression> code(const IndexRanges& reads, const IndexRanges& writes = {})
    {
        const std::size_t entry = h.program().markLabel();
        // The body is the same for every call and the visitor does not look at it: only `reads`
        // and `writes` matter, so they need not agree with the instructions.
        h.assemble("lid i; lid i; plus; halt");
        return h.program().makeExpression(static_cast<std::int32_t>(entry), reads, writes);
    }

    // `clock` is a variable index, not a clock number. It becomes the one-index range {clock,
    // clock}, so the term reads this clock and no data.
    std::shared_ptr<Expression> clockBound(std::uint32_t clock, std::int32_t bound)
    {
        const auto range = static_cast<std::int32_t>(clock);
        return std::make_shared<ClockExpr>(ClockTerm(h.system().getVariableHandle(clock), std::make_shared<Constant>(0),
                                                     std::make_shared<Constant>(bound), true, {{range, range}}, {},
                                                     {bound, bound}, {{range, range}}));
    }

    static IndexIntervalSet single(std::uint32_t index) { return IndexIntervalSet{{index, index}}; }

    Harness h;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t i = 0;
    std::uint32_t a = 0;
    std::uint32_t atL = 0;
    Location* location = nullptr;
    // Must follow `h`, which its initialiser uses. It is built before the constructor body
    // declares the variables, which works because it only stores the System's address and splits
    // nothing until a test visits something.
    ReadWriteVisitor visitor{h.system()};
};

TEST_F(ReadWriteVisitorTest, AClockGuardReadsAClockAndADataGuardDoesNot)
{
    EXPECT_TRUE(visitor.analyse(*clockBound(x, 3)));
    EXPECT_EQ(visitor.getClockReads(), single(x));
    EXPECT_TRUE(visitor.getDataReads().empty());

    // A signed copy hides the member, since `IndexRanges` holds signed numbers while the interval
    // sets hold unsigned ones.
    const auto i = static_cast<std::int32_t>(this->i);
    EXPECT_FALSE(visitor.analyse(*code({{i, i}})));
    EXPECT_EQ(visitor.getDataReads(), single(this->i));
    EXPECT_TRUE(visitor.getClockReads().empty());
}

TEST_F(ReadWriteVisitorTest, SimpleConstraintsRecordTheirClocksButNotTheReferenceClock)
{
    // Clock numbers here: clock 2 is `y`, and 0 is skipped, so one clock remains.
    SimpleConstraintExpr constraint(2, 0, 7);
    EXPECT_TRUE(visitor.analyse(constraint));
    EXPECT_EQ(visitor.getClockReads(), single(y));
    SimpleConstraintExpr difference(1, 2, 7);
    visitor.analyse(difference);
    // `x` and `y` were declared one after the other, so their indexes are neighbours and form the
    // single interval {x, y}.
    EXPECT_EQ(visitor.getClockReads(), (IndexIntervalSet{{x, y}}));
}

TEST_F(ReadWriteVisitorTest, WritesAreSplitIntoDataAndClocks)
{
    const auto clock = static_cast<std::int32_t>(x);
    const auto element = static_cast<std::int32_t>(a + 2);
    visitor.analyse(*code({}, {{clock, clock}}));
    EXPECT_EQ(visitor.getClockWrites(), single(x));
    EXPECT_TRUE(visitor.getDataWrites().empty());

    visitor.analyse(*code({}, {{element, element}, {clock, clock}}));
    EXPECT_EQ(visitor.getDataWrites(), single(a + 2));
    EXPECT_EQ(visitor.getClockWrites(), single(x));
}

TEST_F(ReadWriteVisitorTest, ArrayElementsFormOneInterval)
{
    const auto first = static_cast<std::int32_t>(a);
    // Given out of order, elements 6 to 7, 4 and 5 touch one another and join into 4 to 7.
    visitor.analyse(*code({{first + 6, first + 7}, {first + 4, first + 4}, {first + 5, first + 5}}));
    EXPECT_EQ(visitor.getDataReads(), (IndexIntervalSet{{a + 4, a + 7}}));
    // `size` counts intervals, not the four indexes they hold.
    ASSERT_EQ(visitor.getDataReads().size(), 1u);
}

TEST_F(ReadWriteVisitorTest, LocationTestsNameTheirProcesses)
{
    const auto test = static_cast<std::int32_t>(atL);
    visitor.analyse(*code({{test, test}}));
    EXPECT_TRUE(visitor.getDataReads().empty());
    EXPECT_EQ(visitor.getLocationReads(), single(static_cast<std::uint32_t>(location->id)));
    EXPECT_EQ(visitor.getAccessedLocations(), single(1));

    // The variable itself, as an expression, tests the same location.
    visitor.analyse(*h.system().getVariableHandle(atL));
    EXPECT_EQ(visitor.getLocationReads(), single(static_cast<std::uint32_t>(location->id)));

    // After a clearing the processes are rebuilt from the new reads.
    const auto i = static_cast<std::int32_t>(this->i);
    visitor.analyse(*code({{i, i}}));
    EXPECT_TRUE(visitor.getAccessedLocations().empty());
}

// Expressions that share one stored set, in either role and in any order, each get the whole
// split of that set, accumulated with what the visitor holds; after a clearing nothing of an
// earlier visit remains.
TEST_F(ReadWriteVisitorTest, ExpressionsSharingASetGetItsWholeSplitInEitherRole)
{
    const auto clock = static_cast<std::int32_t>(x);
    const auto test = static_cast<std::int32_t>(atL);
    const auto first = static_cast<std::int32_t>(a);
    const IndexRanges mixed{{first, first + 2}, {clock, clock}, {test, test}};
    const auto reads = code(mixed);
    const auto writes = code({}, mixed);
    const auto both = code(mixed, mixed);
    const IndexIntervalSet elements{{a, a + 2}};
    const IndexIntervalSet locationIds = single(static_cast<std::uint32_t>(location->id));

    // The first round fills the cache of splits and the second is answered from it; both must give
    // the same sets.
    for (int round = 0; round < 2; ++round) {
        visitor.analyse(*writes);
        EXPECT_EQ(visitor.getDataWrites(), elements);
        EXPECT_EQ(visitor.getClockWrites(), single(x));
        EXPECT_TRUE(visitor.getDataReads().empty());
        EXPECT_TRUE(visitor.getClockReads().empty());
        // The set holds `atL` too, but a location variable among the writes is not recorded as a
        // test.
        EXPECT_TRUE(visitor.getLocationReads().empty());

        visitor.analyse(*reads);
        EXPECT_EQ(visitor.getDataReads(), elements);
        EXPECT_EQ(visitor.getClockReads(), single(x));
        EXPECT_EQ(visitor.getLocationReads(), locationIds);
        EXPECT_TRUE(visitor.getDataWrites().empty());
        EXPECT_TRUE(visitor.getClockWrites().empty());

        visitor.analyse(*both);
        EXPECT_EQ(visitor.getDataReads(), elements);
        EXPECT_EQ(visitor.getDataWrites(), elements);
        EXPECT_EQ(visitor.getClockWrites(), single(x));
        EXPECT_EQ(visitor.getLocationReads(), locationIds);
    }

    // Accumulated with other reads, merged into one interval.
    const auto i = static_cast<std::int32_t>(this->i);
    visitor.analyse(*code({{first + 3, first + 7}, {i, i}}));
    // `accept` does not clear, so elements 0 to 2 join the 3 to 7 already there, giving 0 to 7
    // beside `i`.
    visitor.accept(*reads);
    EXPECT_EQ(visitor.getDataReads(), (IndexIntervalSet{{this->i, this->i}, {a, a + 7}}));
}

// Code with the same read and write sets, which the program stores once, shares a key;
// constants share the key of nothing; any other expression is its own key. Expressions
// with equal keys are analysed alike.
TEST_F(ReadWriteVisitorTest, AccessKeysAreEqualForCodeSharingItsSetsAndForConstants)
{
    const auto i = static_cast<std::int32_t>(this->i);
    const auto first = static_cast<std::int32_t>(a);
    const auto sharing = code({{i, i}}, {{first, first + 1}});
    const auto alike = code({{i, i}}, {{first, first + 1}});
    // This one and the next each differ from `sharing` in one of the two sets, so a key built from
    // a single address would fail one of the checks below.
    const auto otherWrites = code({{i, i}}, {{first, first + 2}});
    const auto otherReads = code({{first, first}}, {{first, first + 1}});
    const auto zero = std::make_shared<Constant>(0);
    const auto one = std::make_shared<Constant>(1);
    const auto guard = clockBound(x, 5);
    const auto sameBound = clockBound(x, 5);

    EXPECT_EQ(visitor.accessKey(*sharing), visitor.accessKey(*alike));
    EXPECT_NE(visitor.accessKey(*sharing), visitor.accessKey(*otherWrites));
    EXPECT_NE(visitor.accessKey(*sharing), visitor.accessKey(*otherReads));
    EXPECT_EQ(visitor.accessKey(*zero), visitor.accessKey(*one));
    EXPECT_NE(visitor.accessKey(*zero), visitor.accessKey(*sharing));
    EXPECT_EQ(visitor.accessKey(*guard), visitor.accessKey(*guard));
    // Two separately built clock terms differ in key though they read the same clock: such
    // expressions are told apart by identity, not by content.
    EXPECT_NE(visitor.accessKey(*guard), visitor.accessKey(*sameBound));

    visitor.analyse(*sharing);
    // Copies, because the getters return references to sets that the next `analyse` empties.
    const IndexIntervalSet reads = visitor.getDataReads();
    const IndexIntervalSet writes = visitor.getDataWrites();
    visitor.analyse(*alike);
    EXPECT_EQ(visitor.getDataReads(), reads);
    EXPECT_EQ(visitor.getDataWrites(), writes);
    for (const auto& constant : {zero, one}) {
        visitor.analyse(*constant);
        EXPECT_TRUE(visitor.getDataReads().empty() && visitor.getClockReads().empty() &&
                    visitor.getDataWrites().empty() && visitor.getClockWrites().empty());
    }
}

TEST_F(ReadWriteVisitorTest, SupremaReadTheirClockRanges)
{
    const auto i = static_cast<std::int32_t>(this->i);
    // The range {1, 2} is in clock numbers and comes out as the variable indexes of `x` and `y`;
    // the code inside supplies only the data read of `i`.
    ClockSupExpr supremum(code({{i, i}}), {{1, 2}});
    EXPECT_TRUE(visitor.analyse(supremum));
    EXPECT_EQ(visitor.getClockReads(), (IndexIntervalSet{{x, y}}));
    EXPECT_EQ(visitor.getDataReads(), single(this->i));
}

TEST_F(ReadWriteVisitorTest, AnalysisOfADoubleBoundStopsAtTheFirstClock)
{
    const auto i = static_cast<std::int32_t>(this->i);
    DoubleClockExpr bound(h.system().getVariableHandle(x), std::make_shared<Constant>(0), code({{i, i}}), false,
                          false);
    EXPECT_TRUE(visitor.analyse(bound));
    // With `x` known, the walk leaves before it reaches the bound's code, so `i` stays unrecorded.
    EXPECT_TRUE(visitor.getDataReads().empty());

    // Without the stop flag (a fresh visitor, or after analyseEdge) the bound is visited too.
    ReadWriteVisitor whole(h.system());
    // `accept` leaves the stop flag alone; on `visitor` it would still be set from the call above.
    whole.accept(bound);
    EXPECT_EQ(whole.getClockReads(), single(x));
    EXPECT_EQ(whole.getDataReads(), single(this->i));
}

TEST_F(ReadWriteVisitorTest, NegationsAreSeenThrough)
{
    const auto i = static_cast<std::int32_t>(this->i);
    EXPECT_FALSE(visitor.analyse(*negation(code({{i, i}}))));
    EXPECT_EQ(visitor.getDataReads(), single(this->i));
}

TEST_F(ReadWriteVisitorTest, EdgesAreAnalysedWithOrWithoutTheirUpdate)
{
    const auto i = static_cast<std::int32_t>(this->i);
    const auto element = static_cast<std::int32_t>(a);
    // The edge's own locations play no part: only its expressions are visited.
    Edge edge(location, location);
    edge.clockGuard = clockBound(y, 2);
    edge.guard = code({{i, i}});
    edge.sync = std::make_shared<Constant>(0);
    edge.update = code({{element + 1, element + 1}}, {{element, element}});

    const std::unique_ptr<ReadWriteSets> sets = makeReadWriteSets(h.system());
    // Without the update, neither its read of element 1 nor its write of element 0 may show up,
    // and the constant synchronisation adds nothing.
    sets->analyseEdge(edge, false);
    EXPECT_EQ(sets->getClockReads(), single(y));
    EXPECT_EQ(sets->getDataReads(), single(this->i));
    EXPECT_TRUE(sets->getDataWrites().empty());
    EXPECT_TRUE(sets->getClockWrites().empty());

    sets->analyseEdge(edge, true);
    EXPECT_EQ(sets->getDataReads(), (IndexIntervalSet{{this->i, this->i}, {a + 1, a + 1}}));
    EXPECT_EQ(sets->getDataWrites(), single(a));
}

}  // namespace

/*
 * Pins the exact text that zones, federations and the raw printers produce, down to tabs, prefixes
 * and colour codes. The zone and federation cases build small zones, take clock names from a fixed
 * accessor and compare the result of toString. The printer cases write into string streams and
 * compare whole dumps, or search the checked dump for single coloured entries. The dump case
 * changes the process-wide prefix and style, and puts both back before its last part.
 */
#include "dbm/print.h"

#include "dbm/dbm.h"
#include "dbm/test_support.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace dbm {
namespace {

class Names : public ClockAccessor
{
public:
    const std::string& getClockName(cindex_t clock) const override { return names.at(clock); }

private:
    // Indexed by clock number, so entry 0 belongs to the reference clock and would show up in a
    // compared text if a printer asked for it. Dimensions up to 4 are covered; at() throws beyond
    // that.
    std::vector<std::string> names = {"t(0)", "x", "y", "z"};
};

using testing::makeZone;

TEST(ZoneText, ConstraintTexts)
{
    const Names names;
    struct Case { zone_t zone; bool all; const char* text; };
    zone_t initial = zone_t::empty(3);
    initial.setInit();
    testing::Matrix box = testing::zone(3, {{0, 1, boundLE(-4)}, {1, 0, boundLE(6)}, {2, 0, boundLE(2)}});
    // x lies in [4, 6], wholly above its constant 3, so its upper bound goes and its lower bound
    // relaxes to 3<x; y<=2 stays, being below 10. Together they give y-x<-1, since 2-3 = -1 and
    // one of the two is strict.
    const int32_t max[] = {0, 3, 10};
    bm_extrapolateMax(box.data(), 3, max);
    const zone_t extrapolated(box.data(), 3);
    // A matrix with the difference alone (no bound on the clocks themselves).
    testing::Matrix onlyDifference(9, BOUND_INFINITY);
    // Entry (i, j) sits at 3i + j: the diagonal at 0, 4 and 8, x-y<=3 at 5 and y-x<=-3 at 7.
    for (cindex_t i = 0; i < 3; ++i) onlyDifference[i * 4] = BOUND_LE_ZERO;
    onlyDifference[5] = boundLE(3);
    onlyDifference[7] = boundLE(-3);
    const zone_t differenceOnly(onlyDifference.data(), 3);
    const Case cases[] = {
        {makeZone(2, {{1, 0, boundLE(5)}, {0, 1, boundLE(-5)}}), false, "(x==5)"},
        {makeZone(3, {{1, 2, boundLE(0)}, {2, 1, boundLE(0)}}), false, "(x==y)"},
        // With non-negative clocks x - y = 3 implies 3 <= x, which the minimal graph keeps.
        {makeZone(3, {{1, 2, boundLE(3)}, {2, 1, boundLE(-3)}}), false, "(3<=x && x-y==3)"},
        {differenceOnly, false, "(x-y==3)"},
        {initial, false, "true"},
        {initial, true, "(0<=x && 0<=y)"},
        {zone_t::empty(3), false, "false"},
        {extrapolated, false, "(3<x && y<=2)"},
        {extrapolated, true, "(3<x && 0<=y && y<=2 && y-x<-1)"},
        {makeZone(2, {{0, 1, boundLT(-3)}}), false, "(3<x)"},
        {makeZone(3, {{1, 2, boundLT(0)}}), false, "(x<y)"},
        {makeZone(3, {{1, 0, boundLE(5)}, {1, 2, boundLT(3)}}), false, "(x<=5 && x-y<3)"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.zone.toString(names, c.all), c.text);
}

TEST(FedText, JoinsZoneTexts)
{
    const Names names;
    fed_t fed(2);
    EXPECT_EQ(fed.toString(names, false), "false");
    fed.unionWithZone(makeZone(2, {{1, 0, boundLE(1)}}));
    fed.unionWithZone(makeZone(2, {{0, 1, boundLE(-3)}}));
    // The zone added last comes first in the text.
    EXPECT_EQ(fed.toString(names, false), "(3<=x) || (x<=1)");
}

TEST(Printers, BoundsConstantsAndLists)
{
    std::ostringstream out;
    printConstant(out, 0x3fffffff) << ' ';
    printConstant(out, 0x40000000) << ' ';
    printConstant(out, -0x3fffffff) << ' ';
    printBound(out, BOUND_INFINITY) << ' ';
    printBound(out, BOUND_LE_ZERO) << ' ';
    printBoundArray(out, nullptr, 0) << ' ';
    const raw_t bounds[] = {boundLT(3), boundLE(-2)};
    printBoundArray(out, bounds, 2) << ' ';
    const diff_constraint_t constraints[] = {{1, 0, boundLE(5)}, {0, 1, boundLE(-3)}};
    printConstraintList(out, constraints, 2) << ' ';
    printDiffConstraint(out, constraints[0]);
    EXPECT_EQ(out.str(), "INF illegal -INF <INF <=0 [] [<3 <=-2] (1)-(0)<=5 (0)-(1)<=-3 x1-x0<=5");
}

TEST(Printers, MatrixAndFederationDumps)
{
    const testing::Matrix m = testing::zone(2, {{1, 0, boundLE(5)}});
    std::ostringstream matrix;
    printMatrix(matrix, m.data(), 2);
    EXPECT_EQ(matrix.str(), "<=0\t<=0\t\\\n<=5\t<=0\t\\\n");

    // The prefix outlives this stream and would appear in the dumps of later tests, hence the
    // reset with null below.
    setLinePrefix("# ");
    fed_t fed(2);
    std::ostringstream empty;
    printFed(empty, fed);
    EXPECT_EQ(empty.str(), "0 DBM 2x2{}");
    fed.assignDbm(m.data());
    std::ostringstream one;
    printFed(one, fed);
    EXPECT_EQ(one.str(), "1 DBM 2x2 {\n# <=0\t<=0\t\\\n# <=5\t<=0\t\\\n# }");
    setFedPrintStyle(true);
    std::ostringstream styled;
    printFed(styled, fed);
    EXPECT_EQ(styled.str(), "Fed(2) { matrix\\\n# <=0\t<=0\t\\\n# <=5\t<=0\t\\\n# }");
    setFedPrintStyle(false);
    setLinePrefix(nullptr);

    std::ostringstream checked;
    testing::Matrix open = testing::initial(3);
    open[3] = boundLE(1);  // x1 <= 1
    open[7] = boundLE(1);  // x2 - x1 <= 1, so x2 <= 2 after closure
    printChecked(checked, open.data(), 3);
    EXPECT_NE(checked.str().find("DBM diff 3x3:\n"), std::string::npos);
    // Entry (2, 0) is <INF in the given matrix and 1+1 = 2 in the closed one, so each side shows
    // its own value in red.
    EXPECT_NE(checked.str().find("\x1b[1;31m<INF\x1b[0;0m"), std::string::npos);
    EXPECT_NE(checked.str().find("\x1b[1;31m<=2\x1b[0;0m"), std::string::npos);
}

}  // namespace
}  // namespace dbm

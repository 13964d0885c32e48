/*
 * Builds small charts in memory and checks how their elements are grouped into regions, how one
 * line's regions are ordered and how cuts compare. Chart supplies the lines and symbols that the
 * adders need; the cut tests use bare numbered regions instead. Expected results are compared by
 * address where a region must point at the chart's own element.
 */
#include <gtest/gtest.h>

#include "tirna/document/system.h"

using namespace TIRNA;

namespace {

struct Chart
{
    TimedAutomataSystem system;
    // Refers to the template inside `system`, which must therefore be declared, and so
    // constructed, before it.
    template_t& chart = system.addTemplate("C", frame_t::createFrame(), false, "existential", "Invariant");
    std::vector<symbol_t> lines;
    frame_t names = frame_t::createFrame();

    explicit Chart(int count)
    {
        for (int i = 0; i < count; ++i) {
            instance_line_t& line = chart.addInstanceLine();
            // The line's address becomes the symbol's user data, which addMessage, addUpdate and
            // addCondition read back to find the line.
            lines.push_back(chart.frame.addSymbol("L" + std::to_string(i),
                                                   type_t::createPrimitive(INSTANCE_LINE), &line));
        }
    }
    expression_t label(const std::string& name)
    {
        return expression_t::createIdentifier(names.addSymbol(name, type_t::createPrimitive(INT)));
    }
};

// Setting only the number is enough here, because contains, erase and equals look at nothing else.
lsc_cut_t cut(std::initializer_list<int32_t> numbers)
{
    lsc_cut_t result;
    for (int32_t nr : numbers) {
        lsc_region_t region;
        region.nr = nr;
        result.regions.push_back(region);
    }
    return result;
}

}  // namespace

TEST(Lsc, EmptyChartHasNoRegions)
{
    Chart c(1);
    EXPECT_TRUE(c.chart.getRegions().empty());
    EXPECT_TRUE(c.chart.isInvariantChart());
}

TEST(Lsc, RegionsGroupElementsByLocation)
{
    Chart c(3);
    message_t& m = c.chart.addMessage(c.lines[0], c.lines[1], 5, false);
    m.label = c.label("a");
    condition_t& onSender = c.chart.addCondition({c.lines[0]}, 5, false, false);
    condition_t& onReceiver = c.chart.addCondition({c.lines[1]}, 5, false, false);
    onReceiver.label = c.label("b");
    condition_t& spanning = c.chart.addCondition({c.lines[0], c.lines[2]}, 9, false, true);
    update_t& onSecond = c.chart.addUpdate(c.lines[2], 9, false);
    update_t& alone = c.chart.addUpdate(c.lines[1], 20, false);

    std::vector<lsc_region_t> regions = c.chart.getRegions();
    ASSERT_EQ(regions.size(), 4u);
    EXPECT_EQ(regions[0].message, &m);
    EXPECT_EQ(regions[0].condition, &onReceiver);
    EXPECT_EQ(regions[0].toString(), "s(m:a c:b)");
    EXPECT_EQ(regions[1].condition, &onSender);
    EXPECT_EQ(regions[2].condition, &spanning);
    EXPECT_EQ(regions[2].update, &onSecond);
    EXPECT_EQ(regions[3].update, &alone);
    EXPECT_FALSE(regions[3].hasMessage());
    for (size_t i = 0; i < regions.size(); ++i)
        EXPECT_EQ(regions[i].nr, static_cast<int32_t>(i));

    std::vector<lsc_region_t> ordered = c.chart.instanceLines[1].getUpdatesOrdered(regions);
    ASSERT_EQ(ordered.size(), 2u);
    EXPECT_EQ(ordered[0].getLocation(), 5);
    EXPECT_EQ(ordered[1].getLocation(), 20);
}

TEST(Lsc, InvariantModeIgnoresCase)
{
    TimedAutomataSystem system;
    EXPECT_TRUE(system.addTemplate("A", frame_t::createFrame(), false, "", "iNvArIaNt").isInvariantChart());
    // One letter too many already fails the size comparison.
    EXPECT_FALSE(system.addTemplate("B", frame_t::createFrame(), false, "", "invariants").isInvariantChart());
    EXPECT_FALSE(system.addTemplate("C", frame_t::createFrame(), true, "", "invariant").isInvariantChart());
}

TEST(Lsc, Cuts)
{
    EXPECT_TRUE(cut({1, 2, 2}).equals(cut({2, 1, 2})));
    // Same size and same distinct numbers, but different repeats.
    EXPECT_FALSE(cut({1, 1, 2}).equals(cut({1, 2, 2})));
    lsc_cut_t c = cut({1, 2, 3});
    lsc_region_t missing;
    missing.nr = 7;
    EXPECT_FALSE(c.contains(missing));
    c.erase(missing);
    EXPECT_EQ(c.regions.size(), 3u);
    // The argument refers into the vector being changed; this works because the search is finished
    // before the element is removed.
    c.erase(c.regions[1]);
    ASSERT_EQ(c.regions.size(), 2u);
    EXPECT_EQ(c.regions[1].nr, 3);
    EXPECT_TRUE(lsc_cut_t().isInPrechart());
}

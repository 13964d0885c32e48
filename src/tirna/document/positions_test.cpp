#include "tirna/document/positions.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <stdexcept>
#include <vector>

using namespace TIRNA;

TEST(Positions, MustNotDecrease)
{
    Positions table;
    for (uint32_t p : {0u, 10u, 10u, 25u})
        table.add(p, 0, 1, "");
    try {
        table.add(5, 0, 1, "");
        FAIL() << "decreasing position accepted";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Positions must be monotonically increasing");
    }
    EXPECT_EQ(table.findPosition(1000).position, 25u);
}

TEST(Positions, FindsCoveringEntry)
{
    Positions table;
    table.add(0, 0, 1, "a");
    table.add(10, 0, 2, "b");
    table.add(25, 0, 3, "c");
    EXPECT_EQ(table.findPosition(9).line, 1u);
    EXPECT_EQ(table.findPosition(10).line, 2u);
    EXPECT_EQ(table.findPosition(1000).line, 3u);

    Positions twins;
    twins.add(10, 0, 1, "first");
    twins.add(10, 0, 2, "second");
    EXPECT_EQ(twins.findPosition(12).path, "second");

    Positions single;
    single.add(100, 0, 7, "");
    EXPECT_EQ(single.findPosition(3).line, 7u);
}

// Paths are kept once per run of lines of one piece; a path met again after another, or an
// empty one between two, must still come back with each of its own entries.
TEST(Positions, EachEntryKeepsItsOwnPath)
{
    struct Case
    {
        uint32_t position;
        uint32_t line;
        const char* path;
    };
    const Case cases[] = {{0, 1, "/nta/declaration"},  {5, 2, "/nta/declaration"},
                          {9, 1, "/nta/template[1]/transition[1]/label[1]"},
                          {12, 1, ""},                 {20, 1, "/nta/declaration"},
                          {20, 2, "/nta/template[1]/transition[1]/label[1]"},
                          {31, 3, "/nta/template[1]/transition[1]/label[1]"}};
    Positions table;
    std::string expectedDump;
    for (const Case& c : cases) {
        table.add(c.position, 0, c.line, c.path);
        expectedDump += std::to_string(c.position) + " 0 " + std::to_string(c.line) + " " + c.path + "\n";
    }
    // Each lookup finds the last entry at or before it: at 20 the later of the two entries.
    const Case lookups[] = {{3, 1, "/nta/declaration"}, {8, 2, "/nta/declaration"},
                            {11, 1, "/nta/template[1]/transition[1]/label[1]"}, {19, 1, ""},
                            {25, 2, "/nta/template[1]/transition[1]/label[1]"},
                            {40, 3, "/nta/template[1]/transition[1]/label[1]"}};
    for (const Case& lookup : lookups) {
        const Positions::entry_t entry = table.findPosition(lookup.position);
        EXPECT_EQ(entry.path, lookup.path) << lookup.position;
        EXPECT_EQ(entry.line, lookup.line) << lookup.position;
    }
    testing::internal::CaptureStdout();
    table.dump();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expectedDump);
}

// Paths are written as what they share with the path before them; each must come back whole
// however far it lies from a path written in full: paths that extend, shorten or repeat the one
// before, empty ones, and shared parts longer than one byte of length can say.
TEST(Positions, PathsComeBackWhole)
{
    const std::string deep = "/nta/" + std::string(300, 'x');
    std::vector<std::string> paths;
    for (int i = 0; i < 40; ++i) {
        const std::string base = "/nta/template[" + std::to_string(1 + i / 7) + "]";
        const std::string options[] = {base + "/transition[" + std::to_string(i) + "]/label[2]",
                                       base,
                                       "",
                                       deep + "/label[" + std::to_string(i) + "]",
                                       deep,
                                       base + "/location[" + std::to_string(i) + "]/name"};
        paths.push_back(options[static_cast<std::size_t>(i * 5 % 6)]);
    }
    Positions table;
    std::string expectedDump;
    for (uint32_t i = 0; i < paths.size(); ++i) {
        // Two lines for most pieces: the second repeats the path.
        for (uint32_t line = 1; line <= 1 + i % 2; ++line) {
            const uint32_t position = 10 * i + line;
            table.add(position, i, line, paths[i]);
            expectedDump += std::to_string(position) + " " + std::to_string(i) + " " + std::to_string(line) +
                            " " + paths[i] + "\n";
        }
    }
    for (uint32_t i = 0; i < paths.size(); ++i) {
        const Positions::entry_t entry = table.findPosition(10 * i + 1 + i % 2);
        EXPECT_EQ(entry.path, paths[i]) << i;
        EXPECT_EQ(entry.offset, i);
        EXPECT_EQ(entry.line, 1 + i % 2);
    }
    testing::internal::CaptureStdout();
    table.dump();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expectedDump);
}

// Entries are kept as changes from the entry before, in blocks: every entry must come back as
// added, and a lookup must find what a search of the plain list finds, with offsets and lines
// that fall as well as rise, equal positions on both sides of a block's start, jumps far
// beyond one byte, and the largest values.
TEST(Positions, LookupsMatchThePlainList)
{
    struct Entry
    {
        uint32_t position;
        uint32_t offset;
        uint32_t line;
        std::string path;
    };
    std::vector<Entry> plain;
    uint32_t position = 3;
    for (uint32_t i = 0; i < 200; ++i) {
        if (i % 37 == 5)
            position += 0x10000000u;  // a jump of five bytes' worth
        else if (i % 16 != 0 && i % 5 != 0)
            position += 1 + i % 70;  // else the same position again
        const uint32_t offset = i % 9 == 0 ? 0xffffffffu - i : i * 3 % 41;
        const uint32_t line = i % 11 == 0 ? 1 : 1 + i % 60;
        plain.push_back({position, offset, line, "/nta/template[" + std::to_string(i / 13) + "]"});
    }
    Positions table;
    for (const Entry& e : plain)
        table.add(e.position, e.offset, e.line, e.path);
    auto expected = [&](uint32_t at, std::size_t low, std::size_t high) {
        std::size_t found = low;
        for (std::size_t i = low; i < high; ++i)
            if (plain[i].position <= at)
                found = i;
        return found;
    };
    auto check = [&](const Positions::entry_t& got, std::size_t index, uint32_t at) {
        EXPECT_EQ(got.position, plain[index].position) << at;
        EXPECT_EQ(got.offset, plain[index].offset) << at;
        EXPECT_EQ(got.line, plain[index].line) << at;
        EXPECT_EQ(got.path, plain[index].path) << at;
    };
    for (const Entry& e : plain)
        for (const uint32_t at : {e.position - 1, e.position, e.position + 1})
            check(table.findPosition(at), expected(at, 0, plain.size()), at);
    check(table.findPosition(0), 0, 0);
    check(table.findPosition(0xffffffffu), plain.size() - 1, 0xffffffffu);
    const std::pair<uint32_t, uint32_t> ranges[] = {{0, 1}, {15, 17}, {16, 33}, {40, 200}, {199, 200}};
    for (const auto& [low, high] : ranges)
        for (const uint32_t at : {plain[low].position, plain[high - 1].position, plain[(low + high) / 2].position})
            check(table.find(at, low, high), expected(at, low, high), at);
}

TEST(Positions, EmptyTableThrows)
{
    Positions table;
    try {
        table.findPosition(0);
        FAIL() << "lookup in an empty table";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "No positions have been added");
    }
}

TEST(ErrorRecord, TextForms)
{
    const Positions::entry_t entry{10, 0, 2, "/nta"};
    const TIRNA::error_t withPath(entry, entry, {12, 15}, "$Type_error", "");
    EXPECT_EQ(TIRNA::error_t::positionText(withPath), "$Type_error in /nta at line 2 column 2 to line 2 column 5");
    std::ostringstream printed;
    TIRNA::error_t::print(printed, withPath);
    EXPECT_EQ(printed.str(), TIRNA::error_t::positionText(withPath));

    const Positions::entry_t noPath{10, 0, 2, ""};
    EXPECT_EQ(TIRNA::error_t::positionText(TIRNA::error_t(noPath, noPath, {12, 15}, "$Type_error", "")),
              "$Type_error at line 2 column 2 to line 2 column 5");
    EXPECT_EQ(TIRNA::error_t::positionText(TIRNA::error_t(noPath, noPath, {3, 15}, "$Type_error", "")),
              "$Type_error (Unknown position in system)");
}

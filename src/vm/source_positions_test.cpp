#include "vm/source_positions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

using TIRNA::position_t;

// One step of a program's growth: append `count` words at `position`, or, with count 0,
// cut the code to `position.start` words.
struct Step
{
    std::size_t count;
    position_t position;
};

// Every word answers the position it was appended with, whatever the runs look like: equal
// positions next to each other merge, a cut inside a run keeps its head, a cut at a run's
// start drops it, and words appended after a cut take their own position.
TEST(SourcePositionsTest, EveryWordAnswersItsPositionThroughAppendsAndCuts)
{
    const position_t a{1, 5};
    const position_t b{6, 9};
    const position_t c{1, 9};
    const std::vector<Step> steps = {
        {2, a}, {3, a}, {1, b}, {4, c}, {2, c}, {1, a},
        {0, {11, 0}},  // inside the run of c
        {2, c},        // merges with what is left of it
        {0, {5, 0}},   // at the start of b's run
        {3, b}, {1, b}, {2, a},
        {0, {0, 0}},   // everything
        {1, c}, {2, a},
    };
    SourcePositions positions;
    std::vector<position_t> perWord;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const Step& step = steps[k];
        if (step.count == 0) {
            positions.truncate(step.position.start);
            perWord.resize(step.position.start);
        } else {
            positions.append(step.position, step.count);
            perWord.insert(perWord.end(), step.count, step.position);
        }
        ASSERT_EQ(positions.size(), perWord.size()) << "step " << k;
        for (std::size_t word = 0; word < perWord.size(); ++word)
            EXPECT_EQ(positions[word], perWord[word]) << "step " << k << ", word " << word;
    }
}

// The room taken is one run per change of position, not one entry per word.
TEST(SourcePositionsTest, OneRunPerChangeOfPosition)
{
    SourcePositions positions;
    for (std::uint32_t expression = 0; expression < 100; ++expression)
        for (int instruction = 0; instruction < 5; ++instruction)
            positions.append(position_t{expression, expression + 1}, 2);
    EXPECT_EQ(positions.size(), 1000u);
    EXPECT_EQ(positions.runCount(), 100u);
    EXPECT_EQ(positions[0], (position_t{0, 1}));
    EXPECT_EQ(positions[999], (position_t{99, 100}));
    EXPECT_EQ(positions[500], (position_t{50, 51}));
}

// Positions of words appended one run after another, and the same per word.
struct Built
{
    SourcePositions positions;
    std::vector<position_t> perWord;

    void append(const position_t& position, std::size_t count)
    {
        positions.append(position, count);
        perWord.insert(perWord.end(), count, position);
    }
};

Built sample()
{
    const position_t a{1, 5};
    const position_t b{6, 9};
    const position_t c{1, 9};
    Built built;
    for (const auto& [count, position] : std::vector<std::pair<std::size_t, position_t>>{
             {3, a}, {2, b}, {1, a}, {4, c}, {1, b}, {2, b}, {3, a}, {1, c}})
        built.append(position, count);
    return built;
}

// A copy of any range of words, appended at the end, gives each copied word the position
// of its original, and merges with the last run where the positions meet.
TEST(SourcePositionsTest, ACopyOfAnyRangeRepeatsItsPositions)
{
    const std::size_t words = sample().perWord.size();
    for (std::size_t from = 0; from <= words; ++from)
        for (std::size_t to = from; to <= words; ++to) {
            Built built = sample();
            built.positions.appendCopy(from, to);
            std::vector<position_t> expected = built.perWord;
            expected.insert(expected.end(), built.perWord.begin() + from, built.perWord.begin() + to);
            ASSERT_EQ(built.positions.size(), expected.size());
            for (std::size_t word = 0; word < expected.size(); ++word)
                ASSERT_EQ(built.positions[word], expected[word]) << from << ".." << to << ", word " << word;
            Built fresh;
            for (const position_t& position : expected)
                fresh.append(position, 1);
            EXPECT_EQ(built.positions.runCount(), fresh.positions.runCount()) << from << ".." << to;
        }
}

// Two ranges compare equal exactly when every pair of their words does.
TEST(SourcePositionsTest, RangesCompareWordByWord)
{
    const Built built = sample();
    const std::size_t words = built.perWord.size();
    for (std::size_t a = 0; a <= words; ++a)
        for (std::size_t b = 0; b <= words; ++b)
            for (std::size_t count = 0; a + count <= words && b + count <= words; ++count) {
                bool same = true;
                for (std::size_t k = 0; k < count; ++k)
                    same = same && built.perWord[a + k] == built.perWord[b + k];
                EXPECT_EQ(built.positions.sameAsRange(a, b, count), same) << a << ", " << b << ", " << count;
            }
}

}  // namespace

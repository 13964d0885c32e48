#include "vm/source_positions.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The number of runs of equal positions among `perWord[from, to)`.
std::size_t runsIn(const std::vector<position_t>& perWord, std::size_t from, std::size_t to)
{
    std::size_t runs = 0;
    for (std::size_t word = from; word < to; ++word)
        runs += word == from || !(perWord[word] == perWord[word - 1]) ? 1 : 0;
    return runs;
}

// A copy of any range of words, appended at the end, gives each copied word the position
// of its original. A copy of up to three runs is written out and merges with the last run
// where the positions meet; a copy of more runs takes one run, however many it copies.
TEST(SourcePositionsTest, ACopyOfAnyRangeRepeatsItsPositions)
{
    const std::size_t words = sample().perWord.size();
    for (std::size_t from = 0; from <= words; ++from)
        for (std::size_t to = from; to <= words; ++to) {
            Built built = sample();
            const std::size_t runsBefore = built.positions.runCount();
            built.positions.appendCopy(from, to);
            std::vector<position_t> expected = built.perWord;
            expected.insert(expected.end(), built.perWord.begin() + from, built.perWord.begin() + to);
            ASSERT_EQ(built.positions.size(), expected.size());
            for (std::size_t word = 0; word < expected.size(); ++word)
                ASSERT_EQ(built.positions[word], expected[word]) << from << ".." << to << ", word " << word;
            if (runsIn(built.perWord, from, to) <= 3) {
                Built fresh;
                for (const position_t& position : expected)
                    fresh.append(position, 1);
                EXPECT_EQ(built.positions.runCount(), fresh.positions.runCount()) << from << ".." << to;
            } else {
                EXPECT_EQ(built.positions.runCount(), runsBefore + 1) << from << ".." << to;
            }
        }
}

// One step of a program that also repeats its code: append `count` words at `position`,
// copy words [from, to) to the end, or cut the code to `from` words.
struct CopyStep
{
    enum Kind { append, copy, cut } kind;
    std::size_t count = 0;
    position_t position{};
    std::size_t from = 0;
    std::size_t to = 0;
};

// Copies of copies, copies of ranges that start or end inside a copy, cuts inside a copy and
// appends after one: every word keeps the position of the word it repeats, ranges compare
// word by word, and repeating a large part many times costs one run per repeat.
TEST(SourcePositionsTest, CopiesOfCopiesAndCutsKeepEveryWordsPosition)
{
    const position_t a{1, 5};
    const position_t b{6, 9};
    const position_t c{1, 9};
    const position_t d{20, 30};
    using K = CopyStep::Kind;
    const std::vector<CopyStep> steps = {
        {K::append, 2, a}, {K::append, 1, b}, {K::append, 3, c}, {K::append, 1, a}, {K::append, 2, d},
        {K::copy, 0, {}, 0, 9},    // the whole part: one copy run
        {K::copy, 0, {}, 9, 18},   // a copy of the copy
        {K::copy, 0, {}, 4, 14},   // from ordinary runs into the first copy
        {K::copy, 0, {}, 12, 16},  // inside one copy run
        {K::append, 2, d},         // after a copy run
        {K::copy, 0, {}, 25, 33},  // across two copy runs
        {K::cut, 0, {}, 40},       // inside a copy run
        {K::append, 1, b},
        {K::copy, 0, {}, 3, 41},
        {K::cut, 0, {}, 41},       // at the start of a copy run
        {K::copy, 0, {}, 0, 41},
        {K::copy, 0, {}, 41, 82},
    };
    Built built;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const CopyStep& step = steps[k];
        switch (step.kind) {
        case K::append:
            built.append(step.position, step.count);
            break;
        case K::copy: {
            ASSERT_LE(step.to, built.perWord.size()) << "step " << k;
            built.positions.appendCopy(step.from, step.to);
            const std::vector<position_t> copied(built.perWord.begin() + static_cast<std::ptrdiff_t>(step.from),
                                                 built.perWord.begin() + static_cast<std::ptrdiff_t>(step.to));
            built.perWord.insert(built.perWord.end(), copied.begin(), copied.end());
            break;
        }
        case K::cut:
            built.positions.truncate(step.from);
            built.perWord.resize(step.from);
            break;
        }
        ASSERT_EQ(built.positions.size(), built.perWord.size()) << "step " << k;
        for (std::size_t word = 0; word < built.perWord.size(); ++word)
            ASSERT_EQ(built.positions[word], built.perWord[word]) << "step " << k << ", word " << word;
    }
    const std::size_t words = built.perWord.size();
    for (std::size_t x = 0; x < words; x += 3)
        for (std::size_t y = 0; y < words; y += 2)
            for (std::size_t count = 0; x + count <= words && y + count <= words; count += 5) {
                bool same = true;
                for (std::size_t k = 0; k < count; ++k)
                    same = same && built.perWord[x + k] == built.perWord[y + k];
                ASSERT_EQ(built.positions.sameAsRange(x, y, count), same) << x << ", " << y << ", " << count;
            }

    SourcePositions repeated;
    for (std::uint32_t instruction = 0; instruction < 50; ++instruction)
        repeated.append(position_t{instruction, instruction + 1}, 3);
    for (int copy = 0; copy < 100; ++copy)
        repeated.appendCopy(0, 150);
    EXPECT_EQ(repeated.runCount(), 150u);
    EXPECT_EQ(repeated[150 * 100 + 149], (position_t{49, 50}));
    EXPECT_TRUE(repeated.sameAsRange(0, 150 * 37, 150));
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

// Words are found in runs near the end and far from it alike: every word of a long program
// answers its position, and copies of ranges that start any number of runs back (one run
// either side of each power of two) repeat the positions of the words they copy.
TEST(SourcePositionsTest, WordsAnyNumberOfRunsBackAreFound)
{
    const auto build = [] {
        Built built;
        for (std::uint32_t run = 0; run < 1500; ++run)
            built.append(position_t{run, run + 1}, 1 + run % 4);
        return built;
    };
    const Built built = build();
    const std::size_t runs = built.positions.runCount();
    ASSERT_EQ(runs, 1500u);
    for (std::size_t word = 0; word < built.perWord.size(); ++word)
        ASSERT_EQ(built.positions[word], built.perWord[word]) << "word " << word;

    // The first word of each run, from the program as built.
    std::vector<std::size_t> runStarts;
    for (std::size_t word = 0; word < built.perWord.size(); ++word)
        if (word == 0 || !(built.perWord[word] == built.perWord[word - 1]))
            runStarts.push_back(word);
    std::vector<std::size_t> runsBack;
    for (std::size_t power = 1; power < runs; power *= 2)
        for (const std::size_t back : {power - 1, power, power + 1})
            if (back >= 1 && back <= runs)
                runsBack.push_back(back);
    for (const std::size_t back : runsBack) {
        Built copy = build();
        const std::size_t from = runStarts[runs - back] + 1 < built.perWord.size() ? runStarts[runs - back] + 1
                                                                                  : runStarts[runs - back];
        const std::size_t to = std::min(from + 9, built.perWord.size());
        copy.positions.appendCopy(from, to);
        copy.perWord.insert(copy.perWord.end(), built.perWord.begin() + static_cast<std::ptrdiff_t>(from),
                            built.perWord.begin() + static_cast<std::ptrdiff_t>(to));
        ASSERT_EQ(copy.positions.size(), copy.perWord.size()) << back << " runs back";
        for (std::size_t word = from; word < copy.perWord.size(); ++word)
            ASSERT_EQ(copy.positions[word], copy.perWord[word]) << back << " runs back, word " << word;
        EXPECT_TRUE(copy.positions.sameAsRange(from, built.perWord.size(), to - from)) << back << " runs back";
        EXPECT_FALSE(copy.positions.sameAsRange(0, built.perWord.size(), to - from)) << back << " runs back";
    }
}

// A copy given the run of its first word, a stale run or none copies the same positions, and
// leaves the hint naming the run that holds the first word.
TEST(SourcePositionsTest, ACopyTakesAnyHintOfItsFirstRun)
{
    const Built reference = sample();
    const std::size_t words = reference.perWord.size();
    const std::size_t runs = reference.positions.runCount();
    std::vector<std::size_t> hints = {SourcePositions::noRun, runs, runs + 7};
    for (std::size_t run = 0; run < runs; ++run)
        hints.push_back(run);
    for (std::size_t from = 0; from < words; ++from)
        for (const std::size_t to : {from + 1, std::min(from + 6, words), words})
            for (const std::size_t hint : hints) {
                Built built = sample();
                std::size_t firstRun = hint;
                built.positions.appendCopy(from, to, firstRun);
                Built plain = sample();
                plain.positions.appendCopy(from, to);
                ASSERT_EQ(built.positions.size(), plain.positions.size());
                ASSERT_EQ(built.positions.runCount(), plain.positions.runCount()) << from << ".." << to << ", " << hint;
                for (std::size_t word = 0; word < words; ++word)
                    ASSERT_EQ(built.positions[words + (word % (to - from))], reference.perWord[from + word % (to - from)])
                        << from << ".." << to << ", hint " << hint;
                ASSERT_LT(firstRun, runs) << from << ".." << to << ", hint " << hint;
                // The run found holds `from`: its first word is at or before it, the next run's after it.
                std::size_t runStart = 0;
                for (std::size_t word = 1, run = 0; word <= from; ++word)
                    if (!(reference.perWord[word] == reference.perWord[word - 1]) && ++run == firstRun)
                        runStart = word;
                EXPECT_LE(runStart, from) << from << ", hint " << hint;
                EXPECT_EQ(reference.perWord[runStart], reference.perWord[from]) << from << ", hint " << hint;
                for (std::size_t word = runStart; word <= from; ++word)
                    EXPECT_EQ(reference.perWord[word], reference.perWord[from]) << from << ", hint " << hint;
            }
}

}  // namespace

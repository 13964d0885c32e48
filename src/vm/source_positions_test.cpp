#include "vm/source_positions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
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

// Every word's position, its segment and the comparison of ranges, checked against the
// positions kept per word.
void expectSameAsPerWord(const SourcePositions& positions, const std::vector<position_t>& perWord,
                         const std::vector<std::size_t>& words, const char* when)
{
    ASSERT_EQ(positions.size(), perWord.size()) << when;
    for (const std::size_t word : words) {
        ASSERT_EQ(positions[word], perWord[word]) << when << ", word " << word;
        const SourcePositions::Segment segment = positions.segmentAt(word);
        ASSERT_EQ(segment.position, perWord[word]) << when << ", word " << word;
        ASSERT_GE(segment.length, 1u) << when << ", word " << word;
        ASSERT_LE(word + segment.length, perWord.size()) << when << ", word " << word;
        for (std::size_t k = 1; k < segment.length; ++k)
            ASSERT_EQ(perWord[word + k], perWord[word]) << when << ", word " << word << " + " << k;
    }
}

// Positions of every kind a program holds: runs of nearby texts, jumps far back and ahead,
// the empty position of code without text, spans at the ends of the range of offsets and
// spans whose end lies before their start.
position_t samplePosition(std::mt19937& random, position_t& previous)
{
    switch (random() % 12) {
    case 0:
        return position_t{};
    case 1:
        return position_t{0xfffffff0u, 0xfffffffeu};
    case 2:
        return position_t{0x7fffffffu, 0};
    case 3:
        previous = position_t{static_cast<std::uint32_t>(random() % 2000000), 0};
        previous.end = previous.start + static_cast<std::uint32_t>(random() % 300);
        return previous;
    default:
        previous.start = previous.start + static_cast<std::uint32_t>(random() % 40) - 15;
        previous.end = previous.start + static_cast<std::uint32_t>(random() % 60);
        return previous;
    }
}

// Long programs whose older runs are packed: appends, copies of short and long ranges (also of
// copies, with any hint of their first run), and cuts near the end and deep inside packed runs
// leave every word the position it was appended or copied with, and ranges compare word by
// word, as in short programs.
TEST(SourcePositionsTest, PackedRunsAnswerAsThePositionsPerWord)
{
    struct Case
    {
        const char* name;
        unsigned seed;
        int steps;
        int cutEvery;       // a cut about once in this many steps
        bool deepCuts;      // cuts reach anywhere, not only the last few words
        int copyEvery;      // a copy about once in this many steps
        bool fewRanges;     // copies repeat a few ranges (as the copies of an edge do), cuts and all
    };
    const std::vector<Case> cases = {
        {"appends only", 1, 4000, 0, false, 0, false},
        {"appends and cuts near the end", 2, 4000, 5, false, 0, false},
        {"appends, copies, cuts near the end", 3, 3000, 7, false, 4, false},
        {"deep cuts", 4, 3000, 40, true, 6, false},
        {"mostly copies", 5, 1500, 30, false, 2, false},
        {"the same few ranges copied again, across cuts", 6, 3000, 6, false, 2, true},
        {"the same few ranges copied again, across deep cuts", 7, 3000, 25, true, 2, true},
    };
    for (const Case& c : cases) {
        std::mt19937 random(c.seed);
        SourcePositions positions;
        std::vector<position_t> perWord;
        position_t previous{100, 120};
        std::size_t firstRun = SourcePositions::noRun;
        for (int step = 0; step < c.steps; ++step) {
            const std::size_t size = perWord.size();
            if (c.cutEvery > 0 && random() % static_cast<unsigned>(c.cutEvery) == 0 && size > 0) {
                const std::size_t back = c.deepCuts ? random() % (size + 1) : random() % std::min<std::size_t>(size + 1, 12);
                positions.truncate(size - back);
                perWord.resize(size - back);
            } else if (c.copyEvery > 0 && random() % static_cast<unsigned>(c.copyEvery) == 0 && size > 0) {
                std::size_t from = random() % size;
                std::size_t to = from + random() % std::min<std::size_t>(size - from + 1, random() % 2 ? 8 : 200);
                if (c.fewRanges) {
                    // Ranges among the first words, which cuts seldom reach, but whose runs
                    // change when they do.
                    static constexpr std::size_t ranges[][2] = {{0, 1}, {2, 9}, {5, 60}, {40, 41}, {30, 95}, {3, 4}};
                    const auto& range = ranges[random() % std::size(ranges)];
                    from = std::min(range[0], size);
                    to = std::min(range[1], size);
                }
                // The run of the first word as the last copy left it, none, or any run.
                const unsigned hintKind = random() % 3;
                if (hintKind == 1)
                    firstRun = SourcePositions::noRun;
                else if (hintKind == 2)
                    firstRun = random() % (positions.runCount() + 3);
                positions.appendCopy(from, to, firstRun);
                perWord.insert(perWord.end(), perWord.begin() + static_cast<std::ptrdiff_t>(from),
                               perWord.begin() + static_cast<std::ptrdiff_t>(to));
            } else {
                const position_t position = random() % 3 == 0 && size > 0 ? perWord.back() : samplePosition(random, previous);
                const std::size_t count = 1 + random() % 5;
                positions.append(position, count);
                perWord.insert(perWord.end(), count, position);
            }
            std::vector<std::size_t> words;
            for (std::size_t k = 1; k <= std::min<std::size_t>(perWord.size(), 10); ++k)
                words.push_back(perWord.size() - k);
            for (int k = 0; k < 10 && !perWord.empty(); ++k)
                words.push_back(random() % perWord.size());
            expectSameAsPerWord(positions, perWord, words, c.name);
            if (::testing::Test::HasFatalFailure())
                return;
        }
        std::vector<std::size_t> all(perWord.size());
        for (std::size_t word = 0; word < all.size(); ++word)
            all[word] = word;
        expectSameAsPerWord(positions, perWord, all, c.name);
        for (int k = 0; k < 3000 && !perWord.empty(); ++k) {
            const std::size_t count = random() % std::min<std::size_t>(perWord.size() + 1, 64);
            const std::size_t a = random() % (perWord.size() - count + 1);
            // Ranges that are equal or nearly so are the interesting ones: copies and their sources.
            const std::size_t b = k % 2 == 0 ? random() % (perWord.size() - count + 1) : (a + count) % (perWord.size() - count + 1);
            const bool same = std::equal(perWord.begin() + static_cast<std::ptrdiff_t>(a),
                                         perWord.begin() + static_cast<std::ptrdiff_t>(a + count),
                                         perWord.begin() + static_cast<std::ptrdiff_t>(b));
            ASSERT_EQ(positions.sameAsRange(a, b, count), same) << c.name << ": " << a << ", " << b << ", " << count;
        }
    }
}

// A large program's runs are packed: neighbouring runs a few words and characters apart take
// a few bytes each, the empty position and copies of long ranges fewer or about as many.
TEST(SourcePositionsTest, PackedRunsTakeAFewBytesEach)
{
    SourcePositions positions;
    std::uint32_t start = 5000;
    for (std::uint32_t expression = 0; expression < 20000; ++expression) {
        start += expression % 7;
        positions.append(position_t{start, start + 1 + expression % 9}, 1 + expression % 4);
        if (expression % 50 == 0)
            positions.append(position_t{}, 2);
        if (expression % 100 == 99)
            positions.appendCopy(positions.size() - 90, positions.size() - 10);
    }
    EXPECT_EQ(positions.runCount(), 20000u + 400u + 200u);
    EXPECT_LT(positions.storedBytes(), 4 * positions.runCount());
}

}  // namespace

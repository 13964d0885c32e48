#include "base/random.h"

#include "base/exceptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

namespace {

constexpr std::uint32_t fullRange = 0xffffffffu;

// One raw output: the full 32-bit range takes exactly one output unchanged.
std::uint32_t rawOutput(RandomGenerator& generator) { return generator.intRange(0, fullRange); }

RandomGenerator seeded(std::uint32_t seed)
{
    RandomGenerator generator;
    generator.seed(seed);
    return generator;
}

// Plays back a fixed list of outputs and counts how many were taken.
struct ScriptedOutputs
{
    std::vector<std::uint32_t> outputs;
    std::size_t taken = 0;
    std::uint32_t operator()() { return outputs.at(taken++); }
};

}  // namespace

TEST(RandomGenerator, Seed5489GivesTheStandardSequence)
{
    RandomGenerator generator = seeded(5489);
    EXPECT_EQ(rawOutput(generator), 3499211612u);
    EXPECT_EQ(rawOutput(generator), 581869302u);
    // The 10000th output of the standard sequence crosses many block regenerations.
    for (int i = 3; i < 10000; ++i)
        rawOutput(generator);
    EXPECT_EQ(rawOutput(generator), 4123659995u);
}

TEST(RandomGenerator, GeneratorsTakeConsecutiveSeedsFromTheCounter)
{
    RandomGenerator::setSeedCounter(42);
    RandomGenerator first;
    RandomGenerator second;
    RandomGenerator third;  // shows that the counter was left at 44

    RandomGenerator with42 = seeded(42), with43 = seeded(43), with44 = seeded(44);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rawOutput(first), rawOutput(with42));
        EXPECT_EQ(rawOutput(second), rawOutput(with43));
        EXPECT_EQ(rawOutput(third), rawOutput(with44));
    }
}

TEST(RandomGenerator, SameCounterReproducesAllDraws)
{
    auto draws = [] {
        RandomGenerator::setSeedCounter(-7);
        RandomGenerator a, b;
        return std::vector<double>{a.uniform01(), b.normal(1, 2), a.exponential(3), b.uniformRange(-1, 1)};
    };
    EXPECT_EQ(draws(), draws());
}

// Restarting seeds the generators that exist from the counter, oldest first, and the ones
// made later from where that left it: the draws are those of generators made anew in that
// order, whatever seeds and draws came before. A generator that is gone takes no seed.
TEST(RandomGenerator, RestartAllSeedsTheGeneratorsThatExistOldestFirst)
{
    RandomGenerator::setSeedCounter(1000);
    RandomGenerator oldest;
    {
        RandomGenerator gone;
    }
    RandomGenerator younger;
    RandomGenerator moved(std::move(younger));  // the stream goes with the move
    for (int i = 0; i < 700; ++i) {
        rawOutput(oldest);
        rawOutput(moved);
    }

    RandomGenerator::restartAll(42);
    RandomGenerator later;
    RandomGenerator with42 = seeded(42), with43 = seeded(43), with44 = seeded(44);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rawOutput(oldest), rawOutput(with42));
        EXPECT_EQ(rawOutput(moved), rawOutput(with43));
        EXPECT_EQ(rawOutput(later), rawOutput(with44));
    }
}

TEST(RandomGenerator, DrawsUndoneRestoreTheCounterAndTheStreamsThatExisted)
{
    RandomGenerator::setSeedCounter(500);
    RandomGenerator kept;
    kept.uniform01();
    RandomGenerator::setSeedCounter(500);
    RandomGenerator twin;
    twin.uniform01();
    RandomGenerator::setSeedCounter(600);
    {
        const RandomGenerator::DrawsUndone undone;
        for (int k = 0; k < 2000; ++k)  // past a renewal of the 624 words
            kept.uniform01();
        RandomGenerator madeInside;
        madeInside.uniform01();
    }
    // The stream goes on from where it stood; the counter gives the seed it would have given.
    for (int k = 0; k < 1000; ++k)
        EXPECT_EQ(kept.uniform01(), twin.uniform01());
    RandomGenerator madeAfter;
    RandomGenerator::setSeedCounter(600);
    RandomGenerator expected;
    EXPECT_EQ(madeAfter.uniform01(), expected.uniform01());
}

TEST(RandomGenerator, CounterWrapsPastTheLargestInt32)
{
    RandomGenerator::setSeedCounter(INT32_MAX);
    RandomGenerator last, wrapped;
    RandomGenerator expectedLast = seeded(0x7fffffffu), expectedWrapped = seeded(0x80000000u);
    EXPECT_EQ(rawOutput(last), rawOutput(expectedLast));
    EXPECT_EQ(rawOutput(wrapped), rawOutput(expectedWrapped));
}

TEST(RandomGenerator, CopyIsANewGeneratorAndMoveKeepsTheStream)
{
    RandomGenerator::setSeedCounter(100);
    RandomGenerator original;           // seed 100
    RandomGenerator copy(original);     // seed 101
    RandomGenerator reference100 = seeded(100), reference101 = seeded(101);
    EXPECT_EQ(rawOutput(copy), rawOutput(reference101));

    EXPECT_EQ(rawOutput(original), rawOutput(reference100));
    RandomGenerator moved(std::move(original));
    EXPECT_EQ(rawOutput(moved), rawOutput(reference100));

    copy = moved;  // the target keeps its own stream
    EXPECT_EQ(rawOutput(copy), rawOutput(reference101));
}

TEST(RandomGenerator, CanonicalUniformCombinesTwoOutputsBelowOne)
{
    EXPECT_EQ(base::unitFromOutputs(0, 0), 0.0);
    EXPECT_EQ(base::unitFromOutputs(0, 0x80000000u), 0.5);
    EXPECT_EQ(base::unitFromOutputs(1, 0), std::ldexp(1.0, -64));
    // Both outputs at their maximum would round to 1; the draw is clamped below it.
    EXPECT_EQ(base::unitFromOutputs(fullRange, fullRange), 1.0 - std::ldexp(1.0, -53));
    EXPECT_LT(base::unitFromOutputs(fullRange, fullRange), 1.0);
}

TEST(RandomGenerator, FloatingDrawsAreFunctionsOfTheCanonicalUniform)
{
    RandomGenerator generator = seeded(2024), twin = seeded(2024);
    auto nextUniform = [&twin] {
        const std::uint32_t first = rawOutput(twin);
        return base::unitFromOutputs(first, rawOutput(twin));
    };

    EXPECT_EQ(generator.uniform01(), nextUniform());
    EXPECT_EQ(generator.uniformUpTo(8.0), nextUniform() * 8.0);
    EXPECT_EQ(generator.uniformRange(-2.0, 3.0), nextUniform() * 5.0 - 2.0);
    EXPECT_EQ(generator.exponential(4.0), -std::log(1.0 - nextUniform()) / 4.0);

    // Polar method: pairs of uniforms until the point lies inside the unit disc (not at 0).
    double x, y, r;
    do {
        x = 2.0 * nextUniform() - 1.0;
        y = 2.0 * nextUniform() - 1.0;
        r = x * x + y * y;
    } while (r > 1.0 || r == 0.0);
    EXPECT_EQ(generator.normal(10.0, 3.0), y * std::sqrt(-2.0 * std::log(r) / r) * 3.0 + 10.0);
    // Both streams are in step again: nothing was kept between calls.
    EXPECT_EQ(rawOutput(generator), rawOutput(twin));
}

TEST(RandomGenerator, DrawsStayInTheirRanges)
{
    RandomGenerator generator = seeded(1);
    double normalSum = 0;
    constexpr int draws = 20000;
    for (int i = 0; i < draws; ++i) {
        const double u = generator.uniform01();
        EXPECT_TRUE(u >= 0.0 && u < 1.0);
        const double v = generator.uniformRange(-3.0, -1.0);
        EXPECT_TRUE(v >= -3.0 && v < -1.0);
        EXPECT_GT(generator.exponential(2.0), 0.0);
        normalSum += generator.normal(5.0, 1.0);
    }
    EXPECT_NEAR(normalSum / draws, 5.0, 0.05);
}

TEST(RandomGenerator, IntegerDrawsRejectOnlyOutputsAboveTheLastWholeBlock)
{
    struct Case
    {
        std::uint64_t span;
        std::vector<std::uint32_t> outputs;
        std::uint32_t expected;
        std::size_t taken;
    };
    const Case cases[] = {
        // Span 0: scale and limit are 0xffffffff; only that output is rejected.
        {0, {fullRange, 0xfffffffeu}, 0, 2},
        // Span 1: scale 2147483647, limit 4294967294.
        {1, {4294967294u, fullRange, 2147483647u}, 1, 3},
        {1, {2147483646u}, 0, 1},
        // The full 32-bit range takes one output unchanged.
        {fullRange, {fullRange}, fullRange, 1},
        // Span 9: scale 429496729, limit 4294967290.
        {9, {4294967290u, 4294967289u}, 9, 2},
    };
    for (const Case& c : cases) {
        ScriptedOutputs source{c.outputs};
        EXPECT_EQ(base::uniformOffset(c.span, source), c.expected) << "span " << c.span;
        EXPECT_EQ(source.taken, c.taken) << "span " << c.span;
    }
}

TEST(RandomGenerator, IntegerRangesIncludeBothEnds)
{
    RandomGenerator generator = seeded(77);
    EXPECT_EQ(generator.intRange(5, 5), 5u);
    EXPECT_EQ(generator.intRangeSigned(-4, -4), -4);

    std::set<std::uint32_t> unsignedSeen;
    std::set<std::int32_t> signedSeen;
    for (int i = 0; i < 2000; ++i) {
        const std::uint32_t u = generator.intRange(10, 13);
        EXPECT_TRUE(u >= 10 && u <= 13);
        unsignedSeen.insert(u);
        EXPECT_LE(generator.intUpTo(2), 2u);
        const std::int32_t s = generator.intRangeSigned(-2, 1);
        EXPECT_TRUE(s >= -2 && s <= 1);
        signedSeen.insert(s);
    }
    EXPECT_EQ(unsignedSeen.size(), 4u);
    EXPECT_EQ(signedSeen.size(), 4u);
}

TEST(RandomGenerator, OutputsAreThoseOfTheStandardTwister)
{
    for (const std::uint32_t seed : {0u, 1u, 7u, 5489u, 0x9908b0dfu, 0xffffffffu}) {
        RandomGenerator generator = seeded(seed);
        std::mt19937 standard(seed);
        for (int draw = 0; draw < 2000; ++draw)
            ASSERT_EQ(rawOutput(generator), static_cast<std::uint32_t>(standard())) << "seed " << seed << " draw " << draw;
        // Seeding again restarts the stream, also in the middle of a block of outputs.
        generator.seed(seed + 1);
        standard.seed(seed + 1);
        for (int draw = 0; draw < 700; ++draw)
            ASSERT_EQ(rawOutput(generator), static_cast<std::uint32_t>(standard())) << "seed " << seed + 1;
    }
}

TEST(RandomGenerator, OneValueRangeTakesTheOutputsOfTheRejectionRule)
{
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        RandomGenerator generator = seeded(seed), twin = seeded(seed);
        for (int draw = 0; draw < 50; ++draw)
            ASSERT_EQ(generator.intRange(7, 7), 7u);
        for (int draw = 0; draw < 50; ++draw)
            EXPECT_EQ(base::uniformOffset(0, [&] { return rawOutput(twin); }), 0u);
        EXPECT_EQ(rawOutput(generator), rawOutput(twin)) << "seed " << seed;
        EXPECT_EQ(generator.uniform01(), twin.uniform01()) << "seed " << seed;
    }
}

TEST(RandomGenerator, FullSignedRangeTakesOneOutputAsOffset)
{
    RandomGenerator generator = seeded(5489), twin = seeded(5489);
    const std::int32_t drawn = generator.intRangeSigned(INT32_MIN, INT32_MAX);
    EXPECT_EQ(drawn, static_cast<std::int32_t>(std::int64_t{INT32_MIN} + 3499211612u));
    EXPECT_EQ(rawOutput(twin), 3499211612u);
}

TEST(RandomGenerator, EmptyRangeIsRefused)
{
    RandomGenerator generator = seeded(3);
    EXPECT_THROW(generator.intRange(4, 3), Bug);
    EXPECT_THROW(generator.intRangeSigned(0, -1), Bug);
}

TEST(RandomGenerator, FillRandIntsFollowsTheSystemSequence)
{
    std::srand(9);
    const int first = std::rand(), second = std::rand();
    std::srand(9);
    std::int32_t values[3] = {-1, -1, -1};
    fillRandInts(values, 2);
    EXPECT_EQ(values[0], first);
    EXPECT_EQ(values[1], second);
    EXPECT_EQ(values[2], -1);
}

#include "model/system/channel_priorities.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using Ids = std::vector<std::int32_t>;

// The oracle: the relation as a full bit matrix over the ids (a pair with an id outside them
// is no pair), closed by Warshall's algorithm;
// the cycle found on the first (q, c) of the closed matrix in row-major order; totality when
// every two ids on different layers are ordered, the layers found by moving an id above every
// earlier id of its layer that it is ordered with.
struct Matrix
{
    explicit Matrix(std::size_t ids) : n(ids), bits(ids * ids, false) {}

    void relate(const Ids& lower, const Ids& higher)
    {
        if (lower.empty() || higher.empty())
            return;
        const auto isId = [&](std::int32_t id) { return id >= 0 && static_cast<std::size_t>(id) < n; };
        for (std::int32_t a : lower)
            for (std::int32_t b : higher)
                if (isId(a) && isId(b))
                    bits[a * n + b] = true;
    }
    void applyDefault(const std::vector<bool>& named)
    {
        for (std::size_t i = 1; i < n; ++i) {
            if (!named[i])
                continue;
            for (std::size_t j = 1; j < n; ++j) {
                if (named[j])
                    continue;
                bits[i * n + j] = bits[i * n];
                bits[j * n + i] = bits[i];
            }
        }
    }
    bool bit(std::size_t a, std::size_t b) const { return bits[a * n + b]; }
    bool close(std::string& message, bool& total)
    {
        for (std::size_t k = 0; k < n; ++k)
            for (std::size_t j = 0; j < n; ++j)
                if (bit(j, k))
                    for (std::size_t c = 0; c < n; ++c)
                        if (bit(k, c))
                            bits[j * n + c] = true;
        for (std::size_t q = 0; q < n; ++q)
            for (std::size_t c = 0; c < n; ++c)
                if (bit(q, c) && bit(c, q)) {
                    message = "$Inconsistent_priorities_for_channels " + std::to_string(q) + " $and " +
                              std::to_string(c);
                    return false;
                }
        std::vector<std::size_t> layer(n, 0);
        for (std::size_t r = 0; r + 1 < n; ++r)
            for (std::size_t j = r + 1; j < n; ++j)
                if (layer[j] == layer[r] && (bit(r, j) || bit(j, r)))
                    layer[j] = r + 1;
        total = true;
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t c = 0; c < n; ++c)
                if (layer[i] != layer[c] && !bit(i, c) && !bit(c, i))
                    total = false;
        return true;
    }

    std::size_t n;
    std::vector<bool> bits;
};

// Declarations given to both, and the answers compared on every pair of ids.
struct Declarations
{
    std::size_t channels = 0;
    std::vector<std::pair<Ids, Ids>> relations;
    std::vector<bool> named;  // empty: "default" not applied

    void expectSameAsOracle(const std::string& label) const
    {
        ChannelPriorities priorities;
        priorities.reset(channels);
        Matrix oracle(channels + 1);
        for (const auto& [lower, higher] : relations) {
            priorities.addRelation(lower, higher);
            oracle.relate(lower, higher);
        }
        if (!named.empty()) {
            priorities.applyDefault(named);
            oracle.applyDefault(named);
        }
        std::string message;
        std::string expectedMessage;
        bool total = false;
        const bool closes = oracle.close(expectedMessage, total);
        ASSERT_EQ(priorities.close(message), closes) << label << ": " << message;
        if (!closes) {
            EXPECT_EQ(message, expectedMessage) << label;
            return;
        }
        EXPECT_EQ(priorities.isTotal(), total) << label;
        for (std::size_t a = 0; a <= channels; ++a)
            for (std::size_t b = 0; b <= channels; ++b)
                ASSERT_EQ(priorities.isLower(a, b), oracle.bit(a, b)) << label << ": " << a << " < " << b;
    }
};

TEST(ChannelPriorities, AnswersAsTheClosedMatrixOnRandomDeclarations)
{
    // Fresh seeds every run, printed with each mismatch.
    const std::uint32_t firstSeed = std::random_device{}();
    for (std::uint32_t round = 0; round < 3000; ++round) {
        const std::uint32_t seed = firstSeed + round;
        std::mt19937 random(seed);
        Declarations d;
        d.channels = random() % 10;
        const std::size_t ids = d.channels + 1;
        std::vector<bool> mentioned(ids, false);
        const auto level = [&]() {
            Ids list;
            const std::size_t size = random() % 4;
            for (std::size_t k = 0; k < size; ++k) {
                // Arrays named whole: a run of consecutive ids.
                const auto first = static_cast<std::int32_t>(random() % ids);
                const auto last = std::min<std::int32_t>(first + static_cast<std::int32_t>(random() % 3),
                                                         static_cast<std::int32_t>(ids) - 1);
                for (std::int32_t id = first; id <= last; ++id) {
                    list.push_back(id);
                    mentioned[id] = true;
                }
            }
            return list;
        };
        const std::size_t declarations = random() % 5;
        for (std::size_t k = 0; k < declarations; ++k) {
            Ids below = level();
            const std::size_t levels = 1 + random() % 4;
            for (std::size_t l = 0; l < levels; ++l) {
                Ids current = level();
                d.relations.emplace_back(below, current);
                below = std::move(current);
            }
        }
        if (random() % 2 == 0) {
            // Default applies: every channel of a relation is named, and perhaps a few more.
            d.named = mentioned;
            for (std::size_t id = 1; id < ids; ++id)
                if (random() % 5 == 0)
                    d.named[id] = true;
        }
        d.expectSameAsOracle("seed " + std::to_string(seed));
        if (HasFatalFailure())
            return;
    }
}

TEST(ChannelPriorities, CasesOfEachKind)
{
    struct Case
    {
        const char* name;
        Declarations declarations;
    };
    const std::vector<Case> cases = {
        {"nothing declared", {3, {}, {}}},
        {"one chain, default not named", {3, {{{1}, {2}}, {{2}, {3}}}, {}}},
        {"one chain through default", {3, {{{1}, {0}}, {{0}, {2}}}, {false, true, true, false}}},
        {"two chains sharing a channel", {5, {{{1}, {2}}, {{2}, {3}}, {{4}, {2}}, {{2}, {5}}}, {}}},
        {"a level of two below one", {3, {{{1, 2}, {3}}}, {}}},
        {"levels met by separate relations", {4, {{{0}, {3, 4}}, {{1}, {3, 4}}, {{2}, {3, 4}}}, {true, true, true, true, true}}},
        {"a side named twice", {2, {{{1, 1}, {2, 2}}}, {}}},
        {"a cycle of two", {2, {{{1}, {2}}, {{2}, {1}}}, {}}},
        {"a channel below itself", {3, {{{1, 2}, {2}}}, {}}},
        {"a cycle through default", {2, {{{0}, {1}}, {{1}, {2}}, {{2}, {0}}}, {true, true, true}}},
        {"ids outside the channels", {2, {{{1, 7}, {2, -1}}}, {}}},
    };
    for (const Case& c : cases)
        c.declarations.expectSameAsOracle(c.name);
}

TEST(ChannelPriorities, AChainOfManyLevelsCostsAFewWordsALevel)
{
    // 100,000 levels of one channel each: the closed relation has about 5 * 10^9 pairs.
    constexpr std::int32_t levels = 100000;
    ChannelPriorities priorities;
    priorities.reset(levels);
    for (std::int32_t c = 1; c < levels; ++c)
        priorities.addRelation({c}, {c + 1});
    std::string message;
    ASSERT_TRUE(priorities.close(message)) << message;
    EXPECT_EQ(priorities.classCount(), static_cast<std::size_t>(levels) + 1);
    EXPECT_TRUE(priorities.isLower(1, levels));
    EXPECT_TRUE(priorities.isLower(5000, 5001));
    EXPECT_FALSE(priorities.isLower(levels, 1));
    EXPECT_FALSE(priorities.isLower(0, 1));  // "default" is not named
    EXPECT_FALSE(priorities.isTotal());
}

TEST(ChannelPriorities, ArraysNamedWholeAreOneClass)
{
    // chan priority c < d < default with c and d arrays of a million channels each.
    constexpr std::int32_t half = 1000000;
    ChannelPriorities priorities;
    priorities.reset(2 * half + 1);
    Ids c;
    Ids d;
    for (std::int32_t k = 1; k <= half; ++k) {
        c.push_back(k);
        d.push_back(half + k);
    }
    priorities.addRelation(c, d);
    priorities.addRelation(d, {0});
    std::vector<bool> named(2 * half + 2, true);
    named[2 * half + 1] = false;
    priorities.applyDefault(named);
    std::string message;
    ASSERT_TRUE(priorities.close(message)) << message;
    EXPECT_EQ(priorities.classCount(), 3u);
    EXPECT_TRUE(priorities.isLower(1, 2 * half));
    EXPECT_TRUE(priorities.isLower(2 * half, 2 * half + 1));  // unnamed: as "default"
    EXPECT_FALSE(priorities.isLower(half, 1));
    EXPECT_TRUE(priorities.isTotal());
}

TEST(ChannelPriorities, LevelsThatOnlyManyRelationsTogetherShowAreStillTotal)
{
    // Level 0: default, x_1..x_m, z, u; level 1: y_1..y_m and t. Each y_j lies above level 0
    // through three relations none of which names the whole level, and the x_i are told apart
    // by relations of their own: the level check counts so many classes that it leaves the
    // part to the chains, which must still find the order total.
    constexpr std::int32_t m = 150;
    const auto x = [](std::int32_t i) { return i; };
    const auto y = [](std::int32_t j) { return m + j; };
    const std::int32_t z = 2 * m + 1;
    const std::int32_t u = 2 * m + 2;
    const std::int32_t t = 2 * m + 3;
    Declarations d;
    d.channels = static_cast<std::size_t>(t);
    Ids xs;
    Ids ys;
    for (std::int32_t i = 1; i <= m; ++i) {
        xs.push_back(x(i));
        ys.push_back(y(i));
    }
    d.relations.emplace_back(xs, ys);
    d.relations.emplace_back(Ids{0, z}, ys);
    for (std::int32_t i = 1; i <= m; ++i) {
        d.relations.emplace_back(Ids{x(i)}, Ids{t});
        d.relations.emplace_back(Ids{u}, Ids{y(i)});
    }
    d.relations.emplace_back(Ids{0, z, u}, Ids{t});
    d.named.assign(d.channels + 1, true);
    d.expectSameAsOracle("levels in many relations");

    // The same with one y not above u: no longer total.
    d.relations.pop_back();
    d.relations.emplace_back(Ids{0, z, u}, Ids{t});
    d.relations.erase(d.relations.begin() + 3);  // u < y_1
    d.expectSameAsOracle("levels in many relations, one pair missing");
}

}  // namespace

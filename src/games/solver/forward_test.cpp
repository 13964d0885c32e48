#include "games/solver/forward.h"

#include "games/solver/stage_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace games_test;
using molv::MolvStateSet;

const char* const MODEL = "clock x; process P() { state S, T, Bad; init S; "
                          "trans S -> T {}, S -u-> Bad {}; } system P;";

// The forward stage with both propagation switches on, fed successors of `source`.
struct Forward
{
    explicit Forward(StageGame& game) : game(game)
    {
        game.configure(*stage);
        stage->connect(&log);
        stage->source = &source;
    }

    void put(const std::string& at, const dbm::fed_t& zone, const Edge* const* transition,
             std::shared_ptr<Expression> attachment = nullptr)
    {
        Successor successor{game.state(at, zone), transition, std::move(attachment)};
        stage->put(&successor);
    }

    StageGame& game;
    std::unique_ptr<molv::MolvForwardFilter> stage{molv::newMolvForwardFilter()};
    KeyLog log;
    Entry* source = nullptr;
};

TEST(ForwardExploration, AWhollyLosingInitialZoneIsDecidedAtOnce)
{
    StageGame game(MODEL, "P.S", "");
    Forward f(game);
    f.put("S", game.zone(0, 0), emptyTransition());
    Entry* initial = f.stage->lastEntry;
    ASSERT_NE(initial, nullptr);
    EXPECT_TRUE(initial->has(MolvStateSet::DECIDED));
    EXPECT_TRUE(initial->has(MolvStateSet::HAS_LOSING));
    EXPECT_FALSE(initial->has(MolvStateSet::QUEUED_FORWARD));
    EXPECT_TRUE(f.log.keys.empty());  // no forward item, no source to ask
    EXPECT_TRUE(game.set().badReached);
    EXPECT_TRUE(sameZones(initial->losing, game.zone(0, 0)));
}

TEST(ForwardExploration, TheSameTransitionTwiceGivesOneEdgeRecord)
{
    StageGame game(MODEL, "", "P.T");
    Forward f(game);
    f.source = game.add("S", game.zone(0, 10));
    const Edge* const* toT = game.transition("S", "T");
    f.put("T", game.zone(0, 10), toT);
    Entry* t = f.stage->lastEntry;
    f.put("T", game.zone(0, 10), toT);
    EXPECT_EQ(f.stage->lastEntry, t);
    EXPECT_EQ(f.source->outgoingCount, 1u);
    EXPECT_EQ(t->incomingCount, 1u);
    // The winning successor asked for the source's back-propagation (once queued, the second
    // request finds it queued already).
    EXPECT_EQ(f.log.count(f.source, molv::backwardDirection), 1);
    EXPECT_TRUE(f.source->has(MolvStateSet::QUEUED_BACKWARD));
}

TEST(ForwardExploration, ASuccessorCoveredByALiveEntryOnlyAddsTheEdge)
{
    StageGame game(MODEL, "", "P.T && x >= 4");
    Forward f(game);
    Entry* covering = game.add("T", game.zone(0, 10));
    f.source = game.add("S", game.zone(0, 10));
    f.put("T", game.zone(2, 3), game.transition("S", "T"));
    EXPECT_EQ(f.stage->lastEntry, covering);
    EXPECT_EQ(f.source->outgoingCount, 1u);
    EXPECT_TRUE(covering->winning.isEmpty());  // not classified again
    EXPECT_TRUE(f.log.keys.empty());           // no forward item; nothing to propagate
}

TEST(ForwardExploration, TheEdgeRecordKeepsTheRestrictionTheSuccessorCarries)
{
    // The priority stage attaches where the transition may be taken; back-propagation steps
    // back over the record with it, whether the successor made a new entry or was covered.
    for (const bool covered : {false, true}) {
        StageGame game(MODEL, "", "");
        Forward f(game);
        if (covered)
            game.add("T", game.zone(0, 10));
        f.source = game.add("S", game.zone(0, 10));
        const std::shared_ptr<Expression> restriction = game.solver.predicate("x >= 5");
        f.put("T", game.zone(5, 10), game.transition("S", "T"), restriction);
        ASSERT_NE(f.source->outgoing, nullptr) << covered;
        EXPECT_EQ(f.source->outgoing->restriction, restriction) << covered;
    }
}

TEST(ForwardExploration, ANewEntryIsClassifiedAndQueued)
{
    StageGame game(MODEL, "", "P.T && x >= 4");
    Forward f(game);
    f.source = game.add("S", game.zone(0, 10));
    f.put("T", game.zone(0, 10), game.transition("S", "T"));
    Entry* t = f.stage->lastEntry;
    EXPECT_TRUE(t->has(MolvStateSet::HAS_WINNING | MolvStateSet::MARKED));
    EXPECT_FALSE(t->has(MolvStateSet::DECIDED));
    EXPECT_TRUE(sameZones(t->winning, game.zone(4, 10)));
    // Its own backward item, its forward item, then the source's backward item.
    ASSERT_EQ(f.log.keys.size(), 3u);
    EXPECT_EQ(molv::entryOf(f.log.keys[0]), t);
    EXPECT_EQ(f.log.keys[0].direction, molv::backwardDirection);
    EXPECT_EQ(molv::entryOf(f.log.keys[1]), t);
    EXPECT_EQ(f.log.keys[1].direction, molv::forwardDirection);
    EXPECT_EQ(molv::entryOf(f.log.keys[2]), f.source);
}

}  // namespace

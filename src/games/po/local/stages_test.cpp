// The stages of the local search inside an observation set: the partition of zones by
// observation word, the cut of delayed zones where the observation changes, the local queue,
// and the labels the action filter gives to successors.

#include "games/po/local/action_filter.h"
#include "games/po/local/partition.h"
#include "games/po/local/stages.h"
#include "games/po/local/state_pw_list.h"
#include "games/po/solver/po_harness.h"
#include "games/po/stores/po_test_support.h"
#include "games/po/stores/state_storage.h"
#include "model/states/symbolic_state.h"
#include "model/system/location.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using games_test::POGame;
using molv::ActionList;
using molv::POSuccessor;

// x < 3 observed; P may go to B from x >= 1 (action go), the opponent to C from x >= 2; U is
// urgent, with the same moves.
const char* const MODEL = R"(<nta><declaration>clock x;</declaration>
<template><name>P</name>
<location id="a"><name>A</name></location><location id="b"><name>B</name></location>
<location id="c"><name>C</name></location><location id="u"><name>U</name><urgent/></location>
<init ref="a"/>
<transition action="go"><source ref="a"/><target ref="b"/><label kind="guard">x &gt;= 1</label></transition>
<transition controllable="false"><source ref="a"/><target ref="c"/><label kind="guard">x &gt;= 2</label></transition>
<transition action="go"><source ref="u"/><target ref="b"/></transition>
<transition controllable="false"><source ref="u"/><target ref="c"/></transition>
</template><system>system P;</system></nta>)";

struct StateDeleter
{
    void operator()(SymbolicState* state) const { System::releaseSymbolicState(state); }
};
using StatePtr = std::unique_ptr<SymbolicState, StateDeleter>;

struct Observed : POGame
{
    Observed() : POGame(MODEL) { prepare(false, {"x < 3"}, "false", "false"); }

    // The initial state with every clock value x >= 0 (and at most `upTo` when given).
    StatePtr from(std::int32_t atLeast = 0, std::int32_t upTo = -1)
    {
        StatePtr state(system->makeInitialSymbolicState());
        state->getFed().unconstrainClock(1);
        state->getFed().delay();
        dbm::fed_t& zone = state->getFed();
        zone.addConstraint(0, 2, dbm::raw_t(-2 * atLeast + 1));
        if (upTo >= 0)
            zone.addConstraint(2, 0, dbm::raw_t(2 * upTo + 1));
        return state;
    }

    // The zone of `from` cut by x < below.
    dbm::fed_t under(std::int32_t below)
    {
        dbm::fed_t zone = from()->getFed();
        zone.addConstraint(2, 0, dbm::raw_t(2 * below));
        return zone;
    }
};

struct Piece
{
    molv::observation_t word;
    dbm::fed_t zone;
};

template <typename Buffer>
std::vector<Piece> drain(Buffer& buffer, System& system)
{
    std::vector<Piece> pieces;
    for (;;) {
        StatePtr out(system.newSymbolicState());
        if (!buffer.get(out.get()))
            return pieces;
        pieces.push_back({out->getObservation(), out->getFed()});
    }
}

TEST(POPartition, PiecesByObservationWord)
{
    Observed game;
    molv::POPartitionFilter partition;
    partition.setProperty(pipeline::key::JOB, game.job.get());

    // x < 3 cuts x >= 0: the part where it holds first.
    partition.put(game.from().release());
    std::vector<Piece> pieces = drain(partition, *game.system);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].word, 1u);
    EXPECT_EQ(pieces[1].word, 0u);
    EXPECT_EQ(pieces[0].zone.exactRelation(game.under(3)), dbm::Equal);
    EXPECT_EQ(pieces[1].zone.exactRelation(game.from(3)->getFed()), dbm::Equal);

    // A zone where no expression holds is one piece with word 0.
    partition.put(game.from(5).release());
    pieces = drain(partition, *game.system);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].word, 0u);
    partition.done();
}

TEST(POPartition, DelayedZoneCutWhereTheObservationChanges)
{
    Observed game;
    molv::PostDelayFilter cut;
    cut.setProperty(pipeline::key::JOB, game.job.get());

    // Beyond x = 3 nothing changes: one piece, the whole delayed zone, its own word.
    StatePtr late = game.from(4, 5);
    late->getFed().delay();
    const dbm::fed_t delayed = late->getFed();
    Successor successor{late.release(), emptyTransition(), nullptr};
    cut.put(&successor);
    std::vector<Piece> pieces = drain(cut, *game.system);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].word, 0u);
    EXPECT_EQ(pieces[0].zone.exactRelation(delayed), dbm::Equal);

    // From [0, 1] the observation changes at x = 3: the unchanged part first, then the point
    // where x < 3 stops holding.
    StatePtr early = game.from(0, 1);
    early->getFed().delay();
    early->setObservation(1);
    successor = Successor{early.release(), emptyTransition(), nullptr};
    cut.put(&successor);
    pieces = drain(cut, *game.system);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].word, 1u);
    EXPECT_EQ(pieces[0].zone.exactRelation(game.under(3)), dbm::Equal);
    EXPECT_EQ(pieces[1].word, 0u);
    EXPECT_EQ(pieces[1].zone.exactRelation(game.from(3, 3)->getFed()), dbm::Equal);
    cut.done();
}

// Two clocks that run together from 0: observations on both can change at one instant.
const char* const TWO_CLOCKS = R"(<nta><declaration>clock x, y;</declaration>
<template><name>P</name><location id="a"><name>A</name></location><init ref="a"/></template>
<system>system P;</system></nta>)";

TEST(POPartition, ObservationsChangingAtOneInstantGiveOneWord)
{
    // From x == y == 0, delayed. The entry piece carries every change that happens at its
    // instant (a change that only sets bits and one that also clears a bit), and only the
    // first change when they happen apart (the later one is found from the successor set).
    // The same whether the time clock stays tied to the others by the delay or is left free
    // afterwards, as extrapolation leaves it. (With it free, a later change on one clock once
    // also began where the time clock was 0: x == 3 entered with both x >= 1 and x >= 3 as
    // if x >= 1 had not been seen before, a successor the controller could not win.)
    struct Case
    {
        std::vector<std::string> observations;
        molv::observation_t own;
        molv::observation_t entered;
        std::int32_t at;
    };
    const Case cases[] = {
        {{"x >= 1", "y >= 1"}, 0u, 3u, 1},
        {{"x < 1", "y >= 1"}, 1u, 2u, 1},
        {{"y >= 1", "x < 1", "x >= 2"}, 2u, 1u, 1},
        {{"x >= 1", "y >= 2"}, 0u, 1u, 1},
        {{"x >= 1", "x >= 3"}, 0u, 1u, 1},
        {{"x >= 3", "x >= 1"}, 0u, 2u, 1},
        {{"x < 1", "y >= 3"}, 1u, 0u, 1},
        {{"x >= 1", "x >= 2", "y >= 3"}, 0u, 1u, 1},
    };
    for (const bool timeFree : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.observations.front() + ", " + c.observations.back() + (timeFree ? ", time free" : ""));
            POGame game(TWO_CLOCKS);
            game.prepare(false, c.observations, "false", "false");
            molv::PostDelayFilter cut;
            cut.setProperty(pipeline::key::JOB, game.job.get());

            StatePtr start(game.system->makeInitialSymbolicState());
            start->getFed().unconstrainClock(1);
            start->setObservation(c.own);
            const dbm::fed_t origin = start->getFed();
            start->getFed().delay();
            if (timeFree)
                start->getFed().unconstrainClock(1);
            Successor successor{start.release(), emptyTransition(), nullptr};
            cut.put(&successor);
            const std::vector<Piece> pieces = drain(cut, *game.system);
            ASSERT_EQ(pieces.size(), 2u);
            EXPECT_EQ(pieces[0].word, c.own);
            EXPECT_EQ(pieces[1].word, c.entered);
            dbm::fed_t entry = origin;
            entry.delay();
            entry.addConstraint(0, 2, dbm::raw_t(-2 * c.at + 1));
            entry.addConstraint(2, 0, dbm::raw_t(2 * c.at + 1));
            if (timeFree)
                entry.unconstrainClock(1);
            EXPECT_EQ(pieces[1].zone.exactRelation(entry), dbm::Equal);
            cut.done();
        }
    }
}

TEST(POStateWaitingList, SplitsSuccessorsButNotWithdrawals)
{
    using namespace molv::po_testing;
    World world;
    auto list = std::make_shared<molv::POStatePWList>();
    list->setProperty(molv::key::POMOLVSTATESTORAGE, world.storage.get());
    list->setProperty(pipeline::key::SYSTEM, world.net.system.get());
    list->init();
    molv::POStateWaitingList queue;
    queue.setProperty(molv::key::POMOLVPWLIST, list.get());

    const auto twoZones = [&] {
        StatePtr s(world.state(world.a, 0, {atMost(1)}).release());
        dbm::fed_t more = world.state(world.a, 0, {atLeast(3)})->getFed();
        s->getFed().appendAll(more);
        return s;
    };
    POSuccessor withdrawal{twoZones().release(), {molv::withdrawalMarker, 1}};
    EXPECT_TRUE(queue.put(&withdrawal));
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_EQ(list->size(), 0u);

    POSuccessor successor{twoZones().release(), {1}};
    EXPECT_TRUE(queue.put(&successor));
    EXPECT_EQ(queue.size(), 2u);
    EXPECT_EQ(list->size(), 2u);

    StatePtr kept = twoZones();
    POSuccessor empty{kept.get(), {}};
    EXPECT_FALSE(queue.put(&empty));  // refused: the state stays with the sender
    queue.clear();
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_EQ(list->size(), 0u);
}

// The same zones in the same order.
bool sameZones(const dbm::fed_t& a, const dbm::fed_t& b)
{
    if (a.size() != b.size())
        return false;
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
        if (!x->equals(*y))
            return false;
    return true;
}

// Records every successor the action filter emits: its location and labels, zones, word,
// whether time alone led there, and its origin.
class Recorder : public pipeline::Sink<POSuccessor>
{
public:
    struct Item
    {
        std::string location;
        ActionList labels;
        dbm::fed_t zone;
        molv::observation_t word = 0;
        bool byDelay = false;
        std::shared_ptr<const molv::POStepOrigin> origin;

        // Same content; origins are compared by what they hold.
        bool operator==(const Item& other) const
        {
            const bool sameOrigin = origin == nullptr || other.origin == nullptr
                                        ? origin == other.origin
                                        : origin->edges == other.origin->edges &&
                                              origin->attachment == other.origin->attachment &&
                                              sameZones(origin->from, other.origin->from);
            return location == other.location && labels == other.labels && sameZones(zone, other.zone) &&
                   word == other.word && byDelay == other.byDelay && sameOrigin;
        }
    };

    bool put(POSuccessor* item) override
    {
        items.push_back({item->state->getLocation(0)->getName(), item->actions, item->state->getFed(),
                         item->state->getObservation(), item->byDelay, item->origin});
        System::releaseSymbolicState(item->state);
        return true;
    }

    std::vector<Item> items;
};

// Expands one state of location `at` (x >= 0) with every action pending, `times` times over
// (a new entry of the same stored state each time); the items of each expansion, and the waits
// the passed/waiting list recorded in each.
struct Expansions
{
    std::vector<std::vector<Recorder::Item>> items;
    std::vector<std::size_t> waits;
};

Expansions expandAgain(Observed& game, const std::string& at, bool reachability, std::size_t times)
{
    System& system = *game.system;
    auto storage = std::make_shared<molv::POMolvStateStorage>();
    storage->setProperty(pipeline::key::SYSTEM, &system);
    auto list = std::make_shared<molv::POStatePWList>();
    list->setProperty(molv::key::POMOLVSTATESTORAGE, storage.get());
    list->setProperty(pipeline::key::SYSTEM, &system);
    list->init();
    std::unique_ptr<molv::POActionFilter> filter(reachability ? new molv::POActionFilterD(game.registry, 1)
                                                              : new molv::POActionFilter(game.registry, 1));
    Recorder recorder;
    filter->connect(&recorder);
    filter->setProperty(pipeline::key::SYSTEM, &system);
    filter->setProperty(pipeline::key::JOB, game.job.get());
    filter->setProperty(pipeline::key::EXPRESSION_INFO, &game.bounds);
    filter->setProperty(molv::key::POMOLVPWLIST, list.get());
    filter->init();

    StatePtr state = game.from();
    for (Location* location : system.processes[0]->locations)
        if (location->getName() == at)
            state->setLocation(0, location);
    molv::POStoredState* stored = storage->store(*state);
    Expansions made;
    for (std::size_t i = 0; i < times; ++i) {
        const void* entry = list->addStoredState(stored);
        list->recordStepsFrom(static_cast<const molv::POStateEntry*>(entry));
        const std::size_t waitsBefore = list->waits().size();
        filter->put(&entry);
        list->recordStepsFrom(nullptr);
        made.items.push_back(std::move(recorder.items));
        made.waits.push_back(list->waits().size() - waitsBefore);
        recorder.items.clear();
    }
    filter->done();
    storage->release(stored);
    return made;
}

std::vector<Recorder::Item> expand(Observed& game, const std::string& at, bool reachability)
{
    return expandAgain(game, at, reachability, 1).items.front();
}

TEST(POActionFilter, LabelsOfTheSuccessors)
{
    Observed game;
    const std::int32_t go = 0;
    for (const bool reachability : {false, true}) {
        const std::vector<Recorder::Item> items = expand(game, "A", reachability);
        bool sawB = false;
        bool sawC = false;
        for (const Recorder::Item& item : items) {
            if (item.location == "B") {
                sawB = true;
                EXPECT_EQ(item.labels, ActionList{go});  // a controllable edge: exactly [go]
            } else if (item.location == "C") {
                sawC = true;
                EXPECT_EQ(item.labels, ActionList{molv::complementMarker});  // whatever was chosen
            }
        }
        EXPECT_TRUE(sawB && sawC);
    }
}

TEST(POActionFilter, AnUrgentSourceHasNoDelaySuccessors)
{
    Observed game;
    for (const bool reachability : {false, true}) {
        const std::vector<Recorder::Item> items = expand(game, "U", reachability);
        std::size_t edges = 0;
        for (const Recorder::Item& item : items) {
            // Only the reachability filter's withdrawal notices keep the source's location.
            if (item.location == "U")
                EXPECT_TRUE(molv::isWithdrawal(item.labels));
            else
                ++edges;
        }
        EXPECT_GE(edges, 2u);
    }
}

// The same state expanded again under the same actions hands on the same items (states,
// labels, words, origins) and records the same waits, also from the third time on, when the
// filter replays what it recorded instead of computing the successors.
TEST(POActionFilter, AnExpansionMadeAgainHandsOnTheSameItems)
{
    Observed game;
    for (const bool reachability : {false, true}) {
        SCOPED_TRACE(reachability ? "reachability" : "safety");
        const Expansions made = expandAgain(game, "A", reachability, 5);
        ASSERT_FALSE(made.items.front().empty());
        for (std::size_t i = 1; i < made.items.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(made.items[i].size(), made.items.front().size());
            for (std::size_t k = 0; k < made.items[i].size(); ++k)
                EXPECT_TRUE(made.items[i][k] == made.items.front()[k]) << "item " << k;
            EXPECT_EQ(made.waits[i], made.waits.front());
        }
        EXPECT_EQ(made.waits.front() > 0, reachability);
    }
}

}  // namespace

#include "model/system/process.h"

#include "model/expressions/variable.h"
#include "model/system/edge.h"
#include "model/system/location.h"
#include "model/test_support.h"

#include <gtest/gtest.h>

#include <sstream>
#include <utility>
#include <vector>

using model::testing::constant;
using model::testing::Network;
using model::testing::ScriptedReadWriteSets;

namespace {

using Access = ScriptedReadWriteSets::Access;

IndexIntervalSet only(std::uint32_t index)
{
    return IndexIntervalSet{{index, index}};
}

// A process P of the given number of locations, one of them "target", with a global
// variable g and a variable own of its own (o).
struct SharedAndOwnVariable
{
    explicit SharedAndOwnVariable(std::size_t locations)
        : g(static_cast<std::uint32_t>(net.system->addStateVariable("g", 0, 5, 0, false)->getIndex())),
          o(static_cast<std::uint32_t>(net.system->addStateVariable("own", 0, 5, 0, false)->getIndex())),
          p(net.process("P", locations)), target(nullptr)
    {
        p->localIntVariables.insert(o);
        target = net.location(*p, "target");
    }
    Network net;
    std::uint32_t g;
    std::uint32_t o;
    std::shared_ptr<Process> p;
    Location* target;
};

TEST(ProcessAnalysis, MarksTheLocationsWhereCyclesReturn)
{
    Network net;
    auto p = net.process("P", 5);
    Location* init = net.location(*p, "init");
    Location* mid = net.location(*p, "mid");
    Location* self = net.location(*p, "self");
    Location* orphan = net.location(*p, "orphan");
    Location* afterOrphan = net.location(*p, "afterOrphan");
    net.edge(*p, init, mid);
    net.edge(*p, mid, init);  // the only cycle through init
    net.edge(*p, mid, self);
    net.edge(*p, self, self);  // a self-loop
    net.edge(*p, orphan, afterOrphan);
    net.edge(*p, afterOrphan, orphan);  // a cycle nobody reaches
    ScriptedReadWriteSets sets;
    p->analyse(*net.system, false, 0, sets);
    EXPECT_TRUE(init->loopEntry);
    EXPECT_FALSE(mid->loopEntry);
    EXPECT_TRUE(self->loopEntry);
    EXPECT_FALSE(orphan->loopEntry);
    EXPECT_FALSE(afterOrphan->loopEntry);
    EXPECT_EQ(p->outgoing[1].size(), 2u);
    EXPECT_EQ(p->incoming[0].size(), 1u);
    EXPECT_EQ(p->edges[0]->process, p.get());
}

// Every location's outgoing and incoming lists hold its edges in the order of the process's
// edges, in exactly the room they need (a large model has thousands of such lists).
TEST(ProcessAnalysis, EdgeListsHoldEachLocationsEdgesInTheirOwnRoom)
{
    Network net;
    auto p = net.process("P", 4);
    Location* a = net.location(*p, "a");
    Location* b = net.location(*p, "b");
    Location* c = net.location(*p, "c");
    Location* alone = net.location(*p, "alone");
    net.edge(*p, a, b);
    net.edge(*p, a, c);
    net.edge(*p, b, b);
    net.edge(*p, c, a);
    net.edge(*p, a, b);
    ScriptedReadWriteSets sets;
    p->analyse(*net.system, false, 0, sets);
    const std::vector<std::pair<std::vector<std::size_t>, std::vector<std::size_t>>> expected = {
        {{0, 1, 4}, {3}},  // a: leaving, entering (edge numbers)
        {{2}, {0, 2, 4}},  // b
        {{3}, {1}},        // c
        {{}, {}},          // alone
    };
    const std::vector<Location*> locations = {a, b, c, alone};
    for (std::size_t k = 0; k < locations.size(); ++k) {
        const auto number = static_cast<std::size_t>(locations[k]->number);
        const auto& leaving = p->outgoing[number];
        const auto& entering = p->incoming[number];
        ASSERT_EQ(leaving.size(), expected[k].first.size()) << locations[k]->name;
        ASSERT_EQ(entering.size(), expected[k].second.size()) << locations[k]->name;
        for (std::size_t e = 0; e < leaving.size(); ++e)
            EXPECT_EQ(leaving[e], p->edges[expected[k].first[e]].get()) << locations[k]->name;
        for (std::size_t e = 0; e < entering.size(); ++e)
            EXPECT_EQ(entering[e], p->edges[expected[k].second[e]].get()) << locations[k]->name;
        EXPECT_EQ(leaving.capacity(), leaving.size()) << locations[k]->name;
        EXPECT_EQ(entering.capacity(), entering.size()) << locations[k]->name;
    }
}

TEST(ProcessAnalysis, LocalTimingAndSharedWritesFollowWhatIsReadAndWritten)
{
    Network net;
    auto global = net.system->addStateVariable("g", 0, 5, 0, false);
    auto own = net.system->addStateVariable("own", 0, 5, 0, false);
    auto x = net.system->addClock("x", false, false, 0.0);
    auto y = net.system->addClock("y", false, false, 0.0);  // another process's clock
    const auto g = static_cast<std::uint32_t>(global->getIndex());
    const auto o = static_cast<std::uint32_t>(own->getIndex());
    const auto xv = static_cast<std::uint32_t>(x->getIndex());
    const auto yv = static_cast<std::uint32_t>(y->getIndex());
    net.system->addChannel(false, false, "c");

    auto p = net.process("P", 6);
    p->localIntVariables.insert(o);
    // A process lists its clocks by clock index, as the compiler records them.
    p->localClocks.insert(static_cast<std::uint32_t>(static_cast<ClockVariable&>(*x).getClockIndex()));
    Location* readsOther = net.location(*p, "readsOther");
    Location* readsOwn = net.location(*p, "readsOwn");
    Location* receiver = net.location(*p, "receiver");
    Location* sender = net.location(*p, "sender");
    Location* rated = net.location(*p, "rated");
    Location* target = net.location(*p, "target");

    ScriptedReadWriteSets sets;
    readsOther->setInvariant(constant(1), {});
    sets.describe(*readsOther->invariant, Access{{}, only(yv), {}, {}});
    readsOwn->setInvariant(constant(1), {});
    sets.describe(*readsOwn->invariant, Access{only(o), only(xv), {}, {}});
    rated->addClockRate(constant(2), constant(1), 0);

    auto globalGuard = model::testing::scripted([](EvaluationContext&) { return 1; });
    sets.describe(*globalGuard, Access{only(g), {}, {}, {}});
    auto receiving = net.edge(*p, receiver, target, -1, globalGuard);
    auto sending = net.edge(*p, sender, target, 1, globalGuard);

    auto writesGlobal = net.edge(*p, readsOwn, target);
    writesGlobal->update = model::testing::scripted([](EvaluationContext&) { return 0; });
    sets.describe(*writesGlobal->update, Access{{}, {}, only(g), {}});
    auto resetsOther = net.edge(*p, readsOwn, target);
    resetsOther->update = model::testing::scripted([](EvaluationContext&) { return 0; });
    sets.describe(*resetsOther->update, Access{{}, {}, {}, only(yv)});
    auto writesOwn = net.edge(*p, readsOwn, target);
    writesOwn->update = model::testing::scripted([](EvaluationContext&) { return 0; });
    sets.describe(*writesOwn->update, Access{{}, {}, only(o), only(xv)});

    p->analyse(*net.system, false, 0, sets);
    EXPECT_FALSE(readsOther->localTiming);
    EXPECT_TRUE(readsOwn->localTiming);
    EXPECT_TRUE(receiver->localTiming);  // a receive never clears it
    EXPECT_FALSE(sender->localTiming);
    EXPECT_FALSE(rated->localTiming);
    EXPECT_TRUE(writesGlobal->writesShared);
    EXPECT_TRUE(resetsOther->writesShared);
    EXPECT_FALSE(writesOwn->writesShared);
    EXPECT_FALSE(receiving->writesShared);
    EXPECT_EQ(receiver->syncIntervals.getIntervals(), (std::vector<SyncIntervalSet::Interval>{{-1, -1}}));
    (void)sending;
}

// Consecutive edges with the same reads and writes (the copies of an edge made for its
// select values) share what the analysis finds; an edge that differs from the one before in
// its guard, its update or both has its own findings.
TEST(ProcessAnalysis, ConsecutiveEdgesShareFindingsOnlyWhenGuardAndUpdateAccessAlike)
{
    SharedAndOwnVariable model(6);
    auto& [net, g, o, p, target] = model;
    ScriptedReadWriteSets sets;
    struct Case
    {
        std::uint32_t guardReads;
        std::uint32_t updateWrites;
        bool localTiming;
        bool writesShared;
    };
    const Case cases[] = {
        {g, g, false, true},  // the first
        {g, g, false, true},  // the same again
        {o, g, true, true},   // another guard, the same update
        {o, o, true, false},  // the same guard, another update
        {g, o, false, false},  // another guard and the same update
    };
    std::vector<Location*> sources;
    std::vector<std::shared_ptr<Edge>> made;
    for (const Case& c : cases) {
        sources.push_back(net.location(*p, "s" + std::to_string(sources.size())));
        auto guard = model::testing::scripted([](EvaluationContext&) { return 1; });
        sets.describe(*guard, Access{only(c.guardReads), {}, {}, {}});
        auto edge = net.edge(*p, sources.back(), target, 0, guard);
        edge->update = model::testing::scripted([](EvaluationContext&) { return 0; });
        sets.describe(*edge->update, Access{{}, {}, only(c.updateWrites), {}});
        made.push_back(edge);
    }
    p->analyse(*net.system, false, 0, sets);
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        EXPECT_EQ(sources[k]->localTiming, cases[k].localTiming) << k;
        EXPECT_EQ(made[k]->writesShared, cases[k].writesShared) << k;
    }
}

// A part whose key is that of the same part of the edge before it is not analysed again:
// the edge shares that edge's findings. Parts with keys of their own are analysed, and
// share findings only when they access alike.
TEST(ProcessAnalysis, PartsKeyedLikeTheEdgeBeforeAreNotAnalysedAgain)
{
    SharedAndOwnVariable model(5);
    auto& [net, g, o, p, target] = model;
    ScriptedReadWriteSets sets;
    struct Case
    {
        std::uint32_t updateWrites;
        bool keyedLikeTheOneBefore;
        bool writesShared;
    };
    const Case cases[] = {
        {g, false, true},
        {g, true, true},   // keyed like the first: not analysed
        {g, false, true},  // its own key, the same access: analysed, same findings
        {o, false, false},
    };
    std::vector<std::shared_ptr<Edge>> made;
    std::shared_ptr<Expression> before;
    for (const Case& c : cases) {
        Location* source = net.location(*p, "s" + std::to_string(made.size()));
        auto edge = net.edge(*p, source, target);
        edge->update = model::testing::scripted([](EvaluationContext&) { return 0; });
        sets.describe(*edge->update, Access{{}, {}, only(c.updateWrites), {}});
        if (c.keyedLikeTheOneBefore)
            sets.shareKey(*edge->update, *before);
        before = edge->update;
        made.push_back(edge);
    }
    p->analyse(*net.system, false, 0, sets);
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        EXPECT_EQ(made[k]->writesShared, cases[k].writesShared) << k;
        EXPECT_EQ(sets.visits[made[k]->update.get()], cases[k].keyedLikeTheOneBefore ? 0 : 1) << k;
    }
}

// A clock reset stops a bound only on the edges that reset it, whether or not the edges
// before them accessed alike.
TEST(ProcessAnalysis, BoundsStopOnlyAtTheEdgesThatReset)
{
    Network net;
    auto x = net.system->addClock("x", false, false, 0.0);  // clock 2
    auto p = net.process("P", 4);
    Location* a = net.location(*p, "A");
    Location* d = net.location(*p, "D");
    Location* b = net.location(*p, "B");
    Location* c = net.location(*p, "C");
    c->setInvariant(model::testing::clockTerm(2, 0, 7, false, {{2, 2}}), {});  // x <= 7 at C
    ScriptedReadWriteSets sets;
    for (Location* source : {a, d}) {
        auto resets = net.edge(*p, source, c);
        resets->update = model::testing::scripted([](EvaluationContext&) { return 0; });
        sets.describe(*resets->update, Access{{}, {}, {}, only(static_cast<std::uint32_t>(x->getIndex()))});
    }
    net.edge(*p, b, c);
    p->analyse(*net.system, false, 0, sets);
    EXPECT_EQ(a->extrapolation.getUpperBounds().count(2), 0u);
    EXPECT_EQ(d->extrapolation.getUpperBounds().count(2), 0u);
    EXPECT_EQ(b->extrapolation.getUpperBounds().at(2), 7);
}

// The read and write sets give clocks by their variables, the process its own clocks by
// clock index. Here the shared clock's variable index is the clock index of the process's
// own clock (and the own clock's variable index no clock index of the process): matching
// the numbers as they come would time the location that reads the shared clock locally and
// let the edge that resets it keep the others' drawn delays.
TEST(ProcessAnalysis, OwnClocksAreRecognisedByTheirVariablesWhateverTheirClockNumbers)
{
    Network net;
    net.system->addStateVariable("g", 0, 5, 0, false);
    auto shared = net.system->addClock("shared", false, false, 0.0);
    auto own = net.system->addClock("own", false, false, 0.0);
    const auto sharedVariable = static_cast<std::uint32_t>(shared->getIndex());
    const auto ownVariable = static_cast<std::uint32_t>(own->getIndex());
    const auto ownClock = static_cast<std::uint32_t>(static_cast<ClockVariable&>(*own).getClockIndex());
    ASSERT_EQ(sharedVariable, ownClock);
    ASSERT_NE(ownVariable, ownClock);

    auto p = net.process("P", 3);
    p->localClocks.insert(ownClock);
    Location* readsShared = net.location(*p, "readsShared");
    Location* readsOwn = net.location(*p, "readsOwn");
    Location* target = net.location(*p, "target");
    ScriptedReadWriteSets sets;
    readsShared->setInvariant(constant(1), {});
    sets.describe(*readsShared->invariant, Access{{}, only(sharedVariable), {}, {}});
    readsOwn->setInvariant(constant(1), {});
    sets.describe(*readsOwn->invariant, Access{{}, only(ownVariable), {}, {}});
    auto resetsShared = net.edge(*p, readsOwn, target);
    resetsShared->update = model::testing::scripted([](EvaluationContext&) { return 0; });
    sets.describe(*resetsShared->update, Access{{}, {}, {}, only(sharedVariable)});
    auto resetsOwn = net.edge(*p, readsOwn, target);
    resetsOwn->update = model::testing::scripted([](EvaluationContext&) { return 0; });
    sets.describe(*resetsOwn->update, Access{{}, {}, {}, only(ownVariable)});

    p->analyse(*net.system, false, 0, sets);
    EXPECT_FALSE(readsShared->localTiming);
    EXPECT_TRUE(readsOwn->localTiming);
    EXPECT_TRUE(resetsShared->writesShared);
    EXPECT_FALSE(resetsOwn->writesShared);
}

TEST(ProcessAnalysis, ListsUrgentEdgesAndSetsChannelBitsOnlyForPointToPointChannels)
{
    Network net;
    const std::int32_t urgentBroadcast = net.system->addChannel(true, true, "ub");
    const std::int32_t urgent = net.system->addChannel(true, false, "u");
    const std::int32_t plain = net.system->addChannel(false, false, "c");
    auto p = net.process("P", 4);
    Location* sends = net.location(*p, "sends");
    Location* receives = net.location(*p, "receives");
    Location* point = net.location(*p, "point");
    Location* quiet = net.location(*p, "quiet");
    auto broadcastSend = net.edge(*p, sends, quiet, urgentBroadcast);
    net.edge(*p, receives, quiet, -urgentBroadcast);
    auto urgentReceive = net.edge(*p, point, quiet, -urgent);
    net.edge(*p, quiet, point, plain);
    ScriptedReadWriteSets sets;
    p->analyse(*net.system, false, 0, sets);

    ASSERT_EQ(sends->urgentBroadcastSends.size(), 1u);
    EXPECT_EQ(sends->urgentBroadcastSends[0], broadcastSend);
    EXPECT_FALSE(sends->hasUrgentChannels());
    EXPECT_TRUE(receives->urgentBroadcastSends.empty());
    EXPECT_TRUE(receives->urgentEdges.empty());
    EXPECT_FALSE(receives->hasUrgentChannels());
    ASSERT_EQ(point->urgentEdges.size(), 1u);
    EXPECT_EQ(point->urgentEdges[0], urgentReceive);
    EXPECT_EQ(point->urgentReceives[0], 1u << 1);  // channel id 2 is bit 1
    EXPECT_TRUE(point->urgentSends.empty());
    EXPECT_TRUE(quiet->urgentEdges.empty());
    EXPECT_FALSE(quiet->hasUrgentChannels());
}

TEST(ProcessAnalysis, BoundsFlowBackwardAndOverClockCopies)
{
    Network net;
    auto x = net.system->addClock("x", false, false, 0.0);  // clock 2
    auto y = net.system->addClock("y", false, false, 0.0);  // clock 3
    auto p = net.process("P", 3);
    Location* a = net.location(*p, "A");
    Location* b = net.location(*p, "B");
    Location* c = net.location(*p, "C");
    c->setInvariant(model::testing::clockTerm(2, 0, 7, false, {{2, 2}}), {});  // x <= 7 at C
    net.edge(*p, a, b);
    auto copy = net.edge(*p, b, c);  // x := y
    copy->update = model::testing::scripted([](EvaluationContext&) { return 0; });
    ScriptedReadWriteSets sets;
    sets.describe(*copy->update, Access{{}, only(static_cast<std::uint32_t>(y->getIndex())), {},
                                        only(static_cast<std::uint32_t>(x->getIndex()))});

    p->analyse(*net.system, true, 0, sets);
    EXPECT_EQ(c->extrapolation.getUpperBounds().at(2), 7);
    // x is reset on the way into C, so its bound stops at B; y carries it instead.
    EXPECT_EQ(b->extrapolation.getUpperBounds().count(2), 0u);
    EXPECT_EQ(b->extrapolation.getUpperBounds().at(3), 7);
    EXPECT_EQ(a->extrapolation.getUpperBounds().at(3), 7);

    Network plainNet;
    // Without the transfer nothing reaches y.
    auto x2 = plainNet.system->addClock("x", false, false, 0.0);
    auto y2 = plainNet.system->addClock("y", false, false, 0.0);
    auto q = plainNet.process("Q", 2);
    Location* qa = plainNet.location(*q, "A");
    Location* qb = plainNet.location(*q, "B");
    qb->setInvariant(model::testing::clockTerm(2, 0, 7, false, {{2, 2}}), {});
    auto qcopy = plainNet.edge(*q, qa, qb);
    qcopy->update = model::testing::scripted([](EvaluationContext&) { return 0; });
    ScriptedReadWriteSets qsets;
    qsets.describe(*qcopy->update, Access{{}, only(static_cast<std::uint32_t>(y2->getIndex())), {},
                                          only(static_cast<std::uint32_t>(x2->getIndex()))});
    q->analyse(*plainNet.system, false, 0, qsets);
    EXPECT_EQ(qa->extrapolation.getUpperBounds().count(3), 0u);
}

// One edge of a chain for the fixed point below: what it resets and copies (clock numbers,
// -1 for none) and a data variable its guard reads, which gives the copies of an edge records
// of their own although they touch the same clocks.
struct ChainEdge
{
    int from;
    int to;
    int resets;
    int copiesFrom;
    int guardReads;
};

// A process of six locations over clocks x, y, z (clocks 2, 3, 4) with invariants x <= 7 at
// L5, y <= 4 at L3, z <= 9 at L1, the edges given in the order given; answers the upper
// bounds of every location after the analysis, with the transfer over clock copies.
std::vector<ExtrapolationInfo::BoundMap> chainBounds(const std::vector<ChainEdge>& chain)
{
    Network net;
    std::vector<std::uint32_t> clockVariables;
    for (const char* name : {"x", "y", "z"})
        clockVariables.push_back(static_cast<std::uint32_t>(net.system->addClock(name, false, false, 0.0)->getIndex()));
    std::vector<std::uint32_t> data;
    for (const char* name : {"d0", "d1", "d2"})
        data.push_back(static_cast<std::uint32_t>(net.system->addStateVariable(name, 0, 5, 0, false)->getIndex()));
    auto p = net.process("P", 6);
    std::vector<Location*> l;
    for (int k = 0; k < 6; ++k)
        l.push_back(net.location(*p, "L" + std::to_string(k)));
    l[5]->setInvariant(model::testing::clockTerm(2, 0, 7, false, {{2, 2}}), {});
    l[3]->setInvariant(model::testing::clockTerm(3, 0, 4, false, {{3, 3}}), {});
    l[1]->setInvariant(model::testing::clockTerm(4, 0, 9, false, {{4, 4}}), {});
    ScriptedReadWriteSets sets;
    for (const ChainEdge& e : chain) {
        auto guard = model::testing::scripted([](EvaluationContext&) { return 1; });
        sets.describe(*guard, Access{only(data[static_cast<std::size_t>(e.guardReads)]), {}, {}, {}});
        auto edge = net.edge(*p, l[static_cast<std::size_t>(e.from)], l[static_cast<std::size_t>(e.to)], 0, guard);
        edge->update = model::testing::scripted([](EvaluationContext&) { return 0; });
        Access update;
        if (e.resets >= 0)
            update.clockWrites = only(clockVariables[static_cast<std::size_t>(e.resets - 2)]);
        if (e.copiesFrom >= 0)
            update.clockReads = only(clockVariables[static_cast<std::size_t>(e.copiesFrom - 2)]);
        sets.describe(*edge->update, update);
    }
    p->analyse(*net.system, true, 0, sets);
    std::vector<ExtrapolationInfo::BoundMap> bounds;
    for (Location* location : l)
        bounds.push_back(location->extrapolation.getUpperBounds());
    return bounds;
}

// The bounds flow back along the edges until nothing changes: the same result whatever the
// order of the edges, and however often an edge is repeated (as the copies of an edge made
// for its select values are, with guards that read different data).
TEST(ProcessAnalysis, BoundsReachTheSameFixedPointWhateverTheEdgesOrderAndRepetitions)
{
    const std::vector<ChainEdge> chain = {
        {0, 1, -1, -1, 0}, {1, 2, 4, -1, 0}, {2, 3, -1, -1, 0}, {3, 4, 3, -1, 0},
        {4, 5, 2, 3, 0},  // x := y on the way into L5
        {5, 0, -1, -1, 0}, {2, 0, -1, -1, 0},
    };
    const std::vector<ChainEdge> backwards(chain.rbegin(), chain.rend());
    std::vector<ChainEdge> repeated;
    for (const std::vector<ChainEdge>* order : {&backwards, &chain})
        for (const ChainEdge& e : *order)
            for (int copy = 0; copy < 3; ++copy)
                repeated.push_back({e.from, e.to, e.resets, e.copiesFrom, copy});
    const std::vector<ExtrapolationInfo::BoundMap> once = chainBounds(chain);
    EXPECT_EQ(chainBounds(backwards), once);
    EXPECT_EQ(chainBounds(repeated), once);
    // x <= 7 holds at L5 only (the one edge into L5 resets x) and reaches L4 as a bound of y,
    // which the edge into L4 resets, so L3 keeps its own y <= 4; z <= 9 at L1 goes round the
    // cycle L1 L2 L3 L4 L5 L0 back to every location (the edge out of L1 resets z, but the
    // cycle brings it back to L2 through L3 and through L0).
    for (std::size_t k = 0; k < 5; ++k)
        EXPECT_EQ(once[k].count(2), 0u) << k;
    EXPECT_EQ(once[5].at(2), 7);
    EXPECT_EQ(once[4].at(3), 7);
    EXPECT_EQ(once[3].at(3), 4);
    for (std::size_t k = 0; k < 6; ++k)
        EXPECT_EQ(once[k].at(4), 9) << k;
}

TEST(ProcessAnalysis, ASpawnedProcessStopsAfterTheEdges)
{
    Network net;
    auto p = net.process("P", 1);
    Location* a = net.location(*p, "A");
    net.edge(*p, a, a);
    ScriptedReadWriteSets sets;
    p->analyse(*net.system, false, 1, sets);
    EXPECT_EQ(p->outgoing[0].size(), 1u);
    EXPECT_FALSE(a->loopEntry);
}

TEST(Process, PrintsLocationsWithTheirCycleMarksAndEdges)
{
    Network net;
    auto p = net.process("P", 2);
    Location* a = net.location(*p, "A");
    net.location(*p, "B");
    a->setLoopEntry(true);
    std::ostringstream out;
    p->print(out);
    EXPECT_EQ(out.str(), "Process: P\n  Process with 2 states.\nStates:\n  +A+ { }\n\n  B { }\n\nEdges: \n\n");

    net.edge(*p, a, a);
    std::ostringstream withEdge;
    p->print(withEdge);
    EXPECT_NE(withEdge.str().find("Edges: \n  P.A->P.A { , tau,  }\n\n"), std::string::npos) << withEdge.str();
}

TEST(Process, ChannelBitArraysAreAllocatedOnFirstUse)
{
    Network net;
    for (int k = 0; k < 40; ++k)
        net.system->addChannel(false, false, "c");
    auto p = net.process("P");
    EXPECT_FALSE(p->cspChannels.isAllocated());
    p->markCspChannel(*net.system, 33);
    EXPECT_TRUE(p->cspChannels.isAllocated());
    EXPECT_TRUE(p->cspChannels.test(33));
    EXPECT_FALSE(p->cspChannels.test(32));
    EXPECT_FALSE(p->ioChannelsA.test(33));
}

}  // namespace

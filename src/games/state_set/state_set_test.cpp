// The game state set: storing, covering and absorbing entries, work marks, edge records,
// lookups and loading entries back into states.

#include "games/state_set/storage_state_set.h"

#include "base/exceptions.h"
#include "base/hash_table.h"
#include "games/discrete_hash.h"
#include "games/test_support.h"
#include "model/expressions/evaluation_context.h"
#include "model/expressions/expression.h"
#include "model/states/concrete_state.h"
#include "storage/statistics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace molv::testing;
using molv::MolvStateSet;
using Entry = MolvStateSet::entry_t;

// Compares the two federations as sets of points, so a different split into zones does not matter.
// Expected values below are built by union and subtraction, and their split need not match the one
// the set arrives at.
bool sameZones(const dbm::fed_t& a, const dbm::fed_t& b) { return a.exactRelation(b) == dbm::Equal; }

// (source, target, transition) of every outgoing record of an entry, in list order.
std::vector<std::tuple<Entry*, Entry*, const Edge* const*>> outgoing(const Entry* e)
{
    std::vector<std::tuple<Entry*, Entry*, const Edge* const*>> records;
    // A record hangs in two lists at once: its source's, linked by nextOutgoing, and its target's,
    // linked by nextIncoming. Following the other link here would wander into the records of
    // another entry.
    for (const MolvStateSet::edge_t* r = e->outgoing; r != nullptr; r = r->nextOutgoing)
        records.emplace_back(r->source, r->target, r->transition);
    return records;
}

// The same triples for the records that end at the entry. A self-loop is one record but turns up
// in both helpers, which the absorption test relies on.
std::vector<std::tuple<Entry*, Entry*, const Edge* const*>> incoming(const Entry* e)
{
    std::vector<std::tuple<Entry*, Entry*, const Edge* const*>> records;
    for (const MolvStateSet::edge_t* r = e->incoming; r != nullptr; r = r->nextIncoming)
        records.emplace_back(r->source, r->target, r->transition);
    return records;
}

TEST(GameStateSet, AddingTheSameStateTwiceGivesOneEntry)
{
    Game g;
    bool added = false;
    Entry* first = g.add(g.a, 0, {atMost(5)}, &added);
    EXPECT_TRUE(added);
    // A new entry comes back already queued forward and referenced, so whoever added it owes one
    // forwardDone. The second add is covered and hands out no further mark.
    EXPECT_EQ(first->flags, MolvStateSet::REFERENCED | MolvStateSet::STORED | MolvStateSet::QUEUED_FORWARD);
    Entry* second = g.add(g.a, 0, {atMost(5)}, &added);
    EXPECT_FALSE(added);
    EXPECT_EQ(second, first);
    EXPECT_EQ(g.set->getStatistic(1), 1);
    EXPECT_EQ(g.set->storedCount(), 1u);
}

TEST(GameStateSet, DifferentDiscreteStatesGetTheirOwnEntries)
{
    Game g;
    Entry* a0 = g.add(g.a, 0, {atMost(5)});
    Entry* a1 = g.add(g.a, 1, {atMost(5)});
    Entry* b0 = g.add(g.b, 0, {atMost(5)});
    EXPECT_NE(a0, a1);
    EXPECT_NE(a0, b0);
    // The integer key follows the variable (0 against 1) and the location key follows the location
    // alone, so a0 and a1 share the latter while b0 differs from a0 in it.
    EXPECT_NE(a0->integerKey, a1->integerKey);
    EXPECT_EQ(a0->locationKey, a1->locationKey);
    EXPECT_NE(a0->locationKey, b0->locationKey);
    EXPECT_EQ(g.set->storedCount(), 3u);
}

TEST(GameStateSet, EntriesAreFiledUnderTheHashTheStrategiesUse)
{
    // The variable is switched off in the second round because the hash must agree for states
    // without integer values too.
    for (bool withVariable : {true, false}) {
        Game g(withVariable);
        SymbolicState* s = g.state(g.c, 3, {atMost(5)});
        Entry* e = g.add(g.c, 3, {atMost(5)});
        // Three ways to the hash have to agree: the one stored in the entry, discreteHash and the
        // discrete part of hashDiscrete. Action lists are stamped with discreteHash, so a
        // difference would file them apart from their entries.
        EXPECT_EQ(e->hash, molv::discreteHash(*s));
        EXPECT_EQ(molv::hashDiscrete(*s).discrete, molv::discreteHash(*s));
        System::releaseSymbolicState(s);
    }
}

TEST(GameStateSet, AStateInsideALiveEntryIsCoveredAndInsideAStaleOneReactivatesItOnce)
{
    Game g;
    Entry* e = g.add(g.a, 0, {atMost(5)});
    // Consumes the forward item first, so that the QUEUED_FORWARD seen after the reset can come
    // from the reactivation alone.
    g.set->forwardDone(e);
    bool added = true;
    EXPECT_EQ(g.add(g.a, 0, {atMost(3)}, &added), e);
    EXPECT_FALSE(added);

    // Resetting keeps the entry and its zone but leaves it with just STORED and STALE. The next
    // covered state then has to set it going again.
    g.set->reset();
    SymbolicState* s = g.state(g.a, 0, {atMost(3)});
    Entry* found = nullptr;
    bool explore = false;
    // No entry is created, yet addState answers true: x <= 3 lies inside the stale x <= 5, and the
    // caller has to explore that entry anew.
    EXPECT_TRUE(g.set->addState(s, &found, &explore));
    EXPECT_TRUE(explore);
    EXPECT_EQ(found, e);
    // The state is widened to the entry's zone, and the entry is queued forward and marked.
    EXPECT_TRUE(sameZones(s->getFed(), g.zone({atMost(5)})));
    EXPECT_TRUE(e->has(MolvStateSet::QUEUED_FORWARD));
    EXPECT_TRUE(e->has(MolvStateSet::MARKED));
    System::releaseSymbolicState(s);

    // The entry is live again, so the same state is now plainly covered. Answering true twice
    // would have the entry explored twice in one run.
    EXPECT_EQ(g.add(g.a, 0, {atMost(3)}, &added), e);
    EXPECT_FALSE(added);
    g.set->forwardDone(e);
}

// The comparison rule with the global state hook: the hook value is the state's mark.
TEST(GameStateSet, HookValuesDecideCoveringAndSubsumption)
{
    // One row per case. The bounds are upper bounds on x for the stored and the new zone, and
    // storedAfter is the number of entries in the table after the second add.
    struct Case
    {
        std::string name;
        std::int32_t storedBound;
        std::int32_t storedHook;
        std::int32_t newBound;
        std::int32_t newHook;
        bool added;
        std::uint64_t storedAfter;
    };
    // A stored entry covers a new state when it includes its zone and its hook value is not
    // larger; a new state subsumes an entry under the mirrored condition. In the second row x <= 5
    // includes x <= 3, but 3 > 2 rules out covering and the smaller zone cannot subsume, so both
    // stay. With equal zones and equal hooks both conditions hold, and covering wins.
    const std::vector<Case> cases = {
        {"inside, smaller hook stored: covered", 5, 1, 3, 2, false, 1},
        {"inside, larger hook stored: new entry", 5, 3, 3, 2, true, 2},
        {"equal, equal hooks: covered", 5, 2, 5, 2, false, 1},
        {"equal, larger hook stored: subsumed", 5, 3, 5, 2, true, 1},
        {"superset, larger hook stored: subsumed", 3, 2, 5, 1, true, 1},
        {"superset, smaller hook stored: new entry", 3, 1, 5, 2, true, 2},
    };
    // The hook is global, so it is cleared again after the loop; otherwise it would also decide
    // comparisons in tests that run later.
    setGlobalStateHook([](SymbolicState* s) { return s->getMark(); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game g;
        SymbolicState* first = g.state(g.a, 0, {atMost(c.storedBound)});
        first->setMark(c.storedHook);
        Entry* stored = nullptr;
        bool explore = false;
        g.set->addState(first, &stored, &explore);
        EXPECT_EQ(stored->hookValue, c.storedHook);
        SymbolicState* second = g.state(g.a, 0, {atMost(c.newBound)});
        second->setMark(c.newHook);
        Entry* e = nullptr;
        EXPECT_EQ(g.set->addState(second, &e, &explore), c.added);
        EXPECT_EQ(g.set->storedCount(), c.storedAfter);
        // A subsumed entry leaves the table; its mark keeps it alive until released.
        EXPECT_EQ(g.set->detachedCount(), c.storedAfter == 1 && c.added ? 1u : 0u);
        System::releaseSymbolicState(first);
        System::releaseSymbolicState(second);
        // Releases the first add's forward mark, which in the subsumed rows is what keeps the
        // detached entry alive. The detached count must be back at zero afterwards.
        g.set->forwardDone(stored);
        // A covered state returns the stored entry itself, whose single mark has just been
        // released, so a second release would have no mark behind it.
        if (e != stored)
            g.set->forwardDone(e);
        EXPECT_EQ(g.set->detachedCount(), 0u);
    }
    setGlobalStateHook(nullptr);
}

TEST(GameStateSet, ANewEntryAbsorbsTheEntriesItIncludes)
{
    Game g;
    // The zones [1, 2] and [3, 4] do not include each other, so both are stored, and x <= 5 later
    // includes both.
    Entry* s1 = g.add(g.a, 0, {atLeast(1), atMost(2)});
    Entry* s2 = g.add(g.a, 0, {atLeast(3), atMost(4)});
    Entry* t = g.add(g.b, 0);
    const auto tr = Game::transition(g.ab);
    const auto back = Game::transition(g.bc);
    const auto loop = Game::transition(g.ac);
    g.set->addEdge(s1, t, tr);
    g.set->addEdge(s2, t, tr);
    g.set->addEdge(t, s1, back);
    g.set->addEdge(t, s2, back);
    // Five records are now in place. Once both sources become e, the two tr records coincide, as
    // do the two back records, and this one connects e with itself, which leaves three.
    g.set->addEdge(s1, s2, loop);
    s1->winning = g.zone({atLeast(1), atMost(2)});
    // The flag is set on s1 alone although both entries get a winning zone. The new entry must end
    // up with the flag and with the union of both zones.
    s1->flags |= MolvStateSet::HAS_WINNING;
    s2->winning = g.zone({atLeast(3), atMost(4)});
    g.set->initialEntry = s1;
    // s1's item is consumed, s2's is still out: s2 stays alive, detached.
    g.set->forwardDone(s1);

    bool added = false;
    Entry* e = g.add(g.a, 0, {atMost(5)}, &added);
    EXPECT_TRUE(added);
    // Stored are e and t. The detached count of 1 is s2, so s1, whose item was consumed, is gone
    // and its pointer must not be used from here on.
    EXPECT_EQ(g.set->storedCount(), 2u);
    EXPECT_EQ(g.set->detachedCount(), 1u);
    // The set's own pointer has to move along, since it would otherwise still refer to the
    // absorbed s1.
    EXPECT_EQ(g.set->initialEntry, e);
    EXPECT_TRUE(e->has(MolvStateSet::MARKED));
    EXPECT_TRUE(e->has(MolvStateSet::HAS_WINNING));
    EXPECT_TRUE(sameZones(e->winning, g.zone({atLeast(1), atMost(2)}).unionWith(g.zone({atLeast(3), atMost(4)}))));

    // The duplicated records are gone; the transition between the two became a self-loop.
    using Records = std::vector<std::tuple<Entry*, Entry*, const Edge* const*>>;
    // The comparison includes the order of the list, so a change in how records are relinked shows
    // up here even when the same records survive.
    EXPECT_EQ(outgoing(e), (Records{{e, e, loop}, {e, t, tr}}));
    EXPECT_EQ(incoming(e), (Records{{t, e, back}, {e, e, loop}}));
    EXPECT_EQ(outgoing(t), (Records{{t, e, back}}));
    EXPECT_EQ(incoming(t), (Records{{e, t, tr}}));
    // The self-loop counts once on each side: e has loop and tr going out, back and loop coming
    // in. The counters are kept apart from the lists and have to follow when duplicates are
    // dropped.
    EXPECT_EQ(e->outgoingCount, 2u);
    EXPECT_EQ(e->incomingCount, 2u);
    EXPECT_EQ(t->outgoingCount, 1u);
    EXPECT_EQ(t->incomingCount, 1u);

    // A work item may outlive the entry's place in the table. Releasing it is still valid and
    // gives up the detached entry.
    g.set->forwardDone(s2);
    EXPECT_EQ(g.set->detachedCount(), 0u);
}

TEST(GameStateSet, AbsorbingTakesOverQueuedBackwardAndMarksTheNewEntry)
{
    Game g;
    Entry* s = g.add(g.a, 0, {atMost(2)});
    // After this and the backward request, QUEUED_BACKWARD is the one work mark left on s, so what
    // the new entry inherits can be told apart from its own forward mark.
    g.set->forwardDone(s);
    ASSERT_TRUE(g.set->requestBackward(s, false));
    Entry* e = g.add(g.a, 0, {atMost(5)});
    EXPECT_TRUE(e->has(MolvStateSet::QUEUED_BACKWARD));
    // The request on s did not ask for a mark, so MARKED comes from the absorption itself.
    EXPECT_TRUE(e->has(MolvStateSet::MARKED));
    EXPECT_EQ(g.set->detachedCount(), 1u);
    // The item handed out for s is released through s, not through its successor e.
    g.set->backwardDone(s);
    EXPECT_EQ(g.set->detachedCount(), 0u);
}

TEST(GameStateSet, WorkMarks)
{
    Game g;
    Entry* e = g.add(g.a, 0);
    EXPECT_FALSE(g.set->requestForward(e));  // a new entry is queued forward
    g.set->forwardDone(e);
    // REFERENCED goes together with the last work mark, and an idle entry is left with STORED
    // alone.
    EXPECT_EQ(e->flags, MolvStateSet::STORED);
    // True tells the caller to put an item into its list; false means that one is already out or
    // that there is no entry. Callers that obey this keep at most one item per entry and
    // direction.
    EXPECT_TRUE(g.set->requestForward(e));
    EXPECT_FALSE(g.set->requestForward(e));
    EXPECT_FALSE(g.set->requestForward(nullptr));
    EXPECT_FALSE(g.set->requestBackward(nullptr, true));

    EXPECT_TRUE(g.set->requestBackward(e, false));
    EXPECT_FALSE(e->has(MolvStateSet::MARKED));
    // The answer is false because the entry is already queued, yet the mark is still added.
    // Callers may therefore not take false to mean that nothing changed.
    EXPECT_FALSE(g.set->requestBackward(e, true));
    EXPECT_TRUE(e->has(MolvStateSet::MARKED));

    // Forward done while queued backward clears only the forward mark.
    g.set->forwardDone(e);
    EXPECT_EQ(e->flags,
              MolvStateSet::STORED | MolvStateSet::REFERENCED | MolvStateSet::QUEUED_BACKWARD | MolvStateSet::MARKED);
    // The last release clears MARKED as well, so a mark does not carry over into the next round of
    // work.
    g.set->backwardDone(e);
    EXPECT_EQ(e->flags, MolvStateSet::STORED);
}

TEST(GameStateSet, TheLastMarkOfADetachedEntryFreesIt)
{
    Game g;
    Entry* s = g.add(g.a, 0, {atMost(2)});
    ASSERT_TRUE(g.set->requestBackward(s, false));
    g.add(g.a, 0, {atMost(5)});  // absorbs s while it holds both marks
    EXPECT_EQ(g.set->detachedCount(), 1u);
    // Both marks are still held, so neither request asks for another item.
    EXPECT_FALSE(g.set->requestForward(s));
    EXPECT_FALSE(g.set->requestBackward(s, true));
    // One of two marks is released. The entry has to survive this, because its backward item still
    // points to it.
    g.set->forwardDone(s);
    EXPECT_EQ(g.set->detachedCount(), 1u);
    g.set->backwardDone(s);  // frees s; the sanitizer build sees a leak or a double free
    EXPECT_EQ(g.set->detachedCount(), 0u);
}

TEST(GameStateSet, AnEdgeIsRecordedOnce)
{
    Game g;
    Entry* s = g.add(g.a, 0);
    Entry* t = g.add(g.b, 0);
    const auto tr = Game::transition(g.ab);
    g.set->addEdge(s, t, tr);
    g.set->addEdge(s, t, tr);
    // Source and target are the same but the transition differs, so this becomes a second record:
    // identity takes all three parts.
    g.set->addEdge(s, t, Game::transition(g.ac));
    g.set->addEdge(t, t, tr);
    g.set->addEdge(t, t, tr);
    EXPECT_EQ(s->outgoingCount, 2u);
    EXPECT_EQ(s->incomingCount, 0u);
    // Two records from s and the self-loop, whose repetition added nothing.
    EXPECT_EQ(t->incomingCount, 3u);
    EXPECT_EQ(t->outgoingCount, 1u);
}

// Whether the condition holds in a state of the game (any state: the conditions of these
// tests are constants).
bool holdsIn(Game& g, Expression& condition)
{
    SymbolicState* state = g.state(g.a, 0);
    SymbolicEvalContext context(state);
    const bool holds = condition.evaluate(context) != 0;
    System::releaseSymbolicState(state);
    return holds;
}

TEST(GameStateSet, ARecordKeepsTheConjunctionOfTheRestrictionsItWasFoundWith)
{
    // A restriction leaves out what cannot hold in the zone it was made for, so a record that
    // serves several zones keeps them all. Constants stand for the conditions.
    const auto holds = std::make_shared<Constant>(1);
    const auto fails = std::make_shared<Constant>(0);
    {
        // Found again.
        Game g;
        Entry* s = g.add(g.a, 0);
        Entry* t = g.add(g.b, 0);
        const auto tr = Game::transition(g.ab);
        g.set->addEdge(s, t, tr);
        // Null stands for a record without a restriction, and a later restriction replaces it as
        // it is.
        EXPECT_EQ(s->outgoing->restriction, nullptr);
        g.set->addEdge(s, t, tr, holds);
        g.set->addEdge(s, t, tr, holds);
        g.set->addEdge(s, t, tr);
        EXPECT_EQ(s->outgoing->restriction, holds);  // nothing added twice, null adds nothing
        // The conjunction of 1 and 0 is false. The count stays at 1, since a different restriction
        // does not make a different record.
        g.set->addEdge(s, t, tr, fails);
        ASSERT_EQ(s->outgoingCount, 1u);
        EXPECT_FALSE(holdsIn(g, *s->outgoing->restriction));
    }
    {
        // Taken over from two absorbed entries.
        Game g;
        Entry* s1 = g.add(g.a, 0, {atLeast(1), atMost(2)});
        Entry* s2 = g.add(g.a, 0, {atLeast(3), atMost(4)});
        Entry* t = g.add(g.b, 0);
        const auto tr = Game::transition(g.ab);
        g.set->addEdge(s1, t, tr, holds);
        g.set->addEdge(s2, t, tr, fails);
        // With their items consumed, both entries can be given up as soon as they are absorbed,
        // and the test uses just e and its record afterwards.
        g.set->forwardDone(s1);
        g.set->forwardDone(s2);
        Entry* e = g.add(g.a, 0, {atMost(5)});
        ASSERT_EQ(e->outgoingCount, 1u);
        ASSERT_NE(e->outgoing->restriction, nullptr);
        // The records of s1 and s2 merge into one, so both 1 and 0 must be part of its
        // restriction. Keeping just the first would make it hold.
        EXPECT_FALSE(holdsIn(g, *e->outgoing->restriction));
    }
}

TEST(GameStateSet, ClearingDropsEveryEntryAndTheSetStartsAfresh)
{
    Game g;
    Entry* s = g.add(g.a, 0);
    Entry* t = g.add(g.b, 0);
    // Consumes both items, so that no work mark is outstanding when the entries are dropped.
    g.set->forwardDone(s);
    g.set->forwardDone(t);
    g.set->addEdge(s, t, Game::transition(g.ab));
    g.set->initialEntry = s;
    // Clearing has to undo more than reset does, which leaves initialEntry and cutToTimeBound as
    // they are.
    g.set->goalReached = g.set->badReached = g.set->cutToTimeBound = true;
    g.set->clear();
    EXPECT_EQ(g.set->storedCount(), 0u);
    EXPECT_EQ(g.set->initialEntry, nullptr);
    EXPECT_FALSE(g.set->goalReached || g.set->badReached || g.set->cutToTimeBound);
    bool added = false;
    g.add(g.a, 0, {}, &added);
    // The same discrete state and zone as before count as new, which shows that no trace of the
    // old entry is left to cover them.
    EXPECT_TRUE(added);
    EXPECT_EQ(g.set->storedCount(), 1u);
    g.set->forEachEntry([&g](Entry* e) { g.set->forwardDone(e); });
}

TEST(GameStateSet, WithoutIntegerVariablesKeysAreZeroAndLookupsStillFind)
{
    Game g(false);
    Entry* e = g.add(g.a, 0, {atMost(5)});
    // With both integer keys at zero, e and f can be told apart by their location keys alone, and
    // the lookups below depend on that.
    Entry* f = g.add(g.b, 0, {atMost(5)});
    EXPECT_EQ(e->integerKey, 0u);
    EXPECT_EQ(f->integerKey, 0u);
    EXPECT_EQ(e->metaKey, 0u);
    SymbolicState* s = g.state(g.a, 0, {atMost(4)});
    EXPECT_EQ(g.set->findState(s), e);
    System::releaseSymbolicState(s);
    bool added = true;
    EXPECT_EQ(g.add(g.b, 0, {atMost(5)}, &added), f);
    EXPECT_FALSE(added);
}

TEST(GameStateSet, FindStateNeedsAnEntryThatContainsTheZone)
{
    Game g;
    Entry* e = g.add(g.a, 0, {atMost(5)});
    // Against the stored x <= 5, bounds 5 and 2 are contained while 6 reaches beyond it. The last
    // two rows have a fitting zone but another integer value or another location.
    const struct
    {
        Location* at;
        std::int32_t v;
        std::int32_t bound;
        bool found;
    } cases[] = {{g.a, 0, 5, true}, {g.a, 0, 2, true}, {g.a, 0, 6, false}, {g.a, 7, 2, false}, {g.c, 0, 2, false}};
    for (const auto& c : cases) {
        SymbolicState* s = g.state(c.at, c.v, {atMost(c.bound)});
        EXPECT_EQ(g.set->findState(s), c.found ? e : nullptr) << c.bound;
        System::releaseSymbolicState(s);
    }
    // Looking up stores nothing, not even for the states that were not found.
    EXPECT_EQ(g.set->storedCount(), 1u);
}

TEST(GameStateSet, ANewZoneMeetsTheEntriesOfItsStateInChainOrderAlsoAfterTheTableGrew)
{
    Game g;
    // The zones [0, 3] and [2, 5] overlap without including each other, so both entries stay.
    Entry* left = g.add(g.a, 0, {atMost(3)});
    Entry* right = g.add(g.a, 0, {atLeast(2), atMost(5)});
    // The first of the two in the chain of their bucket, read from the table itself.
    const auto firstInChain = [&]() -> Entry* {
        const HashTable& table = g.set->table();
        // Both entries have the same discrete state and so the same hash, which is why the bucket
        // of left serves for both.
        for (HashTable::Node* node = table.buckets()[table.bucketOf(left->hash)]; node != nullptr; node = node->next)
            if (node == left || node == right)
                return static_cast<Entry*>(node);
        return nullptr;
    };
    // x in [2, 3] lies in both: the first entry met covers it.
    const auto covering = [&] { return g.add(g.a, 0, {atLeast(2), atMost(3)}); };
    Entry* before = firstInChain();
    EXPECT_EQ(covering(), before);

    // Growing the table reverses the chains.
    const std::uint64_t buckets = g.set->table().bucketCount();
    // Each v is a new discrete state and so adds an entry, until the table decides to grow. The
    // size at which it does so is not assumed here.
    for (int v = 1; g.set->table().bucketCount() == buckets; ++v)
        g.add(g.b, v, {atMost(1)});
    EXPECT_NE(firstInChain(), before);
    // The order is read from the table again instead of naming an entry, so the test holds
    // whichever of the two was first to begin with.
    EXPECT_EQ(covering(), firstInChain());

    // An entry that includes both absorbs them and is the one met from then on.
    Entry* wide = g.add(g.a, 0, {atMost(5)});
    EXPECT_FALSE(left->has(MolvStateSet::STORED) || right->has(MolvStateSet::STORED));
    // Now [2, 3] lies in three zones that once were stored, but left and right are out of the
    // table and cannot be met.
    EXPECT_EQ(covering(), wide);
    // The absorbed entries still carry their forward marks: releasing them frees them.
    g.set->forwardDone(left);
    g.set->forwardDone(right);
    EXPECT_EQ(g.set->detachedCount(), 0u);
}

TEST(GameStateSet, FindConcreteStatePrefersExploredEntriesThatDecideTheValuation)
{
    Game g;
    Entry* low = g.add(g.a, 0, {atMost(4)});
    Entry* high = g.add(g.a, 0, {atLeast(2), atMost(6)});
    Entry* other = g.add(g.b, 0);
    ConcreteState point(*g.net.system);
    point.setLocation(0, g.a);
    point.setClockDouble(x, nullptr, 3.0);
    // Both contain x = 3; the first in the chain wins while nothing else tells them apart.
    Entry* first = g.set->findConcreteState(&point);
    EXPECT_TRUE(first == low || first == high);
    // Named by position in the chain, so the steps below do not depend on which entry the table
    // puts first.
    Entry* second = first == low ? high : low;

    // An outgoing record shows that the entry has been explored, which is enough to outrank the
    // earlier one.
    g.set->addEdge(second, other, Game::transition(g.ab));
    EXPECT_EQ(g.set->findConcreteState(&point), second);
    // A winning zone that contains x = 3 decides the valuation and outweighs the outgoing record
    // of the other entry.
    first->winning = g.zone({atLeast(3), atMost(3)});
    EXPECT_EQ(g.set->findConcreteState(&point), first);
    // Now both entries decide x = 3, one as won and one as lost, and the outgoing record tips the
    // balance back to second.
    second->losing = g.zone({atLeast(2), atMost(4)});
    EXPECT_EQ(g.set->findConcreteState(&point), second);

    // 7 lies beyond both [0, 4] and [2, 6]; after that, location c has no entry at all. Both
    // lookups answer null.
    point.setClockDouble(x, nullptr, 7.0);
    EXPECT_EQ(g.set->findConcreteState(&point), nullptr);
    point.setLocation(0, g.c);
    EXPECT_EQ(g.set->findConcreteState(&point), nullptr);
}

TEST(GameStateSet, TheUndecidedPartLeavesOutWhatAnyEntryOfTheDiscreteStateDecided)
{
    Game g;
    Entry* low = g.add(g.a, 0, {atMost(4)});
    Entry* high = g.add(g.a, 0, {atLeast(2), atMost(6)});
    Entry* elsewhere = g.add(g.a, 1, {atMost(6)});
    low->winning = g.zone({atMost(3)});
    high->winning = g.zone({atLeast(5), atMost(6)});
    high->losing = g.zone({atLeast(2), atMost(2)});
    elsewhere->winning = g.zone({atMost(6)});
    // x in [2, 6] of `high`: [2, 3] was won in `low`, [5, 6] in `high` itself; the entry of
    // another integer value counts for nothing.
    EXPECT_TRUE(sameZones(g.set->undecidedPart(high, g.zone({atLeast(2), atMost(6)}), true),
                          g.zone({less(0, x, -3), less(x, 0, 5)})));
    // With false the losing zones count instead: [0, 4] loses the single point 2 that was lost in
    // the other entry, which leaves [0, 2) and (2, 4].
    EXPECT_TRUE(sameZones(g.set->undecidedPart(low, g.zone({atMost(4)}), false),
                          g.zone({atMost(4)}).subtract(g.zone({atLeast(2), atMost(2)}))));
    EXPECT_TRUE(g.set->undecidedPart(elsewhere, g.zone({atMost(6)}), true).isEmpty());
}

TEST(GameStateSet, LoadingAnEntryRestoresItsState)
{
    Game g;
    SymbolicState* s = g.state(g.b, 4, {atLeast(1), atMost(3)});
    s->setMayDelay(1);
    Entry* e = nullptr;
    bool explore = false;
    g.set->addState(s, &e, &explore);
    System::releaseSymbolicState(s);

    SymbolicState* loaded = g.net.system->newSymbolicState();
    // Loading goes into an existing state that may be reused, so a trace index from earlier use
    // must not survive. The 7 has to come back as -1.
    loaded->setTraceIndex(7);
    g.set->loadState(e, loaded);
    EXPECT_EQ(loaded->getLocation(0), g.b);
    EXPECT_EQ(loaded->intValues[0], 4);
    EXPECT_EQ(loaded->getMayDelay(), 1u);
    EXPECT_EQ(loaded->getTraceIndex(), -1);
    EXPECT_TRUE(sameZones(loaded->getFed(), g.zone({atLeast(1), atMost(3)})));
    EXPECT_TRUE(sameZones(g.set->storedZone(e), g.zone({atLeast(1), atMost(3)})));

    ConcreteState concrete(*g.net.system);
    // The two keys are enough to restore the discrete part, without an entry or its zone.
    g.set->loadDiscrete(e->locationKey, e->integerKey, &concrete);
    EXPECT_EQ(concrete.getLocation(0), g.b);
    EXPECT_EQ(concrete.intValues[0], 4);
    concrete.setLocation(0, g.c);
    g.set->loadLocations(e, &concrete);
    EXPECT_EQ(concrete.getLocation(0), g.b);
    System::releaseSymbolicState(loaded);
}

TEST(GameStateSet, CompactStorageStoresAndFindsTheSameEntries)
{
    Game g(true, true);
    EXPECT_TRUE(g.set->isCompact());
    Entry* e = g.add(g.a, 0, {atLeast(1), atMost(5)});
    bool added = true;
    // [2, 4] lies inside [1, 5], so inclusion has to work against the compact form as well.
    EXPECT_EQ(g.add(g.a, 0, {atLeast(2), atMost(4)}, &added), e);
    EXPECT_FALSE(added);
    EXPECT_TRUE(sameZones(g.set->storedZone(e), g.zone({atLeast(1), atMost(5)})));
}

TEST(GameStateSet, PublishesItsSizeAndAnswersOnlyId1)
{
    Game g;
    auto collector = std::make_shared<DefaultStatisticsCollector>();
    g.set->setProperty(pipeline::key::STATISTICS, collector.get());
    const StatisticEntry* size = collector->find("Size");
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->id, 1);
    EXPECT_EQ(size->group, "State set");
    EXPECT_EQ(size->unit, "states");
    g.add(g.a, 0);
    g.add(g.b, 0);
    // The provider is asked after both adds, so the published entry gives the current size and not
    // the one at registration.
    EXPECT_EQ(size->provider->getStatistic(1), 2);
    // Each of these must throw; getting past the call is the failure. The message is compared as
    // well.
    for (std::int32_t id : {0, 2, 3}) {
        try {
            g.set->getStatistic(id);
            ADD_FAILURE() << id;
        } catch (const Bug& bug) {
            EXPECT_STREQ(bug.what(), "Unknown statistics ID");
        }
    }
    // This destroys the set, unlike g.set->reset(), which starts a new run. The collector lives on
    // and must not keep an entry whose provider is gone.
    g.set.reset();
    EXPECT_EQ(collector->size(), 0u);
}

}  // namespace

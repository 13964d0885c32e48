// The state storage of partial-observability solves: what makes two states one stored state,
// reference counts, zone relations, turning stored states back into symbolic states, and
// freeing what is left when the storage goes.

#include "games/po/stores/state_storage.h"

#include "base/exceptions.h"
#include "games/discrete_hash.h"
#include "games/po/stores/po_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace molv::po_testing;
using molv::POStoredState;

TEST(POStateStorage, WithoutClocksEveryZoneIsNullAndEqual)
{
    World w(false);
    auto s1 = w.state(w.a, 1);
    auto s2 = w.state(w.a, 1, {}, 5);
    auto other = w.state(w.a, 2);
    POStoredState* first = w.storage->store(*s1);
    EXPECT_EQ(first->zone, nullptr);
    EXPECT_EQ(w.storage->store(*s2), first);
    EXPECT_EQ(first->count, 2u);
    POStoredState* second = w.storage->store(*other);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->zone, nullptr);
    EXPECT_EQ(w.storage->size(), 2u);

    EXPECT_EQ(w.storage->compare(*s2, first), dbm::Equal);
    EXPECT_EQ(w.storage->relation(*other, first), dbm::Equal);
    EXPECT_EQ(w.storage->relation(first, second), dbm::Equal);
    EXPECT_EQ(w.storage->compare(*other, first), dbm::Different);

    molv::po_testing::StatePtr back(w.storage->materialise(first));
    EXPECT_EQ(back->getFed().dimension(), 1u);
    EXPECT_EQ(back->getFed().size(), 1u);
}

// A live state's discrete part, looked up once, matches the stored states of its locations
// and integers whatever their zones and metas, and none before its vectors were interned.
TEST(POStateStorage, ADiscretePartMatchesByHandle)
{
    World w;
    auto live = w.state(w.a, 3, {molv::po_testing::atLeast(2)}, 0, 4);
    EXPECT_FALSE(w.storage->discretePart(*live).found);
    POStoredState* wide = w.storage->store(*w.state(w.a, 3));
    POStoredState* otherLocation = w.storage->store(*w.state(w.b, 3));
    POStoredState* otherValue = w.storage->store(*w.state(w.a, 4));
    const molv::PODiscretePart part = w.storage->discretePart(*live);
    EXPECT_TRUE(part.found);
    EXPECT_TRUE(molv::POMolvStateStorage::sameDiscrete(part, wide));
    EXPECT_FALSE(molv::POMolvStateStorage::sameDiscrete(part, otherLocation));
    EXPECT_FALSE(molv::POMolvStateStorage::sameDiscrete(part, otherValue));
    // Looking up interns nothing.
    EXPECT_EQ(w.storage->size(), 3u);
}

TEST(POStateStorage, MetaVariablesAndObservationWordsDoNotTellStatesApart)
{
    World w;
    auto first = w.state(w.b, 3, {molv::po_testing::atMost(4)}, 0x5, 1);
    auto later = w.state(w.b, 3, {molv::po_testing::atMost(4)}, 0x9, 7);
    POStoredState* stored = w.storage->store(*first);
    EXPECT_EQ(w.storage->find(*later), stored);
    EXPECT_EQ(w.storage->compare(*later, stored), dbm::Equal);
    EXPECT_EQ(w.storage->store(*later), stored);
    EXPECT_EQ(stored->count, 2u);

    // The stored state keeps what the first one brought.
    EXPECT_EQ(molv::POMolvStateStorage::observationOf(stored), 0x5u);
    molv::po_testing::StatePtr back(w.storage->materialise(stored));
    EXPECT_EQ(back->getLocation(0), w.b);
    EXPECT_EQ(back->intValues[0], 3);
    EXPECT_EQ(back->metaValues[0], 1);
    EXPECT_EQ(back->getObservation(), 0x5u);
    EXPECT_TRUE(back->getFed().hasEqualZone(first->getFed().front()));
    EXPECT_EQ(back->getFed().size(), 1u);

    // Different metas as separate stored states are still the same discrete state.
    POStoredState* twin = w.storage->insert(*later);
    EXPECT_TRUE(molv::POMolvStateStorage::sameDiscrete(stored, twin));
    EXPECT_NE(stored->meta, twin->meta);
}

TEST(POStateStorage, InsertTwiceGivesTwoStatesUnderOneKey)
{
    World w;
    auto s = w.state(w.a, 2, {molv::po_testing::atMost(3)});
    POStoredState* first = w.storage->insert(*s);
    POStoredState* second = w.storage->insert(*s);
    EXPECT_NE(first, second);
    EXPECT_EQ(molv::POMolvStateStorage::hashOf(first), molv::POMolvStateStorage::hashOf(second));
    EXPECT_EQ(molv::POMolvStateStorage::hashOf(first), molv::discreteHash(*s));
    EXPECT_EQ(w.storage->size(), 2u);
    // The newest is met first.
    EXPECT_EQ(w.storage->find(*s), second);
    w.storage->release(second);
    EXPECT_EQ(w.storage->find(*s), first);
    EXPECT_EQ(w.storage->size(), 1u);
}

TEST(POStateStorage, StoreRaisesTheCountAndTheLastReleaseFrees)
{
    World w;
    auto s = w.state(w.a, 2, {molv::po_testing::atLeast(1)});
    POStoredState* stored = w.storage->store(*s);
    EXPECT_EQ(w.storage->store(*s), stored);
    EXPECT_EQ(w.storage->addRefAndHash(stored), molv::POMolvStateStorage::hashOf(stored));
    EXPECT_EQ(stored->count, 3u);
    w.storage->release(stored);
    w.storage->release(stored);
    EXPECT_EQ(w.storage->size(), 1u);
    EXPECT_EQ(w.storage->find(*s), stored);
    w.storage->release(stored);
    EXPECT_EQ(w.storage->size(), 0u);
    EXPECT_EQ(w.storage->find(*s), nullptr);
}

TEST(POStateStorage, RelationsOfZonesAndDiscreteParts)
{
    World w;
    auto wide = w.state(w.a, 1, {molv::po_testing::atMost(5)});
    auto narrow = w.state(w.a, 1, {molv::po_testing::atMost(3)});
    auto apart = w.state(w.a, 1, {molv::po_testing::atLeast(7)});
    auto elsewhere = w.state(w.b, 1, {molv::po_testing::atMost(3)});
    auto neverStored = w.state(w.a, 99, {molv::po_testing::atMost(3)});
    POStoredState* wideStored = w.storage->store(*wide);
    POStoredState* narrowStored = w.storage->store(*narrow);
    w.storage->store(*elsewhere);

    struct Case
    {
        const char* name;
        const SymbolicState* state;
        dbm::relation_t compare;
    };
    const Case cases[] = {
        {"inside", narrow.get(), dbm::Subset},
        {"equal", wide.get(), dbm::Equal},
        {"disjoint zone", apart.get(), dbm::Different},
        {"other location", elsewhere.get(), dbm::Different},
        {"integers never stored", neverStored.get(), dbm::Different},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(w.storage->compare(*c.state, wideStored), c.compare);
    }
    EXPECT_EQ(w.storage->relation(*elsewhere, wideStored), dbm::Subset);
    EXPECT_EQ(w.storage->compare(*wide, narrowStored), dbm::Superset);
    EXPECT_EQ(w.storage->relation(wideStored, narrowStored), dbm::Superset);
    EXPECT_EQ(w.storage->relation(narrowStored, wideStored), dbm::Subset);
    EXPECT_EQ(w.storage->relation(narrow->getFed().front(), wideStored), dbm::Subset);

    // Looking up never interns: the storage holds what it held.
    const std::uint64_t before = w.storage->size();
    EXPECT_EQ(w.storage->find(*neverStored), nullptr);
    EXPECT_EQ(w.storage->find(*apart), nullptr);
    EXPECT_EQ(w.storage->size(), before);
}

// The relations that read the zones' signatures first answer what the full comparison
// answers for every pair, also where the signatures rule both inclusions out, and a zone
// whose signature rules it out of a stored zone never lies inside it. Zones of few clocks get
// no signature (nothing is ruled out); with more clocks the signatures rule pairs out.
TEST(POStateStorage, SignaturesLeaveEveryRelationAsTheFullComparisonAnswersIt)
{
    using molv::po_testing::atLeast;
    using molv::po_testing::atMost;
    using molv::POMolvStateStorage;
    for (const int extraClocks : {0, 3}) {
        SCOPED_TRACE(testing::Message() << extraClocks << " more clocks");
        World w;
        for (int k = 0; k < extraClocks; ++k)
            w.net.clock("c" + std::to_string(k));
        auto storage = std::make_shared<POMolvStateStorage>();
        storage->setProperty(pipeline::key::SYSTEM, w.net.system.get());
        std::vector<molv::po_testing::StatePtr> states;
        states.push_back(w.state(w.a, 1));
        states.push_back(w.state(w.a, 1, {atMost(0)}));
        states.push_back(w.state(w.a, 1, {atMost(3)}));
        states.push_back(w.state(w.a, 1, {atMost(5)}));
        states.push_back(w.state(w.a, 1, {atLeast(2), atMost(4)}));
        states.push_back(w.state(w.a, 1, {atLeast(7)}));
        std::vector<POStoredState*> stored;
        for (const auto& state : states)
            stored.push_back(storage->store(*state));
        int ruledOut = 0;
        for (std::size_t i = 0; i < states.size(); ++i) {
            const dbm::zone_t& zone = states[i]->getFed().front();
            const storage::ZoneSignature signature = storage->signatureOf(zone);
            for (std::size_t j = 0; j < states.size(); ++j) {
                SCOPED_TRACE(testing::Message() << "zone " << i << " against stored " << j);
                const dbm::relation_t full = zone.relation(states[j]->getFed().front());
                EXPECT_EQ(storage->relation(zone, signature, stored[j]), full);
                EXPECT_EQ(storage->relation(stored[i], stored[j]), full);
                if (!POMolvStateStorage::mayBeInside(signature, stored[j])) {
                    EXPECT_TRUE(full == dbm::Different || full == dbm::Superset);
                    ++ruledOut;
                }
            }
        }
        // With more clocks, x >= 7 against the bounded zones at least.
        if (extraClocks == 0)
            EXPECT_EQ(ruledOut, 0);
        else
            EXPECT_GE(ruledOut, 4);
        for (POStoredState* s : stored)
            storage->release(s);
    }
}

TEST(POStateStorage, ZoneOfDecodesAndLeavesTheZoneAloneForNull)
{
    World w;
    auto s = w.state(w.a, 1, {molv::po_testing::atMost(5)});
    POStoredState* stored = w.storage->store(*s);
    dbm::zone_t zone;
    w.storage->zoneOf(zone, stored);
    EXPECT_TRUE(s->getFed().hasEqualZone(zone));
    auto other = w.state(w.a, 1, {molv::po_testing::atMost(2)});
    dbm::zone_t kept = other->getFed().front();
    w.storage->zoneOf(kept, nullptr);
    EXPECT_TRUE(other->getFed().hasEqualZone(kept));
}

TEST(POStateStorage, SetUpNeedsASharedSystemAndKeepsItsEncoders)
{
    pipeline::testing::TestNetwork net;
    System unowned;
    auto storage = std::make_shared<molv::POMolvStateStorage>();
    EXPECT_THROW(storage->setProperty(pipeline::key::SYSTEM, &unowned), std::bad_weak_ptr);
    EXPECT_EQ(storage->getSystem(), nullptr);

    World w;
    auto s = w.state(w.a, 1);
    POStoredState* stored = w.storage->store(*s);
    // The same System again keeps the stored states; another one is refused while they live.
    w.storage->setProperty(pipeline::key::SYSTEM, w.net.system.get());
    EXPECT_EQ(w.storage->find(*s), stored);
    EXPECT_THROW(w.storage->setProperty(pipeline::key::SYSTEM, net.system.get()), Bug);
    EXPECT_EQ(w.storage->getSystem(), w.net.system.get());
}

// Stored states still referenced when the storage goes are freed with it (the sanitizer's
// leak check watches this test).
TEST(POStateStorage, StatesStillReferencedAreFreedWithTheStorage)
{
    World w;
    for (std::int32_t v = 0; v < 50; ++v) {
        auto s = w.state(v % 2 == 0 ? w.a : w.b, v, {molv::po_testing::atMost(v)}, 1, v % 9);
        w.storage->store(*s);
        w.storage->store(*s);
    }
    EXPECT_EQ(w.storage->size(), 50u);
    w.storage.reset();
}

}  // namespace

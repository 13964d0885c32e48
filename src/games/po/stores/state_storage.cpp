/*
 * Interns symbolic states as counted records of encoded discrete vectors, an encoded zone and an
 * observation word. A storing call first looks the locations and integers up as handles, then
 * hashes the zone, searches the table for a record with those handles and an equal zone, and
 * either raises its count or builds a new record. setProperty must supply a System first, since
 * the encoders come from it. The records, the discrete parts handed to callers and the two
 * encoders share one set of handles, so each handle a record takes is given back when that record
 * is freed.
 */
#include "games/po/stores/state_storage.h"

#include "base/allocator.h"
#include "base/exceptions.h"
#include "games/discrete_hash.h"
#include "model/system/system.h"
#include "pipeline/properties.h"
#include "storage/discrete_storage.h"
#include "storage/hashing.h"

#include <cassert>

namespace molv {

namespace {

// The discrete encoder "HashMap + Compress integers" and the zone encoder that copies the
// DBM without its diagonal on 16-bit bounds.
constexpr int discreteKind = 1;
constexpr unsigned zoneKind = 1;

// Returns a reference into the state's federation, so it is good only while that federation stays
// unchanged.
const dbm::zone_t& firstZone(const SymbolicState& state)
{
    assert(!state.getFed().isEmpty());
    return state.getFed().front();
}

}  // namespace

// The body runs before the members are destroyed, so both encoders are still there to take the
// handles back. If no System was ever set the table is empty and the null encoders are not
// touched.
POMolvStateStorage::~POMolvStateStorage()
{
    // Stored states still referenced when the solve ends go with the storage; their handles
    // go back to the encoders, which this storage may share with nobody else.
    table.forEach([this](POStoredState* stored) { freeStored(stored); });
}

void POMolvStateStorage::setProperty(const char* key, const void* value)
{
    if (key != pipeline::key::SYSTEM)
        return;
    auto* given = const_cast<System*>(static_cast<const System*>(value));
    if (given == system && discrete != nullptr)
        return;  // the same System broadcast again: the stored states keep their encoders
    // Handles have meaning only to the encoder that issued them, so the encoders can be replaced
    // only when no record holds any.
    if (table.size() != 0)
        throw Bug("The partial-observability state storage cannot change its System while it holds states");
    // Taken first: a System without a shared owner leaves the storage as it was.
    std::shared_ptr<System> owned = given->shared_from_this();
    system = given;
    // A clocks.size() of 5 leaves all signatures empty; 6 turns them on. The choice holds for all
    // records, because it cannot change while the table has any.
    signing = given->clocks.size() >= signedDimension;
    meta = given->metaWordCount > 0;
    discrete = storage::createDiscreteStorage(std::move(owned), discreteKind);
    zones = storage::createZoneStorage(std::make_shared<base::DataAllocator>(), 0, zoneKind);
}

// The hashes are filled in even when the look-up fails, so a caller can intern the vectors later
// without hashing again. Unless both vectors are known, found stays false and the handles must not
// be used.
PODiscretePart POMolvStateStorage::discretePart(const DiscreteState& state)
{
    PODiscretePart part{hashDiscrete(state)};
    const auto [integers, integersFound] = discrete->storeVariables(state, part.hashes.integers, true);
    if (!integersFound)
        return part;
    const auto [locations, locationsFound] = discrete->storeLocations(state, part.hashes.locations, true);
    part.locations = locations;
    part.integers = integers;
    part.found = locationsFound;
    return part;
}

// With dimension 1 the zone hash is left out, so equal zones cannot end up under different hashes.
std::uint32_t POMolvStateStorage::tableHash(std::uint32_t key, const dbm::zone_t& zone, std::uint32_t zoneHash)
{
    // Every zone of dimension 1 is equal to every other (the null handle).
    if (zone.dimension() <= 1)
        return key;
    return storage::mixHashes(key, zoneHash, 1);
}

POStoredState* POMolvStateStorage::insert(const SymbolicState& state)
{
    assert(discrete != nullptr && "verifier:SYSTEM must be set before states are stored");
    const dbm::zone_t& zone = firstZone(state);
    // A part with found false makes insertHashed intern both vectors itself, which takes the
    // references the new record needs.
    const PODiscretePart unknown{hashDiscrete(state)};
    return insertHashed(state, zone, unknown, storage::hashZone(zone), signatureOf(zone));
}

POStoredState* POMolvStateStorage::insertHashed(const SymbolicState& state, const dbm::zone_t& zone,
                                                const PODiscretePart& part, std::uint32_t zoneHash,
                                                const storage::ZoneSignature& signature)
{
    assert(signature == signatureOf(zone));
    const DiscreteHashes& hashes = part.hashes;
    const std::uint32_t meta = metaHash(state);
    auto* stored = new POStoredState;
    // Interning a vector already interned takes one more reference to its handle.
    stored->integers = part.found ? discrete->retainVariables(part.integers)
                                  : discrete->storeVariables(state, hashes.integers, false).first;
    // Meta variables are stored from the state in either case, as a discrete part carries no
    // handle for them.
    stored->meta = discrete->storeMeta(state, meta, false).first;
    stored->locations = part.found ? discrete->retainLocations(part.locations)
                                   : discrete->storeLocations(state, hashes.locations, false).first;
    stored->zone = zones->store(zone, zoneHash);
    stored->signature = signature;
    stored->observation = state.getObservation();
    // The unmixed key serves comparison and hashOf; the mixed hash is kept as well because release
    // needs it to find the record in the table again.
    stored->key = hashes.discrete;
    stored->hash = tableHash(hashes.discrete, zone, zoneHash);
    table.insert(stored, stored->hash);
    return stored;
}

POStoredState* POMolvStateStorage::findStored(const PODiscretePart& part, const dbm::zone_t& zone, std::uint32_t hash)
{
    assert(part.found);
    const std::uint32_t key = part.hashes.discrete;
    // Different contents can share a table hash, so key and handles are compared first, and the
    // costlier zone relation runs only for records that pass.
    return table.find(hash, [&](const POStoredState* stored) {
        return stored->key == key && stored->locations == part.locations && stored->integers == part.integers &&
               zones->relation(zone, stored->zone) == dbm::Equal;
    });
}

POStoredState* POMolvStateStorage::find(const SymbolicState& state)
{
    assert(discrete != nullptr);
    const PODiscretePart part = discretePart(state);
    // Each record holds references to its two vectors, so if either is not interned no record can
    // match, and the zone need not be hashed.
    if (!part.found)
        return nullptr;
    const dbm::zone_t& zone = firstZone(state);
    return findStored(part, zone, tableHash(part.hashes.discrete, zone, storage::hashZone(zone)));
}

POStoredState* POMolvStateStorage::store(const SymbolicState& state)
{
    const dbm::zone_t& zone = firstZone(state);
    return store(state, zone, signatureOf(zone));
}

POStoredState* POMolvStateStorage::store(const SymbolicState& state, const dbm::zone_t& zone,
                                         const storage::ZoneSignature& signature)
{
    assert(discrete != nullptr);
    PODiscretePart part = discretePart(state);
    return store(state, part, zone, signature);
}

POStoredState* POMolvStateStorage::store(const SymbolicState& state, PODiscretePart& part, const dbm::zone_t& zone,
                                         const storage::ZoneSignature& signature)
{
    assert(discrete != nullptr && !zone.isEmpty() && zone.dimension() == firstZone(state).dimension());
    assert(part.hashes.discrete == discreteHash(state));
    const std::uint32_t zoneHash = storage::hashZone(zone);
    if (part.found) {
        if (POStoredState* stored = findStored(part, zone, tableHash(part.hashes.discrete, zone, zoneHash))) {
            ++stored->count;
            return stored;
        }
        // The discrete part is known but not with this zone: the new record takes one more
        // reference to each handle.
        return insertHashed(state, zone, part, zoneHash, signature);
    }
    POStoredState* stored = insertHashed(state, zone, part, zoneHash, signature);
    // The handles are lent to the part, with no reference of its own. When two zones of a new
    // state are stored in turn, the first call interns the vectors and the second finds them by
    // handle, provided the first record has not been released in between.
    part.locations = stored->locations;
    part.integers = stored->integers;
    part.found = true;
    return stored;
}

void POMolvStateStorage::retain(const PODiscretePart& part)
{
    assert(part.found);
    discrete->retainLocations(part.locations);
    discrete->retainVariables(part.integers);
}

void POMolvStateStorage::release(const PODiscretePart& part)
{
    assert(part.found);
    discrete->releaseLocations(part.locations);
    discrete->releaseVariables(part.integers);
}

PODiscretePart POMolvStateStorage::intern(const SymbolicState& state, PODiscretePart part)
{
    assert(part.hashes.discrete == discreteHash(state));
    if (part.found) {
        retain(part);
        return part;
    }
    // The references taken here belong to the caller, just as those from retain do in the branch
    // above.
    part.integers = discrete->storeVariables(state, part.hashes.integers, false).first;
    part.locations = discrete->storeLocations(state, part.hashes.locations, false).first;
    part.found = true;
    return part;
}

POStoredState* POMolvStateStorage::store(const PODiscretePart& part, observation_t word, const dbm::zone_t& zone,
                                         std::uint32_t zoneHash, const storage::ZoneSignature& signature)
{
    // The record made here keeps its meta handle at 0, hence the demand for a System without meta
    // variables.
    assert(part.found && !meta && !zone.isEmpty() && zoneHash == storage::hashZone(zone));
    assert(signature == signatureOf(zone));
    const std::uint32_t hash = tableHash(part.hashes.discrete, zone, zoneHash);
    // On a match the given word is dropped: a zone stored with word 5 and then with word 9 gives
    // one record, still labelled 5.
    if (POStoredState* stored = findStored(part, zone, hash)) {
        ++stored->count;
        return stored;
    }
    auto* stored = new POStoredState;
    stored->integers = discrete->retainVariables(part.integers);
    stored->locations = discrete->retainLocations(part.locations);
    stored->zone = zones->store(zone, zoneHash);
    stored->signature = signature;
    stored->observation = word;
    stored->key = part.hashes.discrete;
    stored->hash = hash;
    table.insert(stored, hash);
    return stored;
}

void POMolvStateStorage::release(POStoredState* stored)
{
    assert(stored != nullptr && stored->count > 0);
    if (--stored->count > 0)
        return;
    // Unlinking comes first, while the record is still intact; freeing it earlier would leave the
    // table pointing at deleted memory.
    table.remove(stored, stored->hash);
    freeStored(stored);
}

// Does not touch the table, so the caller must have unlinked the record or be discarding the whole
// table.
void POMolvStateStorage::freeStored(POStoredState* stored)
{
    discrete->releaseVariables(stored->integers);
    discrete->releaseMeta(stored->meta);
    discrete->releaseLocations(stored->locations);
    zones->release(stored->zone);
    delete stored;
}

SymbolicState* POMolvStateStorage::materialise(const POStoredState* stored)
{
    assert(system != nullptr && stored != nullptr);
    SymbolicState* state = system->newSymbolicState();
    discrete->decodeLocations(*state, stored->locations);
    discrete->decodeVariables(*state, stored->integers);
    discrete->decodeMeta(*state, stored->meta);
    dbm::zone_t zone;
    zones->decode(zone, stored->zone);
    state->getFed().assignZone(zone);
    state->setObservation(stored->observation);
    return state;
}

dbm::relation_t POMolvStateStorage::compare(const SymbolicState& state, const POStoredState* stored)
{
    return sameDiscrete(state, stored) ? relation(state, stored) : dbm::Different;
}

bool POMolvStateStorage::sameDiscrete(const SymbolicState& state, const POStoredState* stored)
{
    // Hashes and looks up the live state on each call; a loop over many records should make the
    // part once and use the overload that takes it.
    return sameDiscrete(discretePart(state), stored);
}

dbm::relation_t POMolvStateStorage::relation(const SymbolicState& state, const POStoredState* stored)
{
    return zones->relation(firstZone(state), stored->zone);
}

dbm::relation_t POMolvStateStorage::relation(const POStoredState* a, const POStoredState* b)
{
    // Empty signatures pass this test, so small systems go straight to the full comparison.
    if (!storage::ZoneSignature::mayBeRelated(a->signature, b->signature))
        return dbm::Different;
    return zones->relationStored(a->zone, b->zone);
}

dbm::relation_t POMolvStateStorage::relation(const dbm::zone_t& zone, const POStoredState* stored)
{
    return zones->relation(zone, stored->zone);
}

dbm::relation_t POMolvStateStorage::relation(const dbm::zone_t& zone, const storage::ZoneSignature& signature,
                                             const POStoredState* stored)
{
    // A signature of some other zone could turn a real inclusion into Different, so it must be
    // made from this very zone.
    assert(signature == signatureOf(zone));
    if (!storage::ZoneSignature::mayBeRelated(signature, stored->signature))
        return dbm::Different;
    return zones->relation(zone, stored->zone);
}

void POMolvStateStorage::zoneOf(dbm::zone_t& out, const POStoredState* stored)
{
    if (stored != nullptr)
        zones->decode(out, stored->zone);
}

}  // namespace molv

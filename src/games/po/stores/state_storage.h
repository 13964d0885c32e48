#ifndef VASKEL_GAMES_PO_STORES_STATE_STORAGE_H
#define VASKEL_GAMES_PO_STORES_STATE_STORAGE_H

// molv::POMolvStateStorage: the one store of symbolic states of a partial-observability solve.
// A stored state (molv::POStoredState) is one discrete state, one zone and the observation
// word the state had when it was stored, kept in the compact encodings of the discrete storage
// ("HashMap + Compress integers") and the zone storage (DBM copy on 16-bit bounds), and shared
// by reference count. The set graph, the passed/waiting list of states and the set builder
// hold references to stored states instead of copies.
//
// A state's key is the state key (molv::discreteHash: the integer vector hashed with the
// location vector's hash as seed); meta variables, the zone and the observation word do not
// enter the key. The table (molv::POStoredTable) files a stored state under its key mixed
// with the hash of its zone, so that `find` reads only the stored states that may hold an
// equal zone, not every zone of the discrete state. Two stored states have the same discrete part exactly when their location
// handles and their integer handles are equal (both encoders intern their input). `find`
// and `store` match on locations, integers and an equal zone only: states that differ in
// their meta variables or in their observation word are one stored state, which keeps what
// the first of them brought.
//
// Every stored state keeps the signature of its zone (storage::ZoneSignature), so that the
// relation calls that are given the signature of the live zone, and those between stored
// states, answer dbm::Different without decoding the stored zone when the signatures rule
// both inclusions out: the answers are those of the full comparison. Zones of fewer than
// `signedDimension` clocks (reference clock included) are compared in a few dozen bound
// tests, fewer than a signature takes to make: their signatures are left empty (every bit
// clear), which rules nothing out.
//
// A state handed to the storage must have a federation whose first zone is not empty; only
// that first zone is stored (callers split federations first). For a system without clocks
// (zone dimension 1) every zone handle is null, and a null zone is equal to every zone.
//
// Set-up: the solver makes the storage with a shared owner and sets "verifier:SYSTEM" (a
// System owned by a shared pointer, else std::bad_weak_ptr), which builds both encoders;
// nothing is stored before. Stored states live until `release` drops their last reference;
// destroying the storage frees the ones still in it, so a long-lived server gets back the
// memory of every solve. Single-threaded.

#include "dbm/constraints.h"
#include "dbm/zone.h"
#include "games/discrete_hash.h"
#include "games/po/items.h"
#include "games/po/stores/stored_table.h"
#include "pipeline/connectable.h"
#include "storage/discrete_values.h"
#include "storage/zone_signature.h"
#include "storage/zone_storage.h"

#include <cstdint>
#include <memory>

class DiscreteState;
class System;

namespace storage {
class DiscreteStorage;
}

namespace molv {

// An element of the storage's table; `hash` is the state key mixed with the zone's hash
// (the hash it is filed under), `key` the state key.
struct POStoredState
{
    std::uint32_t hash = 0;
    std::uint32_t key = 0;
    observation_t observation = 0;
    storage::DiscreteHandle locations = 0;
    storage::DiscreteHandle integers = 0;
    storage::DiscreteHandle meta = 0;
    storage::ZoneStorage::Handle zone = nullptr;
    storage::ZoneSignature signature;
    std::uint32_t count = 1;
};

// The discrete part of a live state as the storage looks it up (POMolvStateStorage::
// discretePart): its hashes and, when both vectors are interned, their handles. For callers
// that compare one state with many stored states or store several of its zones: looked up
// once, matched by handle.
struct PODiscretePart
{
    DiscreteHashes hashes{};
    storage::DiscreteHandle locations = 0;
    storage::DiscreteHandle integers = 0;
    // Both vectors were interned before: some stored state may hold them.
    bool found = false;
};

class POMolvStateStorage : public pipeline::Connectable, public std::enable_shared_from_this<POMolvStateStorage>
{
public:
    POMolvStateStorage() = default;
    // Frees every stored state still in the table, whatever its count.
    ~POMolvStateStorage() override;

    // "verifier:SYSTEM": keeps the System and builds the encoders; other keys are ignored.
    void setProperty(const char* key, const void* value) override;

    // A new stored state with count 1, without looking for an equal one.
    POStoredState* insert(const SymbolicState& state);
    // The stored state with the state's locations and integers and a zone equal to its first
    // zone (the newest when `insert` made several), or null; no count changes and nothing is
    // interned.
    POStoredState* find(const SymbolicState& state);
    // `find` with one more reference, or `insert`.
    POStoredState* store(const SymbolicState& state);
    // The same for the state's discrete part with another zone (not empty, of the state's
    // dimension) and its signature (`signatureOf`), as if it were the state's first zone;
    // the state, its discrete part and the zone are hashed and looked up once.
    POStoredState* store(const SymbolicState& state, const dbm::zone_t& zone, const storage::ZoneSignature& signature);
    // The same with the state's discrete part already looked up (`discretePart` of this
    // state). The part's handles must still be interned: between the look-up and this call no
    // release may have dropped the last reference to them (`retain` holds one). When the call
    // interns the part, `part` takes the new handles.
    POStoredState* store(const SymbolicState& state, PODiscretePart& part, const dbm::zone_t& zone,
                         const storage::ZoneSignature& signature);
    // One more reference to the handles of a found part, so that releasing stored states
    // cannot drop them; `release(part)` gives it back.
    void retain(const PODiscretePart& part);
    void release(const PODiscretePart& part);
    // The state's part (`discretePart` of it) holding one reference to each of its vectors,
    // interned now when they were not; `release(part)` gives it back.
    PODiscretePart intern(const SymbolicState& state, PODiscretePart part);
    // `store` for a zone of a discrete part held by `intern`, labelled with the word, in a
    // System without meta variables (`keepsMeta` false): no live state is needed.
    POStoredState* store(const PODiscretePart& part, observation_t word, const dbm::zone_t& zone,
                         std::uint32_t zoneHash, const storage::ZoneSignature& signature);
    // Whether the System's states have meta variables, which a stored state keeps from the
    // state it was first stored from.
    bool keepsMeta() const noexcept { return meta; }
    // The hash a stored state of the key and zone is filed under (POStoredState::hash), given
    // the zone's storage::hashZone.
    static std::uint32_t tableHash(std::uint32_t key, const dbm::zone_t& zone, std::uint32_t zoneHash);
    // Drops one reference; the last one unlinks the stored state, releases its handles and
    // frees it.
    void release(POStoredState* stored);
    void addRef(POStoredState* stored) noexcept { ++stored->count; }
    // One more reference; returns the key.
    std::uint32_t addRefAndHash(POStoredState* stored) noexcept
    {
        ++stored->count;
        return stored->key;
    }

    // A state of the System's pool holding the stored discrete part, the stored zone as its
    // whole federation and the stored observation word; the caller owns it.
    SymbolicState* materialise(const POStoredState* stored);

    // 0 when the locations or the integers differ, else the relation code of the state's first
    // zone to the stored zone.
    dbm::relation_t compare(const SymbolicState& state, const POStoredState* stored);
    // Whether both stored states have the same locations and integers (meta variables aside).
    static bool sameDiscrete(const POStoredState* a, const POStoredState* b) noexcept
    {
        return a->locations == b->locations && a->integers == b->integers;
    }
    // Whether the live state has the stored state's locations and integers (meta aside).
    bool sameDiscrete(const SymbolicState& state, const POStoredState* stored);
    // The state's hashes, and its locations and integers as interned handles; nothing is
    // interned.
    PODiscretePart discretePart(const DiscreteState& state);
    // Whether the stored state has the part's locations and integers.
    static bool sameDiscrete(const PODiscretePart& part, const POStoredState* stored) noexcept
    {
        return part.found && part.locations == stored->locations && part.integers == stored->integers;
    }
    // Relation codes of zones to a stored zone, with no test of the discrete parts.
    dbm::relation_t relation(const SymbolicState& state, const POStoredState* stored);
    dbm::relation_t relation(const POStoredState* a, const POStoredState* b);
    dbm::relation_t relation(const dbm::zone_t& zone, const POStoredState* stored);
    // The same for a zone whose signature (`signatureOf`) the caller made once for many calls.
    dbm::relation_t relation(const dbm::zone_t& zone, const storage::ZoneSignature& signature,
                             const POStoredState* stored);
    storage::ZoneSignature signatureOf(const dbm::zone_t& zone) const noexcept
    {
        return signing ? storage::ZoneSignature::of(zone) : storage::ZoneSignature{};
    }
    static constexpr std::uint32_t signedDimension = 6;
    // False when a zone of the signature cannot lie inside (nor be equal to) the stored zone.
    static bool mayBeInside(const storage::ZoneSignature& signature, const POStoredState* stored) noexcept
    {
        return storage::ZoneSignature::mayBeInside(signature, stored->signature);
    }

    static observation_t observationOf(const POStoredState* stored) noexcept { return stored->observation; }
    static std::uint32_t hashOf(const POStoredState* stored) noexcept { return stored->key; }
    // Decodes the stored zone into `out`; a null stored state leaves `out` unchanged.
    void zoneOf(dbm::zone_t& out, const POStoredState* stored);

    // The number of stored states.
    std::uint64_t size() const noexcept { return table.size(); }
    System* getSystem() const noexcept { return system; }

private:
    // The stored state of the part (found) with a zone equal to the one given, of the table
    // hash, or null.
    POStoredState* findStored(const PODiscretePart& part, const dbm::zone_t& zone, std::uint32_t hash);
    // A new stored state as `insert` makes it, from the part and hashes already made (a
    // found part's handles are taken once more instead of interned again).
    POStoredState* insertHashed(const SymbolicState& state, const dbm::zone_t& zone, const PODiscretePart& part,
                                std::uint32_t zoneHash, const storage::ZoneSignature& signature);
    void freeStored(POStoredState* stored);

    POStoredTable<POStoredState> table;
    std::shared_ptr<storage::DiscreteStorage> discrete;
    std::shared_ptr<storage::ZoneStorage> zones;
    System* system = nullptr;
    // The System's zones have at least `signedDimension` clocks.
    bool signing = false;
    bool meta = false;
};

}  // namespace molv

#endif

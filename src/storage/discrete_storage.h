#ifndef VASKEL_STORAGE_DISCRETE_STORAGE_H
#define VASKEL_STORAGE_DISCRETE_STORAGE_H

// storage::DiscreteStorage: keeps one shared, reference-counted copy of every distinct
// location vector, integer-variable vector and meta-variable vector of the discrete states
// a store of symbolic states keeps, named by 64-bit handles (0: an empty part). The caller
// hashes each part (storage/hashing.h); the storage compares encoded bytes.
//
// Two kinds: "HashMap + Copy integers" (kind 0; plain 32-bit values) and "HashMap +
// Compress integers" (any other kind; packed locations and compressed variables). The
// state-independent machinery is storage::IntVectorStorage (storage/int_vector_storage.h);
// storage::SimpleIntStorage adapts it to the states of one System.
//
// A location is named by its number within its process. States handed to the storage must
// belong to the storage's System and have its sizes (one location per process, one value per
// stored variable and meta word); decoding overwrites their elements and never resizes.
// Handles stay valid until their last reference is released, or until `clear`.

#include "storage/discrete_encoders.h"
#include "storage/int_vector_storage.h"

#include <cstdint>
#include <memory>
#include <utility>

class DiscreteState;
class System;

namespace storage {

class DiscreteStorage : public std::enable_shared_from_this<DiscreteStorage>
{
public:
    // {handle, found}: found is true when an equal value was stored already (and for an
    // empty part, handle 0). With lookupOnly nothing is filed and no count changes; a miss
    // answers a handle that must not be used.
    using StoreResult = std::pair<DiscreteHandle, bool>;

    virtual ~DiscreteStorage() = default;

    // Whether the storage holds the states of `system` as it is now: made for that System,
    // whose layout (processes, integer and meta words) has not changed since. A System grows
    // when a search adds its hidden variables or a query its own; the states of the grown
    // System have words that a storage made before would drop.
    virtual bool serves(const System& system) const = 0;

    virtual void decodeLocations(DiscreteState& state, DiscreteHandle h) = 0;
    virtual StoreResult storeLocations(const DiscreteState& state, std::uint32_t hash, bool lookupOnly) = 0;
    virtual bool equalLocations(const DiscreteState& state, DiscreteHandle h) = 0;
    virtual void decodeVariables(DiscreteState& state, DiscreteHandle h) = 0;
    virtual void decodeMeta(DiscreteState& state, DiscreteHandle h) = 0;
    virtual StoreResult storeVariables(const DiscreteState& state, std::uint32_t hash, bool lookupOnly) = 0;
    virtual StoreResult storeMeta(const DiscreteState& state, std::uint32_t hash, bool lookupOnly) = 0;
    virtual bool equalVariables(const DiscreteState& state, DiscreteHandle h) = 0;
    // Forgets every stored value: the next handle handed out is 1.
    virtual void clear() = 0;
    virtual void releaseLocations(DiscreteHandle h) = 0;
    virtual void releaseVariables(DiscreteHandle h) = 0;
    virtual void releaseMeta(DiscreteHandle h) = 0;
    virtual DiscreteHandle retainLocations(DiscreteHandle h) = 0;
    virtual DiscreteHandle retainVariables(DiscreteHandle h) = 0;
    virtual bool isUniqueLocations(DiscreteHandle h) = 0;
    virtual bool isUniqueVariables(DiscreteHandle h) = 0;
    virtual bool isUniqueMeta(DiscreteHandle h) = 0;
};

// The encoder layout of a System's states: locations per process (static, then spawned),
// stored integer words and meta words.
DiscreteLayout discreteLayoutOf(const System& system);

template <typename Encoder>
class SimpleIntStorage final : public DiscreteStorage
{
public:
    explicit SimpleIntStorage(std::shared_ptr<System> system);

    bool serves(const System& other) const override;

    void decodeLocations(DiscreteState& state, DiscreteHandle h) override;
    StoreResult storeLocations(const DiscreteState& state, std::uint32_t hash, bool lookupOnly) override;
    bool equalLocations(const DiscreteState& state, DiscreteHandle h) override;
    void decodeVariables(DiscreteState& state, DiscreteHandle h) override;
    void decodeMeta(DiscreteState& state, DiscreteHandle h) override;
    StoreResult storeVariables(const DiscreteState& state, std::uint32_t hash, bool lookupOnly) override;
    StoreResult storeMeta(const DiscreteState& state, std::uint32_t hash, bool lookupOnly) override;
    bool equalVariables(const DiscreteState& state, DiscreteHandle h) override;
    void clear() override { vectors.clear(); }
    void releaseLocations(DiscreteHandle h) override { vectors.releaseLocations(h); }
    void releaseVariables(DiscreteHandle h) override { vectors.releaseVariables(h); }
    void releaseMeta(DiscreteHandle h) override { vectors.releaseMeta(h); }
    DiscreteHandle retainLocations(DiscreteHandle h) override { return vectors.retain(h); }
    DiscreteHandle retainVariables(DiscreteHandle h) override { return vectors.retain(h); }
    bool isUniqueLocations(DiscreteHandle h) override { return vectors.isUnique(h); }
    bool isUniqueVariables(DiscreteHandle h) override { return vectors.isUnique(h); }
    bool isUniqueMeta(DiscreteHandle h) override { return vectors.isUnique(h); }

    const IntVectorStorage<Encoder>& intVectors() const noexcept { return vectors; }

private:
    std::shared_ptr<System> system;
    DiscreteLayout layout;
    IntVectorStorage<Encoder> vectors;
};

// Kind 0: SimpleIntStorage<CopyEncoder>; any other kind: SimpleIntStorage<AlignedEncoder>.
std::shared_ptr<DiscreteStorage> createDiscreteStorage(std::shared_ptr<System> system, int kind);

// The display name of a discrete storage kind.
const char* discreteStorageName(int kind);

}  // namespace storage

#endif

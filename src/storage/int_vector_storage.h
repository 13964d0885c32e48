#ifndef VASKEL_STORAGE_INT_VECTOR_STORAGE_H
#define VASKEL_STORAGE_INT_VECTOR_STORAGE_H

// storage::IntVectorStorage<Encoder>: the discrete storage at the level of its three
// parts, independent of state objects. A location vector is given as the index of each
// process's current location (through `indexOf(p)`, given back through `setIndex(p, i)`),
// integer and meta vectors as arrays of int32 values of the layout's sizes.
//
// Each part is encoded by the Encoder (CopyEncoder or AlignedEncoder) and kept once in a
// storage::DiscreteValueStore; locations are filed in one table, integer and meta vectors
// share the other. A part that is empty for the layout (no process, no integer variable, no
// meta variable) is handle 0: storing it answers {0, true}, comparing it answers true and
// decoding it changes nothing. Meta vectors have no equality test: they are not part of a
// state's identity. See storage/discrete_values.h for handles, counts and hashes.

#include "storage/discrete_encoders.h"
#include "storage/discrete_values.h"

#include <cstdint>
#include <utility>

namespace storage {

template <typename Encoder>
class IntVectorStorage
{
public:
    using Table = DiscreteValueStore::Table;

    explicit IntVectorStorage(const DiscreteLayout& layout)
        : encoder(layout), integerCount(layout.integerCount), metaCount(layout.metaCount)
    {
    }

    template <typename IndexOf>
    std::pair<DiscreteHandle, bool> storeLocations(IndexOf indexOf, std::uint32_t hash, bool lookupOnly)
    {
        if (encoder.processCount() == 0)
            return {0, true};
        return values.store(Table::locations, encoder.encodeLocations(indexOf), hash, lookupOnly);
    }
    std::pair<DiscreteHandle, bool> storeVariables(const std::int32_t* ints, std::uint32_t hash, bool lookupOnly)
    {
        if (integerCount == 0)
            return {0, true};
        return values.store(Table::variables, encoder.encodeIntegers(ints), hash, lookupOnly);
    }
    std::pair<DiscreteHandle, bool> storeMeta(const std::int32_t* meta, std::uint32_t hash, bool lookupOnly)
    {
        if (metaCount == 0)
            return {0, true};
        return values.store(Table::variables, encoder.encodeMeta(meta), hash, lookupOnly);
    }

    template <typename IndexOf>
    bool equalLocations(IndexOf indexOf, DiscreteHandle h)
    {
        if (h == 0)
            return encoder.processCount() == 0;
        return values.equal(h, encoder.encodeLocations(indexOf));
    }
    bool equalVariables(const std::int32_t* ints, DiscreteHandle h)
    {
        if (h == 0)
            return integerCount == 0;
        return values.equal(h, encoder.encodeIntegers(ints));
    }

    template <typename SetIndex>
    void decodeLocations(DiscreteHandle h, SetIndex setIndex) const
    {
        if (h != 0)
            encoder.decodeLocations(values.value(h), setIndex);
    }
    void decodeVariables(DiscreteHandle h, std::int32_t* ints) const
    {
        if (h != 0)
            encoder.decodeIntegers(values.value(h), ints);
    }
    void decodeMeta(DiscreteHandle h, std::int32_t* meta) const
    {
        if (h != 0)
            encoder.decodeMeta(values.value(h), meta);
    }

    DiscreteHandle retain(DiscreteHandle h) noexcept { return values.retain(h); }
    bool isUnique(DiscreteHandle h) const noexcept { return values.isUnique(h); }
    void releaseLocations(DiscreteHandle h) { values.release(h, Table::locations); }
    void releaseVariables(DiscreteHandle h) { values.release(h, Table::variables); }
    void releaseMeta(DiscreteHandle h) { values.release(h, Table::variables); }
    void clear() noexcept { values.clear(); }

    const DiscreteValueStore& valueStore() const noexcept { return values; }
    const Encoder& getEncoder() const noexcept { return encoder; }

private:
    DiscreteValueStore values;
    Encoder encoder;
    std::uint32_t integerCount;
    std::uint32_t metaCount;
};

}  // namespace storage

#endif

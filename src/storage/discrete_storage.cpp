/*
 * Adapts the states of one System to the encoded vector storage. Storing hands the vectors an
 * index callback or a raw value pointer; decoding writes back into a state that already has its
 * full size. Locations travel as numbers and become pointers again through the System, while
 * integer and meta words pass unchanged. The layout is taken once at construction, and serves
 * compares it with the System's present one.
 */
#include "storage/discrete_storage.h"

#include "model/states/discrete_state.h"
#include "model/system/location.h"
#include "model/system/process.h"
#include "model/system/system.h"

#include <cassert>

namespace storage {

DiscreteLayout discreteLayoutOf(const System& system)
{
    DiscreteLayout layout;
    // Entry p must describe process p, because the callbacks below use the same index for
    // state.locations and getProcess.
    for (std::uint64_t p = 0; p < system.processCount(); ++p)
        layout.locationCounts.push_back(static_cast<std::uint32_t>(system.getProcess(p)->locations.size()));
    layout.integerCount = static_cast<std::uint32_t>(system.storedVariables.size() + system.dynamicIntWordCount);
    layout.metaCount = static_cast<std::uint32_t>(system.metaWordCount);
    return layout;
}

// Members are initialised in declaration order: system takes over the pointer, then layout reads
// through it, then vectors uses layout. Declaring them in another order would read a member before
// it is set. The owner must not be null.
template <typename Encoder>
SimpleIntStorage<Encoder>::SimpleIntStorage(std::shared_ptr<System> owner)
    : system(std::move(owner)), layout(discreteLayoutOf(*system)), vectors(layout)
{
}

template <typename Encoder>
bool SimpleIntStorage<Encoder>::serves(const System& other) const
{
    // Another System is refused even with an equal layout, since decoding yields pointers into
    // this one. The address test comes first, so a foreign System costs no layout computation.
    return &other == system.get() && discreteLayoutOf(other) == layout;
}

namespace {

// The location numbers of a state, as the encoders ask for them.
auto indicesOf(const DiscreteState& state)
{
    // The callback refers to the state without copying it, so it must not outlive the call it is
    // passed to.
    return [&state](std::uint64_t p) {
        assert(state.locations[p] != nullptr);
        // This number must equal the location's position in its process's list, because
        // decodeLocations uses it as an index there.
        return static_cast<std::uint32_t>(state.locations[p]->number);
    };
}

}  // namespace

template <typename Encoder>
void SimpleIntStorage<Encoder>::decodeLocations(DiscreteState& state, DiscreteHandle h)
{
    vectors.decodeLocations(h, [&](std::uint64_t p, std::uint32_t i) {
        state.locations[p] = system->getProcess(p)->locations[i];
    });
}

template <typename Encoder>
DiscreteStorage::StoreResult SimpleIntStorage<Encoder>::storeLocations(const DiscreteState& state,
                                                                        std::uint32_t hash, bool lookupOnly)
{
    return vectors.storeLocations(indicesOf(state), hash, lookupOnly);
}

template <typename Encoder>
bool SimpleIntStorage<Encoder>::equalLocations(const DiscreteState& state, DiscreteHandle h)
{
    return vectors.equalLocations(indicesOf(state), h);
}

template <typename Encoder>
void SimpleIntStorage<Encoder>::decodeVariables(DiscreteState& state, DiscreteHandle h)
{
    // Only a pointer is passed, so no size is checked here: the buffer must already hold
    // layout.integerCount words.
    vectors.decodeVariables(h, state.intValues.data());
}

template <typename Encoder>
void SimpleIntStorage<Encoder>::decodeMeta(DiscreteState& state, DiscreteHandle h)
{
    vectors.decodeMeta(h, state.metaValues.data());
}

template <typename Encoder>
DiscreteStorage::StoreResult SimpleIntStorage<Encoder>::storeVariables(const DiscreteState& state,
                                                                        std::uint32_t hash, bool lookupOnly)
{
    return vectors.storeVariables(state.intValues.data(), hash, lookupOnly);
}

template <typename Encoder>
DiscreteStorage::StoreResult SimpleIntStorage<Encoder>::storeMeta(const DiscreteState& state, std::uint32_t hash,
                                                                   bool lookupOnly)
{
    return vectors.storeMeta(state.metaValues.data(), hash, lookupOnly);
}

template <typename Encoder>
bool SimpleIntStorage<Encoder>::equalVariables(const DiscreteState& state, DiscreteHandle h)
{
    return vectors.equalVariables(state.intValues.data(), h);
}

// The member templates are defined in this source file, so each encoder used elsewhere needs its
// instantiation here.
template class SimpleIntStorage<CopyEncoder>;
template class SimpleIntStorage<AlignedEncoder>;

std::shared_ptr<DiscreteStorage> createDiscreteStorage(std::shared_ptr<System> system, int kind)
{
    // This choice must agree with discreteStorageName, which makes the same test on its own.
    if (kind == 0)
        return std::make_shared<SimpleIntStorage<CopyEncoder>>(std::move(system));
    return std::make_shared<SimpleIntStorage<AlignedEncoder>>(std::move(system));
}

const char* discreteStorageName(int kind)
{
    return kind == 0 ? "HashMap + Copy integers" : "HashMap + Compress integers";
}

}  // namespace storage

/*
 * Stores finished expansions in hash buckets and replays them only after a full comparison with
 * the source and actions. A caller tries `find` first. On a miss it brackets the real expansion
 * with `begin` and `commit` or `abandon`, and the record calls in between append to the one
 * pending recording. That recording counts toward the held states only once filed.
 */
#include "games/po/local/expansion_memo.h"

#include "games/discrete_hash.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "storage/hashing.h"

#include <algorithm>
#include <cassert>

namespace molv {

// Folds the actions in order, so {0, 1} turns k into 961k + 1 and {1, 0} into 961k + 31. Reads the
// first zone, so callers check the zone count beforehand.
std::uint64_t POExpansionMemo::keyOf(const SymbolicState& source, const ActionList& actions)
{
    std::uint64_t key = discreteHash(source);
    key = key * 0x9E3779B97F4A7C15u ^ metaHash(source);
    key = key * 0x9E3779B97F4A7C15u ^ storage::hashZone(source.getFed().front());
    key = key * 0x9E3779B97F4A7C15u ^ source.getObservation();
    for (const std::int32_t action : actions)
        key = key * 31u + static_cast<std::uint32_t>(action);
    return key;
}

// Settles hash collisions: equal keys only select a bucket, and every field must agree here before
// events are reused.
bool POExpansionMemo::matches(const Expansion& known, const SymbolicState& source, const ActionList& actions)
{
    return known.word == source.getObservation() && known.locations == source.locations &&
           known.integers == source.intValues && known.metas == source.metaValues &&
           known.doubles == source.doubleValues && known.actions == actions &&
           known.zone.equals(source.getFed().front());
}

const std::vector<POExpansionEvent>* POExpansionMemo::find(const SymbolicState& source,
                                                           const ActionList& actions) const
{
    if (source.getFed().size() != 1)
        return nullptr;
    const auto found = known.find(keyOf(source, actions));
    if (found == known.end())
        return nullptr;
    // The result points into a heap-held expansion, so it survives growth of the bucket or map but
    // not `clear`, which `commit` may call.
    for (const std::unique_ptr<Expansion>& expansion : found->second)
        if (matches(*expansion, source, actions))
            return &expansion->events;
    return nullptr;
}

void POExpansionMemo::begin(const SymbolicState& source, const ActionList& actions)
{
    // Comes before the early returns, so that later record calls cannot append to a previous
    // source's recording.
    abandon();
    if (source.getFed().size() != 1)
        return;
    const std::uint64_t key = keyOf(source, actions);
    // Counting is bounded too: forgetting the counts only delays a recording.
    if (sightings.size() >= 4 * capacity)
        sightings.clear();
    std::uint8_t& seen = sightings[key];
    // The count goes 0 to 1, then 1 to 2; the third call finds 2 and records.
    if (seen < 2) {
        ++seen;
        return;
    }
    sightings.erase(key);
    recording = std::make_unique<Expansion>();
    recording->locations = source.locations;
    recording->integers = source.intValues;
    recording->metas = source.metaValues;
    recording->doubles = source.doubleValues;
    recording->zone = source.getFed().front();
    recording->word = source.getObservation();
    recording->actions = actions;
    recordingKey = key;
}

void POExpansionMemo::recordItem(const SymbolicState& state, const ActionList& actions, bool byDelay,
                                 const std::shared_ptr<const POStepOrigin>& origin)
{
    if (recording == nullptr)
        return;
    POExpansionEvent event;
    event.actions = actions;
    event.byDelay = byDelay;
    event.origin = origin;
    event.state = state.clone();
    recording->events.push_back(std::move(event));
    // Waits hold no state copy and are not counted.
    ++recording->states;
}

void POExpansionMemo::recordWait(const ActionList& actions,
                                 const std::vector<std::pair<std::int32_t, dbm::fed_t>>& enabled)
{
    if (recording == nullptr)
        return;
    POExpansionEvent event;
    event.actions = actions;
    event.enabled = enabled;
    recording->events.push_back(std::move(event));
}

void POExpansionMemo::commit()
{
    if (recording == nullptr)
        return;
    // Checked first, so that an expansion that can never fit does not cost the ones already filed.
    if (recording->states > capacity) {
        abandon();
        return;
    }
    // Moved out before `clear`, which would otherwise release it through `abandon`. With capacity
    // 2 and two copies held, filing one more gives 3 > 2, so everything goes and one copy remains.
    std::unique_ptr<Expansion> filed = std::move(recording);
    if (heldStates + filed->states > capacity)
        clear();
    heldStates += filed->states;
    ++expansions;
    known[recordingKey].push_back(std::move(filed));
}

void POExpansionMemo::abandon()
{
    if (recording != nullptr)
        release(*recording);
    recording.reset();
}

// The events hold raw pointers, so this must run before an expansion is destroyed, or its copies
// never return to the pool.
void POExpansionMemo::release(Expansion& expansion)
{
    for (POExpansionEvent& event : expansion.events)
        if (event.state != nullptr)
            System::releaseSymbolicState(event.state);
    expansion.events.clear();
}

void POExpansionMemo::clear()
{
    abandon();
    for (auto& [key, list] : known)
        for (std::unique_ptr<Expansion>& expansion : list)
            release(*expansion);
    known.clear();
    sightings.clear();
    expansions = 0;
    heldStates = 0;
}

}  // namespace molv

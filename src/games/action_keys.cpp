#include "games/action_keys.h"

#include "model/states/discrete_state.h"
#include "storage/hashing.h"

namespace molv {

bool transitionHasEdge(std::uint64_t key, const Edge* edge) noexcept
{
    if (key == WAIT_ACTION)
        return edge == nullptr;
    if (edge == nullptr)
        return false;
    for (const Edge* const* e = transitionOfKey(key); *e != nullptr; ++e)
        if (*e == edge)
            return true;
    return false;
}

std::uint32_t discreteHash(const DiscreteState& state) noexcept
{
    const std::uint32_t locations =
        storage::hashBytes(state.locations.data(), state.locations.size() * sizeof(state.locations[0]));
    return storage::hashBytesSeeded(state.intValues.data(), state.intValues.size() * sizeof(state.intValues[0]),
                                    locations);
}

}  // namespace molv

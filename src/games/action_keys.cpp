/*
 * Decides whether a move key covers an edge by comparing pointers along the null-terminated edge
 * vector the key leads to.
 */
#include "games/action_keys.h"

#include <cstddef>

namespace molv {

bool transitionHasEdge(std::uint64_t key, const Edge* edge) noexcept
{
    // Key 0 would turn into a null vector, so it is answered before the walk.
    if (key == WAIT_ACTION)
        return edge == nullptr;
    if (edge == nullptr)
        return false;
    for (const Edge* const* e = transitionOfKey(key); *e != nullptr; ++e)
        if (*e == edge)
            return true;
    return false;
}

}  // namespace molv

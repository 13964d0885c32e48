/*
 * Keeps the factory record in a function-local static, built on first call.
 */
#include "games/checker/control_extensions.h"

namespace molv {

ControlExtensions& controlExtensions() noexcept
{
    static ControlExtensions registered;
    return registered;
}

}  // namespace molv

/*
 * Builds the strategy record with its scratch slots null, one more than the System's actions.
 */
#include "games/po_strategy.h"

#include "model/system/system.h"

#include <utility>

namespace molv {

POStrategy::POStrategy(System& system, std::shared_ptr<AbstractJob> property)
    : system(&system), property(std::move(property)),
      actionIndex(static_cast<std::size_t>(system.actionCount) + 1, nullptr)
{
}

}  // namespace molv

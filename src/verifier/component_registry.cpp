/*
 * Fills the default table that maps stage names to the factories that create them. The factories
 * are constants at the top, and the constructor registers each under one or more names, so a stage
 * is wired by changing its constant and not the table.
 */
#include "verifier/component_registry.h"

// The factories of the default table. A stage whose class is not built yet is registered
// with a null factory: its name is known and creates nothing until the factory arrives.
namespace {

constexpr ComponentRegistry::ComponentFactory reachabilityFilter = nullptr;
constexpr ComponentRegistry::ComponentFactory canonizeZoneFilter = nullptr;
constexpr ComponentRegistry::ComponentFactory queryFilter = nullptr;
constexpr ComponentRegistry::ComponentFactory expansionFilter = nullptr;
constexpr ComponentRegistry::ComponentFactory priorityFilter = nullptr;
constexpr ComponentRegistry::ComponentFactory lazyCopyFilter = nullptr;
constexpr ComponentRegistry::ComponentFactory traceStoreFilter = nullptr;
constexpr ComponentRegistry::ComponentFactory transitionFilter = nullptr;
// Serves both the plain and the liveness name of the successor stage, so a change here reaches
// both; transitionFilter is shared in the same way.
constexpr ComponentRegistry::ComponentFactory successorFilter = nullptr;
constexpr ComponentRegistry::ComponentFactory delayFilter = nullptr;
constexpr ComponentRegistry::ComponentFactory luLocalExtrapolationFilter = nullptr;
constexpr ComponentRegistry::ComponentFactory localExtrapolationFilter = nullptr;
constexpr ComponentRegistry::ComponentFactory extrapolationFilter = nullptr;

}  // namespace

ComponentRegistry::ComponentRegistry()
{
    using namespace component;
    add(EXTRAPOLATION_FILTER, extrapolationFilter);
    // A second name for the entry added just above, not an entry with a factory of its own.
    alias(MOLV_EXTRAPOLATION_FILTER, EXTRAPOLATION_FILTER);
    // Unlike the alias, this is a separate entry that happens to use the same factory constant.
    add(DIFFERENCE_EXTRAPOLATION_FILTER, extrapolationFilter);
    add(LOCAL_EXTRAPOLATION_FILTER, localExtrapolationFilter);
    add(LU_LOCAL_EXTRAPOLATION_FILTER, luLocalExtrapolationFilter);
    add(DELAY_FILTER, delayFilter);
    add(SUCCESSOR_FILTER, successorFilter);
    add(SUCCESSOR_FILTER_LIVENESS, successorFilter);
    add(TRANSITION_FILTER, transitionFilter);
    add(TRANSITION_FILTER_LIVENESS, transitionFilter);
    add(TRACESTORE_FILTER, traceStoreFilter);
    add(COPY_FILTER, lazyCopyFilter);
    add(PRIORITY_FILTER, priorityFilter);
    add(QUERY_FILTER, queryFilter);
    add(EXPANSION_FILTER, expansionFilter);
    add(CANONIZE_FILTER, canonizeZoneFilter);
    add(REACHABILITY_FILTER, reachabilityFilter);
}

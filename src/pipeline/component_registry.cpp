/*
 * Fills a registry that maps component names to the functions creating pipeline stages. Each
 * factory constant is the address of a template instantiated for one filter class, and the
 * constructor enters these constants under their names. Several names may lead to one factory, so
 * the number of names exceeds the number of filter classes.
 */
#include "pipeline/component_registry.h"

#include "pipeline/search/expansion_filter.h"
#include "pipeline/search/query_filter.h"
#include "pipeline/search/reachability_filter.h"
#include "pipeline/search/trace_store_filter.h"
#include "pipeline/stage_factory.h"
#include "pipeline/successors/copy_filters.h"
#include "pipeline/successors/priority_filter.h"
#include "pipeline/successors/successor_filters.h"
#include "pipeline/successors/transition_filter.h"
#include "pipeline/zones/delay_filter.h"
#include "pipeline/zones/extrapolation_filters.h"

// The factories of the default table. A stage whose class is not built yet is registered
// with a null factory: its name is known and creates nothing until the factory arrives.
namespace {

using Factory = ComponentRegistry::ComponentFactory;
using namespace pipeline;

// This stage and the expansion filter are built through makeRegistryStage, the others through
// makeStage; both templates must yield a function that converts to Factory.
constexpr Factory reachabilityFilter = &makeRegistryStage<ReachabilityFilter>;
constexpr Factory canonizeZoneFilter = &makeStage<CanonizeZoneFilter>;
constexpr Factory queryFilter = &makeStage<QueryFilter>;
constexpr Factory expansionFilter = &makeRegistryStage<ExpansionFilter>;
constexpr Factory priorityFilter = &makeStage<PriorityFilter>;
constexpr Factory lazyCopyFilter = &makeStage<LazyCopyFilter>;
constexpr Factory traceStoreFilter = &makeStage<TraceStoreFilter>;
constexpr Factory transitionFilter = &makeStage<TransitionFilter>;
constexpr Factory successorFilter = &makeStage<SuccessorFilter>;
constexpr Factory delayFilter = &makeStage<DelayFilter>;
constexpr Factory luLocalExtrapolationFilter = &makeStage<LULocalExtrapolationFilter>;
constexpr Factory localExtrapolationFilter = &makeStage<LocalExtrapolationFilter>;
constexpr Factory extrapolationFilter = &makeStage<ExtrapolationFilter>;

}  // namespace

// Registering a name creates no stage here, since only the factory's address is passed on.
ComponentRegistry::ComponentRegistry()
{
    using namespace component;
    add(EXTRAPOLATION_FILTER, extrapolationFilter);
    // The alias refers to a name added just before it, whereas the difference variant below is an
    // entry of its own with the same factory.
    alias(MOLV_EXTRAPOLATION_FILTER, EXTRAPOLATION_FILTER);
    add(DIFFERENCE_EXTRAPOLATION_FILTER, extrapolationFilter);
    add(LOCAL_EXTRAPOLATION_FILTER, localExtrapolationFilter);
    add(LU_LOCAL_EXTRAPOLATION_FILTER, luLocalExtrapolationFilter);
    add(DELAY_FILTER, delayFilter);
    add(SUCCESSOR_FILTER, successorFilter);
    // The liveness names of the successor and transition filters use the same factories as the
    // plain names, so a change to either class reaches both.
    add(SUCCESSOR_FILTER_LIVENESS, successorFilter);
    add(TRANSITION_FILTER, transitionFilter);
    add(TRANSITION_FILTER_LIVENESS, transitionFilter);
    add(TRACESTORE_FILTER, traceStoreFilter);
    // The general copy name is bound to the lazy variant.
    add(COPY_FILTER, lazyCopyFilter);
    add(PRIORITY_FILTER, priorityFilter);
    add(QUERY_FILTER, queryFilter);
    add(EXPANSION_FILTER, expansionFilter);
    add(CANONIZE_FILTER, canonizeZoneFilter);
    add(REACHABILITY_FILTER, reachabilityFilter);
}

/*
 * Each function default-constructs one stage and returns it through its base pointer, keeping no
 * copy, so two calls give two independent stages. None of them reads the registry argument; it is
 * there so that the functions match ComponentRegistry::ComponentFactory and can be registered
 * directly.
 */
#include "pipeline/components.h"

#include "pipeline/search/query_filter.h"
#include "pipeline/search/trace_store_filter.h"
#include "pipeline/successors/copy_filters.h"
#include "pipeline/successors/priority_filter.h"
#include "pipeline/successors/sorting_filters.h"
#include "pipeline/successors/successor_filters.h"
#include "pipeline/successors/transition_filter.h"
#include "pipeline/zones/delay_filter.h"
#include "pipeline/zones/extrapolation_filters.h"

namespace pipeline::factory {

Connectable* transitionFilter(ComponentRegistry&) { return new TransitionFilter; }
// The tests expect neither transition name of the default table to create this variant, so a
// registry has to be given it with add.
Connectable* cspTransitionFilter(ComponentRegistry&) { return new CSPTransitionFilter; }
Connectable* lazyCopyFilter(ComponentRegistry&) { return new LazyCopyFilter; }
Connectable* canonizeZoneFilter(ComponentRegistry&) { return new CanonizeZoneFilter; }
Connectable* successorFilter(ComponentRegistry&) { return new SuccessorFilter; }
Connectable* blockingSuccessorFilter(ComponentRegistry&) { return new BlockingSuccessorFilter; }
Connectable* successorFilterBroadcast(ComponentRegistry&) { return new SuccessorFilterBroadcast; }
Connectable* priorityFilter(ComponentRegistry&) { return new PriorityFilter; }
Connectable* randomSortingFilter(ComponentRegistry&) { return new RandomSortingFilter; }
Connectable* costSortingFilter(ComponentRegistry&) { return new CostSortingFilter; }
Connectable* delayFilter(ComponentRegistry&) { return new DelayFilter; }
// One factory may stand behind several names: the tests expect the plain, difference and molv
// extrapolation names all to create this stage.
Connectable* extrapolationFilter(ComponentRegistry&) { return new ExtrapolationFilter; }
Connectable* localExtrapolationFilter(ComponentRegistry&) { return new LocalExtrapolationFilter; }
Connectable* luLocalExtrapolationFilter(ComponentRegistry&) { return new LULocalExtrapolationFilter; }
Connectable* traceStoreFilter(ComponentRegistry&) { return new TraceStoreFilter; }
Connectable* queryFilter(ComponentRegistry&) { return new QueryFilter; }

}  // namespace pipeline::factory

#ifndef VASKEL_PIPELINE_COMPONENTS_H
#define VASKEL_PIPELINE_COMPONENTS_H

// The factories through which the component registry makes the stages of this library, in
// the registry's factory form: a new stage on the heap, owned by the caller and deleted
// through pipeline::Connectable. The registry argument is used only by the compound stages
// that build their inner chains from it.

class ComponentRegistry;

namespace pipeline {

class Connectable;

namespace factory {

Connectable* transitionFilter(ComponentRegistry& registry);
Connectable* cspTransitionFilter(ComponentRegistry& registry);
Connectable* lazyCopyFilter(ComponentRegistry& registry);
Connectable* canonizeZoneFilter(ComponentRegistry& registry);
Connectable* successorFilter(ComponentRegistry& registry);
Connectable* blockingSuccessorFilter(ComponentRegistry& registry);
Connectable* successorFilterBroadcast(ComponentRegistry& registry);
Connectable* priorityFilter(ComponentRegistry& registry);
Connectable* randomSortingFilter(ComponentRegistry& registry);
Connectable* costSortingFilter(ComponentRegistry& registry);
Connectable* delayFilter(ComponentRegistry& registry);
Connectable* extrapolationFilter(ComponentRegistry& registry);
Connectable* localExtrapolationFilter(ComponentRegistry& registry);
Connectable* luLocalExtrapolationFilter(ComponentRegistry& registry);
Connectable* traceStoreFilter(ComponentRegistry& registry);
Connectable* queryFilter(ComponentRegistry& registry);

}  // namespace factory

}  // namespace pipeline

#endif

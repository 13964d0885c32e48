#ifndef VASKEL_SMC_CHECKERS_CHECKER_REGISTRY_H
#define VASKEL_SMC_CHECKERS_CHECKER_REGISTRY_H

// Makes the statistical checkers known to a model checker: the engine asks its component
// registry for them by name, as it sits below this library and cannot name their classes.
// Whoever builds a model checker that is to answer statistical queries calls this once.

class ComponentRegistry;

void registerStatisticalCheckers(ComponentRegistry& registry);

#endif

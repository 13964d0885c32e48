#ifndef VASKEL_PIPELINE_STAGE_FACTORY_H
#define VASKEL_PIPELINE_STAGE_FACTORY_H

// makeStage<T>: the component factory of a stage class that is made without arguments;
// makeRegistryStage<T>: that of a compound stage that builds its inner stages from the
// registry it is made with.

#include "pipeline/connectable.h"

class ComponentRegistry;

template <typename Stage>
pipeline::Connectable* makeStage(ComponentRegistry&)
{
    return new Stage();
}

template <typename Stage>
pipeline::Connectable* makeRegistryStage(ComponentRegistry& registry)
{
    return new Stage(registry);
}

#endif

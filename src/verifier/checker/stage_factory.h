#ifndef VASKEL_VERIFIER_CHECKER_STAGE_FACTORY_H
#define VASKEL_VERIFIER_CHECKER_STAGE_FACTORY_H

// makeStage<T>: the component factory of a stage class that is made without arguments.

#include "pipeline/connectable.h"

class ComponentRegistry;

template <typename Stage>
pipeline::Connectable* makeStage(ComponentRegistry&)
{
    return new Stage();
}

#endif

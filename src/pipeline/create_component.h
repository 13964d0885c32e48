#ifndef VASKEL_PIPELINE_CREATE_COMPONENT_H
#define VASKEL_PIPELINE_CREATE_COMPONENT_H

// How compound stages take their inner stages from the component registry: by name, and
// only when the component has the interface the stage expects (a component of another type
// counts as absent and is deleted at once).

#include "pipeline/component_registry.h"
#include "pipeline/connectable.h"

namespace pipeline {

// A new component of the name cast to `Expected`, owned by the caller; null when the
// registry makes none or one of another type.
template <typename Expected>
Expected* createAs(ComponentRegistry& registry, const char* name)
{
    Connectable* component = registry.create(name);
    auto* typed = dynamic_cast<Expected*>(component);
    if (typed == nullptr)
        delete component;
    return typed;
}

}  // namespace pipeline

#endif

/*
 * Links stages into an owning list at its head and walks it from there for deletion and for the
 * broadcasts.
 */
#include "pipeline/connectable.h"

#include <memory>

namespace pipeline {

void ComponentList::push(Connectable* component)
{
    std::unique_ptr<Connectable> owned(component);
    // The node is allocated before release runs, so a failed allocation leaves the component with
    // the unique_ptr.
    first = new Node{first, owned.release()};
}

void Connectable::destroyOwned(ComponentList& list) noexcept
{
    while (ComponentList::Node* node = list.first) {
        // Unlinks the node first, so the list never points to memory being deleted.
        list.first = node->next;
        delete node->component;
        delete node;
    }
}

void Connectable::broadcastSetProperty(const ComponentList& list, const char* key, const void* value)
{
    for (const ComponentList::Node* node = list.head(); node != nullptr; node = node->next)
        node->component->setProperty(key, value);
}

void Connectable::broadcastInit(const ComponentList& list)
{
    for (const ComponentList::Node* node = list.head(); node != nullptr; node = node->next)
        node->component->init();
}

void Connectable::broadcastDone(const ComponentList& list)
{
    for (const ComponentList::Node* node = list.head(); node != nullptr; node = node->next)
        node->component->done();
}

}  // namespace pipeline

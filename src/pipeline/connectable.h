#ifndef VASKEL_PIPELINE_CONNECTABLE_H
#define VASKEL_PIPELINE_CONNECTABLE_H

// pipeline::Connectable: the identity of every pipeline stage, and pipeline::ComponentList,
// the list through which a compound stage (or a short-lived chain) owns its stages.
//
// A stage is configured through `setProperty` with one of the key constants of
// pipeline/properties.h, compared by address; it is started with `init` once before its
// first item and ended with `done` once after its last one (also when a `put` threw). The
// defaults do nothing and ignore every key. Stages are created on the heap and deleted
// through this base.
//
// A ComponentList runs from the most recently added component to the first added one; the
// broadcasts reach the components in that order, and the list deletes them in that order.
// A component in a list is owned by the list and must not be deleted by anyone else.

namespace pipeline {

class ComponentList;

class Connectable
{
public:
    Connectable() = default;
    Connectable(const Connectable&) = delete;
    Connectable& operator=(const Connectable&) = delete;
    virtual ~Connectable() = default;

    // Called once after connecting and configuring, before the first item.
    virtual void init() {}
    // Called once after the last item, also when an item's `put` threw.
    virtual void done() {}
    // `key` is one of the constants of pipeline/properties.h (compared by address); the
    // meaning of `value` depends on the key. Keys a stage does not use are ignored.
    virtual void setProperty(const char* key, const void* value)
    {
        (void)key;
        (void)value;
    }

    // Deletes every component of the list and every node; the list is empty afterwards.
    static void destroyOwned(ComponentList& list) noexcept;
    // Hand one call on to every component, most recently added first. An exception thrown
    // by a component ends the broadcast there.
    static void broadcastSetProperty(const ComponentList& list, const char* key, const void* value);
    static void broadcastInit(const ComponentList& list);
    static void broadcastDone(const ComponentList& list);
};

class ComponentList
{
public:
    struct Node
    {
        Node* next;
        Connectable* component;
    };

    ComponentList() = default;
    ComponentList(const ComponentList&) = delete;
    ComponentList& operator=(const ComponentList&) = delete;
    ~ComponentList() { Connectable::destroyOwned(*this); }

    // Takes ownership of the component and puts it at the front; a null component adds
    // nothing. Returns the component, so that a stage can be created, owned and wired in
    // one expression.
    template <typename Component>
    Component* add(Component* component)
    {
        if (component != nullptr)
            push(component);
        return component;
    }

    const Node* head() const noexcept { return first; }
    bool empty() const noexcept { return first == nullptr; }

private:
    friend class Connectable;

    // Owns the component before the node exists: when the node cannot be allocated the
    // component is deleted, so it never leaks.
    void push(Connectable* component);

    Node* first = nullptr;
};

}  // namespace pipeline

#endif

#ifndef VASKEL_PIPELINE_COMPONENT_REGISTRY_H
#define VASKEL_PIPELINE_COMPONENT_REGISTRY_H

// ComponentRegistry: the directory of pipeline stages by name.
//
// Composite stages (the reachability search, expansion, the liveness and leads-to checkers,
// the deadlock helper, the statistical checkers, the game solvers) build their inner
// pipelines by asking the registry for stages by name, never by naming classes. The model
// checker therefore decides per query which class stands behind a name simply by
// registering another factory under it before the search is assembled. A name that is not
// registered, or that holds a null factory, yields no stage, and the asking stage leaves
// that position of its pipeline out: a missing name is not an error.
//
// Names are compared by content but stored as the pointers given; every name the engine
// uses is one of the constants of `component` below, which live for the whole run.
//
// The default table (the default constructor) names the stages of this library; the model
// checker and the libraries above it (the statistical checkers, the game solvers) register
// their own stages in the registry of each model checker.
//
// Single-threaded. A registry is a value member of its model checker; stages keep a
// reference to it while they are built and set up.

#include <cstring>
#include <map>
#include <memory>

namespace pipeline {
class Connectable;
}

// The component names of the symbolic engine, one constant each.
namespace component {
inline constexpr char DISTANCE_FILTER[] = "distance-filter";
inline constexpr char REACHABILITY_FILTER[] = "reachability-filter";
inline constexpr char CANONIZE_FILTER[] = "canonize-filter";
inline constexpr char PASSED_LIST[] = "passed-list";
inline constexpr char PASSED_WAITING_LIST[] = "passed-waiting-list";
inline constexpr char SYMMETRY_FILTER[] = "symmetry-filter";
inline constexpr char QUERY_FILTER[] = "query-filter";
inline constexpr char EXPANSION_FILTER[] = "expansion-filter";
inline constexpr char PRIORITY_FILTER[] = "priority-filter";
inline constexpr char COPY_FILTER[] = "copy-filter";
inline constexpr char SORTING_FILTER[] = "sorting-filter";
inline constexpr char PROGRESS_FILTER[] = "progress-filter";
inline constexpr char TRANSITION_PROGRESS_FILTER[] = "transition-progress-filter";
inline constexpr char TRACESTORE_FILTER[] = "tracestore-filter";
inline constexpr char TRANSITION_FILTER_LIVENESS[] = "transition-filter-liveness";
inline constexpr char TRANSITION_FILTER[] = "transition-filter";
inline constexpr char SUCCESSOR_FILTER_LIVENESS[] = "successor-filter-liveness";
inline constexpr char SUCCESSOR_FILTER[] = "successor-filter";
inline constexpr char DELAY_FILTER[] = "delay-filter";
inline constexpr char LU_LOCAL_EXTRAPOLATION_FILTER[] = "lu-local-extrapolation-filter";
inline constexpr char LOCAL_EXTRAPOLATION_FILTER[] = "local-extrapolation-filter";
inline constexpr char DIFFERENCE_EXTRAPOLATION_FILTER[] = "difference-extrapolation-filter";
inline constexpr char MOLV_EXTRAPOLATION_FILTER[] = "molv-extrapolation-filter";
// The stages of the timed-game solver that the game model checker registers per query:
// back-propagation of winning zones (reachability objectives) and of losing zones (safety
// objectives), and the game waiting list.
inline constexpr char MOLV_AUNTIL_BACKWARD[] = "molv-auntil-backward";
inline constexpr char MOLV_AWEAK_BACKWARD[] = "molv-aweak-backward";
inline constexpr char MOLV_WAITING_LIST[] = "molv-waiting-list";
inline constexpr char EXTRAPOLATION_FILTER[] = "extrapolation-filter";
// The statistical checkers; their library registers them once per model checker (the engine
// sits below it), and the per-query configuration keeps them.
inline constexpr char PROBA_CHECKER[] = "proba-checker";
inline constexpr char PROBA_COMPARE_CHECKER[] = "proba-compare-checker";
inline constexpr char PROBA_E_CHECKER[] = "proba-e-checker";
inline constexpr char PROBA_MITL[] = "proba-mitl";
inline constexpr char RAND_SIMULATOR[] = "rand-simulator";
inline constexpr char PROBA_SIMULATOR[] = "proba-simulator";
inline constexpr const char* STATISTICAL_CHECKERS[] = {PROBA_CHECKER, PROBA_COMPARE_CHECKER, PROBA_E_CHECKER,
                                                       PROBA_MITL, RAND_SIMULATOR, PROBA_SIMULATOR};
}  // namespace component

class ComponentRegistry
{
public:
    // Makes a fresh stage; the caller owns it and deletes it through pipeline::Connectable.
    using ComponentFactory = pipeline::Connectable* (*)(ComponentRegistry& registry);
    // Makes a stage held by shared ownership (only the game engine registers these).
    using SharedComponentFactory = std::shared_ptr<pipeline::Connectable> (*)(ComponentRegistry& registry);

    // Selects the constructor that leaves both maps empty.
    struct EmptyTable
    {
    };

    // The default table: the seventeen names of the symbolic engine's stages (a name whose
    // stage is not built yet holds a null factory and creates nothing). "progress-filter",
    // "sorting-filter", "symmetry-filter", "passed-waiting-list" and "passed-list" are not
    // in it: the model checker registers them per query. The shared map starts empty.
    ComponentRegistry();
    // Both maps empty: for registries built up by hand (tests of single stages).
    explicit ComponentRegistry(EmptyTable) {}

    // A new stage of the name's factory, owned by the caller; null when the name is absent
    // or holds a null factory. A factory's exceptions pass through.
    pipeline::Connectable* create(const char* name)
    {
        const auto entry = components.find(name);
        if (entry == components.end() || entry->second == nullptr)
            return nullptr;
        return entry->second(*this);
    }

    // Registers the factory under the name, replacing what the name held.
    void add(const char* name, ComponentFactory factory) { components.insert_or_assign(name, factory); }

    // Gives the name the factory the target holds now (a copy: later changes of the target
    // do not reach the name). An absent target is first registered with a null factory, so
    // that both names are present and create nothing.
    void alias(const char* name, const char* target)
    {
        const ComponentFactory factory = components.try_emplace(target, nullptr).first->second;
        add(name, factory);
    }

    // Forgets the name; an absent name changes nothing.
    void remove(const char* name) { components.erase(name); }

    // Whether the name is registered, with or without a factory.
    bool contains(const char* name) const { return components.contains(name); }
    // The factory registered under the name; null when absent or null.
    ComponentFactory factory(const char* name) const
    {
        const auto entry = components.find(name);
        return entry == components.end() ? nullptr : entry->second;
    }
    std::size_t size() const noexcept { return components.size(); }

    // The shared stage of the name's shared factory; empty when absent or null.
    std::shared_ptr<pipeline::Connectable> createShared(const char* name)
    {
        const auto entry = sharedComponents.find(name);
        if (entry == sharedComponents.end() || entry->second == nullptr)
            return {};
        return entry->second(*this);
    }

    void addShared(const char* name, SharedComponentFactory factory)
    {
        sharedComponents.insert_or_assign(name, factory);
    }

private:
    struct ByContent
    {
        bool operator()(const char* a, const char* b) const noexcept { return std::strcmp(a, b) < 0; }
    };

    std::map<const char*, ComponentFactory, ByContent> components;
    std::map<const char*, SharedComponentFactory, ByContent> sharedComponents;
};

#endif

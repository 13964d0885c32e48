/*
 * Exercises the registry's bookkeeping with small factories whose stages carry a number, and its
 * default table by casting what its names create to the real stage classes. create returns only
 * the base pointer, so createdKind casts back to Stage and reads the number, which tells which
 * registration won. Tests that count entries after their own additions start from EmptyTable, so
 * that the seventeen default names do not enter the sizes. Each test builds its own registry, so
 * none depends on the order in which they run.
 */
#include "pipeline/component_registry.h"

#include "pipeline/connectable.h"
#include "pipeline/search/query_filter.h"
#include "pipeline/search/trace_store_filter.h"
#include "pipeline/successors/copy_filters.h"
#include "pipeline/successors/priority_filter.h"
#include "pipeline/successors/successor_filters.h"
#include "pipeline/successors/transition_filter.h"
#include "pipeline/zones/delay_filter.h"
#include "pipeline/zones/extrapolation_filters.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Stages that remember which factory made them and with which registry.
struct Stage : pipeline::Connectable
{
    // Keeps the address of the registry that was passed in, so createdKind can check that create
    // handed itself to the factory and not some copy.
    Stage(int kind, ComponentRegistry& registry): kind(kind), registry(&registry) {}
    int kind;
    ComponentRegistry* registry;
};

// Kind 1; together with makeSecond it lets a test see whether a name still holds its old factory
// or a new one.
pipeline::Connectable* makeFirst(ComponentRegistry& registry)
{
    return new Stage(1, registry);
}
pipeline::Connectable* makeSecond(ComponentRegistry& registry)
{
    return new Stage(2, registry);
}
// Throws before any stage exists, so a test that calls it has nothing to delete.
pipeline::Connectable* makeFailing(ComponentRegistry&)
{
    throw std::runtime_error("Order not supported");
}
// Kind 3 is used by no plain factory here, so reading it back proves that the stage came from the
// shared map.
std::shared_ptr<pipeline::Connectable> makeShared(ComponentRegistry& registry)
{
    return std::make_shared<Stage>(3, registry);
}

// The kind of stage the name creates: 0 for none.
int createdKind(ComponentRegistry& registry, const char* name)
{
    // create hands over ownership, so the stage is held here and deleted through the base class
    // when the helper returns; only the number outlives it.
    std::unique_ptr<pipeline::Connectable> stage(registry.create(name));
    if (stage == nullptr)
        return 0;
    auto* made = dynamic_cast<Stage*>(stage.get());
    EXPECT_NE(made, nullptr);
    // Compares addresses: the factory must have received this very registry, because a compound
    // stage would ask it for its inner stages.
    EXPECT_EQ(made->registry, &registry);
    return made->kind;
}

TEST(ComponentRegistry, DefaultTableNamesTheSeventeenStagesOfTheSymbolicEngine)
{
    using namespace component;
    const ComponentRegistry registry;
    const std::vector<const char*> registered = {
        REACHABILITY_FILTER, CANONIZE_FILTER, QUERY_FILTER, EXPANSION_FILTER, PRIORITY_FILTER, COPY_FILTER,
        TRACESTORE_FILTER, TRANSITION_FILTER, TRANSITION_FILTER_LIVENESS, SUCCESSOR_FILTER,
        SUCCESSOR_FILTER_LIVENESS, DELAY_FILTER, LU_LOCAL_EXTRAPOLATION_FILTER, LOCAL_EXTRAPOLATION_FILTER,
        DIFFERENCE_EXTRAPOLATION_FILTER, EXTRAPOLATION_FILTER, MOLV_EXTRAPOLATION_FILTER};
    for (const char* name : registered)
        EXPECT_TRUE(registry.contains(name)) << name;
    // Equal sizes turn the containment loop above into an exact match: the list has 17 distinct
    // names, so an eighteenth entry in the table would fail here although every listed name is
    // present.
    EXPECT_EQ(registry.size(), registered.size());

    // Registered per query by the model checker, or (the distance stage) never.
    for (const char* name : {PROGRESS_FILTER, SORTING_FILTER, SYMMETRY_FILTER, PASSED_WAITING_LIST, PASSED_LIST,
                             DISTANCE_FILTER})
        EXPECT_FALSE(registry.contains(name)) << name;

    // The liveness variants share the factories of the plain stages, yet are entries of
    // their own; so are the molv and plain extrapolation.
    EXPECT_EQ(registry.factory(TRANSITION_FILTER_LIVENESS), registry.factory(TRANSITION_FILTER));
    EXPECT_EQ(registry.factory(SUCCESSOR_FILTER_LIVENESS), registry.factory(SUCCESSOR_FILTER));
    EXPECT_EQ(registry.factory(MOLV_EXTRAPOLATION_FILTER), registry.factory(EXTRAPOLATION_FILTER));
}

TEST(ComponentRegistry, MissingNamesAndNullFactoriesCreateNothing)
{
    ComponentRegistry registry;
    // The default table has no entry for this name, so create takes its end-of-map branch; the
    // sorting name below takes the null-factory branch instead.
    EXPECT_EQ(registry.create(component::DISTANCE_FILTER), nullptr);
    EXPECT_EQ(registry.create(component::PASSED_WAITING_LIST), nullptr);
    registry.add(component::SORTING_FILTER, nullptr);
    EXPECT_TRUE(registry.contains(component::SORTING_FILTER));
    EXPECT_EQ(registry.create(component::SORTING_FILTER), nullptr);
    // This name does have an entry in the default table, but only in the plain map; createShared
    // looks in the shared map, which starts empty.
    EXPECT_EQ(registry.createShared(component::REACHABILITY_FILTER), nullptr);
}

TEST(ComponentRegistry, AddReplacesAndRemoveForgets)
{
    ComponentRegistry registry{ComponentRegistry::EmptyTable{}};
    EXPECT_EQ(registry.size(), 0u);
    registry.add(component::TRANSITION_FILTER, makeFirst);
    // Both names start with the same factory, so the later replacement shows that entries are
    // independent even when their values are equal.
    registry.add(component::TRANSITION_FILTER_LIVENESS, makeFirst);
    EXPECT_EQ(createdKind(registry, component::TRANSITION_FILTER), 1);

    // Replacing one of two names that share a factory leaves the other alone.
    registry.add(component::TRANSITION_FILTER_LIVENESS, makeSecond);
    EXPECT_EQ(createdKind(registry, component::TRANSITION_FILTER_LIVENESS), 2);
    EXPECT_EQ(createdKind(registry, component::TRANSITION_FILTER), 1);
    // Still two entries after three calls of add, since the third one hit an existing name.
    EXPECT_EQ(registry.size(), 2u);

    registry.remove(component::TRANSITION_FILTER);
    EXPECT_FALSE(registry.contains(component::TRANSITION_FILTER));
    // Kind 0 means that create returned null: after remove the name behaves like one that was
    // never added.
    EXPECT_EQ(createdKind(registry, component::TRANSITION_FILTER), 0);
    registry.remove(component::TRANSITION_FILTER);  // absent: nothing happens
    EXPECT_EQ(registry.size(), 1u);
}

TEST(ComponentRegistry, NamesAreComparedByContent)
{
    ComponentRegistry registry{ComponentRegistry::EmptyTable{}};
    registry.add(component::DELAY_FILTER, makeFirst);
    // A string with equal characters at another address, so a map ordered by pointer value would
    // miss the entry.
    const std::string copy = "delay-filter";
    EXPECT_EQ(createdKind(registry, copy.c_str()), 1);
    // insert_or_assign changes only the value of an existing entry, so the map keeps the pointer
    // to the constant as its key and does not come to depend on the buffer of this local string.
    registry.add(copy.c_str(), makeSecond);  // replaces, does not duplicate
    EXPECT_EQ(registry.size(), 1u);
    EXPECT_EQ(createdKind(registry, component::DELAY_FILTER), 2);
}

TEST(ComponentRegistry, AliasCopiesTheTargetsFactoryAtTheTimeOfTheCall)
{
    ComponentRegistry registry{ComponentRegistry::EmptyTable{}};
    registry.add(component::PRIORITY_FILTER, makeFirst);
    registry.add(component::COPY_FILTER, makeSecond);
    // Overwrites the copy name's own factory: it created kind 2 before this call and creates kind
    // 1 after it.
    registry.alias(component::COPY_FILTER, component::PRIORITY_FILTER);
    EXPECT_EQ(createdKind(registry, component::COPY_FILTER), 1);

    registry.add(component::PRIORITY_FILTER, makeSecond);
    // The alias holds a copied function pointer, not a link to the other name, so it stays at kind
    // 1 while the priority name moves on to kind 2.
    EXPECT_EQ(createdKind(registry, component::COPY_FILTER), 1);
    EXPECT_EQ(createdKind(registry, component::PRIORITY_FILTER), 2);
}

TEST(ComponentRegistry, AliasOfAnAbsentTargetRegistersBothWithoutFactory)
{
    ComponentRegistry registry{ComponentRegistry::EmptyTable{}};
    registry.add(component::EXTRAPOLATION_FILTER, makeFirst);
    // The absent target is entered with a null factory first, and that null then replaces
    // makeFirst, so a name that created kind 1 now creates nothing.
    registry.alias(component::EXTRAPOLATION_FILTER, component::LU_LOCAL_EXTRAPOLATION_FILTER);
    EXPECT_TRUE(registry.contains(component::EXTRAPOLATION_FILTER));
    EXPECT_TRUE(registry.contains(component::LU_LOCAL_EXTRAPOLATION_FILTER));
    EXPECT_EQ(createdKind(registry, component::EXTRAPOLATION_FILTER), 0);
    EXPECT_EQ(createdKind(registry, component::LU_LOCAL_EXTRAPOLATION_FILTER), 0);
}

TEST(ComponentRegistry, FactoryErrorsPassThroughCreate)
{
    ComponentRegistry registry;
    registry.add(component::PASSED_WAITING_LIST, makeFailing);
    // create has no handler around the factory call, so the caller sees the original exception
    // type.
    EXPECT_THROW(registry.create(component::PASSED_WAITING_LIST), std::runtime_error);
}

TEST(ComponentRegistry, SharedFactoriesLiveInTheirOwnMap)
{
    ComponentRegistry registry{ComponentRegistry::EmptyTable{}};
    registry.addShared(component::PASSED_WAITING_LIST, makeShared);
    // contains, create and size consult the plain map alone, so a name registered only through
    // addShared looks absent to them.
    EXPECT_FALSE(registry.contains(component::PASSED_WAITING_LIST));
    EXPECT_EQ(registry.create(component::PASSED_WAITING_LIST), nullptr);

    const std::shared_ptr<pipeline::Connectable> stage = registry.createShared(component::PASSED_WAITING_LIST);
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<Stage>(stage)->kind, 3);
    // A null shared factory keeps its entry but yields an empty pointer, the same rule as for
    // plain factories.
    registry.addShared(component::PASSED_WAITING_LIST, nullptr);
    EXPECT_EQ(registry.createShared(component::PASSED_WAITING_LIST), nullptr);
}

TEST(ComponentRegistry, AFreshDefaultRegistryReplacesEveryEarlierRegistration)
{
    ComponentRegistry registry;
    registry.add(component::SORTING_FILTER, makeFirst);
    // The same name is put in both maps, so that the assignment below has to reset each of them.
    registry.addShared(component::SORTING_FILTER, makeShared);
    registry.remove(component::DELAY_FILTER);

    // Assignment replaces both maps as a whole and merges nothing: the added name goes, and the
    // removed delay name is back because the default constructor fills the table again.
    registry = ComponentRegistry();
    EXPECT_FALSE(registry.contains(component::SORTING_FILTER));
    EXPECT_EQ(registry.createShared(component::SORTING_FILTER), nullptr);
    EXPECT_TRUE(registry.contains(component::DELAY_FILTER));
}

}  // namespace

namespace {

// Whether the name creates a stage that can be cast to Expected. A name that creates nothing
// answers false, since a dynamic_cast of null gives null.
template <typename Expected>
bool createsA(ComponentRegistry& registry, const char* name)
{
    std::unique_ptr<pipeline::Connectable> stage(registry.create(name));
    return dynamic_cast<Expected*>(stage.get()) != nullptr;
}

TEST(ComponentRegistry, DefaultTableCreatesTheStagesOfTheSymbolicSearch)
{
    using namespace component;
    ComponentRegistry registry;
    EXPECT_TRUE(createsA<pipeline::CanonizeZoneFilter>(registry, CANONIZE_FILTER));
    EXPECT_TRUE(createsA<pipeline::QueryFilter>(registry, QUERY_FILTER));
    EXPECT_TRUE(createsA<pipeline::PriorityFilter>(registry, PRIORITY_FILTER));
    EXPECT_TRUE(createsA<pipeline::LazyCopyFilter>(registry, COPY_FILTER));
    EXPECT_TRUE(createsA<pipeline::TraceStoreFilter>(registry, TRACESTORE_FILTER));
    EXPECT_TRUE(createsA<pipeline::DelayFilter>(registry, DELAY_FILTER));
    EXPECT_TRUE(createsA<pipeline::LULocalExtrapolationFilter>(registry, LU_LOCAL_EXTRAPOLATION_FILTER));
    EXPECT_TRUE(createsA<pipeline::LocalExtrapolationFilter>(registry, LOCAL_EXTRAPOLATION_FILTER));
    for (const char* name : {EXTRAPOLATION_FILTER, DIFFERENCE_EXTRAPOLATION_FILTER, MOLV_EXTRAPOLATION_FILTER})
        EXPECT_TRUE(createsA<pipeline::ExtrapolationFilter>(registry, name)) << name;
    // One class behind two names, which a query may replace one at a time.
    for (const char* name : {TRANSITION_FILTER, TRANSITION_FILTER_LIVENESS}) {
        EXPECT_TRUE(createsA<pipeline::TransitionFilter>(registry, name)) << name;
        // The cast in createsA would also accept a class derived from Expected, so the variant is
        // ruled out by a check of its own.
        EXPECT_FALSE(createsA<pipeline::CSPTransitionFilter>(registry, name)) << name;
    }
    for (const char* name : {SUCCESSOR_FILTER, SUCCESSOR_FILTER_LIVENESS}) {
        EXPECT_TRUE(createsA<pipeline::SuccessorFilter>(registry, name)) << name;
        EXPECT_FALSE(createsA<pipeline::BlockingSuccessorFilter>(registry, name)) << name;
    }
    EXPECT_EQ(registry.create(DISTANCE_FILTER), nullptr);
}

}  // namespace

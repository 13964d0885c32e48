/*
 * Tests how a provider registers with a collector and leaves it again, using a stage that
 * publishes two statistics when it is given the STATISTICS property. Setting the property runs
 * `publish`, which detaches the stage from its old collector and then adds the entries to the new
 * one. The tests check the entries by `find` and `size` while stages are attached, moved, detached
 * and destroyed, and while the collector loses its other owner.
 */
#include "storage/statistics.h"

#include "base/exceptions.h"
#include "pipeline/properties.h"
#include "pipeline/pipeline.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A list-like stage publishing "Size" (1) and "Load" (2) the way the stores do.
class CountingStage : public pipeline::Connectable, public AbstractStatisticsProvider
{
public:
    explicit CountingStage(const char* group = "Passed/Waiting set") : group(group) {}

    void setProperty(const char* key, const void* value) override
    {
        // A null value arrives in `publish` as a null collector, which only detaches the stage.
        if (key == pipeline::key::STATISTICS)
            publish(static_cast<StatisticsCollector*>(const_cast<void*>(value)),
                    {{1, group, "Size", "states"}, {2, group, "Load", "states"}});
    }
    std::int32_t getStatistic(std::int32_t id) override
    {
        switch (id) {
        case 1: return size;
        case 2: return load;
        default: throw Bug("Unknown statistics ID");
        }
    }

    const char* group;
    std::int32_t size = 10;
    std::int32_t load = 4;
};

// Gives "group/name" for each name found and "-" for each miss, so a single comparison checks
// several lookups.
std::vector<std::string> names(const DefaultStatisticsCollector& collector, const std::vector<std::string>& lookups)
{
    std::vector<std::string> found;
    for (const std::string& name : lookups) {
        const StatisticEntry* entry = collector.find(name);
        found.push_back(entry ? entry->group + "/" + entry->name : "-");
    }
    return found;
}

}  // namespace

TEST(Statistics, ProviderPublishesItsEntriesInOrderWithTheFixedFlags)
{
    auto collector = std::make_shared<DefaultStatisticsCollector>();
    CountingStage stage;
    stage.setProperty(pipeline::key::STATISTICS, collector.get());
    ASSERT_EQ(collector->size(), 2u);

    const StatisticEntry* size = collector->find("Size");
    const StatisticEntry* load = collector->find("Load");
    ASSERT_NE(size, nullptr);
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(size->id, 1);
    EXPECT_EQ(load->id, 2);
    EXPECT_EQ(load->provider, &stage);
    EXPECT_EQ(load->group, "Passed/Waiting set");
    EXPECT_EQ(load->unit, "states");
    EXPECT_FALSE(load->firstFlag);
    EXPECT_TRUE(load->secondFlag);
    EXPECT_EQ(load->intSetting, 1);
    // Asks through the entry's provider pointer and number, as a reader of the collector would;
    // the value lives in the stage, not in the entry.
    EXPECT_EQ(load->provider->getStatistic(load->id), 4);
    EXPECT_EQ(size->provider->getStatistic(size->id), 10);
    try {
        stage.getStatistic(3);
        FAIL() << "id 3 is not published";
    } catch (const Bug& bug) {
        EXPECT_STREQ(bug.what(), "Unknown statistics ID");
    }
}

TEST(Statistics, FindMatchesWholeNamesOnly)
{
    auto collector = std::make_shared<DefaultStatisticsCollector>();
    EXPECT_EQ(names(*collector, {"Load"}), (std::vector<std::string>{"-"}));
    CountingStage stage;
    stage.setProperty(pipeline::key::STATISTICS, collector.get());
    // The near misses are a prefix, a longer name, the empty string and another case; `find`
    // compares whole strings, so each gives "-".
    EXPECT_EQ(names(*collector, {"Load", "Loa", "Loads", "", "load", "Size"}),
              (std::vector<std::string>{"Passed/Waiting set/Load", "-", "-", "-", "-", "Passed/Waiting set/Size"}));
}

TEST(Statistics, FirstRegisteredLoadWinsUntilItsProviderIsDestroyed)
{
    auto collector = std::make_shared<DefaultStatisticsCollector>();
    // Held by pointer so that it can be destroyed while the collector and the second stage live
    // on. Its group differs, but `find` looks only at the name, so both stages compete for "Load".
    auto first = std::make_unique<CountingStage>("Waiting stack");
    CountingStage second;
    first->setProperty(pipeline::key::STATISTICS, collector.get());
    second.setProperty(pipeline::key::STATISTICS, collector.get());
    EXPECT_EQ(collector->find("Load")->provider, first.get());

    // The destructor removes this stage's two entries of the four, which leaves the second stage's
    // "Load" as the first match.
    first.reset();
    EXPECT_EQ(collector->size(), 2u) << "both entries of the destroyed provider are gone";
    EXPECT_EQ(collector->find("Load")->provider, &second);
}

TEST(Statistics, SettingTheKeyAgainMovesTheEntriesInsteadOfDoublingThem)
{
    auto one = std::make_shared<DefaultStatisticsCollector>();
    auto other = std::make_shared<DefaultStatisticsCollector>();
    CountingStage stage;
    stage.setProperty(pipeline::key::STATISTICS, one.get());
    // Attaching to the same collector first removes the two entries and then adds two, so the size
    // is 2 and not 4.
    stage.setProperty(pipeline::key::STATISTICS, one.get());
    EXPECT_EQ(one->size(), 2u);

    stage.setProperty(pipeline::key::STATISTICS, other.get());
    EXPECT_EQ(one->size(), 0u);
    EXPECT_EQ(other->size(), 2u);
    EXPECT_EQ(stage.getCollector().get(), other.get());

    // Detaches the stage: its entries leave the collector and it holds none afterwards.
    stage.setProperty(pipeline::key::STATISTICS, nullptr);
    EXPECT_EQ(other->size(), 0u);
    EXPECT_EQ(stage.getCollector(), nullptr);
}

TEST(Statistics, ProviderKeepsItsCollectorAliveAfterTheJobLetsGo)
{
    auto collector = std::make_shared<DefaultStatisticsCollector>();
    // A weak pointer observes the collector without keeping it alive.
    std::weak_ptr<DefaultStatisticsCollector> watch = collector;
    {
        CountingStage stage;
        stage.setProperty(pipeline::key::STATISTICS, collector.get());
        // From here the stage's shared pointer is the only owner, so the collector lives exactly
        // as long as the stage.
        collector.reset();
        ASSERT_FALSE(watch.expired());
        EXPECT_EQ(watch.lock()->find("Load")->provider, &stage);
    }
    // The stage's destructor first removes its entries through the collector; then its shared
    // pointer goes and the collector with it.
    EXPECT_TRUE(watch.expired());
}

TEST(Statistics, ACollectorWithoutSharedOwnerIsRefusedAfterTheOldEntriesLeft)
{
    auto owned = std::make_shared<DefaultStatisticsCollector>();
    // On the stack and without a shared owner, so `shared_from_this` throws std::bad_weak_ptr.
    DefaultStatisticsCollector unowned;
    CountingStage stage;
    stage.setProperty(pipeline::key::STATISTICS, owned.get());
    EXPECT_THROW(stage.setProperty(pipeline::key::STATISTICS, &unowned), std::bad_weak_ptr);
    // `attach` had already withdrawn the entries when it threw, and the exception left `publish`
    // before it added any to the new collector.
    EXPECT_EQ(owned->size(), 0u);
    EXPECT_EQ(unowned.size(), 0u);
}

TEST(Statistics, OtherKeysAndUnknownProvidersChangeNothing)
{
    auto collector = std::make_shared<DefaultStatisticsCollector>();
    CountingStage stage;
    stage.setProperty(pipeline::key::STOP, collector.get());
    EXPECT_EQ(collector->size(), 0u);
    stage.setProperty(pipeline::key::STATISTICS, collector.get());
    CountingStage stranger;
    // This stage never attached, so no entry names it as provider and the other stage's two
    // entries stay.
    collector->remove(&stranger);
    EXPECT_EQ(collector->size(), 2u);
}

#ifndef VASKEL_STORAGE_STATISTICS_H
#define VASKEL_STORAGE_STATISTICS_H

// Live figures of the stores and stages that hold many states, published to the running
// job so that it can show progress.
//
// A StatisticsProvider answers the current value of each statistic it publishes, by the
// number it gave the statistic. A StatisticsCollector is a list of named entries, each
// naming one provider and one number. The job creates one collector per query run (held by
// shared pointer) and hands it to the stages as the value of pipeline::key::STATISTICS; a
// provider then attaches to it and adds its entries (`publish`). A provider holds its
// collector by shared ownership and takes its entries out again when it is destroyed or
// attached elsewhere, so a provider never has entries in two collectors and a collector
// never names a destroyed provider.

#include <cstdint>
#include <initializer_list>
#include <list>
#include <memory>
#include <string>

class StatisticsProvider
{
public:
    virtual ~StatisticsProvider() = default;
    // The current value of the statistic numbered `id`; an id the provider does not publish
    // throws Bug "Unknown statistics ID".
    virtual std::int32_t getStatistic(std::int32_t id) = 0;
};

struct StatisticEntry
{
    std::int32_t id = 0;                     // the provider's number for the statistic
    StatisticsProvider* provider = nullptr;  // answers for the entry; not owned
    std::string group;                       // display group: the provider's kind
    std::string name;                        // name within the group; the key of lookups
    std::string unit;
    // Carried with the entry and copied; nothing reads them.
    bool firstFlag = false;
    bool secondFlag = true;
    std::int32_t intSetting = 1;
};

class StatisticsCollector : public std::enable_shared_from_this<StatisticsCollector>
{
public:
    virtual ~StatisticsCollector() = default;
    // Appends a copy of the entry.
    virtual void add(const StatisticEntry& entry) = 0;
    // Erases every entry of the provider; nothing when it has none.
    virtual void remove(const StatisticsProvider* provider) = 0;
};

// The collector of a query run: the entries in the order they were added.
class DefaultStatisticsCollector : public StatisticsCollector
{
public:
    void add(const StatisticEntry& entry) override;
    void remove(const StatisticsProvider* provider) override;

    // The first entry whose name is exactly `name`, or null. The pointer stays valid until
    // that entry is removed.
    const StatisticEntry* find(const std::string& name) const;
    std::size_t size() const noexcept { return entries.size(); }

private:
    std::list<StatisticEntry> entries;
};

// The base of every provider: the collector it is attached to and the registration.
class AbstractStatisticsProvider : public StatisticsProvider
{
public:
    AbstractStatisticsProvider() = default;
    AbstractStatisticsProvider(const AbstractStatisticsProvider&) = delete;
    AbstractStatisticsProvider& operator=(const AbstractStatisticsProvider&) = delete;
    ~AbstractStatisticsProvider() override;

    // Takes the provider's entries out of its current collector, then holds `collector` by
    // shared ownership (null: holds none). A collector not owned by a shared pointer throws
    // std::bad_weak_ptr; the old entries are gone by then, nothing else changes.
    void attach(StatisticsCollector* collector);

    // What a provider does on pipeline::key::STATISTICS: attach to the collector and add
    // one entry per statistic, in the order given (none for a null collector).
    struct Statistic
    {
        std::int32_t id;
        const char* group;
        const char* name;
        const char* unit;
    };
    void publish(StatisticsCollector* collector, std::initializer_list<Statistic> statistics);

    const std::shared_ptr<StatisticsCollector>& getCollector() const noexcept { return collector; }

private:
    std::shared_ptr<StatisticsCollector> collector;
};

#endif

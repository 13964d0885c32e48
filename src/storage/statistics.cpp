/*
 * Keeps statistic entries in a list and ties each provider to at most one collector. `publish`
 * goes through `attach`, which withdraws the old entries first, so publishing again to the same
 * collector replaces them.
 */
#include "storage/statistics.h"

void DefaultStatisticsCollector::add(const StatisticEntry& entry)
{
    entries.push_back(entry);
}

void DefaultStatisticsCollector::remove(const StatisticsProvider* provider)
{
    entries.remove_if([provider](const StatisticEntry& entry) { return entry.provider == provider; });
}

const StatisticEntry* DefaultStatisticsCollector::find(const std::string& name) const
{
    // Searches in the order of adding, so among equal names the earliest entry wins.
    for (const StatisticEntry& entry : entries)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

AbstractStatisticsProvider::~AbstractStatisticsProvider()
{
    if (collector)
        collector->remove(this);
}

void AbstractStatisticsProvider::attach(StatisticsCollector* target)
{
    // Comes before `shared_from_this`, so if that throws, the provider still holds its old
    // collector but has no entries there.
    if (collector)
        collector->remove(this);
    if (target == nullptr)
        collector.reset();
    else
        collector = target->shared_from_this();
}

void AbstractStatisticsProvider::publish(StatisticsCollector* target, std::initializer_list<Statistic> statistics)
{
    attach(target);
    if (target == nullptr)
        return;
    for (const Statistic& statistic : statistics) {
        StatisticEntry entry;
        entry.id = statistic.id;
        entry.provider = this;
        entry.group = statistic.group;
        entry.name = statistic.name;
        entry.unit = statistic.unit;
        collector->add(entry);
    }
}

#include "simulator/edge_table.h"

#include "model/system/process.h"
#include "model/system/system.h"
#include "simulator/invariant_table.h"
#include "simulator/model_access.h"

EdgeTable::Test EdgeTable::testOf(Expression* expression, std::vector<dbm::diff_constraint_t>& store)
{
    Test test;
    std::vector<dbm::diff_constraint_t> found;
    std::vector<std::uint32_t> ends;
    if (expression == nullptr || !InvariantTable::flatten(*expression, found, ends) || ends.size() > 1)
        return test;
    if (ends.empty()) {
        test.kind = Test::Kind::alwaysTrue;
        return test;
    }
    test.kind = Test::Kind::constraints;
    test.begin = static_cast<std::uint32_t>(store.size());
    test.count = ends.front();
    store.insert(store.end(), found.begin(), found.end());
    return test;
}

std::span<const EdgeTable::Entry> EdgeTable::list(const Location& location)
{
    const auto& edges = simulator::outgoingEdges(*system, location);
    // Only the locations of static processes are kept; the others (spawned processes, whose
    // locations come and go) are listed anew at every call, their guards tested as written.
    const bool kept = location.id >= 0 && location.processIndex >= 0 &&
                      static_cast<std::uint64_t>(location.processIndex) < system->processes.size();
    if (!kept) {
        scratch.clear();
        for (const auto& edge : edges)
            scratch.push_back({edge.get(), Test{}, Test{}});
        return scratch;
    }
    const auto begin = static_cast<std::uint32_t>(entries.size());
    for (const auto& edge : edges)
        entries.push_back({edge.get(), testOf(edge->guard.get(), constraints), testOf(edge->clockGuard.get(), constraints)});
    const auto id = static_cast<std::size_t>(location.id);
    if (id >= lists.size())
        lists.resize(id + 1);
    lists[id] = {&location, begin, static_cast<std::uint32_t>(entries.size() - begin)};
    return {entries.data() + begin, lists[id].count};
}

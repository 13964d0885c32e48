/*
 * Sorts guards by how they can be tested and lists a location's outgoing edges with the result.
 * `list` runs when the header's lookup finds no record for a location: it classifies both guards
 * of each edge through `testOf`, combines `isPlain` over the edges and records their range for
 * later lookups. Entries and constraints are recorded by index, because both vectors grow as
 * further locations are listed.
 */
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
    // A `Test` holds one range, hence one tighten call, so two separate comparisons stay as
    // written. Nothing has reached `store` yet at this point.
    if (expression == nullptr || !InvariantTable::flatten(*expression, found, ends) || ends.size() > 1)
        return test;
    if (ends.empty()) {
        test.kind = Test::Kind::alwaysTrue;
        return test;
    }
    test.kind = Test::Kind::constraints;
    test.begin = static_cast<std::uint32_t>(store.size());
    // With a single comparison, its end is also its length: two merged bounds give a count of 2.
    test.count = ends.front();
    store.insert(store.end(), found.begin(), found.end());
    return test;
}

bool EdgeTable::isPlain(const Entry& entry)
{
    const Edge& edge = *entry.edge;
    // No synchronisation: none at all, or the constant 0 the compiler gives an edge without one.
    const auto* sync = dynamic_cast<const Constant*>(edge.sync.get());
    const bool silent = edge.syncValues.empty() && (edge.sync == nullptr || (sync != nullptr && sync->getValue() == 0));
    return entry.guard.kind == Test::Kind::alwaysTrue && entry.clockGuard.kind == Test::Kind::alwaysTrue && silent &&
           edge.branchGroup == 0 && !edge.generalHybridGuard;
}

EdgeTable::Listing EdgeTable::list(const Location& location)
{
    const auto& edges = simulator::outgoingEdges(*system, location);
    // Only the locations of static processes are kept; the others (spawned processes, whose
    // locations come and go) are listed anew at every call, their guards tested as written.
    const bool kept = location.id >= 0 && location.processIndex >= 0 &&
                      static_cast<std::uint64_t>(location.processIndex) < system->processes.size();
    if (!kept) {
        scratch.clear();
        for (const auto& edge : edges)
            scratch.push_back({edge, Test{}, Test{}});
        return {scratch, false};
    }
    const auto begin = static_cast<std::uint32_t>(entries.size());
    bool plain = true;
    for (const auto& edge : edges) {
        entries.push_back({edge, testOf(edge->guard.get(), constraints), testOf(edge->clockGuard.get(), constraints)});
        plain = plain && isPlain(entries.back());
    }
    const auto id = static_cast<std::size_t>(location.id);
    if (id >= lists.size())
        lists.resize(id + 1);
    lists[id] = {&location, begin, static_cast<std::uint32_t>(entries.size() - begin), plain};
    // The span is formed after the loop because push_back can move the entries; listing another
    // location can move them again.
    return {{entries.data() + begin, lists[id].count}, plain};
}

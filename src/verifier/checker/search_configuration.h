#ifndef VASKEL_VERIFIER_CHECKER_SEARCH_CONFIGURATION_H
#define VASKEL_VERIFIER_CHECKER_SEARCH_CONFIGURATION_H

// The per-query choice of the classes behind the component names, and the settings the
// list factories read.
//
// Before each search the model checker resets its registry to the default table and then
// registers, from the options, the compiled system and the query, the progress stage, the
// sorting stage of the search order, symmetry reduction, the priority-aware copy stage, the
// broadcast and CSP successor and transition stages, the liveness stages, the extrapolation
// and the passed(-waiting) lists. Nothing of one query's registrations survives into the
// next.
//
// The list factories receive only the registry, so they read the options and the system of
// the search being assembled from `SearchSettings::current`, which the model checker sets
// while it prepares a search (single-threaded; the values outlive every factory call).

#include "pipeline/component_registry.h"
#include "verifier/property.h"
#include "verifier/verification_options.h"

#include <cstdint>

class System;

// The options and the system of the search being assembled.
struct SearchSettings
{
    VerificationOptions options;
    const System* system = nullptr;

    static SearchSettings current;
};

// What the configuration needs to know besides the options.
struct ComponentFacts
{
    bool hasScalarsets = false;
    bool hasPriorities = false;
    // Some receiving broadcast edge carries a clock guard.
    bool guardedBroadcastReceivers = false;
    // Synchronisation by the CSP rule (System::syncKind 2).
    bool cspSynchronisation = false;
    // The query's type, or -1 without a query.
    std::int64_t queryType = -1;
    // The query is checked under other queries' strategies.
    bool hasSubjections = false;
    // The search looks for the fastest trace: it keeps the time clock exact (a query with no
    // trace to make fastest, such as a supremum, is searched as without the criterion).
    bool fastestTrace = false;
    // Lower/upper extrapolation may be used for the query (the location-based choice for
    // the fastest trace).
    bool luUsable = false;
};

// Rebuilds the registry for one search. `extrapolation`: 1 none, 2 difference, 3 location
// based, 4 lower/upper; 0 is refused (Bug "Unreachable"); other values keep the default.
void configureComponents(ComponentRegistry& registry, const VerificationOptions& options,
                         const ComponentFacts& facts, std::int32_t extrapolation);

// The factories registered as "passed-list" and "passed-waiting-list": the list of the
// current settings' state representation (Bug "Representation not supported" for an
// unknown one); the waiting list gets the waiting order of the search order (Bug "Order not
// supported" beyond 5). A kind of list that this build does not have yields no list.
pipeline::Connectable* makePassedList(ComponentRegistry& registry);
pipeline::Connectable* makePassedWaitingList(ComponentRegistry& registry);

// The waiting order of a search order: 0 queue (breadth first), 1 stack (depth-first
// orders 1, 2 and 4), 2 priority (orders 3 and 5).
std::int32_t waitingOrderOf(std::uint32_t searchOrder);

#endif

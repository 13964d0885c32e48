#ifndef VASKEL_DBM_GLOBALS_H
#define VASKEL_DBM_GLOBALS_H

// The library's process-wide structures, owned by one function-local static so that they
// exist before their first use whatever the order of static initialisers across files:
// built in member order (intern table, zone pool with its shared zone of dimension 1,
// federation body pool, federation node pool) and torn down in reverse at exit. Internal to
// the dbm library.

#include "dbm/fed_pools.h"
#include "dbm/zone.h"

namespace dbm {

struct LibraryGlobals
{
    InternTable internTable;
    ZonePool zonePool{internTable};
    FedBodyPool fedBodies;
    FedNodePool fedNodes;
};

LibraryGlobals& globals();
// False once the globals have been torn down at exit: zones and federations that outlive
// them keep their memory instead of returning it to destroyed pools.
bool libraryAlive();

}  // namespace dbm

#endif

// The process analysis with the byte-code machine's read/write sets. Kept apart so that a
// program that never analyses processes does not need the byte-code machine linked.

#include "model/system/process.h"
#include "model/expressions/read_write_sets.h"
#include "model/system/system.h"

void Process::analyse(System& system, bool transferClockBounds, std::int32_t skipGlobal)
{
    std::unique_ptr<ReadWriteSets> sets = makeReadWriteSets(system);
    analyse(system, transferClockBounds, skipGlobal, *sets);
}

void Process::analyseAll(System& system, bool transferClockBounds)
{
    std::unique_ptr<ReadWriteSets> sets = makeReadWriteSets(system);
    std::vector<const Process*> analysed;
    for (const auto& process : system.processes)
        if (process->deriveTables(system, 0, *sets))
            analysed.push_back(process.get());
    // The bounds flow along the edges of each process, and over the copies of shared clocks
    // from every process to every other.
    propagateBoundsOf(analysed, locationBounds(system, analysed), transferClockBounds);
}

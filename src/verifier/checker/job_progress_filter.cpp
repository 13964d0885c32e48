#include "verifier/checker/job_progress_filter.h"

class SymbolicState;

pipeline::Connectable* makeJobProgressFilter(ComponentRegistry&)
{
    return new JobProgressFilter<SymbolicState>();
}

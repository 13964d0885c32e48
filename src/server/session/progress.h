#ifndef VASKEL_SERVER_PROGRESS_H
#define VASKEL_SERVER_PROGRESS_H

// Progress reports of long jobs: the figures of one report and the callback that receives
// them.

#include <cstdint>

// The figures of one progress report, filled by the running job, in the order in which the
// report lists them.
struct progress_info
{
    std::int32_t load = 0;        // the job's "Load" statistic, 0 when it publishes none
    std::uint64_t vm = 0;         // peak virtual memory of the process, kB
    std::uint64_t rss = 0;        // peak resident memory of the process, kB
    std::uint64_t cache = 0;      // the host's buffer and page-cache memory, kB
    std::uint64_t avail = 0;      // the host's free memory, kB
    std::uint64_t swap = 0;       // peak swap use of the process, kB
    std::uint64_t swapfree = 0;   // the host's free swap, kB
    std::uint64_t user = 0;       // peak user CPU time of the process, ms
    std::uint64_t sys = 0;        // peak system CPU time of the process, ms
    std::uint64_t timestamp = 0;  // wall-clock time, ms since the epoch
};

// Receives the progress reports of a running job. Listeners are never deleted through
// this interface.
class progress_listener
{
public:
    // Returns true when the job should stop.
    virtual bool onProgress(const progress_info& info) = 0;

protected:
    progress_listener() = default;
    progress_listener(const progress_listener&) = default;
    progress_listener& operator=(const progress_listener&) = default;
    ~progress_listener() = default;
};

#endif

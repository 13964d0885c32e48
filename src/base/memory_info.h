#ifndef VASKEL_BASE_MEMORY_INFO_H
#define VASKEL_BASE_MEMORY_INFO_H

// The host's memory figures and the process's own memory and time usage, read from the Linux
// proc file system, for the server's system information and the progress reports of running
// jobs. The readers never fail: a file or key that cannot be read gives zeros.

#include <cstdint>
#include <cstdio>

namespace base {

// Host memory in kibibytes (the unit of /proc/meminfo).
struct HostMemoryInfo
{
    std::uint64_t physicalTotal = 0;    // "MemTotal:"
    std::uint64_t physicalFree = 0;     // "MemFree:"
    std::uint64_t buffersAndCache = 0;  // "Buffers:" plus "Cached:"
    std::uint64_t swapTotal = 0;        // "SwapTotal:"
    std::uint64_t swapFree = 0;         // "SwapFree:"
    std::uint64_t total = 0;            // physicalTotal + swapTotal
    std::uint64_t free = 0;             // physicalFree + swapFree
};

// The process's memory (kibibytes) and times (milliseconds).
struct ProcessUsage
{
    std::uint64_t virtualMemory = 0;   // "VmSize:" of /proc/self/status
    std::uint64_t residentMemory = 0;  // "VmRSS:"
    std::uint64_t swappedMemory = 0;   // "VmSwap:"
    std::uint64_t userTime = 0;        // processor time in user mode
    std::uint64_t systemTime = 0;      // processor time in the kernel
    std::uint64_t wallClockTime = 0;   // since the epoch

    // Raises every field to the value of a fresh reading where that is larger, so that a
    // record updated at every report holds the peaks (and the latest wall-clock time).
    void updatePeak();
};

// Reads the keys MemTotal, MemFree, Buffers, Cached, SwapTotal, SwapFree in this order (the
// order of the file; a missing key yields 0 for itself and every later key).
void readHostMemory(HostMemoryInfo& info, const char* meminfoPath = "/proc/meminfo");

// Reads the clock, the process's processor times and VmSize, VmRSS, VmSwap in this order.
void readProcessUsage(ProcessUsage& usage, const char* statusPath = "/proc/self/status");

// Scans the stream for `key` and reads the unsigned decimal number after it (white space
// skipped). The stream is left after the number, so the keys of one file must be asked for in
// the file's order. The end of the stream, or no number after the key, gives 0.
std::uint64_t readProcValue(std::FILE* in, const char* key);

}  // namespace base

#endif

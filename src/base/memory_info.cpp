/*
 * Turns the text of proc files and two system calls into plain figures. Both readers clear their
 * record, open the file through ProcFile and pull one key after another with readProcValue. The
 * stream position is the state those calls share and it only moves forward, so the calls must
 * stand in the file's key order. updatePeak takes a whole fresh reading and merges it field by
 * field.
 */
#include "base/memory_info.h"

#include <algorithm>
#include <cctype>
#include <sys/resource.h>
#include <sys/time.h>

namespace base {
namespace {

std::uint64_t milliseconds(const timeval& time)
{
    // Seconds are widened before the multiplication; the microseconds are cut, not rounded: 2 s
    // and 1999 us give 2001.
    return static_cast<std::uint64_t>(time.tv_sec) * 1000 + static_cast<std::uint64_t>(time.tv_usec) / 1000;
}

// Closes the file when the reading is done, however it ends.
struct ProcFile
{
    explicit ProcFile(const char* path) : file(std::fopen(path, "r")) {}
    // Not copyable, since two owners would close the same stream twice.
    ProcFile(const ProcFile&) = delete;
    ProcFile& operator=(const ProcFile&) = delete;
    ~ProcFile()
    {
        if (file != nullptr)
            std::fclose(file);
    }
    std::FILE* file;
};

}  // namespace

std::uint64_t readProcValue(std::FILE* in, const char* key)
{
    // A plain scan: a mismatch restarts the comparison at the key's start with the next
    // character. The proc files put every key at the start of a line, where this suffices.
    for (const char* expected = key; *expected != '\0';) {
        const int c = std::fgetc(in);
        if (c == EOF)
            return 0;
        // fgetc yields the character as an unsigned char value, so the key's character is cast
        // alike; a plain char could be negative and never match.
        expected = (c == static_cast<unsigned char>(*expected)) ? expected + 1 : key;
    }
    int c;
    do {
        c = std::fgetc(in);
    } while (c != EOF && std::isspace(c));
    if (c == EOF)
        return 0;
    // The loop has taken the first character of the number, so it goes back for fscanf. For "Bad:
    // x" the conversion fails, the x stays in the stream and the next key can still be found.
    std::ungetc(c, in);
    unsigned long value = 0;
    return std::fscanf(in, "%lu", &value) == 1 ? value : 0;
}

void readHostMemory(HostMemoryInfo& info, const char* meminfoPath)
{
    // Cleared first, so that a file that does not open leaves zeros and not the figures of an
    // earlier reading.
    info = HostMemoryInfo{};
    ProcFile meminfo(meminfoPath);
    if (meminfo.file != nullptr) {
        info.physicalTotal = readProcValue(meminfo.file, "MemTotal:");
        info.physicalFree = readProcValue(meminfo.file, "MemFree:");
        info.buffersAndCache = readProcValue(meminfo.file, "Buffers:");
        // The scan also matches inside longer words, such as the end of "SwapCached:"; asking
        // right after "Buffers:" meets the "Cached:" line first.
        info.buffersAndCache += readProcValue(meminfo.file, "Cached:");
        info.swapTotal = readProcValue(meminfo.file, "SwapTotal:");
        info.swapFree = readProcValue(meminfo.file, "SwapFree:");
    }
    info.total = info.physicalTotal + info.swapTotal;
    info.free = info.physicalFree + info.swapFree;
}

void readProcessUsage(ProcessUsage& usage, const char* statusPath)
{
    usage = ProcessUsage{};
    timeval now{};
    // Each source is checked by itself: a failing call or file leaves only its own fields at zero.
    if (gettimeofday(&now, nullptr) == 0)
        usage.wallClockTime = milliseconds(now);
    rusage resources{};
    if (getrusage(RUSAGE_SELF, &resources) == 0) {
        usage.userTime = milliseconds(resources.ru_utime);
        usage.systemTime = milliseconds(resources.ru_stime);
    }
    ProcFile status(statusPath);
    if (status.file != nullptr) {
        usage.virtualMemory = readProcValue(status.file, "VmSize:");
        usage.residentMemory = readProcValue(status.file, "VmRSS:");
        usage.swappedMemory = readProcValue(status.file, "VmSwap:");
    }
}

void ProcessUsage::updatePeak()
{
    ProcessUsage fresh;
    readProcessUsage(fresh);
    virtualMemory = std::max(virtualMemory, fresh.virtualMemory);
    residentMemory = std::max(residentMemory, fresh.residentMemory);
    swappedMemory = std::max(swappedMemory, fresh.swappedMemory);
    userTime = std::max(userTime, fresh.userTime);
    systemTime = std::max(systemTime, fresh.systemTime);
    // If the clock is set back between two updates, the later time already held stays.
    wallClockTime = std::max(wallClockTime, fresh.wallClockTime);
}

}  // namespace base

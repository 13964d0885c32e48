/*
 * Checks the readers against texts whose figures are known, given as a stream in memory or as a
 * temporary file, and then against the real proc files, where only bounds can be asserted. A
 * missing key, a missing file and a stream already read past the key must all come out as zeros.
 * The last test checks the merge of a fresh reading into a record.
 */
#include "base/memory_info.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <unistd.h>

namespace {

// A proc-style file with the given text, removed again when the test is done.
class TextFile
{
public:
    explicit TextFile(const std::string& text)
    {
        // mkstemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/vaskel_memory_info_XXXXXX";
        const int fd = mkstemp(name);
        path = name;
        // The stream takes over the descriptor, so fclose closes both; it also flushes the text
        // before a reader opens the file by name.
        std::FILE* file = fdopen(fd, "w");
        std::fputs(text.c_str(), file);
        std::fclose(file);
    }
    ~TextFile() { std::remove(path.c_str()); }
    const char* name() const { return path.c_str(); }

private:
    std::string path;
};

std::FILE* readerOf(const std::string& text)
{
    return fmemopen(const_cast<char*>(text.data()), text.size(), "r");
}

}  // namespace

TEST(MemoryInfo, ReadProcValueFindsKeysInOrder)
{
    // Covers runs of spaces, a tab, a value that is no number, and a number that ends with the
    // stream instead of a newline.
    const std::string text = "MemTotal:   16384 kB\nMemFree:\t 1024 kB\nBad: x\nLast: 7";
    std::FILE* in = readerOf(text);
    EXPECT_EQ(base::readProcValue(in, "MemTotal:"), 16384u);
    EXPECT_EQ(base::readProcValue(in, "MemFree:"), 1024u);
    EXPECT_EQ(base::readProcValue(in, "Bad:"), 0u) << "no number after the key";
    EXPECT_EQ(base::readProcValue(in, "Last:"), 7u);
    // The failed search reads up to the end of the stream, so no key could be found after this
    // call.
    EXPECT_EQ(base::readProcValue(in, "MemTotal:"), 0u) << "already passed: end of stream";
    std::fclose(in);

    std::FILE* trailing = readerOf("Key:   ");
    EXPECT_EQ(base::readProcValue(trailing, "Key:"), 0u);
    std::fclose(trailing);
}

TEST(MemoryInfo, HostMemoryFromAMeminfoFile)
{
    // MemAvailable and SwapCached are never asked for and have to be skipped; buffersAndCache is
    // 100 + 200 = 300.
    const TextFile meminfo(
        "MemTotal:       16384 kB\nMemFree:         1024 kB\nMemAvailable:    4096 kB\n"
        "Buffers:          100 kB\nCached:           200 kB\nSwapCached:         0 kB\n"
        "SwapTotal:       2048 kB\nSwapFree:        2000 kB\n");
    base::HostMemoryInfo info;
    base::readHostMemory(info, meminfo.name());
    EXPECT_EQ(info.physicalTotal, 16384u);
    EXPECT_EQ(info.physicalFree, 1024u);
    EXPECT_EQ(info.buffersAndCache, 300u);
    EXPECT_EQ(info.swapTotal, 2048u);
    EXPECT_EQ(info.swapFree, 2000u);
    EXPECT_EQ(info.total, 16384u + 2048u);
    EXPECT_EQ(info.free, 1024u + 2000u);
}

TEST(MemoryInfo, MissingKeyZeroesItAndEveryLaterOne)
{
    // With no "Buffers:" line that search runs to the end of the file, so Cached and SwapTotal
    // read 0 although they are present, and total is 16384 + 0.
    const TextFile meminfo("MemTotal: 16384 kB\nMemFree: 1024 kB\nCached: 200 kB\nSwapTotal: 2048 kB\n");
    base::HostMemoryInfo info;
    info.swapFree = 99;
    base::readHostMemory(info, meminfo.name());
    EXPECT_EQ(info.buffersAndCache, 0u);
    EXPECT_EQ(info.swapTotal, 0u);
    EXPECT_EQ(info.swapFree, 0u);
    EXPECT_EQ(info.total, 16384u);
    EXPECT_EQ(info.free, 1024u);

    // info still holds 16384 from the reading above, so zeros here show that the record is cleared
    // even when the file does not open.
    base::readHostMemory(info, "/nonexistent/meminfo");
    EXPECT_EQ(info.physicalTotal, 0u);
    EXPECT_EQ(info.total, 0u);
}

TEST(MemoryInfo, ProcessUsageFromStatusAndClock)
{
    // VmPeak and VmLck lie between the wanted keys and must not be taken for them.
    const TextFile status("Name: x\nVmPeak: 9 kB\nVmSize:  5000 kB\nVmLck: 0 kB\nVmRSS: 700 kB\nVmSwap: 3 kB\n");
    base::ProcessUsage usage;
    base::readProcessUsage(usage, status.name());
    EXPECT_EQ(usage.virtualMemory, 5000u);
    EXPECT_EQ(usage.residentMemory, 700u);
    EXPECT_EQ(usage.swappedMemory, 3u);
    EXPECT_GT(usage.wallClockTime, 1'600'000'000'000u) << "milliseconds since the epoch";

    // The clock does not depend on the status file, so the time is still set while the memory
    // fields fall back to 0.
    base::readProcessUsage(usage, "/nonexistent/status");
    EXPECT_EQ(usage.virtualMemory, 0u);
    EXPECT_GT(usage.wallClockTime, 0u);
}

TEST(MemoryInfo, ThisHostAndProcessGiveFigures)
{
    base::HostMemoryInfo host;
    base::readHostMemory(host);
    EXPECT_GT(host.physicalTotal, 0u);
    EXPECT_LE(host.physicalFree, host.physicalTotal);

    base::ProcessUsage usage;
    base::readProcessUsage(usage);
    EXPECT_GT(usage.virtualMemory, 0u);
    EXPECT_GT(usage.residentMemory, 0u);
}

TEST(MemoryInfo, UpdatePeakKeepsTheLargerOfEachField)
{
    // No fresh reading can exceed this value, so the two fields set to it must survive, while
    // those left at 0 must rise.
    constexpr std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
    base::ProcessUsage peak;
    peak.virtualMemory = huge;
    peak.userTime = huge;
    peak.updatePeak();
    EXPECT_EQ(peak.virtualMemory, huge);
    EXPECT_EQ(peak.userTime, huge);
    EXPECT_GT(peak.residentMemory, 0u) << "raised from 0 to the fresh reading";
    EXPECT_GT(peak.wallClockTime, 0u);
}

// Throughput of the protocol front end: reading one very long text argument, and serving
// many small requests through the whole loop.

#include "server/protocol/command_table.h"
#include "server/protocol/json_reader.h"
#include "server/protocol/protocol_handler.h"

#include <benchmark/benchmark.h>

#include <istream>
#include <ostream>
#include <streambuf>
#include <string>

namespace {

// Reads from a string without copying it.
class MemoryBuffer : public std::streambuf
{
public:
    explicit MemoryBuffer(const std::string& text)
    {
        char* begin = const_cast<char*>(text.data());
        setg(begin, begin, begin + text.size());
    }
};

// Swallows everything written to it.
class DiscardBuffer : public std::streambuf
{
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

void BM_ReadTenMegabyteString(benchmark::State& state)
{
    constexpr std::size_t length = 10 * 1024 * 1024;
    std::string text(length, 'x');
    // A model document's worth of quotes to unescape now and then.
    for (std::size_t i = 0; i + 1 < length; i += 4096) {
        text[i] = '\\';
        text[i + 1] = '"';
    }
    const std::string input = "{\"args\":\"" + text + "\"}";
    for (auto _ : state) {
        MemoryBuffer buffer(input);
        std::istream in(&buffer);
        json_reader reader(in);
        reader.begin_object();
        std::string value;
        reader.read_field("args", value);
        reader.end_object();
        benchmark::DoNotOptimize(value.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_ReadTenMegabyteString)->Unit(benchmark::kMillisecond);

void BM_Answer100000GetVersionRequests(benchmark::State& state)
{
    constexpr int requests = 100000;
    std::string input;
    for (int i = 0; i < requests; ++i)
        input += "{\"cmd\":\"getVersion\",\"args\":\"\"}\n";
    for (auto _ : state) {
        MemoryBuffer inputBuffer(input);
        DiscardBuffer outputBuffer;
        std::istream in(&inputBuffer);
        std::ostream out(&outputBuffer);
        protocol_handler handler(in, out);
        handler.commands = get_command_map(handler);
        handler.run();
    }
    state.SetItemsProcessed(state.iterations() * requests);
}
BENCHMARK(BM_Answer100000GetVersionRequests)->Unit(benchmark::kMillisecond);

}  // namespace

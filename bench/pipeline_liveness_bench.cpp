// The loop check of the depth-first liveness search: a path of L + 1 states along a cycle of
// free edges under x <= 5, closed by a state that meets the bottom state's zone only partly,
// so that the check unrolls the whole path and walks the ring until it is stable. Also the
// cheap case, where the bottom zone lies inside the new one and no ring is built.

#include "pipeline/liveness/dfs_stack.h"
#include "pipeline/liveness/liveness_test_support.h"
#include "pipeline/test_network.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace pipeline::testing;

struct Cycle
{
    explicit Cycle(int length)
    {
        x = n.clock("x");
        Process* p = n.process("P");
        for (int k = 0; k <= length; ++k) {
            locations.push_back(n.location(p, "A" + std::to_string(k)));
            locations.back()->invariant = clockTerm(x, 0, 5, false);
        }
        for (int k = 0; k <= length; ++k)
            edges.push_back(n.edge(locations[static_cast<std::size_t>(k)],
                                   locations[static_cast<std::size_t>((k + 1) % (length + 1))]));
    }
    SymbolicState* at(int k, std::int32_t lower)
    {
        SymbolicState* s = n.state({lessEqual(0, x, -lower), lessEqual(x, 0, 5)});
        s->setLocation(0, locations[static_cast<std::size_t>(k)]);
        return s;
    }
    TestNetwork n;
    std::uint32_t x;
    std::vector<Location*> locations;
    std::vector<Edge*> edges;
};

// Arguments: path length, lower bound of the closing state's zone (0: inclusion, 1: ring).
void BM_LoopCheck(benchmark::State& state)
{
    const int length = static_cast<int>(state.range(0));
    const auto lower = static_cast<std::int32_t>(state.range(1));
    Cycle cycle(length);
    RecordingPassedList passed;
    TraceLog log;
    pipeline::DFSStack stack(&passed);
    stack.connect(&log);
    for (int k = 0; k <= length; ++k) {
        const Edge* edges[] = {cycle.edges[static_cast<std::size_t>((k + length) % (length + 1))], nullptr};
        Successor item{cycle.at(k, 0), edges, nullptr};
        stack.put(&item);
    }
    const Edge* closing[] = {cycle.edges[static_cast<std::size_t>(length)], nullptr};
    std::size_t loops = 0;
    for (auto _ : state) {
        Successor item{cycle.at(0, lower), closing, nullptr};
        stack.put(&item);
        loops = log.reports.size();
        log.reports.clear();
    }
    state.counters["loops"] = static_cast<double>(loops);
    state.counters["path"] = length + 1;
    stack.clear();
}
BENCHMARK(BM_LoopCheck)->ArgsProduct({{1, 8, 64, 512}, {0, 1}});

}  // namespace

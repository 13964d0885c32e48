// The cost of the progress clock that the search calls for every explored state: the common
// path is two increments and a compare; the clock is read at most once per 1,024 ticks.

#include "server/session/job.h"
#include "server/session/progress.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct ContinuingListener : progress_listener
{
    bool onProgress(const progress_info&) override { return false; }
};

std::shared_ptr<engine_session::Job> makeJob(progress_listener* listener)
{
    return std::make_shared<engine_session::Job>(Property{}, listener, [](const char*) {});
}

void BM_TickWithoutListener(benchmark::State& state)
{
    auto job = makeJob(nullptr);
    for (auto _ : state)
        job->tick();
    state.counters["ticks per clock read"] = static_cast<double>(job->nextMeasurement());
}
BENCHMARK(BM_TickWithoutListener);

void BM_TickWithListener(benchmark::State& state)
{
    ContinuingListener listener;
    auto job = makeJob(&listener);
    for (auto _ : state)
        job->tick();
}
BENCHMARK(BM_TickWithListener);

}  // namespace

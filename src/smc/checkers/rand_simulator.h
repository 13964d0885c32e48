#ifndef VASKEL_SMC_CHECKERS_RAND_SIMULATOR_H
#define VASKEL_SMC_CHECKERS_RAND_SIMULATOR_H

// RandSimulator: answers a reachability query (E<> p, or A[] p handed over as the goal
// not p) under randomized exploration by repeating random walks of a RandomWalkEngine from
// the initial state until a walk reaches the goal, "rtimeout" seconds pass, the walk limit
// is exceeded or a model sanity violation stops the search.
//
// The result is true exactly when a walk reached the goal (or the goal, or the job's
// simulation filter, holds in the initial state): the kept trace then ends in a goal state.
// False only means that no such walk was found; the engine reports it as a "maybe" verdict.
// With trace option 2 the search goes on after a success until the time limit and keeps the
// trace of the latest successful walk; the result stays true whatever ends the search.
//
// Walk depth: 16 when "rdepth" >= 16, else 1; every 11 walks it doubles (while no trace is
// kept, or always when the optimality byte is 1, fastest trace), capped at "rdepth".
//
// Keys beyond the frame's: OPTIMALITY a uint8_t* (the options' trace criterion: 1 fastest,
// 3 shortest), RANDOPTIONS a VerificationOptions* whose randomized-exploration fields are
// read ("rand-heur", "rdepth", "rtimeout"), LIVENESS a bool* (only false is supported).
// A sanity violation ends the search with result false and its report as feedback.

#include "smc/checkers/checker_frame.h"
#include "smc/checkers/random_walk/walk_engine.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class ConcreteTrace;

class RandSimulator : public StatisticalChecker
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // A walk depth and the number of walks made before it took effect.
    struct DepthChange
    {
        std::uint64_t fromWalk;
        std::uint32_t depth;

        friend bool operator==(const DepthChange&, const DepthChange&) = default;
    };

    static constexpr std::uint64_t defaultWalkLimit = 165000000;
    static constexpr std::uint64_t walksPerDepth = 11;

    RandSimulator();
    ~RandSimulator() override;

    void setProperty(const char* key, const void* value) override;
    bool put(ConcreteState* initial) override;

    std::uint64_t walkCount() const noexcept { return walks; }
    // The walk depths of the latest search, in order.
    const std::vector<DepthChange>& depthSchedule() const noexcept { return depths; }
    // The engine of the latest search (null before the first).
    RandomWalkEngine* engine() const noexcept { return walker.get(); }

    // The search ends with false when more walks than this were made.
    void setWalkLimit(std::uint64_t limit) noexcept { walkLimit = limit; }
    // The clock that measures "rtimeout" (the steady clock by default).
    void setClock(Clock now) { clock = std::move(now); }

private:
    bool holdsInitially(const ConcreteState& initial) const;
    void growDepth(std::uint32_t& depth, bool traceKept);

    RunObserver observer;
    std::unique_ptr<RandomWalkEngine> walker;
    const VerificationOptions* walkOptions = nullptr;
    std::uint8_t optimality = 0;
    std::uint64_t walks = 0;
    std::uint64_t walkLimit = defaultWalkLimit;
    std::vector<DepthChange> depths;
    Clock clock = [] { return std::chrono::steady_clock::now(); };
};

// A new searcher (silent).
RandSimulator* newRandSimulator();

#endif

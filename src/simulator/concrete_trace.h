#ifndef VASKEL_SIMULATOR_CONCRETE_TRACE_H
#define VASKEL_SIMULATOR_CONCRETE_TRACE_H

// Recorded concrete runs and the gantt list of a concrete state.
//
// `AbstractTraceRecorder` is what a simulated run reports its delays and transitions to.
// `ConcreteTrace` records a run compactly: the start state, then the delays and transitions
// in order, equal consecutive steps stored once with a repeat count (at most 2^63 - 1), and
// optionally the end state. Transitions are kept as interned edge vectors (compared by
// address); the trace owns its states. Every transition that follows a delay keeps the clock
// values the run reached before it, so that a replay stands where the run stood however the
// run let the time pass (in sampled parts, integrated, landed on bounds): adding the delays up
// again would move the clocks by other roundings, and a guard the run met could then fail.
//
// `evalGanttEntries` lists the active rows of the model's gantt chart in a state.

#include "model/states/concrete_state.h"

#include <cassert>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class Edge;

class AbstractTraceRecorder
{
public:
    virtual ~AbstractTraceRecorder() = default;
    // A delay the run let pass (not 0), with the state it led to.
    virtual void addDelay(const ConcreteState& state, double delay) = 0;
    // A transition about to fire: its edges, null-terminated (need not be interned), and the
    // state before it (after the delays that preceded it). A recorder that learns from the
    // run's choices sees the state in which the choice was made.
    virtual void addTransition(const Edge* const* edges, const ConcreteState& state) = 0;
};

class ConcreteTrace : public AbstractTraceRecorder
{
public:
    // One recorded step: a delay or a transition, taken `repeatCount()` times in a row.
    class Step
    {
    public:
        static constexpr std::uint64_t delayFlag = std::uint64_t{1} << 63;
        static constexpr std::uint64_t largestCount = delayFlag - 1;

        static Step delayStep(double delay) noexcept
        {
            Step step(delayFlag | 1);
            step.payload.delay = delay;
            return step;
        }
        static Step transitionStep(const Edge* const* edges) noexcept
        {
            Step step(1);
            step.payload.edges = edges;
            return step;
        }

        bool isDelay() const noexcept { return (count & delayFlag) != 0; }
        // Only for a delay step.
        double delay() const noexcept { return payload.delay; }
        // Only for a transition step.
        const Edge* const* transition() const noexcept { return payload.edges; }
        std::uint64_t repeatCount() const noexcept { return count & largestCount; }
        bool canRepeat() const noexcept { return repeatCount() < largestCount; }
        void repeat() noexcept { ++count; }

    private:
        explicit Step(std::uint64_t count) noexcept : count(count) {}

        // Bit 63 set for a delay step; bits 0-62 the repeat count.
        std::uint64_t count;
        union
        {
            double delay;
            const Edge* const* edges;
        } payload{};
    };

    explicit ConcreteTrace(const ConcreteState& initial);

    // The trace keeps the steps, and the clock values of the state passed with a transition
    // that follows a delay step.
    void addDelay(const ConcreteState& state, double delay) override;
    void addTransition(const Edge* const* edges, const ConcreteState& state) override;
    // Keeps a copy of the state as the end of the run, replacing an earlier one.
    void setState(const ConcreteState& state);
    // The end state, null when none was set.
    const ConcreteState* getState() const noexcept { return current.get(); }
    const ConcreteState& getInitialState() const noexcept { return initial; }
    const std::vector<Step>& getSteps() const noexcept { return steps; }
    // The sum of the repeat counts of the transition steps.
    std::uint64_t transitionCount() const noexcept;
    // How many transitions that follow a delay step were recorded (each kept its clocks).
    std::size_t reachedClockCount() const noexcept { return reachedEnds.size(); }
    // The clock values the run stood at before the k-th transition that follows a delay step
    // (k < reachedClockCount()), in the order the steps were recorded.
    std::span<const double> reachedClocks(std::size_t k) const noexcept
    {
        assert(k < reachedEnds.size());
        const std::size_t begin = k == 0 ? 0 : reachedEnds[k - 1];
        return {reachedValues.data() + begin, reachedEnds[k] - begin};
    }

    // Every call of addTransition, merged or not.
    std::uint64_t transitions = 0;

private:
    ConcreteState initial;
    std::unique_ptr<ConcreteState> current;
    std::vector<Step> steps;
    // The clock values of every transition that follows a delay step, one after another;
    // `reachedEnds[k]` is where the k-th ends.
    std::vector<double> reachedValues;
    std::vector<std::size_t> reachedEnds;
};

// One active gantt row: its id and the value of its active entry.
struct GanttValue
{
    std::int32_t row;
    std::int32_t value;

    friend bool operator==(const GanttValue&, const GanttValue&) = default;
};

// For every gantt row in model order and every entry whose condition holds in the state, the
// row id with the entry's value. Evaluated on a copy: the state is not changed.
std::vector<GanttValue> evalGanttEntries(const ConcreteState& state);

#endif

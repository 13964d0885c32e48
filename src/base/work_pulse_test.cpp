/*
 * Checks when gathered work reaches a listener, and which of its two calls it gets. The listeners
 * count their calls, a PulseScope installs them for the test's thread, and work is fed in
 * fractions or multiples of workPerPulse, so the expected counts follow by adding up.
 */
#include "base/work_pulse.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

struct CountingListener : base::PulseListener
{
    int pulses = 0;
    void onPulse() override { ++pulses; }
    void onPulseWithin() noexcept override { ++pulses; }
};

TEST(WorkPulse, TheListenerHearsOncePerPulseOfWork)
{
    CountingListener listener;
    const base::PulseScope scope(&listener);
    base::pulse(base::workPerPulse - 1);
    EXPECT_EQ(listener.pulses, 0);
    base::pulse(1);
    EXPECT_EQ(listener.pulses, 1);
    // Eight quarters complete a pulse at the fourth and at the eighth, which with the one above
    // makes 3.
    for (int k = 0; k < 8; ++k)
        base::pulse(base::workPerPulse / 4);
    EXPECT_EQ(listener.pulses, 3);
}

TEST(WorkPulse, AScopeHandsTheThreadBackToTheListenerBeforeIt)
{
    CountingListener outer;
    CountingListener inner;
    base::pulse(10 * base::workPerPulse);  // nobody listens: nothing happens
    {
        const base::PulseScope outerScope(&outer);
        base::pulse(base::workPerPulse / 2);
        {
            const base::PulseScope innerScope(&inner);
            base::pulse(base::workPerPulse);
        }
        // The outer listener's half pulse is still gathered.
        base::pulse(base::workPerPulse / 2);
        {
            const base::PulseScope silence(nullptr);
            // With a null listener the work is dropped, not gathered, so it adds nothing to the
            // outer count put back afterwards.
            base::pulse(10 * base::workPerPulse);
        }
    }
    base::pulse(10 * base::workPerPulse);
    EXPECT_EQ(inner.pulses, 1);
    EXPECT_EQ(outer.pulses, 1);
}

TEST(WorkPulse, AListenerMayThrowAndPulsesGoOn)
{
    struct Throwing : base::PulseListener
    {
        int pulses = 0;
        void onPulse() override
        {
            // Only the first call throws; the work was set to 0 before it, so the next full pulse
            // calls the listener again.
            if (++pulses == 1)
                throw std::runtime_error("stop");
        }
        void onPulseWithin() noexcept override { ++pulses; }
    } listener;
    const base::PulseScope scope(&listener);
    EXPECT_THROW(base::pulse(base::workPerPulse), std::runtime_error);
    base::pulse(base::workPerPulse);
    EXPECT_EQ(listener.pulses, 2);
}

TEST(WorkPulse, PulsesWithinAnOperationGatherTheSameWorkAndCallTheirOwnListenerCall)
{
    struct Kinds : base::PulseListener
    {
        int safe = 0;
        int within = 0;
        void onPulse() override { ++safe; }
        void onPulseWithin() noexcept override { ++within; }
    } listener;
    const base::PulseScope scope(&listener);
    base::pulse(base::workPerPulse / 2);
    base::pulseWithin(base::workPerPulse / 2);
    // The pulse that completes the amount decides the call: the half above completed the first
    // within, this whole one makes the second, and the last two halves end in a plain pulse, so
    // safe is 1.
    base::pulseWithin(base::workPerPulse);
    base::pulseWithin(base::workPerPulse / 2);
    base::pulse(base::workPerPulse / 2);
    EXPECT_EQ(listener.within, 2);
    EXPECT_EQ(listener.safe, 1);
}

}  // namespace

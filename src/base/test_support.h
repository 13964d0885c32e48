#ifndef VASKEL_BASE_TEST_SUPPORT_H
#define VASKEL_BASE_TEST_SUPPORT_H

// Helpers of the unit tests that watch work pulses (base/work_pulse.h). Not part of the
// library.

#include "base/work_pulse.h"

namespace base::testing {

// Counts the calls of each kind; installed for the thread while it lives.
struct PulseCounter : PulseListener
{
    int safe = 0;
    int within = 0;
    void onPulse() override { ++safe; }
    void onPulseWithin() noexcept override { ++within; }
};

// A PulseCounter that listens from its making to its end.
class ListeningPulseCounter : public PulseCounter
{
public:
    ListeningPulseCounter() : scope(this) {}

private:
    PulseScope scope;
};

}  // namespace base::testing

#endif

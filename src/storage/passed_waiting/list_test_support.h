#ifndef VASKEL_STORAGE_PASSED_WAITING_LIST_TEST_SUPPORT_H
#define VASKEL_STORAGE_PASSED_WAITING_LIST_TEST_SUPPORT_H

// Helpers shared by the passed/waiting list tests: a sink that counts what a list passes on
// (and returns the states to their pool), and a cost function over the first integer
// variable. Not part of the library.

#include "model/symbolic_state.h"
#include "model/system.h"
#include "pipeline/pipeline.h"
#include "pipeline/successor.h"
#include "storage/state_store/pooled_states.h"

#include <cstdint>

namespace storage::testing {

class CountingSink : public pipeline::Sink<Successor>
{
public:
    bool put(Successor* successor) override
    {
        ++count;
        System::releaseSymbolicState(successor->state);
        return false;  // lists ignore the answer
    }
    int count = 0;
};

// The first integer variable as the cost estimate of a state; counts its calls.
inline int costCalls = 0;
inline std::int32_t firstVariableCost(SymbolicState* state)
{
    ++costCalls;
    return state->intValues[0];
}

}  // namespace storage::testing

#endif

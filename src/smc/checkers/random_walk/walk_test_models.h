#ifndef VASKEL_SMC_CHECKERS_RANDOM_WALK_WALK_TEST_MODELS_H
#define VASKEL_SMC_CHECKERS_RANDOM_WALK_WALK_TEST_MODELS_H

// Small hand-built networks for the tests of the random-walk search. Not part of the library.

#include "simulator/test_network.h"
#include "smc/checkers/checker_test_support.h"

#include <memory>
#include <vector>

namespace random_walk_testing {

using namespace simulator::testing;
using checker_test::inLocation;

// One process that can only go forward: A0 (x <= 2) -x >= 1-> A1 (x <= 4) -x >= 3-> A2
// (x <= 6) -x >= 5-> A3, where it stays. A3 is reached by the third transition of every run,
// after a total delay between 5 and 6.
struct Chain
{
    Chain()
    {
        x = net.clock("x");
        Process& p = net.process("P");
        for (int i = 0; i < 3; ++i)
            stages.push_back(&net.location(p, "A" + std::to_string(i), atMost(x, 2.0 * i + 2)));
        stages.push_back(&net.location(p, "A3"));
        for (int i = 0; i < 3; ++i)
            net.edge(p, *stages[i], *stages[i + 1], 0, atLeast(x, 2.0 * i + 1));
    }

    std::shared_ptr<Expression> reachedEnd() const { return inLocation(0, *stages.back()); }

    Network net;
    std::uint32_t x = 0;
    std::vector<Location*> stages;
};

}  // namespace random_walk_testing

#endif

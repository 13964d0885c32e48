// Writes the strategy JSON of every kind of learned strategy, each trained a little on a
// model written here, into a directory: one file per strategy kind, for the check that
// every file is valid JSON (check_strategy_json.py). The model's names are then changed to
// texts that need escaping (quotes, backslashes, control characters), so the check also
// reads them back.
//
// Usage: vaskel_strategy_json_samples DIRECTORY

#include "compiler/model_test_support.h"
#include "learning/filters/heap_filter.h"
#include "learning/filters/split_filter.h"
#include "learning/learning_strategy.h"
#include "learning/strategy_factory.h"
#include "model/system/edge.h"
#include "model/system/location.h"
#include "model/system/process.h"
#include "model/system/system.h"

#include <cmath>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const modelText = "clock x; int i; "
                          "process P() { state A { x <= 4 }, B, C; init A; "
                          "trans A -> B { guard x >= 1; }, A -> C { }, A -u-> B { }; } "
                          "system P;";

FeatureValues valuesOf(std::vector<double> list)
{
    auto array = FeatureValues::makeArray(list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
        array[i] = list[i];
    return FeatureValues{array, list.size()};
}

// A little of everything each learner can learn: samples for the reinforcement learners,
// filters for the clouds, a split for the split cloud.
void train(AbstractLearningStrategy& strategy, int method, const std::vector<const Edge*>& actions)
{
    LearningOptions options;
    HeapFilter filter;
    for (int step = 0; step < 40; ++step) {
        const double x = step % 8 * 0.5;
        const Edge* action = step % 3 == 0 ? nullptr : actions[static_cast<std::size_t>(step) % actions.size()];
        // The last step, in a state of its own, costs infinitely much: its values print as "inf".
        const bool last = step == 39;
        const FeatureValues state = valuesOf({last ? 2.0 : double(step % 2)});
        const FeatureValues point = valuesOf({x});
        const double cost = last ? std::numeric_limits<double>::infinity() : x + 1.0;
        strategy.addSample(state, step % 4 == 0 ? FeatureValues{} : valuesOf({double((step + 1) % 2)}), point,
                           valuesOf({x + 0.5}), action, 0.0, cost, 0.1, action, options);
        filter.add(point, actionKey(action), 100, true, cost);
    }
    filter.filter(100, true);
    for (const double key : {0.0, 1.0})
        strategy.updateDistribution(valuesOf({key}), filter);
    if (method == 1) {
        SplitCloud& root = strategy.elementAt<SplitCloud>(valuesOf({0.0}));
        const SplitCloud::ActionIndexMap indices{{actionKey(nullptr), 0}, {actionKey(actions[0]), 1}};
        root.split(0, indices, {3, 1}, {0, 5}, 1.5);
        root.getHigh()->split(0, indices, {1, 1}, {2, 2}, std::numeric_limits<double>::quiet_NaN());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: vaskel_strategy_json_samples DIRECTORY\n";
        return 2;
    }
    const std::string directory = argv[1];
    compiler_test::CompiledModel compiled(modelText);
    System& system = compiled.compile();
    system.prepare();
    const std::vector<const Edge*> actions = strategyActions(system);

    const auto clock = system.findVariable("x");
    const auto integer = system.findVariable("i");
    int written = 0;
    for (int method = 0; method <= 5; ++method)
        for (const bool points : {false, true}) {
            auto strategy = makeLearningStrategy(&system, nullptr, method, method % 2 == 0, !points);
            strategy->setStateVars({integer}, {"i \"quoted\""});
            if (points)
                strategy->setPointVars({clock}, {"x\\clock\t"});
            train(*strategy, method, actions);
            // The reinforcement learners keep where an action only missed the goal (for minE
            // and maxE): a few places, one of them at an infinite and one at a NaN point.
            if (method >= 4) {
                strategy->setAvoidsKnownFailures(true);
                const double inf = std::numeric_limits<double>::infinity();
                for (const double x : {0.5, 1.5, inf, std::numeric_limits<double>::quiet_NaN()}) {
                    const FeatureValues point = points ? valuesOf({x}) : FeatureValues{};
                    strategy->noteOutcome(valuesOf({x == 1.5 ? 1.0 : 0.0}), point, actions[0], false);
                    strategy->noteOutcome(valuesOf({0.0}), point, nullptr, false);
                }
            }
            // Texts that are no identifiers, set after training: the printout must escape them.
            system.processes[0]->locations[0]->name = "a\"b";
            system.processes[0]->locations[1]->name = "back\\slash";
            system.processes[0]->locations[2]->name = std::string("bell\x07");
            // Learners whose strategies cannot be written out fail the stream: they have no
            // printout to check.
            std::ostringstream text;
            strategy->print(text);
            if (text.fail())
                continue;
            const std::string path = directory + "/method" + std::to_string(method) + (points ? "_points" : "") + ".json";
            std::ofstream out(path);
            out << text.str();
            out.close();
            if (!out) {
                std::cerr << "cannot write " << path << "\n";
                return 1;
            }
            ++written;
        }
    std::cout << written << "\n";
    return 0;
}

#ifndef VASKEL_LEARNING_LEARNING_TEST_SUPPORT_H
#define VASKEL_LEARNING_LEARNING_TEST_SUPPORT_H

// Test support of the learned strategies: small models compiled from text, their states and
// edges, and feature values. Not part of the library.

#include "compiler/model_test_support.h"
#include "learning/feature_values.h"
#include "model/expressions/variable.h"
#include "model/states/concrete_state.h"
#include "model/system/edge.h"
#include "model/system/location.h"
#include "model/system/process.h"
#include "model/system/system.h"

#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>

namespace learning_test {

inline FeatureValues values(std::initializer_list<double> list)
{
    auto array = FeatureValues::makeArray(list.size());
    std::size_t i = 0;
    for (const double v : list)
        array[i++] = v;
    return FeatureValues{array, list.size()};
}

// A compiled model with helpers to reach its parts.
struct Model
{
    // Compiled and prepared (process analysis, constructors) as the engine does it.
    explicit Model(const std::string& text) : compiled(text) { compiled.compile().prepare(); }

    System& system() { return *compiled.system; }
    // The edge of the process from location `from` to `to` (the first such edge).
    const Edge* edge(const std::string& process, const std::string& from, const std::string& to)
    {
        const Process* p = system().findProcess(process);
        for (const auto& e : p->edges)
            if (e->source->getName() == from && e->target->getName() == to)
                return e.get();
        throw std::logic_error("no edge " + from + "->" + to);
    }
    Location* location(const std::string& process, const std::string& name)
    {
        for (Location* l : system().findProcess(process)->locations)
            if (l != nullptr && l->getName() == name)
                return l;
        throw std::logic_error("no location " + name);
    }
    std::shared_ptr<Expression> variable(const std::string& name) { return system().findVariable(name); }
    std::uint32_t clockIndex(const std::string& name)
    {
        return static_cast<std::uint32_t>(dynamic_cast<ClockVariable&>(*variable(name)).getClockIndex());
    }
    std::unique_ptr<ConcreteState> initial() { return system().makeInitialConcreteState(); }

    compiler_test::CompiledModel compiled;
};

}  // namespace learning_test

#endif

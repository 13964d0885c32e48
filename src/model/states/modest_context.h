#ifndef VASKEL_MODEL_MODEST_CONTEXT_H
#define VASKEL_MODEL_MODEST_CONTEXT_H

// The context of a transition's updates under Modest semantics (the option "modest"): the
// static integer words are read and written in a scratch copy that reaches the discrete
// state only when all updates have run (`writeBack`). Integer words beyond the scratch (those
// of spawned processes) and everything else (meta words, doubles, locations, clocks) are read
// and written in the state directly.
//
// A stack value over the wrapped context, which it outlives not; the scratch (at least
// `wordCount` words) belongs to the System.

#include "model/expressions/evaluation_context.h"

#include <cstddef>
#include <cstdint>

class ModestContext final : public EvaluationContext
{
public:
    // Copies the wrapped context's parts and result register, then the first `wordCount`
    // integer words of its discrete state into the scratch.
    ModestContext(EvaluationContext& wrapped, std::int32_t* scratch, std::size_t wordCount);

    SymbolicState* getSymbolicState() override { return wrapped->getSymbolicState(); }
    std::int32_t getInt(std::size_t index) override
    {
        return index < wordCount ? scratch[index] : EvaluationContext::getInt(index);
    }
    void setInt(std::size_t index, std::int32_t value) override
    {
        if (index < wordCount)
            scratch[index] = value;
        else
            EvaluationContext::setInt(index, value);
    }

    // Copies the scratch into the discrete state's integer words.
    void writeBack();

private:
    std::size_t wordCount;
    std::int32_t* scratch;
    EvaluationContext* wrapped;
};

#endif

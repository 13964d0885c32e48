#ifndef VASKEL_MODEL_EVALUATION_ERROR_H
#define VASKEL_MODEL_EVALUATION_ERROR_H

// The failures of evaluating a run-time expression.
//
// `CannotEvaluateExpression` says that an evaluation could not produce a value: a run-time
// error of byte code, a clock rate that symbolic semantics cannot follow, a double asked of a
// symbolic state. It carries what an error reply needs: the message, the source span of the
// failing expression or instruction, the model text of the offending expression when the
// raiser has it (else empty), and the trace index of the symbolic state in which the
// evaluation failed (-1 when none is known). Internal misuse is reported as `Bug` instead.

#include "tirna/language/kinds.h"

#include <cstdint>
#include <stdexcept>
#include <string>

class CannotEvaluateExpression : public std::logic_error
{
public:
    CannotEvaluateExpression(const std::string& message, const TIRNA::position_t& position,
                             std::string contextText = {}, std::int32_t traceIndex = -1)
        : std::logic_error(message), position(position), contextText(std::move(contextText)),
          traceIndex(traceIndex)
    {}

    const TIRNA::position_t& getPosition() const noexcept { return position; }
    void setPosition(const TIRNA::position_t& span) noexcept { position = span; }
    const std::string& getContextText() const noexcept { return contextText; }
    std::int32_t getTraceIndex() const noexcept { return traceIndex; }
    void setTraceIndex(std::int32_t index) noexcept { traceIndex = index; }

private:
    TIRNA::position_t position;
    std::string contextText;
    std::int32_t traceIndex;
};

// A floating-point clock operation asked of a symbolic state: symbolic evaluation is
// integer-only. Handlers that re-throw with more information throw a plain
// `CannotEvaluateExpression` copy, so this class is seen only close to its raiser.
class SymbolicEvaluationError : public CannotEvaluateExpression
{
public:
    SymbolicEvaluationError(const std::string& message, const TIRNA::position_t& position,
                            std::string&& contextText, std::int32_t traceIndex)
        : CannotEvaluateExpression(message, position, std::move(contextText), traceIndex)
    {}
};

// The initial state violates the invariant of one of its locations. Carries the position of
// that invariant in the model document and its text; the message is always "Invalid
// invariant for this state".
class InitialStateUndefinedException : public std::logic_error
{
public:
    InitialStateUndefinedException(const TIRNA::position_t& position, std::string invariantText)
        : std::logic_error("Invalid invariant for this state"), position(position),
          invariantText(std::move(invariantText))
    {}

    const TIRNA::position_t& getPosition() const noexcept { return position; }
    const std::string& getContextText() const noexcept { return invariantText; }

private:
    TIRNA::position_t position;
    std::string invariantText;
};

#endif

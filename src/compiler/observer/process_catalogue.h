#pragma once
// What the observer composition needs to know of the compiled system: the processes the
// compiler makes of the document, by name, with the template each instantiates and the values
// bound to its parameters; and the evaluation of constant expressions.
//
// The composition is given both by its caller. The engine hands over its compiled system's
// processes and its compiler's constant evaluation; compiledProcesses and evaluateConstant
// derive the same from the document alone, for callers that have no compiled system.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tirna/document/system.h"

namespace observer {

/// A parameter of a compiled process and the text of the value bound to it.
struct ProcessParameter
{
    std::string name;
    std::string value;
};

/// One process of the compiled system. A member of a process set is named by the set's name
/// followed by the values of its free parameters: P(1,2). Its parameters start with the free
/// ones, whose values are decimal integers.
struct CompiledProcess
{
    std::string name;
    std::string templateName;
    std::vector<ProcessParameter> parameters;
};

/// The value of an integer expression that can be computed when the model is compiled; throws
/// when it cannot (any std::exception: the compiler's own evaluation raises its own kind).
using ConstantEvaluator = std::function<int32_t(const TIRNA::expression_t&)>;

/// An expression whose value is not known before the model runs.
class NotConstant : public std::runtime_error
{
public:
    explicit NotConstant(const std::string& text): std::runtime_error("Not a constant: " + text) {}
};

/// The argument of each parameter of the instance's template, in parameter order (an empty
/// expression for a parameter left unbound). An instance made from another instance maps the
/// template's parameters to expressions over the other instance's parameters, which it maps in
/// turn: those are replaced, so the arguments name only the instance's own free parameters and
/// global declarations.
std::vector<TIRNA::expression_t> templateArguments(const TIRNA::instance_t& instance);

/// Evaluates integer and boolean constants, constant variables with their initialisers
/// (elements of constant arrays included), and the arithmetic, comparison, logical, bit,
/// minimum, maximum and conditional operators over them. Anything else, and a division by
/// zero, throws NotConstant.
int32_t evaluateConstant(const TIRNA::expression_t& expression);

/// The processes of the document's system line as the compiler makes them, in order: a process
/// set stands for one process per combination of its free parameters' values, the first
/// parameter varying slowest. Free parameters must have ranges with constant bounds (else
/// NotConstant). The values of template parameters are their arguments, evaluated when
/// constant, else as written with the free parameters' values put in.
std::vector<CompiledProcess> compiledProcesses(TIRNA::TimedAutomataSystem& document,
                                               const ConstantEvaluator& evaluate = evaluateConstant);

}  // namespace observer

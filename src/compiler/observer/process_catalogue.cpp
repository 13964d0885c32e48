/*
 * Derives the processes of a system line from the document alone, and computes the constant
 * expressions met on the way. compiledProcesses lists the value combinations of a process's free
 * parameters, fetches the template's arguments with templateArguments, puts the free values in and
 * evaluates the result. evaluateConstant recurses together with arrayElement and binary, and
 * reports what it cannot compute by throwing NotConstant. compiledProcesses turns such a failure
 * into text for an argument, but lets it through for a range bound, since without bounds there is
 * nothing to enumerate. No state is kept between calls.
 */
#include "compiler/observer/process_catalogue.h"

#include <algorithm>
#include <limits>

namespace observer {

using namespace TIRNA;

namespace {

// Whether a declared type is constant: const itself, or an array of constants.
bool isConstantDeclaration(type_t type)
{
    // CONSTANT is tested before the prefixes, so the loop stops at the outermost constant layer
    // and does not look at what it wraps.
    while (!type.empty() && type.getKind() != CONSTANT &&
           (type.getKind() == ARRAY || type.getKind() == LABEL || type.isPrefix()))
        type = type[0];
    return !type.empty() && type.getKind() == CONSTANT;
}

// A constant variable's record, when the symbol declares one with an initialiser.
const variable_t* constantVariable(const symbol_t& symbol)
{
    if (symbol.empty() || !isConstantDeclaration(symbol.getType()))
        return nullptr;
    const auto* variable = static_cast<const variable_t*>(symbol.getDataConst());
    // A constant that has no record or no initialiser gives null, which arrayElement turns into
    // NotConstant.
    return variable != nullptr && variable->uid == symbol && !variable->init.empty() ? variable : nullptr;
}

// Arithmetic is done in 64 bits and narrowed here, so a result outside 32 bits is noticed instead
// of wrapping: 2147483647 + 3 is 2147483650 and throws.
int32_t checked(int64_t value, const expression_t& e)
{
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        throw NotConstant(e.toString());
    return static_cast<int32_t>(value);
}

// The initialiser of an element of a constant array: the list entry at the index.
expression_t arrayElement(const expression_t& e)
{
    // The recursion ends at the array's name, which yields the whole initialiser. For D[1][0], the
    // inner call returns the list of D[1], and index 0 then picks from it. A plain constant takes
    // the same path and yields its initialising expression.
    if (e.getKind() == IDENTIFIER) {
        if (const variable_t* variable = constantVariable(e.getSymbol()))
            return variable->init;
        throw NotConstant(e.toString());
    }
    if (e.getKind() != ARRAY)
        throw NotConstant(e.toString());
    const expression_t list = arrayElement(e[0]);
    const int32_t index = evaluateConstant(e[1]);
    // The sign is tested before the cast, since a negative index would become a large unsigned
    // one. An array of three entries accepts 0 to 2.
    if (list.getKind() != LIST || index < 0 || static_cast<uint32_t>(index) >= list.getSize())
        throw NotConstant(e.toString());
    return list[static_cast<uint32_t>(index)];
}

// Both operands come from 32-bit values, so sums, differences and products fit in 64 bits; the
// caller checks the range of the result. Both are evaluated before the call, so AND and OR do not
// short-circuit: an operand that is not constant throws even when the other one would decide.
int64_t binary(kind_t kind, int64_t a, int64_t b, const expression_t& e)
{
    switch (kind) {
    case PLUS: return a + b;
    case MINUS: return a - b;
    case MULT: return a * b;
    case DIV:
    case MOD:
        if (b == 0)
            throw NotConstant(e.toString());
        // Division truncates towards zero and the remainder takes the sign of a: -3 % 2 is -1. The
        // 64-bit operands also let -2147483648 / -1 be computed, and the caller then rejects it as
        // too large.
        return kind == DIV ? a / b : a % b;
    case BIT_AND: return a & b;
    case BIT_OR: return a | b;
    case BIT_XOR: return a ^ b;
    case BIT_LSHIFT: return b < 0 || b > 31 ? throw NotConstant(e.toString()) : a << b;
    case BIT_RSHIFT: return b < 0 || b > 31 ? throw NotConstant(e.toString()) : a >> b;
    case AND: return a != 0 && b != 0;
    case OR: return a != 0 || b != 0;
    case XOR: return (a != 0) != (b != 0);
    case MIN: return std::min(a, b);
    case MAX: return std::max(a, b);
    case LT: return a < b;
    case LE: return a <= b;
    case EQ: return a == b;
    case NEQ: return a != b;
    case GE: return a >= b;
    case GT: return a > b;
    default: throw NotConstant(e.toString());
    }
}

// Every combination of the free parameters' values, the first parameter varying slowest.
void enumerate(const std::vector<std::pair<int32_t, int32_t>>& ranges, std::vector<int32_t>& values,
               std::vector<std::vector<int32_t>>& out)
{
    // With no ranges this holds at once and adds one empty combination, which is why a process
    // without free parameters still yields exactly one process. values must be empty on the
    // outermost call.
    if (values.size() == ranges.size()) {
        out.push_back(values);
        return;
    }
    const auto [lower, upper] = ranges[values.size()];
    // Ranges [0,1] and [1,2] give (0,1), (0,2), (1,1), (1,2). A range whose upper bound is below
    // its lower one gives no combination, hence no process.
    for (int32_t v = lower; v <= upper; ++v) {
        values.push_back(v);
        enumerate(ranges, values, out);
        values.pop_back();
    }
}

}  // namespace

std::vector<expression_t> templateArguments(const instance_t& instance)
{
    const frame_t& templateParameters = instance.templ->parameters;
    std::vector<expression_t> arguments;
    for (uint32_t i = 0; i < templateParameters.getSize(); ++i) {
        const auto found = instance.mapping.find(templateParameters[static_cast<int32_t>(i)]);
        expression_t argument = found == instance.mapping.end() ? expression_t() : found->second;
        // Each round replaces one level of instances; there are fewer levels than entries.
        for (size_t round = 0; round < instance.mapping.size() && !argument.empty(); ++round) {
            // The template's own parameters are skipped; the other entries belong to the instances
            // in between. With U(k) = T(k + 1, c) and V = U(2), the mapping holds a as k + 1 and k
            // as 2, and one round makes a's argument 2 + 1.
            for (const auto& [parameter, value] : instance.mapping)
                if (templateParameters.indexOf(parameter) == -1)
                    argument = argument.subst(parameter, value);
        }
        arguments.push_back(argument);
    }
    return arguments;
}

int32_t evaluateConstant(const expression_t& e)
{
    if (e.empty())
        throw NotConstant("");
    switch (e.getKind()) {
    case CONSTANT: return e.getValue();
    case IDENTIFIER:
    // What arrayElement returns is an expression that may name further constants, so it is
    // evaluated in turn.
    case ARRAY: return evaluateConstant(arrayElement(e));
    // The operand is widened before the negation, because the negative of -2147483648 does not fit
    // in 32 bits.
    case UNARY_MINUS: return checked(-static_cast<int64_t>(evaluateConstant(e[0])), e);
    case NOT: return evaluateConstant(e[0]) == 0;
    // Just the chosen branch is evaluated, so the other one need not be constant.
    case INLINE_IF: return evaluateConstant(e[0]) != 0 ? evaluateConstant(e[1]) : evaluateConstant(e[2]);
    default:
        if (e.getSize() != 2)
            throw NotConstant(e.toString());
        return checked(binary(e.getKind(), evaluateConstant(e[0]), evaluateConstant(e[1]), e), e);
    }
}

std::vector<CompiledProcess> compiledProcesses(TimedAutomataSystem& document, const ConstantEvaluator& evaluate)
{
    std::vector<CompiledProcess> processes;
    for (const instance_t& process : document.getProcesses()) {
        std::vector<symbol_t> free;
        std::vector<std::pair<int32_t, int32_t>> ranges;
        // The first unbound entries of the parameter frame are the free ones.
        for (uint32_t i = 0; i < process.unbound; ++i) {
            const symbol_t& parameter = process.parameters[static_cast<int32_t>(i)];
            const auto [lower, upper] = parameter.getType().getRange();
            free.push_back(parameter);
            ranges.emplace_back(evaluate(lower), evaluate(upper));
        }
        std::vector<std::vector<int32_t>> combinations;
        std::vector<int32_t> values;
        enumerate(ranges, values, combinations);
        for (const std::vector<int32_t>& combination : combinations) {
            CompiledProcess compiled{process.uid.getName(), process.templ->uid.getName(), {}};
            std::string suffix;
            for (size_t i = 0; i < free.size(); ++i) {
                suffix += (i > 0 ? "," : "") + std::to_string(combination[i]);
                compiled.parameters.push_back({free[i].getName(), std::to_string(combination[i])});
            }
            if (!free.empty())
                compiled.name += "(" + suffix + ")";
            const frame_t& parameters = process.templ->parameters;
            const std::vector<expression_t> arguments = templateArguments(process);
            for (uint32_t i = 0; i < parameters.getSize(); ++i) {
                expression_t argument = arguments[i];
                // A template listed directly as a process set has its own parameters free and
                // without arguments. They were entered above with their values, so skipping them
                // here keeps them from appearing twice.
                if (argument.empty())
                    continue;
                // The free values go in before the evaluation: k + 1 becomes 1 + 1 for k = 1, and
                // is then printed as 2.
                for (size_t f = 0; f < free.size(); ++f)
                    argument = argument.subst(free[f], expression_t::createConstant(combination[f]));
                std::string value;
                try {
                    value = std::to_string(evaluate(argument));
                } catch (const std::exception&) {  // not a constant
                    value = argument.toString();
                }
                compiled.parameters.push_back({parameters[static_cast<int32_t>(i)].getName(), value});
            }
            processes.push_back(std::move(compiled));
        }
    }
    return processes;
}

}  // namespace observer

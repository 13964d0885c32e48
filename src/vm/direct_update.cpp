/*
 * Turns a short run of byte code into a list of writes and one result, so that it can be applied
 * without the machine. The code is walked once on a symbolic stack whose entries are sums of
 * variables or comparisons of such sums. Each read is stamped with the number of writes recorded
 * before it, and once the walk has ended the stamps decide where each term's value is found.
 * Applying the form computes and checks the new values, then the answer, and stores last, because
 * some terms still read the context's old values. A form without writes can be evaluated from the
 * state's integer words alone.
 */
#include "vm/direct_update.h"

#include "model/expressions/evaluation_context.h"
#include "model/expressions/variable.h"
#include "model/system/system.h"
#include "vm/program.h"

#include <algorithm>
#include <limits>

namespace {

using Sum = DirectUpdate::Sum;
using Kind = DirectUpdate::Result::Kind;

// A value on the symbolic stack: a sum (a constant alone is also a variable's index, as the
// code pushes addresses), or the comparison of two sums.
struct Value
{
    // The whole value when `comparison` is `Kind::sum`, otherwise the left operand.
    Sum sum;
    Kind comparison = Kind::sum;
    // Has meaning only for a comparison; a plain sum leaves it at its default.
    Sum right;

    // Arithmetic, comparisons and writes take plain values only, so a comparison can never be an
    // operand of another operation than `Not`, `Copy`, `Swap` or `Pop`, or the final result.
    bool plain() const noexcept { return comparison == Kind::sum; }
    bool constant() const noexcept { return plain() && sum.termCount == 0; }
};

// Adds in unsigned arithmetic because signed overflow is undefined in C++: 2147483647 + 1 gives
// -2147483648 here.
std::int32_t wrappingSum(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// Subtracts from unsigned zero so that the smallest value maps to itself, where a plain minus
// would overflow.
std::int32_t negated(std::int32_t a) { return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(a)); }

// The longest code looked at: the code worth the shortcut is a few instructions long.
constexpr std::size_t maxInstructions = 64;
// `push` refuses a seventeenth entry, so deeper code is not recognised and the stack array is
// never overrun.
constexpr std::size_t maxDepth = 16;

// The static variable at `index` when it is an integer variable (or a clock, when allowed).
const Variable* staticVariable(const System& system, std::int32_t index, bool clockAllowed)
{
    // The index is whatever constant the code used as an address, so it must be checked before it
    // serves as a subscript.
    if (index < 0 || static_cast<std::size_t>(index) >= system.variables.size())
        return nullptr;
    const Variable* variable = system.variables[static_cast<std::size_t>(index)].get();
    if (variable == nullptr || variable->isDynamic())
        return nullptr;
    if (dynamic_cast<const StateVariable*>(variable) != nullptr)
        return variable;
    // Clocks can be written but not read: `addWrite` allows them, while `read` does not, since a
    // term holds an integer word.
    if (clockAllowed && dynamic_cast<const ClockVariable*>(variable) != nullptr)
        return variable;
    return nullptr;
}

// Reads the code symbolically into the writes and result of a DirectUpdate.
class Recogniser
{
public:
    Recogniser(const Program& program, const System& system) : program(program), system(system) {}

    // Succeeds only on reaching `Halt`, directly or through the double ending. On failure `writes`
    // and `count` may be partly filled, and the caller must drop them. `count` also serves as the
    // stamp given to each read.
    bool run(std::size_t position, DirectUpdate::Write* writes, std::size_t& count, DirectUpdate::Result& result)
    {
        // No accepted opcode jumps, so the position only moves forward and each instruction is
        // seen once. The final `Halt` must be among the first 64 instructions.
        for (std::size_t steps = 0; steps < maxInstructions; ++steps) {
            if (position >= program.size())
                return false;
            const Opcode op = program.opcodeAt(position);
            const auto operand = [&](std::size_t k) { return static_cast<std::int32_t>(program.word(position + k)); };
            switch (op) {
            case Opcode::Push:
                if (!push(constantValue(operand(1))))
                    return false;
                break;
            case Opcode::Lid:
                // Builds 0 + variable: a zero constant is pushed first, then `read` adds the term
                // to it.
                if (!push(constantValue(0)) || !read(stack[depth - 1], operand(1), count))
                    return false;
                break;
            case Opcode::Load:
                if (depth == 0 || !stack[depth - 1].constant())
                    return false;
                // The address is copied out before its stack slot is overwritten, as the same slot
                // receives the loaded value. With 3 on top, the entry becomes 0 + variable 3.
                if (const std::int32_t index = stack[depth - 1].sum.constant;
                    !read(stack[depth - 1] = constantValue(0), index, count))
                    return false;
                break;
            case Opcode::Copy:
                if (depth == 0 || !push(stack[depth - 1]))
                    return false;
                break;
            case Opcode::Pop:
                if (depth == 0)
                    return false;
                --depth;
                break;
            case Opcode::Swap:
                if (depth < 2)
                    return false;
                std::swap(stack[depth - 1], stack[depth - 2]);
                break;
            case Opcode::Plus:
            case Opcode::Minus: {
                if (depth < 2)
                    return false;
                // A copy, because the subtraction below changes its constant before the two sums
                // are merged.
                Value right = stack[--depth];
                Value& left = stack[depth - 1];
                if (!left.plain() || !right.plain())
                    return false;
                // a - b wraps as a + (0 - b) does; only a constant is subtracted.
                if (op == Opcode::Minus) {
                    // A term has no sign or factor, so a subtracted variable could not be
                    // represented. For `n - 4` the constant becomes -4 and the term n stays as it
                    // is.
                    if (!right.constant())
                        return false;
                    right.sum.constant = negated(right.sum.constant);
                }
                // Checked before merging, since the terms are appended to a fixed array. Equal
                // variables are not combined: n + n takes two terms.
                if (left.sum.termCount + right.sum.termCount > DirectUpdate::maxTerms)
                    return false;
                for (std::uint32_t t = 0; t < right.sum.termCount; ++t)
                    left.sum.terms[left.sum.termCount++] = right.sum.terms[t];
                left.sum.constant = wrappingSum(left.sum.constant, right.sum.constant);
                break;
            }
            case Opcode::Uminus:
                // Limited to constants for the same reason as subtraction: terms cannot be
                // negated.
                if (depth == 0 || !stack[depth - 1].constant())
                    return false;
                stack[depth - 1].sum.constant = negated(stack[depth - 1].sum.constant);
                break;
            case Opcode::Lt:
            case Opcode::Le:
            case Opcode::Eq: {
                if (depth < 2)
                    return false;
                // The right operand is on top, so `lid n; push 2; le` becomes n <= 2, with n
                // remaining in `left.sum`.
                const Value right = stack[--depth];
                Value& left = stack[depth - 1];
                if (!left.plain() || !right.plain())
                    return false;
                left.comparison = op == Opcode::Lt ? Kind::less : op == Opcode::Le ? Kind::lessOrEqual : Kind::equal;
                left.right = right.sum;
                break;
            }
            case Opcode::Not: {
                // !s is s == 0; the negation of a comparison is the opposite comparison.
                if (depth == 0)
                    return false;
                Value& value = stack[depth - 1];
                switch (value.comparison) {
                // A plain number becomes the comparison with an empty sum, which is 0: m = 3 gives
                // 0, and m = 0 gives 1.
                case Kind::sum:
                    value.comparison = Kind::equal;
                    value.right = Sum{};
                    break;
                case Kind::less:
                case Kind::lessOrEqual:
                    // Swapping the operands and exchanging strict with non-strict gives the
                    // opposite: !(n < 2) becomes 2 <= n, and !(9 <= n) becomes n < 9.
                    std::swap(value.sum, value.right);
                    value.comparison = value.comparison == Kind::less ? Kind::lessOrEqual : Kind::less;
                    break;
                case Kind::equal: value.comparison = Kind::notEqual; break;
                case Kind::notEqual: value.comparison = Kind::equal; break;
                // Stack values never have this kind; it describes a result when the stack is
                // empty.
                case Kind::none: return false;
                }
                break;
            }
            case Opcode::Store: {
                if (depth < 2)
                    return false;
                // The value is on top with the address under it. Only the value is popped, so the
                // address stays as what the instruction leaves, for a later `Pop` or as the
                // answer.
                const Value value = stack[--depth];
                if (!addWrite(stack[depth - 1], value, false, writes, count))
                    return false;
                break;
            }
            case Opcode::StoreI:
            case Opcode::StoreIPop:
                if (!addWrite(constantValue(operand(1)), constantValue(operand(2)), false, writes, count))
                    return false;
                // The two opcodes differ only in that `StoreI` leaves the address on the stack.
                if (op == Opcode::StoreI && !push(constantValue(operand(1))))
                    return false;
                break;
            case Opcode::Increment: {
                if (depth < 2 || !stack[depth - 1].constant())
                    return false;
                const Value delta = stack[--depth];
                const Value& address = stack[depth - 1];
                // Forms variable + delta with the current stamp, which is the shape `addWrite`
                // accepts as a relative write. For `push n; push 2; uminus; increment` the
                // recorded value is -2. The address stays on the stack.
                Value sum = delta;
                if (!address.constant() || !read(sum, address.sum.constant, count) ||
                    !addWrite(address, sum, true, writes, count))
                    return false;
                break;
            }
            case Opcode::Int2Double: {
                // The value handed over as a double: int2Double, doubleRet, halt, with nothing
                // left on the integer stack.
                const std::size_t ret = position + 1;
                // Skips the opcode of `DoubleRet` and its operands to find the instruction that
                // must be `Halt`.
                const std::size_t halt = ret + 1 + opcode::operandCount(Opcode::DoubleRet);
                if (depth != 1 || halt >= program.size() || program.opcodeAt(ret) != Opcode::DoubleRet ||
                    program.opcodeAt(halt) != Opcode::Halt)
                    return false;
                result.kind = stack[0].comparison;
                result.left = stack[0].sum;
                result.right = stack[0].right;
                result.asDouble = true;
                return true;
            }
            case Opcode::Halt:
                if (depth == 0) {
                    result.kind = Kind::none;
                } else {
                    // Only the top entry becomes the result; entries below it are ignored.
                    result.kind = stack[depth - 1].comparison;
                    result.left = stack[depth - 1].sum;
                    result.right = stack[depth - 1].right;
                }
                return true;
            default:
                return false;
            }
            // An instruction takes one word for its opcode plus one for each operand.
            position += 1 + opcode::operandCount(op);
        }
        return false;
    }

private:
    static Value constantValue(std::int32_t value)
    {
        Value result;
        result.sum.constant = value;
        return result;
    }

    bool push(const Value& value)
    {
        if (depth == maxDepth)
            return false;
        stack[depth++] = value;
        return true;
    }

    // Adds the value of integer variable `index` (after `stamp` writes) to a plain value.
    bool read(Value& value, std::int32_t index, std::size_t stamp) const
    {
        // The term count is tested before appending, so a sum that is already full makes
        // recognition fail.
        if (staticVariable(system, index, false) == nullptr || value.sum.termCount == DirectUpdate::maxTerms)
            return false;
        // The cast holds because `staticVariable`, called without clocks allowed, returns nothing
        // but a `StateVariable`.
        const auto& variable = static_cast<const StateVariable&>(*system.variables[static_cast<std::size_t>(index)]);
        DirectUpdate::Term& term = value.sum.terms[value.sum.termCount++];
        term.variable = static_cast<std::uint32_t>(index);
        term.word = static_cast<std::uint32_t>(variable.getWord());
        // Tells `settleSources` which writes came before this read: writes numbered below the
        // stamp had already happened.
        term.stamp = static_cast<std::uint32_t>(stamp);
        return true;
    }

    // Records address := value. A value that reads a variable must read the written variable
    // itself, with no write in between, and nothing else (an increment).
    bool addWrite(const Value& address, const Value& value, bool wide, DirectUpdate::Write* writes, std::size_t& count)
    {
        if (!address.constant() || !value.plain() || count == DirectUpdate::maxWrites)
            return false;
        const Variable* target = staticVariable(system, address.sum.constant, true);
        if (target == nullptr)
            return false;
        const auto index = static_cast<std::uint32_t>(address.sum.constant);
        // A variable may be written once. `newValues` reads old values from the context before
        // anything is stored, so a second write adding to the first would miss its effect;
        // `settleSources` also relies on finding one match at most.
        for (std::size_t k = 0; k < count; ++k)
            if (writes[k].variable == index)
                return false;
        const auto* clockVariable = dynamic_cast<const ClockVariable*>(target);
        const bool clock = clockVariable != nullptr;
        // One term means variable + constant; without terms the constant is the whole new value.
        const bool relative = value.sum.termCount == 1;
        // The stamp must equal the current count. In `push n; copy; load; storeIPop m 0; push 1;
        // plus; store`, n is read at stamp 0 but stored when the count is 1, so the code is
        // refused.
        if (value.sum.termCount > 1 ||
            (relative && (clock || value.sum.terms[0].variable != index || value.sum.terms[0].stamp != count)))
            return false;
        DirectUpdate::Write& write = writes[count++];
        write.variable = index;
        // Integer words and clock indexes are separate numberings, so `slot` can only be
        // interpreted together with `clock`.
        write.slot = clock ? static_cast<std::uint32_t>(clockVariable->getClockIndex())
                           : static_cast<std::uint32_t>(static_cast<const StateVariable*>(target)->getWord());
        write.minimum = target->getMin();
        write.maximum = target->getMax();
        write.clock = clock;
        write.relative = relative;
        write.wide = wide;
        // The new value itself, or the amount to add when the write is relative.
        write.value = value.sum.constant;
        return true;
    }

    const Program& program;
    const System& system;
    Value stack[maxDepth];
    // `run` does not reset the stack depth, so a `Recogniser` serves for a single run.
    std::size_t depth = 0;
};

}  // namespace

std::optional<DirectUpdate> DirectUpdate::recognise(const Program& program, std::int32_t entry)
{
    if (entry < 0)
        return std::nullopt;
    DirectUpdate update;
    Recogniser recogniser(program, program.getSystem());
    // The member `left` is the whole result; its own `left` and `right` are the operand sums.
    if (!recogniser.run(static_cast<std::size_t>(entry), update.writes.data(), update.count, update.left))
        return std::nullopt;
    // Sources can be settled only after the walk, because a write that follows a read may decide
    // where the old value is found.
    update.settleSources(update.left.left);
    update.settleSources(update.left.right);
    return update;
}

// Chooses for each term between a value just written, the old value kept by a relative write, and
// the context.
void DirectUpdate::settleSources(Sum& sum) const noexcept
{
    for (std::uint32_t t = 0; t < sum.termCount; ++t) {
        Term& term = sum.terms[t];
        // Each variable is written once at most.
        std::size_t k = 0;
        while (k < count && writes[k].variable != term.variable)
            ++k;
        // Equals `count` when the variable is not written; `valueOf` uses it as an index only for
        // the two sources that have a matching write.
        term.write = static_cast<std::uint32_t>(k);
        // In `lid n; storeIPop n 2; lid n; plus` the first term has stamp 0, so write 0 comes
        // after it and the context supplies n; the second has stamp 1 and takes the written 2.
        // Starting from n = 9 the answer is 11. A constant write fills no `before` entry, which is
        // why the first term cannot use one.
        if (k < count && k < term.stamp)
            term.source = Term::Source::written;
        else if (k < count && writes[k].relative)
            term.source = Term::Source::readByWrite;
        else
            term.source = Term::Source::variable;
    }
}

// Must run after `newValues` has filled the arrays and before `store`, since terms of source
// `variable` expect the context to hold the old value.
std::int32_t DirectUpdate::valueOf(const Sum& sum, EvaluationContext& context, const Values& before,
                                   const Values& after) const
{
    std::int32_t value = sum.constant;
    for (std::uint32_t t = 0; t < sum.termCount; ++t) {
        const Term& term = sum.terms[t];
        std::int32_t read;
        switch (term.source) {
        case Term::Source::written: read = after[term.write]; break;
        case Term::Source::readByWrite: read = before[term.write]; break;
        // What StateVariable::getValue reads.
        default: read = context.getInt(term.word);
        }
        value = wrappingSum(value, read);
    }
    return value;
}

std::optional<std::int32_t> DirectUpdate::apply(EvaluationContext& context) const
{
    // Left uninitialised: `newValues` fills an entry here only for a relative write, and
    // `settleSources` sends terms to those entries alone.
    Values olds;
    Values values;
    // A value out of range ends the call before anything has been stored.
    if (!newValues(context, olds, values))
        return std::nullopt;
    std::int32_t answer = 0;
    if (left.kind != Result::Kind::none) {
        // Computed before `store`: for `lid n; storeIPop n 4` the answer is the old n, which the
        // write would replace.
        const std::int32_t a = valueOf(left.left, context, olds, values);
        switch (left.kind) {
        case Result::Kind::sum: answer = a; break;
        case Result::Kind::less: answer = a < valueOf(left.right, context, olds, values); break;
        case Result::Kind::lessOrEqual: answer = a <= valueOf(left.right, context, olds, values); break;
        case Result::Kind::equal: answer = a == valueOf(left.right, context, olds, values); break;
        case Result::Kind::notEqual: answer = a != valueOf(left.right, context, olds, values); break;
        case Result::Kind::none: break;
        }
    }
    store(context, values);
    if (left.asDouble) {
        // The answer travels in the context's result register, a comparison as 1.0 or 0.0, and the
        // integer returned is 0.
        context.setResult(static_cast<double>(answer));
        return 0;
    }
    return answer;
}

namespace {

// Ignores each term's source and reads its word directly, which is right only when the code has no
// writes.
std::int32_t sumIn(const DirectUpdate::Sum& sum, const std::int32_t* words) noexcept
{
    std::int32_t value = sum.constant;
    for (std::uint32_t t = 0; t < sum.termCount; ++t)
        value = wrappingSum(value, words[sum.terms[t].word]);
    return value;
}

}  // namespace

// Requires `readsOnly`. Unlike `apply`, it returns the number itself even when the code hands it
// over as a double, and leaves any result register alone.
std::int32_t DirectUpdate::valueIn(const DiscreteState& state) const noexcept
{
    const std::int32_t* words = state.intValues.data();
    const std::int32_t a = sumIn(left.left, words);
    switch (left.kind) {
    case Result::Kind::less: return a < sumIn(left.right, words);
    case Result::Kind::lessOrEqual: return a <= sumIn(left.right, words);
    case Result::Kind::equal: return a == sumIn(left.right, words);
    case Result::Kind::notEqual: return a != sumIn(left.right, words);
    default: return a;
    }
}

#include "vm/direct_update.h"

#include "model/expressions/variable.h"
#include "model/system/system.h"
#include "vm/program.h"

#include <limits>

namespace {

// A value on the symbolic stack: a constant (also a variable's index, as the code pushes
// addresses), or the value a variable had after the first `stamp` writes plus a constant.
struct Value
{
    bool read = false;
    std::int32_t constant = 0;
    std::uint32_t variable = 0;
    std::uint32_t stamp = 0;
};

std::int32_t wrappingSum(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// The longest code looked at: the updates worth the shortcut are a few instructions each.
constexpr std::size_t maxInstructions = 64;
constexpr std::size_t maxDepth = 16;

// The static variable at `index` when it is an integer variable (or a clock, when allowed).
const Variable* staticVariable(const System& system, std::int32_t index, bool clockAllowed)
{
    if (index < 0 || static_cast<std::size_t>(index) >= system.variables.size())
        return nullptr;
    const Variable* variable = system.variables[static_cast<std::size_t>(index)].get();
    if (variable == nullptr || variable->isDynamic())
        return nullptr;
    if (dynamic_cast<const StateVariable*>(variable) != nullptr)
        return variable;
    if (clockAllowed && dynamic_cast<const ClockVariable*>(variable) != nullptr)
        return variable;
    return nullptr;
}

// Reads the code symbolically into the writes of a DirectUpdate.
class Recogniser
{
public:
    Recogniser(const Program& program, const System& system) : program(program), system(system) {}

    bool run(std::size_t position, DirectUpdate::Write* writes, std::size_t& count, DirectUpdate::Result& result)
    {
        for (std::size_t steps = 0; steps < maxInstructions; ++steps) {
            if (position >= program.size())
                return false;
            const Opcode op = program.opcodeAt(position);
            const auto operand = [&](std::size_t k) { return static_cast<std::int32_t>(program.word(position + k)); };
            switch (op) {
            case Opcode::Push:
                if (!push({false, operand(1)}))
                    return false;
                break;
            case Opcode::Lid:
                if (staticVariable(system, operand(1), false) == nullptr ||
                    !push({true, 0, static_cast<std::uint32_t>(operand(1)), static_cast<std::uint32_t>(count)}))
                    return false;
                break;
            case Opcode::Load:
                if (depth == 0 || stack[depth - 1].read ||
                    staticVariable(system, stack[depth - 1].constant, false) == nullptr)
                    return false;
                stack[depth - 1] = {true, 0, static_cast<std::uint32_t>(stack[depth - 1].constant),
                                    static_cast<std::uint32_t>(count)};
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
                Value right = stack[--depth];
                Value& left = stack[depth - 1];
                if (right.read && op == Opcode::Minus)
                    return false;
                // a - b wraps as a + (0 - b) does.
                if (op == Opcode::Minus)
                    right.constant = static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(right.constant));
                if (left.read && right.read)
                    return false;
                if (right.read)
                    std::swap(left, right);
                left.constant = wrappingSum(left.constant, right.constant);
                break;
            }
            case Opcode::Uminus:
                if (depth == 0 || stack[depth - 1].read)
                    return false;
                stack[depth - 1].constant =
                    static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(stack[depth - 1].constant));
                break;
            case Opcode::Store: {
                if (depth < 2)
                    return false;
                const Value value = stack[--depth];
                if (!addWrite(stack[depth - 1], value, false, writes, count))
                    return false;
                break;
            }
            case Opcode::StoreI:
            case Opcode::StoreIPop:
                if (!addWrite({false, operand(1)}, {false, operand(2)}, false, writes, count))
                    return false;
                if (op == Opcode::StoreI && !push({false, operand(1)}))
                    return false;
                break;
            case Opcode::Increment: {
                if (depth < 2 || stack[depth - 1].read)
                    return false;
                const Value delta = stack[--depth];
                const Value address = stack[depth - 1];
                if (address.read)
                    return false;
                const Value sum{true, delta.constant, static_cast<std::uint32_t>(address.constant),
                                static_cast<std::uint32_t>(count)};
                if (!addWrite(address, sum, true, writes, count))
                    return false;
                break;
            }
            case Opcode::Halt:
                if (depth == 0) {
                    result.kind = DirectUpdate::Result::Kind::none;
                } else if (stack[depth - 1].read) {
                    result = {DirectUpdate::Result::Kind::read, stack[depth - 1].variable, stack[depth - 1].stamp,
                              stack[depth - 1].constant};
                } else {
                    result = {DirectUpdate::Result::Kind::constant, 0, 0, stack[depth - 1].constant};
                }
                return count > 0;
            default:
                return false;
            }
            position += 1 + opcode::operandCount(op);
        }
        return false;
    }

private:
    bool push(const Value& value)
    {
        if (depth == maxDepth)
            return false;
        stack[depth++] = value;
        return true;
    }

    // Records address := value. A value read from a variable must be read from the written
    // variable itself with no write in between (an increment).
    bool addWrite(const Value& address, const Value& value, bool wide, DirectUpdate::Write* writes, std::size_t& count)
    {
        if (address.read || count == DirectUpdate::maxWrites)
            return false;
        const Variable* target = staticVariable(system, address.constant, true);
        if (target == nullptr)
            return false;
        const auto index = static_cast<std::uint32_t>(address.constant);
        for (std::size_t k = 0; k < count; ++k)
            if (writes[k].variable == index)
                return false;
        const bool clock = dynamic_cast<const ClockVariable*>(target) != nullptr;
        if (value.read && (clock || value.variable != index || value.stamp != count))
            return false;
        writes[count++] = {index, clock, value.read, wide, value.constant};
        return true;
    }

    const Program& program;
    const System& system;
    Value stack[maxDepth];
    std::size_t depth = 0;
};

}  // namespace

std::optional<DirectUpdate> DirectUpdate::recognise(const Program& program, std::int32_t entry)
{
    if (entry < 0)
        return std::nullopt;
    DirectUpdate update;
    Recogniser recogniser(program, program.getSystem());
    if (!recogniser.run(static_cast<std::size_t>(entry), update.writes.data(), update.count, update.left))
        return std::nullopt;
    return update;
}

std::optional<std::int32_t> DirectUpdate::apply(EvaluationContext& context, const System& system) const
{
    const std::shared_ptr<Variable>* table = system.variables.data();
    std::array<std::int32_t, maxWrites> values;
    for (std::size_t k = 0; k < count; ++k) {
        const Write& write = writes[k];
        Variable& variable = *table[write.variable];
        std::int32_t value = write.value;
        if (write.relative) {
            const std::int32_t old = variable.getValue(context, nullptr);
            if (write.wide) {
                const std::int64_t sum = std::int64_t{old} + write.value;
                if (sum < std::numeric_limits<std::int32_t>::min() || sum > std::numeric_limits<std::int32_t>::max())
                    return std::nullopt;
                value = static_cast<std::int32_t>(sum);
            } else {
                value = wrappingSum(old, write.value);
            }
        }
        // The ranges the variables' own setValue checks: a clock refuses a negative value.
        if (write.clock ? value < 0 : value < variable.getMin() || value > variable.getMax())
            return std::nullopt;
        values[k] = value;
    }
    std::int32_t answer = 0;
    if (left.kind == Result::Kind::constant) {
        answer = left.value;
    } else if (left.kind == Result::Kind::read) {
        // The value after the first `stamp` writes: the new value when one of them wrote the
        // variable, else the value it has now.
        bool written = false;
        for (std::size_t k = 0; k < left.stamp && k < count; ++k)
            if (writes[k].variable == left.variable) {
                answer = wrappingSum(values[k], left.value);
                written = true;
            }
        if (!written)
            answer = wrappingSum(table[left.variable]->getValue(context, nullptr), left.value);
    }
    for (std::size_t k = 0; k < count; ++k)
        table[writes[k].variable]->setValue(context, values[k], nullptr);
    return answer;
}

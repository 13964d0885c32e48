#ifndef VASKEL_VM_DIRECT_UPDATE_H
#define VASKEL_VM_DIRECT_UPDATE_H

// `DirectUpdate`: the effect of a short straight-line piece of byte code that only stores
// constants into integer variables and clocks and adds constants to integer variables (the
// updates `x = 0`, `n = 3`, `n++`, `n -= 2` and their comma lists), applied without running the
// byte-code machine. Statistical runs fire such updates millions of times; the machine's
// dispatch, stack and error bookkeeping cost several times the writes themselves.
//
// `recognise` reads the code once, executing it symbolically; anything else (another opcode, a
// read of a variable other than the one an increment writes, two writes of one variable, a
// value other than a constant left at the halt, a variable that is neither a static integer
// variable nor a clock) gives no DirectUpdate, and the code keeps running on the machine.
//
// `apply` performs the same calls on the context as the machine would (the same values set in
// the same order through `Variable::setValue`) and answers the value the machine would leave.
// It first checks that every value written is within its variable's range; when one is not it
// writes nothing and answers nothing, so that the caller runs the code, which reports the
// error at its position exactly as before. The machine's stacks are left as they were.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

class EvaluationContext;
class Program;
class System;
class Variable;

class DirectUpdate
{
public:
    static constexpr std::size_t maxWrites = 8;

    static std::optional<DirectUpdate> recognise(const Program& program, std::int32_t entry);

    std::optional<std::int32_t> apply(EvaluationContext& context, const System& system) const;

    // One write, in code order: variable := value, or variable := variable + value.
    struct Write
    {
        std::uint32_t variable = 0;  // index in the System's variable table
        bool clock = false;
        bool relative = false;
        // An `increment` instruction: the sum is taken in 64 bits and must fit 32 (a sum
        // built by `plus` wraps around instead).
        bool wide = false;
        std::int32_t value = 0;
    };
    // What the code leaves on top at its halt: nothing (0), a constant, or the value of a
    // variable after the first `stamp` writes plus a constant.
    struct Result
    {
        enum class Kind { none, constant, read } kind = Kind::none;
        std::uint32_t variable = 0;
        std::uint32_t stamp = 0;
        std::int32_t value = 0;
    };

    std::size_t writeCount() const noexcept { return count; }
    const Write& write(std::size_t k) const noexcept { return writes[k]; }
    const Result& result() const noexcept { return left; }

private:
    std::array<Write, maxWrites> writes{};
    std::size_t count = 0;
    Result left;
};

#endif

#ifndef VASKEL_VM_DIRECT_UPDATE_H
#define VASKEL_VM_DIRECT_UPDATE_H

// `DirectUpdate`: the effect and value of a short straight-line piece of byte code that only
// stores constants into integer variables and clocks, adds constants to integer variables, and
// computes a sum of integer variables and constants or compares two such sums (the updates
// `x = 0`, `n = 3`, `n++`, `n -= 2` and their comma lists; the conditions `n >= 2`, `v != 1`;
// the values `a + b + c`), applied without running the byte-code machine. Statistical runs fire
// such updates and observe such values millions of times; the machine's dispatch, stack and
// error bookkeeping cost several times the reads and writes themselves.
//
// `recognise` reads the code once, executing it symbolically; anything else (another opcode, a
// write whose value reads a variable other than the one it writes, two writes of one variable,
// a comparison used as a number, a variable that is neither a static integer variable nor a
// clock being written) gives no DirectUpdate, and the code keeps running on the machine.
//
// `apply` performs the same writes on the context as the machine would (the same values set in
// the same order, through the context's `setInt` and `setClock` as the variables' own
// `setValue` makes them, with the words, clock indexes and ranges looked up once when the code
// is recognised) and answers the value the machine would leave. It first checks that every value written is within its variable's range; when one is not it
// writes nothing and answers nothing, so that the caller runs the code, which reports the
// error at its position exactly as before. The machine's stacks are left as they were.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

class DiscreteState;
class EvaluationContext;
class Program;

class DirectUpdate
{
public:
    static constexpr std::size_t maxWrites = 8;
    static constexpr std::size_t maxTerms = 4;

    static std::optional<DirectUpdate> recognise(const Program& program, std::int32_t entry);

    std::optional<std::int32_t> apply(EvaluationContext& context) const;
    // The writes of `apply` without its value, for a caller that drops the value (a transition's
    // updates): the same calls on the context in the same order, and true, when every value is
    // in range; nothing written and false when one is not, or when the code hands its value
    // over as a double (part of its effect), so that the caller evaluates the expression.
    // `Context` is the context's class: a final one is called without virtual dispatch.
    // Forced inline with the two steps below: statistical runs apply it at every transition,
    // and as calls their entries, exits and the value arrays in memory cost more than the writes.
    template <typename Context>
    bool applyWrites(Context& context) const;

    // Whether the code writes nothing and leaves a value (a sum or a comparison): it then
    // reads only integer words of the discrete state, and `valueIn` gives its answer.
    bool readsOnly() const noexcept { return count == 0 && left.kind != Result::Kind::none; }
    // The answer of code that `readsOnly`, read straight from the state's integer words: what
    // it answers in any context that reads those words as they are (a ConcreteEvalContext,
    // or a plain EvaluationContext over the state).
    std::int32_t valueIn(const DiscreteState& state) const noexcept;

    // The value an integer variable had after the first `stamp` writes: what a write among
    // them wrote, what a later write that adds to the variable read, or else what the variable
    // holds before any write (`source`, settled when the code is recognised).
    struct Term
    {
        enum class Source : std::uint8_t { variable, written, readByWrite };
        std::uint32_t variable = 0;
        // The variable's integer word in the state.
        std::uint32_t word = 0;
        std::uint32_t stamp = 0;
        Source source = Source::variable;
        std::uint32_t write = 0;
    };
    // constant + terms, added with 32-bit wrap-around.
    struct Sum
    {
        std::int32_t constant = 0;
        std::uint32_t termCount = 0;
        std::array<Term, maxTerms> terms{};
    };
    // One write, in code order: variable := value, or variable := variable + value.
    struct Write
    {
        std::uint32_t variable = 0;  // index in the System's variable table
        // The integer word, or the clock's index, written; and the range the variable's own
        // setValue enforces (a clock refuses negative values only).
        std::uint32_t slot = 0;
        std::int32_t minimum = 0;
        std::int32_t maximum = 0;
        bool clock = false;
        bool relative = false;
        // An `increment` instruction: the sum is taken in 64 bits and must fit 32 (a sum
        // built by `plus` wraps around instead).
        bool wide = false;
        std::int32_t value = 0;
    };
    // What the code leaves on top at its halt: nothing (0), a sum, or a comparison of two sums
    // (1 or 0); or that value handed over in the context's result register as a double (the
    // code ends int2Double, doubleRet, halt), the answer then being 0.
    struct Result
    {
        enum class Kind { none, sum, less, lessOrEqual, equal, notEqual } kind = Kind::none;
        Sum left;
        Sum right;
        bool asDouble = false;
    };

    std::size_t writeCount() const noexcept { return count; }
    const Write& write(std::size_t k) const noexcept { return writes[k]; }
    const Result& result() const noexcept { return left; }

private:
    void settleSources(Sum& sum) const noexcept;
    // The values the writes read before (relative writes) and wrote.
    using Values = std::array<std::int32_t, maxWrites>;
    // Fills `before` and `after`; false when a value is out of its variable's range.
    template <typename Context>
    bool newValues(Context& context, Values& before, Values& after) const;
    // What ClockVariable::setValue and StateVariable::setValue do with a value in range.
    template <typename Context>
    void store(Context& context, const Values& after) const;
    std::int32_t valueOf(const Sum& sum, EvaluationContext& context, const Values& before, const Values& after) const;

    std::array<Write, maxWrites> writes{};
    std::size_t count = 0;
    Result left;
};

template <typename Context>
[[gnu::always_inline]] inline bool DirectUpdate::newValues(Context& context, Values& before, Values& after) const
{
    for (std::size_t k = 0; k < count; ++k) {
        const Write& write = writes[k];
        std::int32_t value = write.value;
        if (write.relative) {
            const std::int32_t old = context.getInt(write.slot);
            before[k] = old;
            if (write.wide) {
                const std::int64_t sum = std::int64_t{old} + write.value;
                if (sum < std::numeric_limits<std::int32_t>::min() || sum > std::numeric_limits<std::int32_t>::max())
                    return false;
                value = static_cast<std::int32_t>(sum);
            } else {
                // 32-bit wrap-around.
                value = static_cast<std::int32_t>(static_cast<std::uint32_t>(old) +
                                                  static_cast<std::uint32_t>(write.value));
            }
        }
        if (write.clock ? value < 0 : value < write.minimum || value > write.maximum)
            return false;
        after[k] = value;
    }
    return true;
}

template <typename Context>
[[gnu::always_inline]] inline void DirectUpdate::store(Context& context, const Values& after) const
{
    for (std::size_t k = 0; k < count; ++k) {
        if (writes[k].clock)
            context.setClock(writes[k].slot, after[k]);
        else
            context.setInt(writes[k].slot, after[k]);
    }
}

template <typename Context>
[[gnu::always_inline]] inline bool DirectUpdate::applyWrites(Context& context) const
{
    Values before;
    Values after;
    if (left.asDouble || !newValues(context, before, after))
        return false;
    store(context, after);
    return true;
}

#endif

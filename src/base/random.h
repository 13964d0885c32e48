#ifndef VASKEL_BASE_RANDOM_H
#define VASKEL_BASE_RANDOM_H

// The engine's pseudo-random source: a 32-bit Mersenne Twister (MT19937) per generator.
//
// Runs are reproducible from one number. Every generator takes its seed from one
// process-wide seed counter and advances it by one, so generators constructed in the same
// order after the same `setSeedCounter` value repeat all their draws. Start-up sets the
// counter from the clock. `restartAll` seeds the generators already made as well, so that a
// server session that sets a seed after generators exist (those of a compiled model, of
// strategies kept by name) repeats from there on, whatever the clock said at start-up.
//
// The state (about 5 KiB) lives on the heap behind one pointer so that the objects that
// embed a generator stay small and cheap to move. A moved-from generator may only be
// destroyed or assigned to.
//
// Copies are independent streams: a copy-constructed generator is a new generator with the
// next seed from the counter (no two objects repeat each other's draws), and copy
// assignment leaves the target's own stream untouched.
//
// Not thread-safe: the counter is a plain global and each state belongs to its owner.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class RandomGenerator
{
public:
    // Seeds with the counter's current value and advances the counter by one.
    RandomGenerator();
    RandomGenerator(const RandomGenerator&);
    RandomGenerator(RandomGenerator&&) noexcept;
    RandomGenerator& operator=(const RandomGenerator&) noexcept;
    RandomGenerator& operator=(RandomGenerator&&) noexcept;
    ~RandomGenerator();

    // Sets the process-wide counter from which the next generator takes its seed.
    static void setSeedCounter(std::int32_t value) noexcept;
    // Sets the counter to `value`, then restarts every generator that exists, oldest first,
    // with the next seed from it: afterwards they draw as if they had been made anew, in the
    // order they were made, after setSeedCounter(value).
    static void restartAll(std::int32_t value) noexcept;

    // Restarts this generator's stream from the given seed (standard MT19937 initialisation).
    void seed(std::uint32_t value) noexcept;

    // Floating-point draws; each takes two outputs (one canonical uniform, see
    // `base::unitFromOutputs`), `normal` four per attempt.
    double uniform01() noexcept;                       // in [0, 1)
    double uniformUpTo(double x) noexcept;             // in [0, x)
    double uniformRange(double a, double b) noexcept;  // in [a, b)
    double exponential(double rate) noexcept;          // -ln(1 - u) / rate, finite for rate > 0
    double normal(double mean, double deviation) noexcept;  // polar method, second value discarded

    // Uniform integers on closed ranges [a, b]. An empty range (a > b) has no value to draw:
    // it is a defect of the caller and throws Bug.
    std::uint32_t intRange(std::uint32_t a, std::uint32_t b);
    std::uint32_t intUpTo(std::uint32_t n);
    std::int32_t intRangeSigned(std::int32_t a, std::int32_t b);

    // Over its scope, work that must leave no trace in later draws (rebuilding a recorded run
    // for display, which may draw in its updates): when it ends, the seed counter and the
    // stream of every generator that existed when it began stand where they stood then.
    // Generators made within the scope keep their own streams. Not nestable across threads.
    class DrawsUndone
    {
    public:
        DrawsUndone();
        ~DrawsUndone();
        DrawsUndone(const DrawsUndone&) = delete;
        DrawsUndone& operator=(const DrawsUndone&) = delete;

    private:
        struct Saved;
        std::uint32_t counter;
        std::vector<Saved> saved;
    };

private:
    struct State;

    std::uint32_t output() noexcept;
    double canonicalUniform() noexcept;
    // intRange past the one-value case.
    std::uint32_t intRangeOfSeveral(std::uint32_t a, std::uint32_t b);

    std::unique_ptr<State> state;
};

namespace base {

// The canonical uniform of two consecutive outputs, first then second:
// (first + second * 2^32) * 2^-64 in double, clamped to the largest double below 1 so that
// the result lies in [0, 1) with 53 random bits.
inline double unitFromOutputs(std::uint32_t first, std::uint32_t second) noexcept
{
    constexpr double twoToThe32 = 4294967296.0;
    constexpr double twoToTheMinus64 = 1.0 / (twoToThe32 * twoToThe32);
    constexpr double largestBelowOne = 0.9999999999999999;
    const double u = (static_cast<double>(first) + static_cast<double>(second) * twoToThe32) * twoToTheMinus64;
    return u >= 1.0 ? largestBelowOne : u;
}

}  // namespace base

// MT19937 as the standard library defines it (same seeding, same outputs), the state renewed
// and its 624 words tempered into the next 624 outputs in one pass each, so that a draw is a
// load. Here rather than in random.cpp so that the draws a simulation makes at every step
// are inline at their callers.
struct RandomGenerator::State
{
    static constexpr std::size_t size = 624;
    static constexpr std::size_t shift = 397;

    // Seeds the state and enrols it among the states that exist (see `restartAll`).
    explicit State(std::uint32_t value) noexcept;
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    void seed(std::uint32_t value) noexcept;

    std::uint32_t next() noexcept
    {
        if (position >= size)
            renew();
        return outputs[position++];
    }

    // The canonical uniform of the next two outputs. (Inline into the draws of statistical
    // runs, which make one at nearly every step.)
    [[gnu::always_inline]] double canonical() noexcept
    {
        const std::uint32_t first = next();
        const std::uint32_t second = next();
        return base::unitFromOutputs(first, second);
    }

    // Renews the words and fills `outputs`.
    void renew() noexcept;

    std::uint32_t words[size];
    // The words of the latest renewal tempered: tempered in one pass, which the optimiser
    // makes into vector code, they cost a fraction of tempering each output as it is drawn.
    std::uint32_t outputs[size];
    std::size_t position = size;
    // The states that exist, in the order they were made: a list through them, and its ends.
    State* older = nullptr;
    State* newer = nullptr;
    static State* oldest;
    static State* newest;
};

inline double RandomGenerator::uniform01() noexcept { return state->canonical(); }

inline double RandomGenerator::uniformUpTo(double x) noexcept { return state->canonical() * x; }

inline double RandomGenerator::uniformRange(double a, double b) noexcept { return state->canonical() * (b - a) + a; }

inline std::uint32_t RandomGenerator::intRange(std::uint32_t a, std::uint32_t b)
{
    // One value: the rejection rule keeps every output but the largest, and the quotient of a
    // kept one is 0. The simulators draw so at every step with a single candidate.
    if (a == b) {
        while (state->next() == 0xffffffffu) {
        }
        return a;
    }
    return intRangeOfSeveral(a, b);
}

// Fills values[0 .. count) with draws of the system library's `rand`.
void fillRandInts(std::int32_t* values, std::size_t count);

// Seeds every source of random numbers of the process from one number: the system library's
// 48-bit and `random` sequences (random search orders, parts of strategy learning) and, with
// `RandomGenerator::restartAll`, the generators that exist and those made later.
void seedRandomSources(std::int32_t seed) noexcept;

namespace base {

// A uniform draw from [0, span] (span at most 0xffffffff) by rejection from the outputs that
// `nextOutput` yields: the full 32-bit span takes one output as it is; otherwise outputs at
// or above n * floor(0xffffffff / n), n = span + 1, are rejected and the result is
// output / floor(0xffffffff / n).
template <typename OutputSource>
std::uint32_t uniformOffset(std::uint64_t span, OutputSource&& nextOutput)
{
    constexpr std::uint64_t fullSpan = 0xffffffffu;
    if (span == fullSpan)
        return nextOutput();
    const std::uint64_t count = span + 1;
    const std::uint64_t scale = fullSpan / count;
    const std::uint64_t limit = count * scale;
    std::uint64_t drawn;
    do {
        drawn = nextOutput();
    } while (drawn >= limit);
    return static_cast<std::uint32_t>(drawn / scale);
}

}  // namespace base

#endif

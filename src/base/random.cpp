#include "base/random.h"

#include "base/exceptions.h"
#include "base/function_clones.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdlib>

namespace {

// The process-wide seed counter; kept unsigned so that advancing past INT32_MAX wraps.
std::uint32_t seedCounter = 0;

std::uint32_t takeSeed() noexcept { return seedCounter++; }

}  // namespace

RandomGenerator::State* RandomGenerator::State::oldest = nullptr;
RandomGenerator::State* RandomGenerator::State::newest = nullptr;

RandomGenerator::State::State(std::uint32_t value) noexcept : older(newest)
{
    seed(value);
    (newest != nullptr ? newest->newer : oldest) = this;
    newest = this;
}

RandomGenerator::State::~State()
{
    (older != nullptr ? older->newer : oldest) = newer;
    (newer != nullptr ? newer->older : newest) = older;
}

void RandomGenerator::State::seed(std::uint32_t value) noexcept
{
    words[0] = value;
    for (std::size_t i = 1; i < size; ++i)
        words[i] = 1812433253u * (words[i - 1] ^ (words[i - 1] >> 30)) + static_cast<std::uint32_t>(i);
    position = size;
}

// The renewal is built twice, for AVX2 and for the baseline instruction set, and the loader
// picks the one the processor supports: the tempering pass then takes eight words at a time.
// Integer operations only, so both give the same words.
[[gnu::noinline]] VASKEL_CLONES_FOR("avx2") void RandomGenerator::State::renew() noexcept
{
    const auto mix = [](std::uint32_t upper, std::uint32_t lower, std::uint32_t far) {
        const std::uint32_t y = (upper & 0x80000000u) | (lower & 0x7fffffffu);
        return far ^ (y >> 1) ^ ((y & 1u) != 0 ? 0x9908b0dfu : 0u);
    };
    // The first pass is split at a multiple of four words: a loop whose count is one is made
    // into vector code by the optimiser at -O2 (the second pass, 396 words, already is); the
    // three words left follow one by one. The words are mixed in the same order either way.
    constexpr std::size_t blocked = (size - shift) / 4 * 4;
    std::size_t k = 0;
    for (; k < blocked; ++k)
        words[k] = mix(words[k], words[k + 1], words[k + shift]);
    for (; k < size - shift; ++k)
        words[k] = mix(words[k], words[k + 1], words[k + shift]);
    for (; k < size - 1; ++k)
        words[k] = mix(words[k], words[k + 1], words[k + shift - size]);
    words[size - 1] = mix(words[size - 1], words[0], words[shift - 1]);
    for (std::size_t j = 0; j < size; ++j) {
        std::uint32_t z = words[j];
        z ^= z >> 11;
        z ^= (z << 7) & 0x9d2c5680u;
        z ^= (z << 15) & 0xefc60000u;
        outputs[j] = z ^ (z >> 18);
    }
    position = 0;
}

RandomGenerator::RandomGenerator() : state(std::make_unique<State>(takeSeed())) {}

RandomGenerator::RandomGenerator(const RandomGenerator&) : RandomGenerator() {}

RandomGenerator::RandomGenerator(RandomGenerator&&) noexcept = default;

RandomGenerator& RandomGenerator::operator=(const RandomGenerator&) noexcept { return *this; }

RandomGenerator& RandomGenerator::operator=(RandomGenerator&& other) noexcept
{
    state.swap(other.state);
    return *this;
}

RandomGenerator::~RandomGenerator() = default;

void RandomGenerator::setSeedCounter(std::int32_t value) noexcept
{
    seedCounter = static_cast<std::uint32_t>(value);
}

void RandomGenerator::restartAll(std::int32_t value) noexcept
{
    setSeedCounter(value);
    for (State* state = State::oldest; state != nullptr; state = state->newer)
        state->seed(takeSeed());
}

void RandomGenerator::seed(std::uint32_t value) noexcept { state->seed(value); }

std::uint32_t RandomGenerator::output() noexcept { return state->next(); }

double RandomGenerator::canonicalUniform() noexcept { return state->canonical(); }

double RandomGenerator::exponential(double rate) noexcept { return -std::log(1.0 - state->canonical()) / rate; }

double RandomGenerator::normal(double mean, double deviation) noexcept
{
    double x, y, r;
    do {
        x = 2.0 * canonicalUniform() - 1.0;
        y = 2.0 * canonicalUniform() - 1.0;
        r = x * x + y * y;
    } while (r > 1.0 || r == 0.0);
    return y * std::sqrt(-2.0 * std::log(r) / r) * deviation + mean;
}

std::uint32_t RandomGenerator::intRangeOfSeveral(std::uint32_t a, std::uint32_t b)
{
    if (a > b)
        throw Bug("RandomGenerator: empty integer range [%u, %u]", a, b);
    return a + base::uniformOffset(std::uint64_t{b} - a, [this] { return state->next(); });
}

std::uint32_t RandomGenerator::intUpTo(std::uint32_t n) { return intRange(0, n); }

std::int32_t RandomGenerator::intRangeSigned(std::int32_t a, std::int32_t b)
{
    if (a > b)
        throw Bug("RandomGenerator: empty integer range [%d, %d]", a, b);
    const auto span = static_cast<std::uint64_t>(std::int64_t{b} - std::int64_t{a});
    const std::uint32_t offset = base::uniformOffset(span, [this] { return output(); });
    return static_cast<std::int32_t>(std::int64_t{a} + offset);
}

struct RandomGenerator::DrawsUndone::Saved
{
    State* state;
    std::uint32_t words[State::size];
    std::uint32_t outputs[State::size];
    std::size_t position;
};

RandomGenerator::DrawsUndone::DrawsUndone() : counter(seedCounter)
{
    for (State* state = State::oldest; state != nullptr; state = state->newer) {
        Saved& copy = saved.emplace_back();
        copy.state = state;
        std::copy(std::begin(state->words), std::end(state->words), copy.words);
        std::copy(std::begin(state->outputs), std::end(state->outputs), copy.outputs);
        copy.position = state->position;
    }
}

RandomGenerator::DrawsUndone::~DrawsUndone()
{
    seedCounter = counter;
    // Only states that still exist are put back; they keep their places in the list, in order.
    std::size_t k = 0;
    for (State* state = State::oldest; state != nullptr && k < saved.size(); state = state->newer) {
        while (k < saved.size() && saved[k].state != state)
            ++k;
        if (k == saved.size())
            break;
        std::copy(std::begin(saved[k].words), std::end(saved[k].words), state->words);
        std::copy(std::begin(saved[k].outputs), std::end(saved[k].outputs), state->outputs);
        state->position = saved[k].position;
        ++k;
    }
}

void fillRandInts(std::int32_t* values, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        values[i] = std::rand();
}

void seedRandomSources(std::int32_t seed) noexcept
{
    srand48(seed);
    srandom(static_cast<unsigned>(seed));
    RandomGenerator::restartAll(seed);
}

#include "base/random.h"

#include "base/exceptions.h"

#include <cmath>
#include <cstdlib>
#include <random>

namespace {

// The process-wide seed counter; kept unsigned so that advancing past INT32_MAX wraps.
std::uint32_t seedCounter = 0;

std::uint32_t takeSeed() noexcept { return seedCounter++; }

}  // namespace

struct RandomGenerator::State
{
    explicit State(std::uint32_t seed) : twister(seed) {}
    std::mt19937 twister;
};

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

void RandomGenerator::seed(std::uint32_t value) noexcept { state->twister.seed(value); }

std::uint32_t RandomGenerator::output() noexcept { return static_cast<std::uint32_t>(state->twister()); }

double RandomGenerator::canonicalUniform() noexcept
{
    const std::uint32_t first = output();
    const std::uint32_t second = output();
    return base::unitFromOutputs(first, second);
}

double RandomGenerator::uniform01() noexcept { return canonicalUniform(); }

double RandomGenerator::uniformUpTo(double x) noexcept { return canonicalUniform() * x; }

double RandomGenerator::uniformRange(double a, double b) noexcept { return canonicalUniform() * (b - a) + a; }

double RandomGenerator::exponential(double rate) noexcept { return -std::log(1.0 - canonicalUniform()) / rate; }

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

std::uint32_t RandomGenerator::intRange(std::uint32_t a, std::uint32_t b)
{
    if (a > b)
        throw Bug("RandomGenerator: empty integer range [%u, %u]", a, b);
    return a + base::uniformOffset(std::uint64_t{b} - a, [this] { return output(); });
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

void fillRandInts(std::int32_t* values, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        values[i] = std::rand();
}

double base::unitFromOutputs(std::uint32_t first, std::uint32_t second) noexcept
{
    constexpr double twoToThe32 = 4294967296.0;
    constexpr double twoToTheMinus64 = 1.0 / (twoToThe32 * twoToThe32);
    constexpr double largestBelowOne = 0.9999999999999999;
    const double u = (static_cast<double>(first) + static_cast<double>(second) * twoToThe32) * twoToTheMinus64;
    return u >= 1.0 ? largestBelowOne : u;
}

/*
 * Turns annotation text into an Expectation and job states into words. parseExpectation
 * upper-cases the text, cuts it at commas and hands the pieces to applyToken from left to right.
 * applyToken tries the result words first, then a number with an optional unit, and toLimit guards
 * the conversion of limits. Order matters because the pieces work on one shared optional: a result
 * replaces it whole, while a limit changes one field.
 */
#include "verifier/property.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>

const char* jobStatusName(JobStatus status) noexcept
{
    switch (status) {
    case JOB_WAITING: return "waiting";
    case JOB_RUNNING: return "running";
    case JOB_SATISFIED: return "satisfied";
    case JOB_UNSATISFIED: return "unsatisfied";
    case JOB_MAYBE_SATISFIED: return "maybe satisfied";
    case JOB_MAYBE_UNSATISFIED: return "maybe unsatisfied";
    case JOB_ERROR: return "error";
    }
    return "unknown";
}

namespace {

struct ResultWord
{
    const char* word;
    JobStatus status;
};

// Entries must be in upper case, since applyToken compares them with text that parseExpectation
// has already upper-cased.
constexpr ResultWord resultWords[] = {
    {"T", JOB_SATISFIED},
    {"SAT", JOB_SATISFIED},
    {"SATISFIED", JOB_SATISFIED},
    {"TRUE", JOB_SATISFIED},
    {"F", JOB_UNSATISFIED},
    {"UNSAT", JOB_UNSATISFIED},
    {"UNSATISFIED", JOB_UNSATISFIED},
    {"FALSE", JOB_UNSATISFIED},
    {"MT", JOB_MAYBE_SATISFIED},
    {"MSAT", JOB_MAYBE_SATISFIED},
    {"MAYBE_SATISFIED", JOB_MAYBE_SATISFIED},
    {"MAYBE_TRUE", JOB_MAYBE_SATISFIED},
    {"MF", JOB_MAYBE_UNSATISFIED},
    {"MUNSAT", JOB_MAYBE_UNSATISFIED},
    {"MAYBE_UNSATISFIED", JOB_MAYBE_UNSATISFIED},
    {"MAYBE_FALSE", JOB_MAYBE_UNSATISFIED},
    {"E", JOB_ERROR},
    {"ERR", JOB_ERROR},
    {"ERROR", JOB_ERROR},
};

struct Unit
{
    const char* word;
    double factor;
    bool isMemory;  // else a time unit
};

// Memory in KiB, time in milliseconds.
constexpr Unit units[] = {
    {"B", 1.0 / 1024, true},
    {"KB", 1, true},
    {"MB", 1024, true},
    {"GB", 1024.0 * 1024, true},
    {"TB", 1024.0 * 1024 * 1024, true},
    {"MS", 1, false},
    {"S", 1000, false},
    {"M", 1000.0 * 60, false},
    {"H", 1000.0 * 60 * 60, false},
    {"D", 1000.0 * 60 * 60 * 24, false},
};

void reportUnparsable(const std::string& token)
{
    std::cerr << "Could not parse EXPECT token: " << token << std::endl;
}

// A limit cut toward zero; refused (nullopt) when it is negative or not finite, saturated
// at the largest count.
std::optional<std::uint64_t> toLimit(double value)
{
    if (!std::isfinite(value) || value < 0)
        return std::nullopt;
    // The maximum, 2^64 - 1, has no exact double and rounds to 2^64. Comparing with >= therefore
    // keeps the values that reach the cast below 2^64, where the conversion is defined.
    constexpr double largest = static_cast<double>(std::numeric_limits<std::uint64_t>::max());
    if (value >= largest)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

void applyToken(const std::string& token, std::optional<Expectation>& expectation)
{
    const auto word = std::find_if(std::begin(resultWords), std::end(resultWords),
                                   [&](const ResultWord& entry) { return token == entry.word; });
    if (word != std::end(resultWords)) {
        expectation = Expectation{word->status};
        return;
    }

    std::istringstream in(token);
    double value;
    if (!(in >> value)) {
        reportUnparsable(token);
        return;
    }
    std::string unitWord;
    if (!(in >> unitWord)) {
        expectation = Expectation{value};
        return;
    }
    const auto unit = std::find_if(std::begin(units), std::end(units),
                                   [&](const Unit& entry) { return unitWord == entry.word; });
    // "2GB" gives 2 * 1048576 = 2097152 KiB. An unknown unit and a refused limit both end as an
    // empty optional, so the one check below reports either and the expectation stays as it was.
    const std::optional<std::uint64_t> limit =
        unit == std::end(units) ? std::nullopt : toLimit(value * unit->factor);
    if (!limit) {
        reportUnparsable(token);
        return;
    }
    // A limit may come before any result, so it starts a default expectation to hold it.
    if (!expectation)
        expectation.emplace();
    (unit->isMemory ? expectation->memoryLimitKiB : expectation->timeLimitMs) = *limit;
}

}  // namespace

void parseExpectation(const std::string& text, Property& record)
{
    std::string upper = text;
    // The unsigned char parameter matters: std::toupper is undefined for negative values other
    // than EOF.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    std::size_t start = 0;
    // After the last piece start is size + 1, which ends the loop. For "T,5S" the pieces start at
    // 0 and 2, then start becomes 5.
    while (start <= upper.size()) {
        std::size_t end = upper.find(',', start);
        if (end == std::string::npos)
            end = upper.size();
        if (end > start)
            applyToken(upper.substr(start, end - start), record.expectation);
        start = end + 1;
    }
}

#ifndef VASKEL_VERIFIER_TEST_SUPPORT_H
#define VASKEL_VERIFIER_TEST_SUPPORT_H

// Test-only helpers: a query job that counts its ticks and throws on failure, made from a
// record of a given type.

#include "verifier/abstract_job.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace verifier_test {

class TestJob : public AbstractJob
{
public:
    using AbstractJob::AbstractJob;

    void resetLoadStatistic() override { ++loadResets; }
    void tick() override { ++ticks; }
    bool reportsProgress() const noexcept override { return listened; }
    const char* stopRequest() const noexcept override { return stopped; }
    [[noreturn]] void fail(const std::string& message) override { throw std::runtime_error(message); }

    int ticks = 0;
    int loadResets = 0;
    bool listened = false;
    const char* stopped = nullptr;
};

inline std::shared_ptr<TestJob> makeJob(PropertyType type, std::optional<Expectation> expectation = std::nullopt)
{
    Property record;
    record.type = type;
    record.expectation = std::move(expectation);
    return std::make_shared<TestJob>(std::move(record));
}

}  // namespace verifier_test

#endif

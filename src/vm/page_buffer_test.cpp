#include "vm/page_buffer.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Buffer = PageBuffer<std::uint64_t>;

// One step of a script run on a buffer and on a vector side by side.
struct Step
{
    enum Kind { Push, Extend, Resize, Truncate, Reserve } kind;
    std::size_t n;
};

struct ScriptCase
{
    const char* name;
    Buffer::Writing writing;
    std::vector<Step> steps;
};

// Large enough to pass the size from which sequential buffers are made resident in batches.
const std::size_t many = 3 * pagebuffer::populateFrom / sizeof(std::uint64_t);

TEST(PageBufferTest, HoldsWhatAVectorHoldsThroughGrowthAndCuts)
{
    const std::vector<ScriptCase> cases = {
        {"pushes past many pages", Buffer::Writing::Sparse, {{Step::Push, 5000}}},
        {"pushes past the batch size", Buffer::Writing::Sequential, {{Step::Push, many}}},
        {"extends past the batch size", Buffer::Writing::Sequential, {{Step::Extend, 7}, {Step::Extend, many}, {Step::Push, 3}}},
        {"a cut, then zeros where values were",
         Buffer::Writing::Sparse,
         {{Step::Push, 3000}, {Step::Truncate, 10}, {Step::Resize, 5000}, {Step::Push, 1}}},
        {"two cuts, then zeros up to the highest size",
         Buffer::Writing::Sequential,
         {{Step::Push, many}, {Step::Truncate, 100}, {Step::Push, 50}, {Step::Truncate, 20}, {Step::Resize, many + 9}}},
        {"reserved room, then growth", Buffer::Writing::Sequential, {{Step::Reserve, 4000}, {Step::Push, 4001}, {Step::Resize, 9000}}},
        {"resize from empty", Buffer::Writing::Sparse, {{Step::Resize, 1024}, {Step::Resize, 4096}}},
    };
    for (const ScriptCase& c : cases) {
        Buffer buffer(c.writing);
        std::vector<std::uint64_t> model;
        std::uint64_t next = 1;
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case Step::Push:
                for (std::size_t k = 0; k < step.n; ++k, ++next) {
                    buffer.push_back(next);
                    model.push_back(next);
                }
                break;
            case Step::Extend: {
                std::uint64_t* first = buffer.extend(step.n);
                for (std::size_t k = 0; k < step.n; ++k, ++next) {
                    first[k] = next;
                    model.push_back(next);
                }
                break;
            }
            case Step::Resize:
                buffer.resize(step.n);
                model.resize(step.n);
                break;
            case Step::Truncate:
                buffer.truncate(step.n);
                model.resize(step.n);
                break;
            case Step::Reserve:
                buffer.reserve(step.n);
                EXPECT_GE(buffer.capacity(), step.n) << c.name;
                break;
            }
            ASSERT_EQ(buffer.size(), model.size()) << c.name;
            ASSERT_LE(buffer.size(), buffer.capacity()) << c.name;
            ASSERT_TRUE(std::equal(model.begin(), model.end(), buffer.begin())) << c.name;
        }
    }
}

TEST(PageBufferTest, AMovedBufferKeepsItsValuesAndLeavesAnEmptyOne)
{
    Buffer buffer;
    for (std::uint64_t k = 0; k < 1000; ++k)
        buffer.push_back(k * k);
    Buffer moved(std::move(buffer));
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(buffer.capacity(), 0u);
    ASSERT_EQ(moved.size(), 1000u);
    EXPECT_EQ(moved[999], 999u * 999u);

    Buffer assigned;
    assigned.push_back(5);
    assigned = std::move(moved);
    ASSERT_EQ(assigned.size(), 1000u);
    EXPECT_EQ(assigned.back(), 999u * 999u);
    // A buffer moved from can be used again.
    moved.push_back(7);
    EXPECT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0], 7u);
}

// Pages of [data, data + bytes) that are resident.
std::size_t residentPages(const void* data, std::size_t bytes)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> flags((bytes + page - 1) / page);
    EXPECT_EQ(mincore(const_cast<void*>(data), bytes, flags.data()), 0);
    std::size_t resident = 0;
    for (const unsigned char flag : flags)
        resident += flag & 1;
    return resident;
}

// With transparent huge pages always on, one write may make a whole huge page resident.
bool hugePagesAlways()
{
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string setting;
    std::getline(in, setting);
    return setting.find("[always]") != std::string::npos;
}

TEST(PageBufferTest, GrowingMakesResidentOnlyThePagesWrittenAndTheNextBatch)
{
    if (hugePagesAlways())
        GTEST_SKIP() << "transparent huge pages are always on";
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));

    // A stack: grown far past what is written, it keeps its written pages and no more.
    PageBuffer<std::int32_t> stack;
    stack.resize(1 << 20);
    stack[0] = 7;
    stack[(1 << 20) - 1] = 9;
    stack.resize(1 << 22);
    EXPECT_EQ(residentPages(stack.data(), stack.capacity() * sizeof(std::int32_t)), 2u);
    EXPECT_EQ(stack[0], 7);
    EXPECT_EQ(stack[(1 << 20) - 1], 9);
    EXPECT_EQ(stack[1 << 20], 0);

    // Code: written from the front; what lies resident past its end is at most one batch.
    Buffer code(Buffer::Writing::Sequential);
    for (std::size_t k = 0; k < many; ++k)
        code.push_back(k);
    const std::size_t written = (code.size() * sizeof(std::uint64_t) + page - 1) / page;
    const std::size_t resident = residentPages(code.data(), code.capacity() * sizeof(std::uint64_t));
    EXPECT_GE(resident, written);
    EXPECT_LE(resident, written + pagebuffer::populateBatch / page + 1);
    EXPECT_LT(resident, code.capacity() * sizeof(std::uint64_t) / page);
}

TEST(PageBufferTest, ReleasingTheUnwrittenBatchKeepsEveryValueAndLaterAppends)
{
    if (hugePagesAlways())
        GTEST_SKIP() << "transparent huge pages are always on";
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const auto residentOf = [](const Buffer& buffer) {
        return residentPages(buffer.data(), buffer.capacity() * sizeof(std::uint64_t));
    };
    const auto pagesOf = [page](std::size_t values) { return (values * sizeof(std::uint64_t) + page - 1) / page; };

    // Past the batch size, a batch lies resident ahead of the end; releasing leaves only the
    // pages written.
    Buffer code(Buffer::Writing::Sequential);
    for (std::size_t k = 0; k < many; ++k)
        code.push_back(k * 3);
    ASSERT_GT(residentOf(code), pagesOf(code.size()));
    code.releaseUnwritten();
    EXPECT_EQ(residentOf(code), pagesOf(code.size()));
    for (std::size_t k = 0; k < many; ++k)
        ASSERT_EQ(code[k], k * 3);

    // Values cut off but written stay (a resize brings them back as zero), and appends go on,
    // each making only the pages it writes resident.
    code.truncate(many / 2);
    code.releaseUnwritten();
    EXPECT_EQ(residentOf(code), pagesOf(many));
    code.resize(many + 10);
    EXPECT_EQ(code[many / 2 - 1], (many / 2 - 1) * 3);
    EXPECT_EQ(code[many / 2], 0u);
    EXPECT_EQ(code[many + 9], 0u);
    for (std::size_t k = 0; k < many; ++k)
        code.push_back(k);
    EXPECT_EQ(code.size(), 2 * many + 10);
    EXPECT_EQ(code.back(), many - 1);
    for (std::size_t k = 0; k < many; ++k)
        ASSERT_EQ(code[many + 10 + k], k);
    EXPECT_EQ(residentOf(code), pagesOf(code.size()));

    // Small buffers and empty ones have nothing ahead to release.
    Buffer small(Buffer::Writing::Sequential);
    small.releaseUnwritten();
    small.push_back(1);
    small.releaseUnwritten();
    EXPECT_EQ(small[0], 1u);
    EXPECT_EQ(residentOf(small), 1u);
}

}  // namespace

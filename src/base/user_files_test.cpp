#include "base/user_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class UserFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("vaskel_user_files_" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    std::string path(const std::string& name) const { return (folder / name).string(); }
    static std::string contents(const std::string& file)
    {
        std::ifstream in(file);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path folder;
};

// Only a regular file, or a new one, is written; nothing that is named waits, and no name of
// the program's own standard streams is written.
TEST_F(UserFiles, WritesOnlyPlainFiles)
{
    const std::string plain = path("plain.txt");
    std::ofstream(plain) << "old";
    const std::string link = path("link.txt");
    fs::create_symlink(plain, link);
    const std::string pipe = path("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string toPipe = path("to_pipe");
    fs::create_symlink(pipe, toPipe);

    const struct
    {
        std::string path;
        std::string refusal;
    } cases[] = {
        {path("new.txt"), ""},
        {plain, ""},
        {link, ""},
        {pipe, "a pipe, not a file"},
        {toPipe, "a pipe, not a file"},
        {folder.string(), "a folder, not a file"},
        {"/dev/null", "a device, not a file"},
        {"/dev/stdin", "standard input, not a file"},
    };
    // Standard input as a plain file, as when a client's requests come from a file.
    const std::string requests = path("requests");
    std::ofstream(requests) << "requests";
    ASSERT_NE(std::freopen(requests.c_str(), "r", stdin), nullptr);
    for (const auto& c : cases) {
        const FileProblem problem = writeWholeFile(c.path, "text");
        EXPECT_EQ(problem.refusal, c.refusal) << c.path;
        EXPECT_EQ(problem.error, 0) << c.path;
        if (c.refusal.empty()) {
            EXPECT_EQ(contents(c.path), "text") << c.path;
        }
    }
    EXPECT_EQ(contents(requests), "requests");
    EXPECT_TRUE(fs::is_symlink(link)) << "written through the link, in place";
    EXPECT_FALSE(fs::exists(plain + ".part"));

    const FileProblem missingFolder = writeWholeFile(path("missing/s.txt"), "text");
    EXPECT_TRUE(missingFolder.refusal.empty());
    EXPECT_EQ(missingFolder.text(), "No such file or directory");
}

// Reading opens nothing that waits: a pipe is refused, or taken where the caller reads pipes,
// and then waited for, with a word when its writer is late.
TEST_F(UserFiles, ReadsPlainFilesAndPipesWhereTheyAreTaken)
{
    const std::string plain = path("plain.txt");
    std::ofstream(plain) << "queries";
    const std::string pipe = path("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

    EXPECT_EQ(openForReading(plain, false).kind, FileKind::regular);
    EXPECT_FALSE(openForReading(plain, false).problem);
    EXPECT_EQ(openForReading(pipe, false).problem.refusal, "a pipe, not a file");
    EXPECT_EQ(openForReading("/dev/zero", true).problem.refusal, "a device, not a file");
    EXPECT_EQ(openForReading(folder.string(), true).problem.refusal, "a folder, not a file");
    EXPECT_EQ(openForReading(path("missing"), true).problem.text(), "No such file or directory");

    const OpenedFile fromPipe = openForReading(pipe, true);
    ASSERT_FALSE(fromPipe.problem) << fromPipe.problem.text();
    std::thread writer([&pipe] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::ofstream(pipe) << "E<> true\n";
    });
    int waited = 0;
    awaitWriter(fromPipe, [&waited] { ++waited; }, 100);
    FileReadBuffer buffer(fromPipe.handle);
    const std::string text{std::istreambuf_iterator<char>(&buffer), std::istreambuf_iterator<char>()};
    writer.join();
    EXPECT_EQ(text, "E<> true\n");
    EXPECT_EQ(waited, 1);
}

// A file is read a chunk at a time, the hook called before each: what it throws stops the
// reading; a failed read is an ios_base::failure.
TEST_F(UserFiles, ReadsAChunkAtATimeAndStopsWhereTheHookSays)
{
    const std::string plain = path("plain.txt");
    std::ofstream(plain) << std::string(10, 'a');
    const OpenedFile file = openForReading(plain, false);
    int chunks = 0;
    FileReadBuffer counted(file.handle, [&chunks] { ++chunks; }, 4);
    const std::string text{std::istreambuf_iterator<char>(&counted), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text, std::string(10, 'a'));
    EXPECT_EQ(chunks, 4) << "three chunks, then the end";

    const OpenedFile again = openForReading(plain, false);
    FileReadBuffer stopped(again.handle, [] { throw std::runtime_error("stop"); }, 4);
    EXPECT_THROW(stopped.sgetc(), std::runtime_error);

    const OpenedFile memory = openForReading("/proc/self/mem", false);
    ASSERT_FALSE(memory.problem) << memory.problem.text();
    FileReadBuffer failing(memory.handle);
    EXPECT_THROW(failing.sgetc(), std::ios_base::failure);
}

}  // namespace

/*
 * Runs the classification and its refusal text over real file system entries: a plain file, a
 * symbolic link, a pipe, folders, devices and an absent name. The fixture gives the test a scratch
 * folder and removes it afterwards.
 */
#include "base/file_kind.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class FileKinds : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id in the name keeps test processes that run at the same time out of each
        // other's folder.
        folder = fs::temp_directory_path() / ("vaskel_file_kind_" + std::to_string(::getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        std::error_code ignored;
        // The error code overload keeps a failed cleanup from throwing.
        fs::remove_all(folder, ignored);
    }
    fs::path folder;
};

TEST_F(FileKinds, OnlyARegularFileIsOneToReadToItsEnd)
{
    const fs::path plain = folder / "model.xml";
    // The temporary stream closes at the end of the statement, so the file exists before the link
    // and the checks use it.
    std::ofstream(plain) << "<nta/>";
    const fs::path link = folder / "link.xml";
    fs::create_symlink(plain, link);
    const fs::path pipe = folder / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

    const struct
    {
        fs::path path;
        FileKind kind;
        std::string refusal;
    } cases[] = {
        {plain, FileKind::regular, ""},
        {link, FileKind::regular, ""},
        {folder / "absent.xml", FileKind::missing, ""},
        {folder, FileKind::folder, "a folder, not a file"},
        {".", FileKind::folder, "a folder, not a file"},
        {"/dev/zero", FileKind::device, "a device, not a file"},
        {"/dev/full", FileKind::device, "a device, not a file"},
        {pipe, FileKind::pipe, "a pipe, not a file"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fileKind(c.path), c.kind) << c.path;
        EXPECT_EQ(fileKindRefusal(fileKind(c.path)), c.refusal) << c.path;
    }
    // No row above yields this kind, so its text is checked directly.
    EXPECT_EQ(fileKindRefusal(FileKind::other), "not a plain file");
}

}  // namespace

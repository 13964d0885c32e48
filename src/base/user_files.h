#ifndef VASKEL_BASE_USER_FILES_H
#define VASKEL_BASE_USER_FILES_H

// Reading and writing the files a user names (query files, strategy files) without waiting
// unnoticed on what a name stands for: opening a named pipe waits for its other end, a
// device may give characters for ever, and a name may stand for the program's own output.
// Every name is opened without blocking (O_NONBLOCK) and judged by what was opened (fstat),
// so that a name changed after it was looked at is judged as it is when it is used.
//
// - Reading takes a regular file, and a pipe where the caller takes one (read until its
//   writer closes it; a pipe that no one writes is waited for, and the caller hears of it).
// - Writing takes a regular file or a name that does not exist yet; the text is written
//   whole or not at all. A device, a pipe, a folder and the program's own standard input,
//   output and error (by any name: /dev/stdout, or the path of the file they go to) are
//   refused.
//
// What goes wrong is a FileProblem: a refusal of what the name stands for, or the system's
// error.

#include "base/file_kind.h"

#include <cstddef>
#include <functional>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

// An open file descriptor, closed when the handle is destroyed.
class FileHandle
{
public:
    FileHandle() noexcept = default;
    explicit FileHandle(int descriptor) noexcept : descriptor(descriptor) {}
    FileHandle(FileHandle&& other) noexcept : descriptor(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    int get() const noexcept { return descriptor; }
    explicit operator bool() const noexcept { return descriptor >= 0; }
    int release() noexcept;

private:
    int descriptor = -1;
};

// Why a file was not read or written: it is of a kind that is refused ("a pipe, not a
// file", "standard output, not a file"), or the system failed (its error number). Neither
// when all went well.
struct FileProblem
{
    std::string refusal;
    int error = 0;

    explicit operator bool() const noexcept { return !refusal.empty() || error != 0; }
    // The refusal, or the system's text for the error ("No such file or directory").
    std::string text() const;
};

// A file opened for reading, or why it was not.
struct OpenedFile
{
    FileHandle handle;
    FileKind kind = FileKind::missing;
    FileProblem problem;
};

// Opens the named file for reading without waiting: a regular file, or a pipe too when
// `pipesToo`. Reads from a pipe's handle wait (it is made blocking again) once
// `awaitWriter` has seen its writer.
OpenedFile openForReading(const std::string& path, bool pipesToo);

// For a pipe: waits until its writer has written or closed it, and calls `waiting` once
// when that takes longer than `patience` (in milliseconds). Afterwards the pipe is read to
// its end as a file is. Does nothing for a regular file.
void awaitWriter(const OpenedFile& file, const std::function<void()>& waiting, int patience = 1000);

// A stream buffer that reads an open file a chunk at a time, and calls `beforeChunk` before
// it reads each one (to report progress, or to stop the reading by throwing). A failed read
// throws std::ios_base::failure. The handle must outlive the buffer.
class FileReadBuffer : public std::streambuf
{
public:
    explicit FileReadBuffer(const FileHandle& file, std::function<void()> beforeChunk = {},
                            std::size_t chunkSize = 64 * 1024);

protected:
    int_type underflow() override;

private:
    int descriptor;
    std::function<void()> beforeChunk;
    std::vector<char> chunk;
};

// Writes the text to the named file: a new file, or a regular one that it replaces. A plain
// file (or a new one) is written beside it and the copy moved into its place only when
// complete, so that a failed write leaves the file as it was; through a symbolic link the
// file it names is written in place (moving a file there would replace the link). Returns
// why the file was not written, if it was not.
FileProblem writeWholeFile(const std::string& path, std::string_view text);

#endif

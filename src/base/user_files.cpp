#include "base/user_files.h"

#include <cerrno>
#include <fcntl.h>
#include <ios>
#include <poll.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept
{
    if (this != &other) {
        FileHandle closed(descriptor);
        descriptor = other.release();
    }
    return *this;
}

FileHandle::~FileHandle()
{
    if (descriptor >= 0)
        ::close(descriptor);
}

int FileHandle::release() noexcept
{
    return std::exchange(descriptor, -1);
}

std::string FileProblem::text() const
{
    if (!refusal.empty())
        return refusal;
    return std::generic_category().message(error);
}

namespace {

FileKind kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return FileKind::regular;
    if (S_ISDIR(mode))
        return FileKind::folder;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return FileKind::device;
    if (S_ISFIFO(mode))
        return FileKind::pipe;
    return FileKind::other;
}

FileProblem systemFailure()
{
    return {{}, errno};
}

// Which of the program's standard streams the file is, by any name, as a refusal; empty
// when it is none of them.
std::string standardStreamRefusal(const struct stat& file)
{
    static const char* const names[] = {"standard input", "standard output", "standard error"};
    for (int stream = 0; stream < 3; ++stream) {
        struct stat status = {};
        if (::fstat(stream, &status) == 0 && status.st_dev == file.st_dev && status.st_ino == file.st_ino)
            return std::string(names[stream]) + ", not a file";
    }
    return {};
}

// Why a file of that status is not one to write: not a regular file, or a standard stream.
FileProblem writeRefusal(const struct stat& status)
{
    if (!S_ISREG(status.st_mode))
        return {fileKindRefusal(kindOf(status.st_mode)), 0};
    return {standardStreamRefusal(status), 0};
}

bool writeAll(int descriptor, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t written = ::write(descriptor, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

int openWithoutWaiting(const std::string& path, int flags)
{
    int descriptor = -1;
    do
        descriptor = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
    while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

// Writes the file a symbolic link names, in place.
FileProblem writeThroughLink(const std::string& path, std::string_view text)
{
    struct stat status = {};
    if (::stat(path.c_str(), &status) == 0) {
        if (FileProblem refused = writeRefusal(status))
            return refused;
    }
    const FileHandle file(openWithoutWaiting(path, O_WRONLY | O_CREAT));
    if (!file)
        return systemFailure();
    if (::fstat(file.get(), &status) != 0)
        return systemFailure();
    if (FileProblem refused = writeRefusal(status))
        return refused;
    if (::ftruncate(file.get(), 0) != 0 || !writeAll(file.get(), text))
        return systemFailure();
    return {};
}

// Writes a new file beside the named one and moves it into its place.
FileProblem writeBeside(const std::string& path, std::string_view text)
{
    const std::string partial = path + ".part";
    FileHandle file(openWithoutWaiting(partial, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW));
    if (!file)
        return systemFailure();
    struct stat status = {};
    if (::fstat(file.get(), &status) != 0)
        return systemFailure();
    // Something else that stands under the name of the copy is not the copy's to replace.
    if (!S_ISREG(status.st_mode))
        return {fileKindRefusal(kindOf(status.st_mode)), 0};
    const bool written = writeAll(file.get(), text);
    const int closed = ::close(file.release());
    if (!written || closed != 0 || ::rename(partial.c_str(), path.c_str()) != 0) {
        const FileProblem failed = systemFailure();
        ::unlink(partial.c_str());
        return failed;
    }
    return {};
}

}  // namespace

OpenedFile openForReading(const std::string& path, bool pipesToo)
{
    OpenedFile file;
    const auto acceptable = [pipesToo](FileKind kind) {
        return kind == FileKind::regular || (pipesToo && kind == FileKind::pipe);
    };
    // A name that is not one to read is refused before it is opened (opening a device may act).
    struct stat status = {};
    if (::stat(path.c_str(), &status) == 0 && !acceptable(kindOf(status.st_mode))) {
        file.kind = kindOf(status.st_mode);
        file.problem.refusal = fileKindRefusal(file.kind);
        return file;
    }
    FileHandle opened(openWithoutWaiting(path, O_RDONLY));
    if (!opened || ::fstat(opened.get(), &status) != 0) {
        file.problem = systemFailure();
        return file;
    }
    file.kind = kindOf(status.st_mode);
    if (!acceptable(file.kind)) {
        file.problem.refusal = fileKindRefusal(file.kind);
        return file;
    }
    file.handle = std::move(opened);
    return file;
}

void awaitWriter(const OpenedFile& file, const std::function<void()>& waiting, int patience)
{
    if (file.kind != FileKind::pipe || !file.handle)
        return;
    // Until a writer has come, the pipe shows nothing (not even its end): a read would take
    // it for empty.
    pollfd pipe = {file.handle.get(), POLLIN, 0};
    int ready = 0;
    while ((ready = ::poll(&pipe, 1, patience)) < 0 && errno == EINTR) {
    }
    if (ready == 0) {
        if (waiting)
            waiting();
        while (::poll(&pipe, 1, -1) < 0 && errno == EINTR) {
        }
    }
    // From now on a read waits for what the writer writes, and ends when it closes.
    const int flags = ::fcntl(file.handle.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(file.handle.get(), F_SETFL, flags & ~O_NONBLOCK);
}

FileReadBuffer::FileReadBuffer(const FileHandle& file, std::function<void()> beforeChunk, std::size_t chunkSize)
    : descriptor(file.get()), beforeChunk(std::move(beforeChunk)), chunk(chunkSize)
{
}

FileReadBuffer::int_type FileReadBuffer::underflow()
{
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    if (beforeChunk)
        beforeChunk();
    ssize_t count = 0;
    do
        count = ::read(descriptor, chunk.data(), chunk.size());
    while (count < 0 && errno == EINTR);
    if (count < 0)
        throw std::ios_base::failure("read", std::error_code(errno, std::generic_category()));
    if (count == 0)
        return traits_type::eof();
    setg(chunk.data(), chunk.data(), chunk.data() + count);
    return traits_type::to_int_type(*gptr());
}

FileProblem writeWholeFile(const std::string& path, std::string_view text)
{
    struct stat status = {};
    if (::lstat(path.c_str(), &status) == 0) {
        if (S_ISLNK(status.st_mode))
            return writeThroughLink(path, text);
        if (FileProblem refused = writeRefusal(status))
            return refused;
    } else if (errno != ENOENT) {
        return systemFailure();
    }
    return writeBeside(path, text);
}

/*
 * Classifies a path by the type the file system reports and puts the refusal of unsuitable kinds
 * into words. The two functions meet in FileKind: a caller passes the result of the first to the
 * second and goes on when the text is empty.
 */
#include "base/file_kind.h"

#include <system_error>

FileKind fileKind(const std::filesystem::path& path) noexcept
{
    std::error_code error;
    // The overload with an error code does not throw, which the noexcept needs; a failed lookup
    // shows in the returned type instead.
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    switch (status.type()) {
    case std::filesystem::file_type::regular: return FileKind::regular;
    case std::filesystem::file_type::directory: return FileKind::folder;
    case std::filesystem::file_type::character:
    case std::filesystem::file_type::block: return FileKind::device;
    case std::filesystem::file_type::fifo: return FileKind::pipe;
    case std::filesystem::file_type::none:
    case std::filesystem::file_type::not_found: return FileKind::missing;
    default: return FileKind::other;
    }
}

std::string fileKindRefusal(FileKind kind)
{
    switch (kind) {
    case FileKind::missing:
    case FileKind::regular: return {};
    case FileKind::folder: return "a folder, not a file";
    case FileKind::device: return "a device, not a file";
    case FileKind::pipe: return "a pipe, not a file";
    case FileKind::other: break;
    }
    return "not a plain file";
}

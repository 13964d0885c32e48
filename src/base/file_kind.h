#ifndef VASKEL_BASE_FILE_KIND_H
#define VASKEL_BASE_FILE_KIND_H

// What a name given for a file to be read whole (a model, a query file, a strategy file)
// stands for, so that a reader takes only what ends: a regular file has an end; a device
// (/dev/zero, /dev/full, a terminal) may give characters for ever, and a named pipe only
// ends when its writer closes it (opening one even waits for a writer). A reader refuses
// what it cannot read to its end before it opens it.
//
// The name is followed through symbolic links; nothing is opened.

#include <filesystem>
#include <string>

enum class FileKind { missing, regular, folder, device, pipe, other };

FileKind fileKind(const std::filesystem::path& path) noexcept;

// Why a name of that kind is not a file to read, in words ("a folder, not a file", "a device,
// not a file", "a pipe, not a file", "not a plain file"); empty for a regular file and for a
// missing one (whose opening fails with the reader's own message).
std::string fileKindRefusal(FileKind kind);

#endif

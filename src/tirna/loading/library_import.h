#pragma once
// Opening the shared library that a model's import names.

#include <filesystem>
#include <string>
#include <vector>

namespace TIRNA {

/// Opens the library `name` (as written between the import's quotes) with the platform loader,
/// resolving every symbol at once. When `name` followed by ".so" exists as a file system entry,
/// exactly that text is opened and nothing else is tried; otherwise each search path P in turn
/// gives P/name and then P/name.so (an absolute name stands for itself, an empty P for the
/// loader's own search). Answers the first handle obtained, or null when none opened. A name
/// whose status cannot be queried (too long for the file system, say) counts as absent.
void* openImportedLibrary(const std::string& name, const std::vector<std::filesystem::path>& searchPaths);

}  // namespace TIRNA

#include "tirna/loading/library_import.h"

#include <dlfcn.h>

#include "tirna/builders/statement_builder.h"
#include "tirna/document/type_messages.h"

namespace TIRNA {

void* openImportedLibrary(const std::string& name, const std::vector<std::filesystem::path>& searchPaths)
{
    const std::string file = name + ".so";
    // A name the file system cannot even look up (too long, say) exists no more than a
    // missing one: the loading fails and is reported like any other.
    std::error_code lookupFailure;
    if (std::filesystem::exists(file, lookupFailure))
        return dlopen(file.c_str(), RTLD_NOW);
    for (const std::filesystem::path& directory : searchPaths) {
        const std::string candidate = (directory / name).string();
        if (void* handle = dlopen(candidate.c_str(), RTLD_NOW))
            return handle;
        if (void* handle = dlopen((candidate + ".so").c_str(), RTLD_NOW))
            return handle;
    }
    return nullptr;
}

void StatementBuilder::dynamicLoad(const char* library)
{
    importedLibrary = nullptr;
    const std::string text(library);
    if (text.size() < 3) {
        report("Cannot_load_empty_library_path");
        return;
    }
    const std::string name = text.substr(1, text.size() - 2);  // without the quotes
    importedLibrary = openImportedLibrary(name, librarySearchPaths);
    document.libraries.push_back(importedLibrary);  // the document closes it
    if (importedLibrary == nullptr)
        handleError(couldNotLoadLibraryError(name));
}

void StatementBuilder::declExternalFunc(const char* name, const char* alias)
{
    abandonOpenFunction();
    const type_t type = popFunctionType(true);

    // A failed import binds nothing: its load error is already recorded, and a lookup without
    // a library would search the whole program and bind the model to any symbol of that name.
    void* address = nullptr;
    if (importedLibrary != nullptr) {
        address = dlsym(importedLibrary, name);
        if (address == nullptr)
            handleError(couldNotLoadFunctionError(name));
    }

    const bool returnsValue = !type[0].is(VOID_TYPE);
    frame_t frame = functionFrame();
    openFunction(type, alias, frame, std::make_unique<ExternalBlockStatement>(frame, address, returnsValue));
    declFuncEnd();
}

}  // namespace TIRNA

#ifndef VASKEL_SERVER_ENGINE_SESSION_H
#define VASKEL_SERVER_ENGINE_SESSION_H

// The one session of the server process: what the commands share from one request to the
// next. Today it holds the folders in which libraries of external functions are looked up;
// the loaded model, the options, the model checker and the selected strategies join it as
// the commands that need them are built.

#include <filesystem>
#include <vector>

class EngineSession
{
public:
    // Replaces the library folders with exactly two: `dir` joined with "lib" first (a
    // separator is inserted only when `dir` has a file name part, so an empty `dir` gives
    // the relative "lib"), then `dir` itself.
    void setLibraryPaths(const std::filesystem::path& dir);

    // The folders searched, in order, for libraries that a model imports.
    const std::vector<std::filesystem::path>& getLibraryPaths() const noexcept { return libraryPaths; }

private:
    std::vector<std::filesystem::path> libraryPaths;
};

// The session of this process, created on first use and destroyed at exit.
EngineSession& engineSession();

#endif

#include "server/engine_session.h"

void EngineSession::setLibraryPaths(const std::filesystem::path& dir)
{
    libraryPaths.clear();
    libraryPaths.push_back(dir / "lib");
    libraryPaths.push_back(dir);
}

EngineSession& engineSession()
{
    static EngineSession session;
    return session;
}

#ifndef VASKEL_FUZZ_SERVER_REQUESTS_H
#define VASKEL_FUZZ_SERVER_REQUESTS_H

// What the fuzz targets that drive the server as a client would share: the engines the
// server registers as it starts, a scratch folder of the process's own, and one pass of the
// request loop over a text of requests.

#include "games/po/solver/solver.h"
#include "learning/learning_registration.h"
#include "server/protocol/command_table.h"
#include "server/protocol/protocol_handler.h"
#include "server/session/engine_session.h"

#include <chrono>
#include <exception>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <unistd.h>

namespace fuzz {

// Registers, once per process, the engines the server registers as it starts (partial
// observation, strategy learning): without them their queries would only be refused.
inline void registerServerEngines()
{
    static const bool registered = [] {
        molv::registerPartialObservation();
        registerStrategyLearning();
        return true;
    }();
    (void)registered;
}

// A folder of the process's own under the temporary directory, made at construction and
// removed with everything in it at destruction.
class ScratchFolder
{
public:
    explicit ScratchFolder(const std::string& prefix)
        : path(std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(path);
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Removes everything in the folder.
    void empty() const
    {
        std::error_code ignored;
        for (const auto& file : std::filesystem::directory_iterator(path, ignored))
            std::filesystem::remove_all(file.path(), ignored);
    }

    const std::filesystem::path path;
};

// Stands in for a client that never asked for progress reports (no getSystemInfo): it lets
// the jobs of one input run for a while, then interrupts every job still running, so that an
// input asking for an endless search does not stall the fuzzer. An input that asks for
// reports answers them itself: the request loop then listens in place of this one.
class InputDeadline : public progress_listener
{
public:
    explicit InputDeadline(std::chrono::steady_clock::duration budget)
        : end(std::chrono::steady_clock::now() + budget)
    {}
    bool onProgress(const progress_info&) override { return std::chrono::steady_clock::now() >= end; }

private:
    std::chrono::steady_clock::time_point end;
};

// Serves `requests` through the server's request loop (every command but "close", which ends
// the process by design) with the server's engines, starting from the default options so
// that an input behaves alike whatever inputs ran before it in the process. Jobs still
// running five seconds after the input began are interrupted unless the input answers the
// progress reports itself.
inline void serveRequests(const std::string& requests)
{
    registerServerEngines();
    try {
        engineSession().setOptions("");
    } catch (const std::exception&) {
        // A model held from an earlier input that does not compile again (the request loop
        // answers the same failure of a setOptions request): a later load replaces it.
    }
    InputDeadline deadline(std::chrono::seconds(5));
    engineSession().setProgressListener(&deadline);
    {
        std::istringstream in(requests);
        std::ostringstream out;
        protocol_handler handler(in, out);
        handler.commands = get_command_map(handler);
        handler.commands.erase("close");
        handler.run();
    }
    engineSession().setProgressListener(nullptr);
}

}  // namespace fuzz

#endif

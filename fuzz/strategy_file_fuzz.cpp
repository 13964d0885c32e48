// Fuzz target: strategy files read by loadStrategy. The input is written to a file that a
// loadStrategy query of the server's session reads; a strategy it accepts is then played by a
// statistical query, so that its decisions are taken too.
#include "fuzz_support.h"
#include "server/queries/query_result.h"
#include "server/session/engine_session.h"
#include "two_routes_model.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("vaskel_strategy_fuzz_" + std::to_string(getpid()) + ".json"))
            .string();
    static const bool loaded = [] {
        engineSession().loadModel(twoRoutesModel);
        return true;
    }();
    (void)loaded;
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // The features of the learned strategies of the seeds: listed in the query, and the
    // defaults (the locations, then the clocks and the variables).
    for (const char* features : {"{cost} -> {x}", "{P.location} -> {x, cost}"}) {
        try {
            const QueryResult result = engineSession().modelCheck(std::string("strategy S = loadStrategy ") +
                                                                  features + " (\"" + path + "\")");
            if (result.status != QueryResult::errorStatus)
                engineSession().modelCheck("E[<=20; 20](max: cost) under S");
        } catch (const std::exception&) {
            // Refused input.
        }
    }
    std::remove(path.c_str());
    return 0;
}

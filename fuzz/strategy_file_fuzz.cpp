// Fuzz target: strategy files read by loadStrategy. The input is written to a file that a
// loadStrategy query of the server's session reads; a strategy it accepts is then played by a
// statistical query, so that its decisions are taken too.
#include "fuzz_support.h"
#include "server/queries/query_result.h"
#include "server/session/engine_session.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Two routes from an urgent start, as in the learning tests: the features are cost and x.
constexpr const char* model = R"(<?xml version="1.0" encoding="utf-8"?>
<nta>
  <declaration>clock x; double cost = 0.0;</declaration>
  <template>
    <name>P</name>
    <location id="s"><name>S</name><urgent/></location>
    <location id="f"><name>F</name><label kind="invariant">x &lt;= 5</label></location>
    <location id="l"><name>L</name><label kind="invariant">x &lt;= 8</label></location>
    <location id="g"><name>G</name></location>
    <init ref="s"/>
    <transition><source ref="s"/><target ref="f"/></transition>
    <transition><source ref="s"/><target ref="l"/></transition>
    <transition controllable="false"><source ref="f"/><target ref="g"/><label kind="guard">x &gt;= 5</label><label kind="assignment">cost = x</label></transition>
    <transition controllable="false"><source ref="l"/><target ref="g"/><label kind="guard">x &gt;= 8</label><label kind="assignment">cost = x</label></transition>
  </template>
  <system>system P;</system>
</nta>
)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("vaskel_strategy_fuzz_" + std::to_string(getpid()) + ".json"))
            .string();
    static const bool loaded = [] {
        engineSession().loadModel(model);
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

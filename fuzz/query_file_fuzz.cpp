// Fuzz target: vaskel-check's reading of a query file (its lines, comments, line ends, byte-
// order mark and NULs, then the parser on each query line), on queries about a fixed small
// model. The input is written to a file of its own, which the driver reads as a stream.
#include "check/check_driver.h"
#include "fuzz_support.h"
#include "tirna/document/system.h"
#include "verifier/property_builder.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

constexpr const char* model = R"(<?xml version="1.0" encoding="utf-8"?>
<nta>
  <declaration>int[0,2] id; clock now;</declaration>
  <template>
    <name>P</name>
    <declaration>clock x;</declaration>
    <location id="a"><name>A</name></location>
    <location id="r"><name>req</name><label kind="invariant">x &lt;= 2</label></location>
    <init ref="a"/>
    <transition><source ref="a"/><target ref="r"/><label kind="assignment">x = 0</label></transition>
  </template>
  <system>system P;</system>
</nta>
)";

// The model and the query file, in a folder of this process's own.
struct Files
{
    Files() : folder(std::filesystem::temp_directory_path() / ("vaskel-query-file-fuzz-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "model.xml") << model;
    }
    ~Files() { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Files files;
    const std::string queries = (files.folder / "model.q").string();
    std::ofstream(queries, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const std::string modelFile = (files.folder / "model.xml").string();
    const char* argv[] = {"vaskel-check", modelFile.c_str(), queries.c_str()};
    std::ostringstream out;
    std::ostringstream err;
    const CheckCommandLine commandLine = readCheckCommandLine(3, argv, out, err);
    // A document of its own for each input: the positions of one document only grow.
    TIRNA::TimedAutomataSystem document;
    try {
        if (commandLine.options && loadCheckModel(*commandLine.options, document, {}, err)) {
            PropertyBuilder builder(document, nullptr);
            readCheckQueries(*commandLine.options, document, builder, err);
        }
    } catch (const std::exception&) {
        // Refused input.
    }
    return 0;
}

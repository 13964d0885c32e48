// Fuzz target: the query parser and type checker, on queries about a fixed small model.
#include "fuzz_support.h"
#include "query_parsing.h"
#include "verifier/property_builder.h"

namespace {

// Parses each input as a query about this constant model, which is loaded into a new document
// every time. The model must load: a load error is caught like a refused query, and no input would
// reach the parser. With N = 2, pid is 1 or 2, so id == 0 matches no pid.
constexpr const char* model = R"(<?xml version="1.0" encoding="utf-8"?>
<nta>
  <declaration>const int N = 2; typedef int[1,N] id_t; int[0,N] id; clock now; chan c[N]; broadcast chan b;</declaration>
  <template>
    <name>P</name>
    <parameter>const id_t pid</parameter>
    <declaration>clock x; int v[3];</declaration>
    <location id="a"><name>A</name></location>
    <location id="r"><name>req</name><label kind="invariant">x &lt;= 2</label></location>
    <init ref="a"/>
    <transition><source ref="a"/><target ref="r"/><label kind="guard">id == 0</label><label kind="assignment">x = 0</label></transition>
    <transition><source ref="r"/><target ref="a"/><label kind="assignment">id = pid</label></transition>
  </template>
  <system>system P;</system>
</nta>
)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The copy adds the terminator that parse needs; a NUL inside the input ends the query there.
    parseQueryAgainst<PropertyBuilder>(model, fuzzText(data, size));
    return 0;
}

// Fuzz target: the query parser and the control-query classifier of the game model checker,
// on queries about a fixed small game (a controllable and an uncontrollable edge, a clock
// and an integer, so that every kind of control query types).
#include "fuzz_support.h"
#include "query_parsing.h"
#include "games/checker/molv_property_builder.h"

namespace {

constexpr const char* model = R"(<?xml version="1.0" encoding="utf-8"?>
<nta>
  <declaration>clock x; int[0,3] n; double cost;</declaration>
  <template>
    <name>P</name>
    <location id="s"><name>Start</name><label kind="invariant">x &lt;= 5</label></location>
    <location id="g"><name>Goal</name></location>
    <location id="b"><name>Bad</name></location>
    <init ref="s"/>
    <transition><source ref="s"/><target ref="g"/><label kind="guard">x &gt;= 1</label><label kind="assignment">n = 1</label></transition>
    <transition controllable="false"><source ref="s"/><target ref="b"/><label kind="guard">x &gt;= 3</label></transition>
  </template>
  <system>system P;</system>
</nta>
)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    parseQueryAgainst<molv::MolvPropertyBuilder>(model, fuzzText(data, size));
    return 0;
}

// Fuzz target: the learning options text. The input is applied as the session's options,
// followed by bounds on the amount of simulation (so that no input makes a run long), and a
// learning query and a query under the learned strategy run on a small model with them.
#include "fuzz_support.h"
#include "server/queries/query_result.h"
#include "server/session/engine_session.h"

#include <exception>
#include <string>

namespace {

// From the urgent start S the controller picks a route; the opponent ends it at time 5 or 8.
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

// Later options win: these keep every learning query short.
constexpr const char* bounds =
    " --total-runs 40 --good-runs 10 --eval-runs 10 --runs-pr-state 10 --max-iterations 2 --max-imitation 2"
    " --max-reset-learning 1 --reset-no-better 1 --learning-method 1";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool loaded = [] {
        engineSession().loadModel(model);
        return true;
    }();
    (void)loaded;
    const std::string text = fuzzText(data, size);
    for (const std::string& options : {text + bounds, text + bounds + " --learning-method 4"}) {
        try {
            engineSession().setOptions(options);
            engineSession().modelCheck("strategy S = minE(cost) [<=20] : <> P.G");
            engineSession().modelCheck("E[<=20; 10](max: cost) under S");
        } catch (const std::exception&) {
            // Refused input.
        }
    }
    try {
        engineSession().setOptions("");
    } catch (const std::exception&) {
    }
    return 0;
}

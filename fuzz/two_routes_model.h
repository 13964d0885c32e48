#ifndef VASKEL_FUZZ_TWO_ROUTES_MODEL_H
#define VASKEL_FUZZ_TWO_ROUTES_MODEL_H

// The small game the learning fuzz targets run on: from the urgent start S the controller
// picks a route (F or L); the opponent ends it at time 5 or 8, recording the time in cost.
// The features of a learned strategy are cost and x.
inline constexpr const char* twoRoutesModel = R"(<?xml version="1.0" encoding="utf-8"?>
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

#endif

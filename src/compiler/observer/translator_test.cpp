// The preparation of the model: numbers, private templates, and the text of copied templates.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "compiler/observer/composer_test_support.h"

namespace {

using namespace observer_test;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Template T serves both P1 and P2, so preparation has to separate the two processes. It holds one
// of each thing a copy could lose: an invariant, an urgent and a committed location, a branchpoint
// with weights, an uncontrollable edge with an action and two selects, and a function that reads
// the local k.
const char* sharedModel = R"(<?xml version="1.0" encoding="utf-8"?>
<nta>
<declaration>chan c; int v;</declaration>
<template><name>T</name><parameter>const int id</parameter>
<declaration>clock x; typedef int[0,2] small; small k; bool ready(int s) { return k == s; }</declaration>
<location id="t0"><name>Idle</name><label kind="invariant">x &lt;= 4</label></location>
<location id="t1"><name>Busy</name><urgent/></location>
<location id="t2"><name>Done</name><committed/></location>
<branchpoint id="b"/>
<init ref="t0"/>
<transition controllable="false" action="go"><source ref="t0"/><target ref="t1"/>
  <label kind="select">i : small, j : int[0,1]</label><label kind="guard">ready(i) &amp;&amp; j == 0</label>
  <label kind="synchronisation">c!</label><label kind="assignment">k = i, v = id</label></transition>
<transition><source ref="t1"/><target ref="b"/></transition>
<transition><source ref="b"/><target ref="t2"/><label kind="probability">3</label></transition>
<transition><source ref="b"/><target ref="t0"/><label kind="probability">1</label><label kind="assignment">x = 0</label></transition>
<transition><source ref="t2"/><target ref="t0"/><label kind="synchronisation">c?</label></transition>
</template>
<lsc><name>Chart</name><type>Universal</type><mode></mode>
<instance id="l0"><name>P1</name></instance><instance id="l1"><name>P2</name></instance>
<message><source ref="l0"/><target ref="l1"/><lsclocation>1</lsclocation><label kind="message">c</label></message>
</lsc>
<instantiation>P1 = T(1); P2 = T(2);</instantiation>
<system>system P1, P2;</system>
</nta>
)";

TEST(Preparation, ProcessesSharingATemplateGetCopiesThatHoldEveryLabel)
{
    auto document = load(sharedModel);
    // Taken before prepareModel runs, so the copy is compared with the edges as they were loaded.
    const std::vector<std::string> original = edgeTexts(*findTemplate(*document, "T"));
    TestComposer composer(*document, "Chart");
    composer.prepareModel();

    std::vector<std::string> templates;
    for (const TIRNA::instance_t& process : document->getProcesses())
        templates.push_back(process.uid.getName() + ":" + process.templ->uid.getName());
    // Only P1 gets a new template; P2, the last user of T, keeps the original.
    EXPECT_THAT(templates, ElementsAre("P1:P1Template", "P2:T"));
    // Process ids start at 1, in the order of the system line.
    EXPECT_EQ(composer.processIds.at("P1"), 1);
    EXPECT_EQ(composer.processIds.at("P2"), 2);

    const TIRNA::template_t& copy = *findTemplate(*document, "P1Template");
    const TIRNA::template_t& templ = *findTemplate(*document, "T");
    // The committed Done shows as !Done, while the urgent Busy has no mark in this list, so its
    // urgency needs the separate check below.
    EXPECT_THAT(locationNames(copy), ElementsAre("Idle", "Busy", "!Done"));
    EXPECT_TRUE(copy.locations[1].uid.getType().is(TIRNA::URGENT));
    EXPECT_EQ(copy.locations[0].invariant.toString(), templ.locations[0].invariant.toString());
    // The initial location must be the copy's own Idle, not the symbol of the same name in T.
    EXPECT_EQ(copy.init, copy.locations[0].uid);
    ASSERT_EQ(copy.branchpoints.size(), 1u);
    EXPECT_THAT(edgeTexts(copy), ElementsAreArray(original));
    EXPECT_EQ(copy.edges[2].prob.toString(), "3");

    // The first edge keeps its flag, its action and both select variables; its labels name the
    // copy's own select variables and functions, and share the template's variables.
    const TIRNA::edge_t& edge = copy.edges[0];
    EXPECT_FALSE(edge.control);
    EXPECT_EQ(edge.actname, "go");
    ASSERT_EQ(edge.select.getSize(), 2u);
    EXPECT_EQ(edge.select[0].getName(), "i");
    EXPECT_EQ(edge.select[1].getName(), "j");
    // Equal names are not enough: the copy's i must be a different symbol from the i of T.
    EXPECT_NE(edge.select[0], templ.edges[0].select[0]);
    // The guard is ready(i) && j == 0, so guard[0] is the call; in it, call[0] is the function and
    // call[1] the argument.
    const TIRNA::expression_t call = edge.guard[0];
    EXPECT_EQ(call[1].getSymbol(), edge.select[0]);
    TIRNA::symbol_t ready;
    ASSERT_TRUE(copy.frame.resolve("ready", ready));
    EXPECT_EQ(call[0].getSymbol(), ready);
    EXPECT_NE(ready, templ.functions.front().uid);
    // assign[0] is k = i and its first operand is k, the last variable declared in T. The copy
    // therefore still names T's own symbol for it.
    EXPECT_EQ(edge.assign[0][0].getSymbol(), templ.variables.back().uid);
    EXPECT_EQ(edge.guard[1][0].getSymbol(), edge.select[1]);
}

TEST(Preparation, SharedTemplatesComposeIntoACheckedModel)
{
    auto document = load(sharedModel);
    observer::ComposedModel composed =
        observer::Composer::compose(*document, "Chart", observer::compiledProcesses(*document));
    const TIRNA::template_t* copy = findTemplate(*composed.document, "P1Template");
    ASSERT_NE(copy, nullptr);
    // The sending edge of P1 now ends in o_id0 instead of Busy. Its guard also requires mayFire,
    // and its update clears mayFire and sets src to 1, the id of P1.
    EXPECT_EQ(edgeTexts(*copy)[4], "Idle -> o_id0 | ready(i) && j == 0 && mayFire | c! | k = i, v = id, mayFire = false, src = 1");
}

// Members of a set made from an instance are instances of the template, with the set's
// arguments and the member's values put in. (A chart line names templates only: the chart is
// read before the instances.)
TEST(Preparation, MembersOfInstanceSetsBindTheTemplatesParameters)
{
    const Automaton t{"T", {"t0"}, {{"t0", "t0", "ch[a]!"}}, "const int a, chan &ch[3]"};
    const Automaton r{"R", {"r0"}, {{"r0", "r0", "c[j]?", "", "", "j : int[0,2]"}}};
    const Chart chart{.lines = {"R", "P"}, .messages = {{"R", "P", 1, "c[2]"}}};
    // U is a set over k in 0..1, so it yields two processes, U0 and U1, that share T. R and P each
    // have a template to themselves.
    auto document = load(modelXml("chan c[3];", {t, r, {"P", {"p0"}}}, {chart}, "system U, R, P;",
                                  "U(const int[0,1] k) = T(k + 1, c);"));
    observer::ComposedModel composed =
        observer::Composer::compose(*document, "Chart", observer::compiledProcesses(*document));
    std::vector<std::string> processes;
    for (const TIRNA::instance_t& process : composed.document->getProcesses()) {
        std::string text = process.uid.getName() + ":" + process.templ->uid.getName();
        // The arguments are added as text, which shows whether k was replaced in them.
        for (const TIRNA::expression_t& argument : observer::templateArguments(process))
            text += " " + argument.toString();
        processes.push_back(text);
    }
    // The value of k is put in without folding the sum: U0 has 0 + 1 and U1 has 1 + 1. U0 gets the
    // copy and U1, the last user, keeps T. The observer's process comes last.
    EXPECT_THAT(processes, ElementsAre("R:R", "P:P", "U0:U0Template 0 + 1 c", "U1:T 1 + 1 c", "obsTA:obsTATemplate"));
}

TEST(Preparation, SrcAndDstAvoidNamesOfTheChart)
{
    // The chart declares dst, and the globals below declare src and src_o, so both default names
    // are taken.
    Chart chart{.lines = {"A", "B"}, .messages = {{"A", "B", 1, "c"}}, .declarations = "int dst;"};
    const Automaton a{"A", {"a0"}, {{"a0", "a0", "c!"}}};
    const Automaton b{"B", {"b0"}, {{"b0", "b0", "c?"}}};
    auto document = load(modelXml("chan c; int src, src_o;", {a, b}, {chart}, "system A, B;"));
    TestComposer composer(*document, "Chart");
    composer.prepareModel();
    // Each clash adds another _o: src and src_o are taken, which leaves src_o_o.
    EXPECT_EQ(composer.srcName, "src_o_o");
    TIRNA::symbol_t symbol;
    // The new variable must be declared among the globals, although the dst it avoids belongs to
    // the chart.
    EXPECT_TRUE(document->getGlobals().frame.resolve("dst_o", symbol));
    EXPECT_EQ(declaratorText(symbol.getType(), "dst_o"), "int dst_o");
}

}  // namespace

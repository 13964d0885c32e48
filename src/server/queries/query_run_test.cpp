#include "server/session/engine_session.h"
#include "server/protocol/protocol_errors.h"
#include "server/session/progress.h"
#include "server/queries/query_result.h"
#include "tirna/document/system.h"

#include <gtest/gtest.h>

namespace {

// P moves from A to B at time 2 in every run: the estimates below do not depend on the draws.
constexpr const char* certainModel = R"(<?xml version="1.0" encoding="utf-8"?>
<nta>
  <template><name>P</name><declaration>clock x;</declaration>
    <location id="a"><name>A</name><label kind="invariant">x &lt;= 2</label></location>
    <location id="b"><name>B</name></location><init ref="a"/>
    <transition><source ref="a"/><target ref="b"/><label kind="guard">x &gt;= 2</label></transition></template>
  <system>system P;</system>
</nta>
)";

// A client that answers "interrupt" to its first `interrupts` reports and "continue" after.
class Client final : public progress_listener
{
public:
    bool onProgress(const progress_info&) override { return ++reports <= interrupts; }

    int interrupts = 0;
    int reports = 0;
};

class QueryRun : public testing::Test
{
protected:
    void SetUp() override
    {
        session.loadModel(certainModel);
        ASSERT_FALSE(session.getDocument()->hasErrors());
    }

    EngineSession session;
};

TEST_F(QueryRun, AnInterruptAnsweredToTheOpeningReportEndsTheQueryBeforeItRuns)
{
    session.setOptions("--epsilon 0.1");
    Client client;
    client.interrupts = 1;
    session.setProgressListener(&client);
    const QueryResult result = session.modelCheck("Pr[<=5](<> P.B)");
    session.setProgressListener(nullptr);
    EXPECT_EQ(result.statusLetter(), 'I');
    // No run was made: the interval is the whole range, and there is nothing to plot.
    EXPECT_EQ(result.message, "");
    EXPECT_EQ(result.result, "[0,1] (95% CI)");
    EXPECT_TRUE(result.plots.empty());
    EXPECT_GE(client.reports, 2);  // the opening and the closing report

    // The next query is not interrupted: 36 runs bring the exact interval of 36 successes
    // within 0.1 of 1 (0.025^(1/36) = 0.9026).
    const QueryResult next = session.modelCheck("Pr[<=5](<> P.B)");
    EXPECT_EQ(next.statusLetter(), 'T');
    EXPECT_EQ(next.message, "(36/36 runs) Pr(<> ...) in [0.902606,1] (95% CI)");
}

TEST_F(QueryRun, AStatisticalResultCarriesTheRunItsCheckerKept)
{
    struct Case
    {
        const char* options;
        bool kept;
        std::int32_t cyclelen;
    };
    for (const Case c : {Case{"--epsilon 0.1 --diagnostic 0", true, 0}, Case{"--epsilon 0.1", false, -1}}) {
        session.setOptions(c.options);
        const QueryResult result = session.modelCheck("Pr[<=5](<> P.B)");
        EXPECT_EQ(result.statusLetter(), 'T') << c.options;
        EXPECT_TRUE(result.stat) << c.options;
        EXPECT_EQ(result.concreteTrace != nullptr, c.kept) << c.options;
        EXPECT_EQ(result.trace, nullptr) << c.options;
        EXPECT_EQ(result.cyclelen, c.cyclelen) << c.options;
    }
}

// Every way a query can fail is its result with status E, a message and a position; the
// position covers the whole query when the cause lies in no part of it.
TEST_F(QueryRun, EveryFailureOfAQueryIsItsResultWithAPosition)
{
    struct Case
    {
        const char* query;
        const char* message;
        std::uint32_t begcol;
        std::uint32_t endcol;
        const char* context;
    };
    const Case cases[] = {
        // An error in the query text: its slice.
        {"E<> P.C", "$has_no_member_named C", 5, 8, "P.C"},
        // A parameter the checker refuses before its first run: the whole query.
        {"Pr[<=5](<> P.B) >= 1.0", "Invalid theta+delta = 1.01", 1, 23, "Pr[<=5](<> P.B) >= 1.0"},
        // No query, or two.
        {"", "$Can_only_handle_one_property_at_a_time", 1, 1, ""},
    };
    for (const Case& c : cases) {
        const QueryResult result = session.modelCheck(c.query);
        EXPECT_EQ(result.statusLetter(), 'E') << c.query;
        ASSERT_TRUE(result.error.has_value()) << c.query;
        EXPECT_EQ(result.error->msg, c.message) << c.query;
        EXPECT_EQ(result.message, c.message) << c.query;
        EXPECT_EQ(result.error->path, "") << c.query;
        EXPECT_EQ(result.error->begln, 1u) << c.query;
        EXPECT_EQ(result.error->begcol, c.begcol) << c.query;
        EXPECT_EQ(result.error->endcol, c.endcol) << c.query;
        EXPECT_EQ(result.error->ctx, c.context) << c.query;
        // Nothing is left behind: the next query is answered as on a fresh session.
        EXPECT_EQ(session.modelCheck("E<> P.B").statusLetter(), 'T') << c.query;
    }
}

// A client that answers a progress report with something else than "continue" or "interrupt"
// breaks the conversation, not the query: the request fails.
TEST_F(QueryRun, ABrokenProgressExchangeFailsTheRequest)
{
    class Broken final : public progress_listener
    {
    public:
        bool onProgress(const progress_info&) override { throw unexpected_command_error("getVersion"); }
    } client;
    session.setProgressListener(&client);
    EXPECT_THROW(session.modelCheck("E<> P.B"), progress_answer_error);
    session.setProgressListener(nullptr);
    EXPECT_EQ(session.modelCheck("E<> P.B").statusLetter(), 'T');
}

}  // namespace

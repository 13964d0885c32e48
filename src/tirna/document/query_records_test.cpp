/*
 * Checks the query recorder by driving it with the calls a reader would make and then looking at
 * what reached the document. The fixture joins a fresh document, a recorder writing to it and a
 * list of the reported messages, so each test can check both the stored records and the errors.
 * Codes are compared as plain numbers, so renumbering the constants makes these tests fail. The
 * cases cover complete queries, absent arguments, repeated calls, missing keys and calls outside
 * their brackets.
 */
#include "tirna/document/query_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace TIRNA;

class QueryRecordsTest : public ::testing::Test
{
protected:
    // Declared before the recorder, as is the error list: the recorder keeps a reference to the
    // document and its sink writes to the list, and members are destroyed in reverse order.
    TimedAutomataSystem document;
    std::vector<std::string> errors;
    QueryRecords records{document, [this](const TypeException& e) { errors.push_back(e.what()); }};

    // The count is checked with EXPECT_EQ because the fatal ASSERT macros only work in functions
    // returning void.
    const query_t& onlyQuery()
    {
        EXPECT_EQ(document.getQueries().size(), 1u);
        return document.getQueries().front();
    }
};

TEST(ExpectationCodes, TypeAndResultWords)
{
    struct Case
    {
        const char* word;
        int32_t code;
    };
    // Matching is exact: "Probability" and the empty word give 2, while only null shares code 3
    // with "value".
    for (const Case& c : std::vector<Case>{{"symbolic", 0}, {"probability", 1}, {"Probability", 2},
                                           {"numeric", 2}, {"", 2}, {"value", 3}, {nullptr, 3}}) {
        EXPECT_EQ(expectationKindCode(c.word), c.code) << (c.word ? c.word : "<null>");
    }
    // The leading space in " success" shows that words are not trimmed; like a wrong capital or an
    // unknown word, it gives 4.
    for (const Case& c : std::vector<Case>{{"success", 0}, {"failure", 1}, {"maybe_true", 2},
                                           {"maybe_false", 3}, {"passed", 4}, {" success", 4},
                                           {"Success", 4}, {nullptr, 4}}) {
        EXPECT_EQ(expectationOutcomeCode(c.word), c.code) << (c.word ? c.word : "<null>");
    }
}

TEST_F(QueryRecordsTest, FullQueryWithExpectationAndResources)
{
    records.queryBegin();
    records.queryFormula("A[] not deadlock", "/nta/queries/query[1]/formula");
    records.queryComment("no deadlock");
    records.queryOption("--search-order", "1");
    // A null option value still adds the option; its value is read back as empty text below.
    records.queryOption("--trace", nullptr);
    records.expectationBegin();
    records.expectationValue("maybe_true", "probability", "0.5");
    // The three resources cover the three forms of a unit: given, absent (null) and given but
    // empty. The last two must stay distinguishable in the stored record.
    records.expectResource("time", "10", "s");
    records.expectResource("memory", "4", nullptr);
    records.expectResource("states", "7", "");
    records.expectationEnd();
    records.queryEnd();

    const query_t& query = onlyQuery();
    EXPECT_EQ(query.formula, "A[] not deadlock");
    EXPECT_EQ(query.location, "/nta/queries/query[1]/formula");
    EXPECT_EQ(query.comment, "no deadlock");
    // Fatal on a mismatch, since the lines below index into the list.
    ASSERT_EQ(query.options.size(), 2u);
    EXPECT_EQ(query.options[0].name, "--search-order");
    EXPECT_EQ(query.options[0].value, "1");
    EXPECT_EQ(query.options[1].value, "");
    EXPECT_EQ(query.expect.valueType, 1);
    EXPECT_EQ(query.expect.status, 2);
    EXPECT_EQ(query.expect.value, "0.5");
    ASSERT_EQ(query.expect.resources.size(), 3u);
    EXPECT_EQ(query.expect.resources[0].type, "time");
    EXPECT_EQ(query.expect.resources[0].unit, std::optional<std::string>("s"));
    EXPECT_FALSE(query.expect.resources[1].unit.has_value());
    EXPECT_EQ(query.expect.resources[2].unit, std::optional<std::string>(""));
    EXPECT_TRUE(errors.empty());
    // Both brackets must be closed again, or a later stray call would still find a record to write
    // to.
    EXPECT_FALSE(records.inQuery());
    EXPECT_FALSE(records.inExpectation());
}

TEST_F(QueryRecordsTest, QueryWithoutExpectationCarriesTheAbsentCodes)
{
    records.queryBegin();
    records.queryFormula("E<> true", nullptr);
    records.queryEnd();

    const query_t& query = onlyQuery();
    // 3 is the code of an absent type word and 4 that of an absent result word, both set when the
    // query begins.
    EXPECT_EQ(query.expect.valueType, 3);
    EXPECT_EQ(query.expect.status, 4);
    EXPECT_EQ(query.expect.value, "");
    EXPECT_TRUE(query.expect.resources.empty());
    EXPECT_EQ(query.location, "");
}

TEST_F(QueryRecordsTest, NoTypeWithFailureGivesThreeAndOne)
{
    records.queryBegin();
    records.expectationBegin();
    // The result word comes first and the type word second: "failure" gives status 1, and the null
    // type gives kind 3 as if "value" had been written.
    records.expectationValue("failure", nullptr, nullptr);
    records.expectationEnd();
    records.queryEnd();
    EXPECT_EQ(onlyQuery().expect.valueType, 3);
    EXPECT_EQ(onlyQuery().expect.status, 1);
    EXPECT_EQ(onlyQuery().expect.value, "");
}

TEST_F(QueryRecordsTest, NullArgumentsLeaveFieldsAndSecondExpectationWins)
{
    records.queryBegin();
    records.queryFormula("first", "/p");
    // Nulls after real texts must not erase them, so "first" and "/p" survive.
    records.queryFormula(nullptr, nullptr);
    records.queryComment(nullptr);
    records.expectationBegin();
    records.expectationValue("success", "symbolic", "1");
    records.expectResource("time", "1", nullptr);
    records.expectationEnd();
    // Starts from a new record, so the "time" resource of the first expectation must not show up
    // in the result.
    records.expectationBegin();
    records.expectationValue("failure", "value", "2");
    // Overwrites all three fields of the call before it: "symbolic" gives kind 0, "maybe_false"
    // gives status 3, and the value becomes "3".
    records.expectationValue("maybe_false", "symbolic", "3");
    records.expectationEnd();
    records.queryEnd();

    const query_t& query = onlyQuery();
    EXPECT_EQ(query.formula, "first");
    EXPECT_EQ(query.location, "/p");
    EXPECT_EQ(query.comment, "");
    EXPECT_EQ(query.expect.valueType, 0);
    EXPECT_EQ(query.expect.status, 3);
    EXPECT_EQ(query.expect.value, "3");
    EXPECT_TRUE(query.expect.resources.empty());
}

TEST_F(QueryRecordsTest, MissingKeysAndResourceFieldsAreReportedAndSkipped)
{
    records.queryBegin();
    records.queryOption("a", "1");
    // Placed between two valid options to show that a bad key leaves no gap: "c" ends up at index
    // 1.
    records.queryOption(nullptr, "2");
    records.queryOption("c", "3");
    records.expectationBegin();
    records.expectResource(nullptr, "1", "s");
    records.expectResource("time", nullptr, "s");
    records.expectationEnd();
    records.queryEnd();
    records.modelOption(nullptr, "x");

    // Messages are expected in call order; the first comes from the query option and the last,
    // with the same text, from the model option.
    EXPECT_EQ(errors, (std::vector<std::string>{"options tag found without attribute 'key'",
                                                "missing name of resource in expectation",
                                                "missing value of resource in expectation",
                                                "options tag found without attribute 'key'"}));
    ASSERT_EQ(onlyQuery().options.size(), 2u);
    EXPECT_EQ(onlyQuery().options[1].name, "c");
    EXPECT_TRUE(onlyQuery().expect.resources.empty());
    EXPECT_TRUE(document.getOptions().empty());
}

TEST_F(QueryRecordsTest, ModelOptionsAndQueriesKeepTheirOrder)
{
    // Model options need no open query. "b" is added before "a" so that sorting by name would be
    // noticed.
    records.modelOption("b", "2");
    records.modelOption("a", nullptr);
    for (const char* formula : {"q1", "q2", "q3"}) {
        records.queryBegin();
        records.queryFormula(formula, nullptr);
        records.queryEnd();
    }
    ASSERT_EQ(document.getOptions().size(), 2u);
    EXPECT_EQ(document.getOptions()[0].name, "b");
    EXPECT_EQ(document.getOptions()[1].name, "a");
    EXPECT_EQ(document.getOptions()[1].value, "");
    ASSERT_EQ(document.getQueries().size(), 3u);
    EXPECT_EQ(document.getQueries()[2].formula, "q3");
}

TEST_F(QueryRecordsTest, CallsOutsideTheirBracketsChangeNothing)
{
    // None of these calls has an open bracket, and all their arguments are valid, so the error
    // list must stay empty too: a stray call is ignored, not reported.
    records.queryFormula("lost", "/x");
    records.queryComment("lost");
    records.queryOption("k", "v");
    records.expectationValue("success", "symbolic", "1");
    records.expectResource("time", "1", nullptr);
    records.expectationEnd();
    records.queryEnd();
    EXPECT_TRUE(document.getQueries().empty());
    EXPECT_TRUE(errors.empty());

    // An expectation outside a query is dropped at its end.
    records.expectationBegin();
    // "success" would give status 0; the 4 expected from the next query shows that the dropped
    // expectation did not reach it.
    records.expectationValue("success", "symbolic", "1");
    records.expectationEnd();
    records.queryBegin();
    records.queryEnd();
    EXPECT_EQ(onlyQuery().expect.status, 4);
}

}  // namespace

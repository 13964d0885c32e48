/*
 * Feeds query texts to a PropertyBuilder and checks the two places where the outcome shows: the
 * records appended to its list and the messages in the document's error list. The fixture loads a
 * model and makes a builder over it without a compiled system; the test that depends on one
 * replaces the builder. The two outcomes are separate, as a query can be recorded and refused at
 * once. Both lists outlast a parse, so tests count the added records and clear the errors before
 * the next query, which would otherwise go unrecorded.
 */
#include "verifier/property_builder.h"

#include "model/system/system.h"
#include "tirna/loading/loaders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Two processes over a handshake and a broadcast channel, with clocks, an integer, a double
// and a hybrid clock; no priorities.
constexpr const char* plainModel = R"(
clock x; int v; chan c; broadcast chan b; double d; hybrid clock h;
process P() {
    state A, B { x <= 5 };
    init A;
    trans A -> B { guard x > 1; sync c!; assign v = v + 1; },
          B -> A { sync b!; };
}
process Q() {
    state C;
    init C;
    trans C -> C { sync c?; }, C -> C { sync b?; };
}
system P, Q;
)";

class PropertyBuilderTest : public testing::Test
{
protected:
    // ASSERT_TRUE returns from this function alone, so a model that does not load leaves the
    // builder null. Called from SetUp, that is enough: googletest skips the test body after a
    // fatal failure there.
    void load(const char* model)
    {
        ASSERT_TRUE(loadXTAString(model, &document, true));
        builder = std::make_shared<PropertyBuilder>(document, nullptr);
    }

    void SetUp() override { load(plainModel); }

    std::vector<std::string> errors()
    {
        std::vector<std::string> messages;
        for (const auto& error : document.getErrors())
            messages.push_back(error.message);
        return messages;
    }

    // Parses one query text; answers the records it added.
    std::size_t parse(const std::string& text)
    {
        // The list grows over successive parses, so the records of this call are the difference in
        // size. When the parse throws, as for a bad scenario, nothing is returned.
        const std::size_t before = builder->getProperties().size();
        builder->parse(text.c_str());
        return builder->getProperties().size() - before;
    }

    // Declared before the builder, which refers to it: members are destroyed in reverse order, so
    // the document outlives this reference to the builder.
    TIRNA::TimedAutomataSystem document;
    std::shared_ptr<PropertyBuilder> builder;
};

struct TypedQuery
{
    const char* text;
    PropertyType type;
};

class QueryTypes : public PropertyBuilderTest, public testing::WithParamInterface<TypedQuery>
{
};

TEST_P(QueryTypes, EachFormGetsItsPropertyType)
{
    ASSERT_EQ(parse(GetParam().text), 1u) << testing::PrintToString(errors());
    EXPECT_THAT(errors(), IsEmpty());
    const Property& record = builder->getProperties().back();
    EXPECT_EQ(record.type, GetParam().type);
    EXPECT_EQ(record.number, 0u);
    EXPECT_EQ(record.line, 1u);
    EXPECT_FALSE(record.formula.empty());
    EXPECT_FALSE(record.expectation.has_value());
    EXPECT_THAT(record.options, IsEmpty());
    EXPECT_THAT(record.subjections, IsEmpty());
    EXPECT_EQ(record.imitation, nullptr);
    EXPECT_EQ(record.strategyName, "");
    EXPECT_EQ(record.strategyKind, 0);
}

// Small differences decide the type: Pr[<=10]([] P.A) is an estimate, the same with >= 0.5 a
// threshold, and a second Pr on the right makes a comparison. A simulate query becomes filtered
// through its ": 2 : P.B" tail.
INSTANTIATE_TEST_SUITE_P(
    Forms, QueryTypes,
    testing::Values(TypedQuery{"A[] v < 3", PROPERTY_AG}, TypedQuery{"E<> P.B", PROPERTY_EF},
                    TypedQuery{"E[] P.A", PROPERTY_EG}, TypedQuery{"A<> P.B", PROPERTY_AF},
                    TypedQuery{"P.A --> P.B", PROPERTY_LEADSTO}, TypedQuery{"A[] not deadlock", PROPERTY_AG},
                    TypedQuery{"E<> deadlock", PROPERTY_EF},
                    TypedQuery{"Pr[<=10]([] P.A) >= 0.5", PROPERTY_PROBA_BOX_THRESHOLD},
                    TypedQuery{"Pr[<=10](<> P.B) >= 0.5", PROPERTY_PROBA_DIAMOND_THRESHOLD},
                    TypedQuery{"Pr[<=10]([] P.A)", PROPERTY_PROBA_BOX_ESTIMATE},
                    TypedQuery{"Pr[#<=10](<> P.B)", PROPERTY_PROBA_DIAMOND_ESTIMATE},
                    TypedQuery{"Pr[<=10](<> P.B) >= Pr[<=5](<> P.A)", PROPERTY_PROBA_COMPARE},
                    TypedQuery{"E[<=10; 100](max: v)", PROPERTY_PROBA_EXPECTED},
                    TypedQuery{"simulate 5 [<=10] {v, x}", PROPERTY_SIMULATE},
                    TypedQuery{"simulate 5 [<=10] {v} : 2 : P.B", PROPERTY_SIMULATE_FILTERED},
                    TypedQuery{"Pr (<>[0, 10] P.B)", PROPERTY_MITL}, TypedQuery{"sup: x, v", PROPERTY_SUP},
                    TypedQuery{"inf{P.B}: x", PROPERTY_INF},
                    // Doubles are fine where queries are answered by simulation.
                    TypedQuery{"simulate 5 [<=10] {d}", PROPERTY_SIMULATE},
                    TypedQuery{"E[<=10; 100](min: d)", PROPERTY_PROBA_EXPECTED}));

struct RefusedQuery
{
    const char* text;
    const char* message;
};

class RefusedQueries : public PropertyBuilderTest, public testing::WithParamInterface<RefusedQuery>
{
};

TEST_P(RefusedQueries, BecomeDocumentErrorsWithoutARecord)
{
    EXPECT_EQ(parse(GetParam().text), 0u);
    EXPECT_THAT(errors(), ElementsAre(GetParam().message));
}

constexpr const char* doublesRefused =
    "Symbolic verification and synthesis exclude usage of doubles and hybrid clocks in properties.";

// The predicate passes as "E<> deadlock" and "A[] not deadlock"; in the forms below it is refused
// before a record is appended.
INSTANTIATE_TEST_SUITE_P(
    Forms, RefusedQueries,
    testing::Values(RefusedQuery{"A<> deadlock", "$Cannot_handle_this_deadlock_predicate"},
                    RefusedQuery{"E[] not deadlock", "$Cannot_handle_this_deadlock_predicate"},
                    RefusedQuery{"deadlock --> P.A", "$Cannot_handle_this_deadlock_predicate"}));

// The offending variable need not be what is measured: "sup{d > 1.0}: x" asks about the ordinary
// clock x and is refused for the double in its condition, while "A[] h < 3" is refused for the
// hybrid clock h.
TEST_F(PropertyBuilderTest, SymbolicQueriesOverDoublesAreRecordedAndThenRefused)
{
    // The refusal comes after the record was appended and typed: the record stays, and the
    // document's error tells the caller not to run it.
    for (const char* text : {"E<> d > 1.5", "sup{d > 1.0}: x", "A[] h < 3"}) {
        document.clearErrors();
        EXPECT_EQ(parse(text), 1u) << text;
        EXPECT_THAT(errors(), ElementsAre(doublesRefused)) << text;
    }
}

TEST_F(PropertyBuilderTest, RecordsCountAndKnowTheirLines)
{
    EXPECT_EQ(parse("E<> P.B\n\nA[] v < 3\nsup: x"), 3u);
    EXPECT_EQ(parse("P.A --> P.B"), 1u);
    std::vector<std::uint32_t> numbers;
    std::vector<std::uint32_t> lines;
    for (const Property& record : builder->getProperties()) {
        numbers.push_back(record.number);
        lines.push_back(record.line);
    }
    EXPECT_THAT(numbers, ElementsAre(0u, 1u, 2u, 3u));
    EXPECT_THAT(lines, ElementsAre(1u, 3u, 4u, 1u));

    builder->clearProperties();
    EXPECT_EQ(parse("E<> P.A"), 1u);
    EXPECT_EQ(builder->getProperties().back().number, 0u);
}

TEST_F(PropertyBuilderTest, AnExpectAnnotationGoesToTheNewestRecord)
{
    // The expectation parser reports tokens it cannot read on standard error; an empty capture
    // shows that both annotations were understood.
    testing::internal::CaptureStderr();
    EXPECT_EQ(parse("E<> P.B\n/* EXPECT:MSAT,2KB */\nA[] v < 3\n/* EXPECT:F */"), 2u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const Property& first = builder->getProperties().front();
    const Property& second = builder->getProperties().back();
    ASSERT_TRUE(first.expectation.has_value());
    // MSAT gives the status and 2KB the memory limit of 2 KiB in the third field; the time in the
    // second stays 0, as none was given.
    EXPECT_EQ(*first.expectation, (Expectation{JOB_MAYBE_SATISFIED, 0, 2}));
    ASSERT_TRUE(second.expectation.has_value());
    EXPECT_EQ(*second.expectation, (Expectation{JOB_UNSATISFIED, 0, 0}));

    // Before any record there is nothing to attach to.
    builder->clearProperties();
    builder->handleExpectComment("SAT");
    EXPECT_THAT(builder->getProperties(), IsEmpty());
}

TEST_F(PropertyBuilderTest, OptionsGoToTheRecordOfTheirParse)
{
    builder->parseWithOptions("E<> P.B", "/nta/queries/query[1]", {{"--search-order", "1"}});
    builder->parseWithOptions("A[] v < 4", "/nta/queries/query[2]", {});
    builder->parseWithOptions("", "/nta/queries/query[3]", {{"--alpha", "0.1"}});  // adds nothing
    ASSERT_EQ(builder->getProperties().size(), 2u);
    EXPECT_THAT(builder->getProperties().front().options,
                ElementsAre(std::pair<std::string, std::string>{"--search-order", "1"}));
    // Also covers the third parse: its text added no record, so its --alpha must not land on this
    // one, the newest at the time.
    EXPECT_THAT(builder->getProperties().back().options, IsEmpty());
}

TEST_F(PropertyBuilderTest, ParsingAFileStartsTheListAfresh)
{
    EXPECT_EQ(parse("E<> P.A"), 1u);
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fputs("A[] v < 3\nE<> P.B\n", file);
    // Writing left the position at the end; without going back the parser would find no text.
    std::rewind(file);
    EXPECT_EQ(builder->parseFile(file), 0);
    // The caller opened the file and closes it, which also removes a temporary file; parseFile
    // leaves it open.
    std::fclose(file);
    ASSERT_EQ(builder->getProperties().size(), 2u);
    EXPECT_EQ(builder->getProperties().front().type, PROPERTY_AG);
    EXPECT_EQ(builder->getProperties().front().number, 0u);
}

TEST_F(PropertyBuilderTest, ScenariosMustNameAnLscInstance)
{
    try {
        parse("sat: nothing");
        FAIL() << "accepted an unknown scenario";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "$No_such_scenario: nothing");
    }
    try {
        // This name exists, as the integer v, so the lookup succeeds and the check of its kind
        // fails. It also shows that the builder can parse on after an exception cut the previous
        // query short.
        parse("sat: v");
        FAIL() << "accepted a variable as scenario";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "$Not_a_LSC_template: v");
    }
}

// Until the game and learning engines are built, their queries are query errors: the
// first error names what is missing, and the parse goes on (nothing escapes it).
TEST_F(PropertyBuilderTest, StrategiesAndControlQueriesAreNotSupportedYet)
{
    constexpr const char* strategies = "Strategies are not supported yet";
    constexpr const char* control = "Control and strategy learning queries are not supported yet";
    struct Case
    {
        const char* text;
        const char* firstError;
    };
    // A query can meet more than one refusal, and their order decides the first message: "strategy
    // S = control: ..." reports the control query, not the declaration, whereas "minE(x) ...
    // imitate S" reports the strategy.
    for (const Case& c : std::vector<Case>{{"strategy S = control: A<> P.B", control},
                                           {"strategy S = minE(x) [<=10] : <> P.B", control},
                                           {"control: A<> P.B", control},
                                           {"E<> P.B under S", strategies},
                                           {"Pr[<=10](<> P.B) under S", strategies},
                                           {"minE(x) [<=10] : <> P.B imitate S", strategies},
                                           {"saveStrategy(\"s.json\", S)", strategies},
                                           {"loadStrategy(\"s.json\")", strategies}}) {
        document.clearErrors();
        EXPECT_NO_THROW(parse(c.text)) << c.text;
        ASSERT_THAT(errors(), testing::Not(IsEmpty())) << c.text;
        EXPECT_EQ(errors().front(), c.firstError) << c.text;
    }
}

// A query whose errors stopped it half-way leaves nothing on the expression stack that a
// later query could take for its own.
TEST_F(PropertyBuilderTest, AQueryStoppedHalfWayLeavesNothingForTheNext)
{
    // P.B stands where the form takes a quoted file name, which makes the query fail part of the
    // way through.
    parse("saveStrategy(P.B, S)");
    ASSERT_THAT(errors(), testing::Not(IsEmpty()));
    document.clearErrors();
    EXPECT_EQ(parse("E<> P.A"), 1u);
    EXPECT_THAT(errors(), IsEmpty());
    EXPECT_TRUE(builder->getExpressions().empty());
}

TEST_F(PropertyBuilderTest, ADocumentWithErrorsRecordsNoQuery)
{
    // The query itself is in order; the error already in the document, put there by hand, keeps it
    // from being recorded. The parse neither clears that list nor adds to it.
    document.addError({}, "$some_model_error");
    EXPECT_EQ(parse("E<> P.B"), 0u);
    EXPECT_THAT(errors(), ElementsAre("$some_model_error"));
}

TEST_F(PropertyBuilderTest, QueriesThatDoNotTypeCheckAreNotRecorded)
{
    // A single = assigns, as in the model's "assign v = v + 1", so this is no condition on a
    // state.
    EXPECT_EQ(parse("E<> v = 3"), 0u);
    EXPECT_THAT(errors(), testing::Not(IsEmpty()));
}

TEST_F(PropertyBuilderTest, IsAQueryBuilder)
{
    EXPECT_TRUE(builder->isPropertyBuilder());
    // shared_from_this works only on an object already owned by a shared pointer, hence
    // make_shared in the fixture.
    EXPECT_EQ(builder.get(), builder->shared_from_this().get());
}

// The compiled system decides whether statistical queries can run: they need every channel
// to be a broadcast channel. Without a compiled system nothing is refused for it.
TEST_F(PropertyBuilderTest, StatisticalQueriesNeedBroadcastChannelsOnly)
{
    const auto handshake = std::make_shared<System>();
    handshake->addChannel(false, true, "b");
    handshake->addChannel(false, false, "c");
    const auto broadcastOnly = std::make_shared<System>();
    broadcastOnly->addChannel(true, true, "b");

    for (const char* text : {"Pr[<=10](<> P.B)", "Pr[<=10]([] P.A) >= 0.5", "E[<=10; 100](max: v)",
                             "simulate 5 [<=10] {v}", "simulate 5 [<=10] {v} : 2 : P.B"}) {
        document.clearErrors();
        // The system is handed over at construction, so each one needs a builder of its own, whose
        // list starts empty.
        builder = std::make_shared<PropertyBuilder>(document, handshake);
        EXPECT_EQ(parse(text), 1u) << text;
        EXPECT_THAT(errors(), ElementsAre("All channels must be broadcast")) << text;

        document.clearErrors();
        builder = std::make_shared<PropertyBuilder>(document, broadcastOnly);
        EXPECT_EQ(parse(text), 1u) << text;
        // The document still declares the handshake channel c, so the absence of errors shows that
        // the channels are taken from the compiled system.
        EXPECT_THAT(errors(), IsEmpty()) << text;
    }
    // Symbolic queries and MITL formulas do not care.
    builder = std::make_shared<PropertyBuilder>(document, handshake);
    for (const char* text : {"E<> P.B", "Pr (<>[0, 10] P.B)"}) {
        EXPECT_EQ(parse(text), 1u) << text;
        EXPECT_THAT(errors(), IsEmpty()) << text;
    }
}

// Both channels are broadcast, so the priority between them is what the queries are refused for.
// The builder has no compiled system here either, so the priority is found through the document.
class PriorityModel : public PropertyBuilderTest
{
protected:
    void SetUp() override
    {
        load(R"(
            broadcast chan c, b;
            process P() { state A, B; init A; trans A -> B { sync c!; }, B -> A { sync b!; }; }
            chan priority c < b;
            system P;
        )");
    }
};

TEST_F(PriorityModel, RefusesStatisticalQueriesAndTheDeadlockPredicate)
{
    // Refused before recording, unlike the statistical queries below, though the plain model
    // accepts the same query.
    EXPECT_EQ(parse("A[] not deadlock"), 0u);
    EXPECT_THAT(errors(), ElementsAre("$Cannot_handle_deadlock_predicate_for_models_with_priorities_or_"
                                      "guarded_broadcast_receivers"));
    document.clearErrors();

    // Recorded first, then refused; MITL formulas too, whose runs follow no priorities either.
    EXPECT_EQ(parse("Pr[<=10](<> P.B)"), 1u);
    EXPECT_THAT(errors(), ElementsAre("Priorities are not supported"));
    document.clearErrors();
    EXPECT_EQ(parse("Pr (<>[0, 10] P.B)"), 1u);
    EXPECT_THAT(errors(), ElementsAre("Priorities are not supported"));
    document.clearErrors();

    EXPECT_EQ(parse("E<> P.B"), 1u);
    EXPECT_THAT(errors(), IsEmpty());
}

}  // namespace

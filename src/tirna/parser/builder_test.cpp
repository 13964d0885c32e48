// The defaults of AbstractBuilder and how a refusal travels through the parser.

#include "tirna/parser/builder.h"

#include "tirna/parser/notsupportedexception.h"
#include "tirna/parser/parser.h"
#include "tirna/parser/tracing_builder.h"
#include "tirna/document/typeexception.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <type_traits>

using TIRNA::NotSupportedException;

namespace {

// Overrides only what AbstractBuilder leaves open.
class MinimalBuilder : public TIRNA::AbstractBuilder
{
public:
    // Copies of the texts handed to handleError. The list stays empty as long as the parser treats
    // nothing as a model error, which the refusal test checks after its parse.
    std::vector<std::string> errors;

    void addPosition(uint32_t, uint32_t, uint32_t, const std::string&) override {}
    void handleError(const TIRNA::TypeException& error) override { errors.push_back(error.what()); }
    void handleWarning(const TIRNA::TypeException&) override {}
    // AbstractBuilder leaves these two MITL operations pure, so they need a body here and, unlike
    // the inherited defaults, accept the call.
    void exprMitlDiamond(int32_t, int32_t) override {}
    void exprMitlBox(int32_t, int32_t) override {}

    // The stored span is protected in ParserBuilder, so the tests read it through this accessor.
    TIRNA::position_t current() const { return position; }
};

// Runs one operation on a fresh builder, so that no case sees state left by another, and returns
// the text of the refusal. "<accepted>" means that nothing was thrown; another exception type
// passes through and makes GoogleTest fail the test.
std::string refusal(const std::function<void(MinimalBuilder&)>& operation)
{
    MinimalBuilder builder;
    try {
        operation(builder);
    } catch (const NotSupportedException& e) {
        return e.what();
    }
    return "<accepted>";
}

}  // namespace

// The parser hands a TypeException to handleError and goes on. Keeping the refusal out of that
// hierarchy, and out of std::logic_error, means that a handler for either cannot swallow it, while
// one for std::exception still can.
static_assert(std::is_base_of_v<std::exception, NotSupportedException>);
static_assert(!std::is_base_of_v<std::logic_error, NotSupportedException>);
static_assert(!std::is_base_of_v<TIRNA::TypeException, NotSupportedException>);

TEST(AbstractBuilder, RefusesWithTheOperationName)
{
    struct Case
    {
        std::function<void(MinimalBuilder&)> operation;
        const char* message;
    };
    // The texts carry no argument types, so the overloads of procMessage and procCondition cannot
    // be told apart by their message.
    const Case cases[] = {
        {[](MinimalBuilder& b) { b.typeInt(0); }, "typeInt is not supported"},
        {[](MinimalBuilder& b) { b.declFuncBegin("f"); }, "declFuncBegin is not supported"},
        {[](MinimalBuilder& b) { b.exprNar(1); }, "exprNar is not supported"},
        {[](MinimalBuilder& b) { b.property(); }, "property is not supported"},
        {[](MinimalBuilder& b) { b.procMessage(0); }, "procMessage is not supported"},
        {[](MinimalBuilder& b) { b.procCondition({"a"}, 1, false, true); }, "procCondition is not supported"},
        {[](MinimalBuilder& b) { b.queryResultsBegin(); }, "queryResultsBegin is not supported"},
        // Three defaults name another operation.
        {[](MinimalBuilder& b) { b.blockBegin(); }, "procBegin is not supported"},
        {[](MinimalBuilder& b) { b.blockEnd(); }, "procEnd is not supported"},
        {[](MinimalBuilder& b) { b.queryBegin(); }, "queryBegin not implemented is not supported"},
        // Statements that no keyword can produce are refused as well.
        {[](MinimalBuilder& b) { b.breakStatement(); }, "breakStatement is not supported"},
        {[](MinimalBuilder& b) { b.switchEnd(); }, "switchEnd is not supported"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refusal(c.operation), c.message);
    }
}

TEST(AbstractBuilder, AcceptingDefaults)
{
    MinimalBuilder builder;
    EXPECT_FALSE(builder.isType("T"));
    EXPECT_NO_THROW(builder.done());
    EXPECT_NO_THROW(builder.handleExpectComment("x"));
    // Two different numbers, so that swapping start and end would show.
    builder.setPosition(3, 7);
    EXPECT_EQ(builder.current(), TIRNA::position_t(3, 7));
}

TEST(AbstractBuilder, RefusalEndsTheParseAndIsNotReportedAsAModelError)
{
    MinimalBuilder builder;
    try {
        // The type of x comes before its name, so typeInt refuses before declVar can be reached.
        parseXTAString("int x;", &builder, true);
        FAIL() << "the parse went through";
    } catch (const TIRNA::TypeException&) {
        FAIL() << "a refusal was caught as a model error";
    } catch (const NotSupportedException& e) {
        EXPECT_STREQ(e.what(), "typeInt is not supported");
    }
    EXPECT_TRUE(builder.errors.empty());

    // The parser is left clean: the next parse starts afresh.
    tirna_test::TracingBuilder tracing;
    // A declaration left over from the aborted parse would show up as extra calls in the trace or
    // as a result other than 0.
    EXPECT_EQ(parseXTAString("system P;", &tracing, true), 0);
    EXPECT_EQ(tracing.trace(), "process(P); processListEnd(); done()");
}

TEST(AbstractBuilder, FunctionBodyNeedsStatementSupport)
{
    // An expression-only builder: everything about expressions and types is accepted.
    class ExpressionsOnly : public MinimalBuilder
    {
    public:
        // Opening typeInt lets the return type through, so the refusal moves on to declFuncBegin,
        // before the body is read. The other defaults still refuse, exprNar among them.
        void typeInt(int32_t) override {}
    };
    ExpressionsOnly builder;
    try {
        parseXTA("int f() { return 1; }", &builder, true, S_DECLARATION, "");
        FAIL() << "the parse went through";
    } catch (const NotSupportedException& e) {
        EXPECT_STREQ(e.what(), "declFuncBegin is not supported");
    }
}

TEST(AbstractBuilder, ExceptionsFromScannerCallbacksReachTheCallerAndLeaveTheScannerClean)
{
    // The builder calls that the scanner makes are outside the parser's protection, so even a
    // model error thrown there reaches the caller.
    class ThrowingInComment : public tirna_test::TracingBuilder
    {
    public:
        void handleExpectComment(const char*) override { throw TIRNA::TypeException("$in_comment"); }
    };
    ThrowingInComment builder;
    // The comment is never closed, so the input ends inside it; a scanner that kept this state
    // would swallow the text of the next parse.
    EXPECT_THROW(parseXTAString("/* EXPECT:x and more text", &builder, true), TIRNA::TypeException);

    class ThrowingOnNames : public tirna_test::TracingBuilder
    {
    public:
        bool isType(const char*) override { throw TIRNA::TypeException("$no_names"); }
    };
    ThrowingOnNames names;
    // This parse starts as a query while the next one reads a model, so a start token left behind
    // would make that one fail.
    EXPECT_THROW(parsePropertyString("E<> x", &names, ""), TIRNA::TypeException);

    // The next parse starts outside the comment, with its own start token.
    tirna_test::TracingBuilder next;
    EXPECT_EQ(parseXTAString("system P;", &next, true), 0);
    EXPECT_EQ(next.trace(), "process(P); processListEnd(); done()");
    // Rules out a parse that reported an error, recovered and still produced the expected calls.
    EXPECT_EQ(next.errorTexts(), "");
}

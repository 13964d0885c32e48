// The strategy-file reader: what it accepts, how it finds values, how it prints them back,
// and what it refuses.

#include "learning/simpletree/json_document.h"
#include "learning/simpletree/simple_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

// The regressors body exactly as a learned strategy prints it.
const std::string regressors = "\n\t\t\"(0,2)\":\n\t\t\t{\"type\":\"point->act->val\",\"representation\":\"simpletree\","
                               "\"minimize\":0,\"regressor\":\n"
                               "\t\t\t\t{\"var\":1,\"bound\":2.5,\n"
                               "\t\t\t\t\t\"low\":\n"
                               "\t\t\t\t\t\t{\n\t\t\t\t\t\t\t\"0\":3,\n\t\t\t\t\t\t\t\"1\":1\n\t\t\t\t\t\t}\n"
                               "\t\t\t\t\t,\"high\":\n"
                               "\t\t\t\t\t\t{\n\t\t\t\t\t\t\t\"1\":4,\n\t\t\t\t\t\t\t\"2\":\"inf\"\n\t\t\t\t\t\t}\n"
                               "\t\t\t\t}\n\t\t\t},"
                               "\n\t\t\"(1,2)\":\n\t\t\t{\"type\":\"point->act->val\",\"representation\":\"simpletree\","
                               "\"minimize\":0,\"regressor\":\n"
                               "\t\t\t\t{}\n\t\t\t}";

// Wraps `body` as the members of "regressors", so a caller passes comma-separated members without
// the outer braces. The frame names actions 0 to 2, two state variables and two point variables,
// and the tests' indices, names and error cases depend on these.
std::string document(const std::string& body)
{
    return "{\"version\":1.0,\"type\":\"state->regressor\",\"representation\":\"map\",\"actions\":{"
           "\n\t\t\"0\":\"P.A->P.B { 1, tau, 1 }\",\n\t\t\"1\":\"P.A->P.C { x >= 1, tau, 1 }\",\n\t\t\"2\":\"WAIT\""
           "\n\t},\"statevars\":[\n\t\t\"P.location\",\n\t\t\"i\"\n\t],\"pointvars\":[\n\t\t\"y\",\n\t\t\"x\"\n\t],"
           "\"locationnames\":{\n\t\t\"P.location\":{\n\t\t\t\"0\":\"A\"\n\t\t}\n\t},\"regressors\":{" +
           body + "\n\t}\n}";
}

// The input stream ends with this function, so the returned tree has to answer later calls without
// it.
SimpleTree parsed(const std::string& text)
{
    std::istringstream in(text);
    return SimpleTree::parse(in, false, false, 0.0);
}

TEST(SimpleTree, ReadsActionsFeaturesAndFlag)
{
    const SimpleTree tree = parsed(document(regressors));
    EXPECT_EQ(tree.actions(), (std::vector<std::string>{"P.A->P.B { 1, tau, 1 }", "P.A->P.C { x >= 1, tau, 1 }", "WAIT"}));
    EXPECT_EQ(tree.stateVariables(), (std::vector<std::string>{"P.location", "i"}));
    EXPECT_EQ(tree.pointVariables(), (std::vector<std::string>{"y", "x"}));
    EXPECT_FALSE(tree.minimize);
    // Both counts agree with the two names in each list, and the state count also with the two
    // values of a key such as "(0,2)".
    EXPECT_EQ(tree.stateValueCount(), 2u);
    EXPECT_EQ(tree.pointValueCount(), 2u);
}

TEST(SimpleTree, ValuesFollowTheKeyAndTheBounds)
{
    const SimpleTree tree = parsed(document(regressors));
    // This state picks the regressor under "(0,2)". Its root tests "var" 1, the second point
    // value, against 2.5, so the 9 in first place has no say. 2.4 goes low, to the leaf {0: 3, 1:
    // 1}, and 2.5 goes high, to {1: 4, 2: "inf"}.
    const double state[] = {0, 2};
    const double below[] = {9, 2.4};
    const double at[] = {9, 2.5};
    EXPECT_EQ(tree.value(state, below, 0), 3.0);
    EXPECT_EQ(tree.value(state, below, 1), 1.0);
    EXPECT_TRUE(std::isnan(tree.value(state, below, 2)));  // no entry
    EXPECT_EQ(tree.value(state, at, 1), 4.0);              // a value at the bound goes high
    EXPECT_TRUE(std::isnan(tree.value(state, at, 2)));     // "inf" is no value
    // "(1,2)" is in the file with an empty regressor, while the "(5,5)" below has no entry at all.
    // Both answer NaN rather than throw.
    const double other[] = {1, 2};
    EXPECT_TRUE(std::isnan(tree.value(other, below, 0)));  // a leaf without values
    const double unknown[] = {5, 5};
    EXPECT_TRUE(std::isnan(tree.value(unknown, below, 0)));
}

TEST(SimpleTree, KeysMatchAsTheWriterRoundedThem)
{
    const SimpleTree tree = parsed(document("\n\t\t\"(1.23457e+06,0.333333)\":\n\t\t\t{\"type\":\"act->point->val\","
                                            "\"representation\":\"simpletree\",\"minimize\":1,\"regressor\":\n"
                                            "\t\t\t\t{\n\t\t\t\t\t\"0\" : 2\n\t\t\t\t}\n\t\t\t}"));
    EXPECT_TRUE(tree.minimize);
    // The key holds six significant digits: 1234567 is written 1.23457e+06 and 1/3 is written
    // 0.333333. A lookup that compared the full doubles with the values read from the key would
    // find neither.
    const double state[] = {1234567, 1.0 / 3.0};
    // The regressor is a single leaf with no "var" to test, so no point value is needed and the
    // null pointer is acceptable here.
    EXPECT_EQ(tree.value(state, nullptr, 0), 2.0);
}

TEST(SimpleTree, PrintsTheRegressorsAsRead)
{
    const SimpleTree tree = parsed(document(regressors));
    std::ostringstream out;
    tree.print_c(out, "");
    // The comparison is byte for byte, so whitespace, the order of keys and leaves, the empty
    // regressor and the quoted "inf" all have to survive reading and printing.
    EXPECT_EQ(out.str(), regressors);
    std::ostringstream prefixed;
    tree.print_c(prefixed, "# ");
    // The prefix follows the line break and precedes the indentation: a newline, "# ", two tabs
    // and a quote make the six characters compared.
    EXPECT_EQ(prefixed.str().substr(0, 6), "\n# \t\t\"");
    // Copies share the parsed tree and answer alike.
    const SimpleTree copy = tree;
    const double state[] = {0, 2};
    // 0 is below the bound 2.5, so the copy descends to the low leaf, where action 0 has the value
    // 3.
    const double point[] = {0, 0};
    EXPECT_EQ(copy.value(state, point, 0), 3.0);
}

TEST(SimpleTree, RefusesWhatIsNoStrategyFile)
{
    const std::string leaf = "{\"0\":1}";
    // Builds a document with one regressor entry, so that a case varies just the state key or the
    // node.
    const auto withRegressor = [](const std::string& key, const std::string& node) {
        return document("\n\t\t\"" + key + "\":{\"minimize\":0,\"regressor\":" + node + "}");
    };
    // Less obvious entries: "(1)" beside "(1,2)" mixes key lengths, "(1)" beside "(1.0)" spells
    // one number twice, and the 5000 nested brackets are balanced, so their depth is what stands
    // out. The "error" object appears both as a root and below a split, so branches have to be
    // checked as well as roots.
    const std::string cases[] = {
        "",
        "[1, 2]",
        "{\"actions\":{\"0\":\"WAIT\"}}",  // no regressors
        "{\"actions\":{\"1\":\"WAIT\"},\"regressors\":{}}",  // not numbered from 0
        "{\"actions\":{\"0\":\"A\",\"0\":\"B\"},\"regressors\":{}}",
        withRegressor("0", leaf),
        withRegressor("(x)", leaf),
        withRegressor("(1)", "{\"a\":1}"),
        withRegressor("(1)", "{\"0\":true}"),
        withRegressor("(1)", "{\"var\":-1,\"bound\":0,\"low\":{},\"high\":{}}"),
        withRegressor("(1)", "{\"var\":0,\"low\":{},\"high\":{}}"),
        // What a cloud that cannot print itself writes in place of its values.
        withRegressor("(1)", "{\"error\":\"Strategy does not support printing\"}"),
        withRegressor("(1)", "{\"var\":0,\"bound\":1,\"low\":{\"0\":1},\"high\":{\"error\":\"x\"}}"),
        document("\n\t\t\"(1)\":{\"regressor\":{}},\"(1,2)\":{\"regressor\":{}}"),
        document("\n\t\t\"(1)\":{\"regressor\":{}},\"(1.0)\":{\"regressor\":{}}"),
        document(regressors) + "x",
        std::string(5000, '[') + std::string(5000, ']'),
        withRegressor("(1)", "{\"3\":1}"),  // the actions are 0 to 2
    };
    // JSON errors must also arrive as `SimpleTreeError`, since another exception type fails the
    // expectation. The text is cut to 120 characters because the nested case alone has 10000.
    for (const std::string& text : cases)
        EXPECT_THROW(parsed(text), SimpleTreeError) << text.substr(0, 120);
}

// A file is refused at the first byte that cannot continue it, a raw control character
// (a NUL) in a string or between tokens included, and at an action it does not name; in the
// words of every other refusal of its kind.
TEST(SimpleTree, RefusesRawControlCharactersAndActionsTheFileDoesNotName)
{
    const std::string whole = document(regressors);
    // The first match is the entry in "statevars", so a byte inserted at `name + 1` lands inside a
    // string, between "P" and ".".
    const std::size_t name = whole.find("P.location");
    // This is the offset of the quote that opens "statevars", just after a comma. A byte inserted
    // here stands where a member name has to begin.
    const std::size_t comma = whole.find("\"statevars\"");
    struct Case
    {
        std::string text;
        std::string message;
    };
    // The NUL is added as a char because a literal "\0" would be taken as an empty C string and
    // add nothing. Each expected offset is that of the inserted byte itself.
    const Case cases[] = {
        {whole.substr(0, name + 1) + '\0' + whole.substr(name + 1),
         "Invalid strategy file: Invalid JSON at offset " + std::to_string(name + 1) + ": a control character in a string"},
        {whole.substr(0, name + 1) + '\n' + whole.substr(name + 1),
         "Invalid strategy file: Invalid JSON at offset " + std::to_string(name + 1) + ": a control character in a string"},
        {whole.substr(0, comma) + '\0' + whole.substr(comma),
         "Invalid strategy file: Invalid JSON at offset " + std::to_string(comma) + ": expected a member name"},
        {document("\n\t\t\"(1,2)\":{\"minimize\":0,\"regressor\":{\"99\":5}}"),
         "Invalid strategy file: a leaf names \"99\", which is not an action number"},
        {document("\n\t\t\"(1,2)\":{\"minimize\":0,\"regressor\":{\"-1\":5}}"),
         "Invalid strategy file: a leaf names \"-1\", which is not an action number"},
    };
    for (const Case& c : cases) {
        try {
            parsed(c.text);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const SimpleTreeError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
    // The escape of the same character is taken.
    const SimpleTree escaped = parsed(whole.substr(0, name + 1) + "\\u0000" + whole.substr(name + 1));
    // The length is given because the constructor would otherwise stop at the NUL: "P", the NUL
    // and the nine characters of ".location" make 11.
    EXPECT_EQ(escaped.stateVariables()[0], std::string("P\0.location", 11));
}

TEST(JsonDocument, ReadsEscapesAndKeepsMemberOrder)
{
    // The raw literal leaves the backslashes for the parser to decode. "b" stands before "a" so
    // that a container sorting its members would be noticed.
    const JsonValue value = parseJson(R"( {"b":[1,-2.5e1,true,false,null],"a":"x\"\\\/\n\u00e9\ud83d\ude00"} )");
    ASSERT_TRUE(value.isObject());
    ASSERT_EQ(value.members.size(), 2u);
    EXPECT_EQ(value.members[0].first, "b");
    const JsonValue& list = value.members[0].second;
    ASSERT_EQ(list.elements.size(), 5u);
    EXPECT_EQ(list.elements[1].number, -25.0);
    EXPECT_TRUE(list.elements[2].boolean);
    EXPECT_FALSE(list.elements[3].boolean);
    EXPECT_EQ(list.elements[4].kind, JsonValue::Kind::null);
    EXPECT_EQ(value.find("a")->text, "x\"\\/\n\xc3\xa9\xf0\x9f\x98\x80");
    // `checkJson` has to refuse the same texts as `parseJson`, so both run on each malformed
    // sample.
    for (const char* bad : {"{", "{\"a\" 1}", "[1,]", "\"open", "01x", "{\"a\":tru}", "\"\\q\""}) {
        EXPECT_THROW(parseJson(bad), JsonError) << bad;
        EXPECT_THROW(checkJson(bad), JsonError) << bad;
    }
    EXPECT_NO_THROW(checkJson(R"( {"b":[1,-2.5e1,true,false,null],"a":"x\"\\\/\n\u00e9\ud83d\ude00"} )"));
}

TEST(JsonDocument, RefusesADocumentBeyondItsLimitsWhereItPassesThem)
{
    // A valid beginning that goes on and on is refused at the value or byte past the limit,
    // before its end is seen.
    // The check that keeps nothing refuses alike.
    std::string values = "[";
    // The array counts as a value too. With a limit of 3, "[0,0,0," passes it at the third zero,
    // at offset 5, which is 2 * 3 - 1. The loop writes one zero more than that.
    for (std::size_t i = 0; i <= maximumValues; ++i)
        values += "0,";
    // The unary plus turns each lambda into a plain function pointer. Two lambdas have different
    // types, and the braced list needs a single one.
    for (const auto read : {+[](std::string_view text) { parseJson(text); }, +[](std::string_view text) { checkJson(text); }}) {
        try {
            read(values);
            ADD_FAILURE() << "too many values were read";
        } catch (const JsonError& error) {
            EXPECT_EQ(std::string(error.what()), "Too large at offset " + std::to_string(2 * maximumValues - 1) +
                                                     ": a document holds at most " + std::to_string(maximumValues) +
                                                     " values");
        }
    }
    // Two opening bytes and `maximumBytes` letters exceed the limit by two. Offsets 0 to
    // `maximumBytes - 1` fit, so the refusal names offset `maximumBytes`. The string is never
    // closed, so a reader that ran on to the end would report another error.
    std::string bytes = "[\"" + std::string(maximumBytes, 'a');
    for (const auto read : {+[](std::string_view text) { parseJson(text); }, +[](std::string_view text) { checkJson(text); }}) {
        try {
            read(bytes);
            ADD_FAILURE() << "too many bytes were read";
        } catch (const JsonError& error) {
            EXPECT_EQ(std::string(error.what()), "Too large at offset " + std::to_string(maximumBytes) +
                                                     ": a document holds at most " + std::to_string(maximumBytes) +
                                                     " bytes");
        }
    }
}

}  // namespace

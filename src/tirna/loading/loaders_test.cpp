// Loading models end to end: read, type-checked when read without errors, supported
// analysis methods stored.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tirna/builders/expression_builder.h"
#include "tirna/loading/loaders.h"

namespace TIRNA {
namespace {

using Messages = std::vector<std::string>;

Messages messages(const std::vector<error_t>& records)
{
    Messages out;
    for (const error_t& record : records)
        out.push_back(record.message);
    return out;
}

std::string readFixture(const std::string& name)
{
    const std::filesystem::path folder = std::filesystem::path(VASKEL_FIXTURES_DIR) / "typecheck";
    std::ifstream in(folder / name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A one-template model: global declarations, one location with an invariant and edges
// (guard, synchronisation) from it to itself.
std::string model(const std::string& globals, const std::string& invariant,
                  const std::vector<std::pair<std::string, std::string>>& edges)
{
    std::string text = "<nta><declaration>" + globals + "</declaration><template><name>P</name>"
                       "<declaration>clock x, y;</declaration><location id=\"a\"><name>A</name>";
    if (!invariant.empty())
        text += "<label kind=\"invariant\">" + invariant + "</label>";
    text += "</location><init ref=\"a\"/>";
    for (const auto& [guard, sync] : edges) {
        text += "<transition><source ref=\"a\"/><target ref=\"a\"/>";
        if (!guard.empty())
            text += "<label kind=\"guard\">" + guard + "</label>";
        if (!sync.empty())
            text += "<label kind=\"synchronisation\">" + sync + "</label>";
        text += "</transition>";
    }
    return text + "</template><system>system P;</system></nta>";
}

struct Loaded
{
    TimedAutomataSystem document;
    int32_t result;

    explicit Loaded(const std::string& xml): result(loadXMLBuffer(xml.c_str(), &document, true, {})) {}

    const TimedAutomataSystem::supported_methods_t& methods() { return *document.getSupportedMethods(); }
};

class ValidModels : public ::testing::TestWithParam<const char*>
{};

TEST_P(ValidModels, LoadWithoutErrors)
{
    const std::string xml = readFixture(GetParam());
    ASSERT_FALSE(xml.empty()) << GetParam();
    Loaded loaded(xml);
    EXPECT_EQ(loaded.result, 0);
    for (const error_t& error : loaded.document.getErrors())
        ADD_FAILURE() << GetParam() << ": " << error.message << " " << error_t::positionText(error);
    EXPECT_TRUE(loaded.methods().concrete);
    EXPECT_TRUE(loaded.document.getWarnings().empty()) << GetParam();
    EXPECT_FALSE(loaded.document.getTemplates().empty()) << GetParam();
    EXPECT_FALSE(loaded.document.getProcesses().empty()) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Corpus, ValidModels,
                         ::testing::Values("train_crossing.xml", "mutex_timing.xml", "scheduling_costs.xml",
                                           "stochastic_rates.xml", "game_controllable.xml"));

TEST(LoadXMLBuffer, CorpusFeatures)
{
    Loaded train(readFixture("train_crossing.xml"));
    EXPECT_TRUE(train.methods().symbolic);
    EXPECT_FALSE(train.methods().stochastic);  // binary channels

    Loaded stochastic(readFixture("stochastic_rates.xml"));
    EXPECT_FALSE(stochastic.methods().symbolic);  // a clock rate of 2 and a double update
    EXPECT_TRUE(stochastic.methods().stochastic);

    Loaded costs(readFixture("scheduling_costs.xml"));
    EXPECT_TRUE(costs.methods().symbolic);  // rates only of a hybrid clock
    EXPECT_TRUE(costs.document.hasClockRates());

    Loaded game(readFixture("game_controllable.xml"));
    EXPECT_FALSE(game.document.hasStrictLowerBoundOnControllableEdges());  // x > 3 is uncontrollable
    Loaded mutex(readFixture("mutex_timing.xml"));
    EXPECT_TRUE(mutex.document.hasStrictLowerBoundOnControllableEdges());
}

TEST(LoadXMLBuffer, StrictInvariantIsAWarningOfTheChecker)
{
    Loaded loaded(model("", "x &lt; 5", {}));
    EXPECT_EQ(loaded.result, 0);
    EXPECT_FALSE(loaded.document.hasErrors());
    ASSERT_EQ(messages(loaded.document.getWarnings()), Messages{"$Strict_invariant"});
    EXPECT_EQ(loaded.document.getWarnings()[0].context, "(typechecking)");
    EXPECT_TRUE(loaded.document.hasStrictInvariants());
}

TEST(LoadXMLBuffer, ChannelsDecideStochasticSupport)
{
    EXPECT_FALSE(Loaded(model("chan c;", "", {})).methods().stochastic);
    EXPECT_TRUE(Loaded(model("broadcast chan c;", "", {})).methods().stochastic);
}

TEST(LoadXMLBuffer, ClockRateDecidesSymbolicSupport)
{
    Loaded loaded(model("", "x' == 2", {}));
    EXPECT_FALSE(loaded.document.hasErrors());
    EXPECT_FALSE(loaded.methods().symbolic);
    EXPECT_TRUE(loaded.methods().stochastic);
}

// A document that cannot be read whole is one error of the document: no element path, the
// line and column (from 1) where libxml2 found the fault, and what is wrong.
TEST(LoadXMLBuffer, ABrokenDocumentIsAnErrorAtTheLineAndColumnOfItsFault)
{
    const std::string good = model("chan c;", "", {{"", "c!"}});
    const std::size_t label = good.find("c!</label>");
    const std::string cut = good.substr(0, good.find("</template>") + 5);
    std::string lessThan = good;
    lessThan.replace(label, 2, "1 < 2");
    std::string ampersand = good;
    ampersand.replace(label, 2, "a && b");
    std::string wrongRef = good;
    wrongRef.replace(wrongRef.find("<init ref=\"a\"/>"), 15, "\n<init ref=\"b\"/>");
    const struct
    {
        std::string xml;
        std::string message;
        uint32_t line;
        uint32_t column;
    } cases[] = {
        {cut, "Unexpected end: expected '>'", 1, static_cast<uint32_t>(cut.size() + 1)},
        // libxml2 stands just after the character it refuses.
        {lessThan, "Unexpected end: StartTag: invalid element name", 1, static_cast<uint32_t>(label + 4)},
        {ampersand, "Unexpected end: xmlParseEntityRef: no name", 1, static_cast<uint32_t>(label + 4)},
        {"hello", "Unexpected end: Document is empty", 1, 1},
        {"", "Unexpected end: Document is empty", 1, 1},
        // The line of the element that names the id (the column is where libxml2's reading
        // stands on it: not checked).
        {wrongRef, "Missing reference: no element has the id \"b\"", 2, 0},
        // Model text inside an element that a model document does not have: the line of
        // that element.
        {"<nta>\n<wrapper><template><name>P</name></template></wrapper></nta>",
         "XPath is corrupted: no model text may stand inside the element \"wrapper\"", 2, 0},
        // No model root: the document as a whole, from its start.
        {"<model><system>system P;</system></model>", "$Missing_nta_or_project_tag", 1, 1},
    };
    for (const auto& c : cases) {
        Loaded loaded(c.xml);
        EXPECT_EQ(loaded.result, 0) << c.xml;
        ASSERT_EQ(messages(loaded.document.getErrors()), Messages{c.message}) << c.xml;
        const error_t& error = loaded.document.getErrors()[0];
        EXPECT_EQ(error.start.path, "") << c.xml;
        EXPECT_EQ(error.start.line, c.line) << c.xml;
        if (c.column != 0) {
            EXPECT_EQ(error.position.start - error.start.position + 1, c.column) << c.xml;
        }
    }
}

TEST(LoadXMLBuffer, SyntaxErrorSkipsTheChecks)
{
    // The global binary channel would clear stochastic support if the checks ran.
    Loaded loaded(model("chan c;", "x &lt; 5", {{"x &lt;= ", ""}}));
    EXPECT_EQ(loaded.result, 0);
    EXPECT_TRUE(loaded.document.hasErrors());
    EXPECT_TRUE(loaded.methods().symbolic);
    EXPECT_TRUE(loaded.methods().stochastic);
    EXPECT_TRUE(loaded.methods().concrete);
    EXPECT_TRUE(loaded.document.getWarnings().empty());  // no "$Strict_invariant": no check ran
}

TEST(LoadXMLBuffer, TypeErrorStillGivesTheFeatureSummary)
{
    Loaded loaded(model("chan c; double d;", "", {{"d", ""}}));
    EXPECT_EQ(loaded.result, 0);
    EXPECT_EQ(messages(loaded.document.getErrors()),
              Messages{"$Expression_of_type (double) $cannot_be_used_as_a_guard"});
    EXPECT_FALSE(loaded.methods().stochastic);
}

TEST(LoadXMLBuffer, CspAndIoSynchronisationsCannotBeMixed)
{
    Loaded loaded(model("chan c, e;", "", {{"", "c!"}, {"", "e"}}));
    ASSERT_EQ(messages(loaded.document.getErrors()), Messages{"$CSP_and_IO_synchronisations_cannot_be_mixed"});
    const error_t& error = loaded.document.getErrors()[0];
    EXPECT_EQ(error.context, "(typechecking)");
    EXPECT_EQ(error.start.path, "/nta/template[1]/transition[2]/label[1]");
}

TEST(LoadXMLBuffer, StructuralFaultsAreErrorsOfTheDocument)
{
    TimedAutomataSystem document;
    EXPECT_EQ(loadXMLBuffer("<nta><declaration>int i;</declaration>", &document, true, {}), 0);
    ASSERT_EQ(document.getErrors().size(), 1u);
    EXPECT_EQ(document.getErrors()[0].message.rfind("Unexpected end: ", 0), 0u) << document.getErrors()[0].message;
}

TEST(LoadXTAString, AnswersWhetherTheDocumentHoldsNoError)
{
    TimedAutomataSystem good;
    EXPECT_TRUE(loadXTAString("clock x; process P() { state A { x <= 3 }; init A; } system P;", &good, true));
    EXPECT_FALSE(good.hasErrors());

    TimedAutomataSystem typeError;
    EXPECT_FALSE(loadXTAString("double d; process P() { state A; init A; trans A -> A { guard d; }; } system P;",
                               &typeError, true));
    EXPECT_EQ(messages(typeError.getErrors()), Messages{"$Expression_of_type (double) $cannot_be_used_as_a_guard"});

    TimedAutomataSystem syntaxError;
    EXPECT_FALSE(loadXTAString("int i = ; system;", &syntaxError, true));
}

TEST(LoadXTAString, QueryInsideTheModelIsAnErrorWhereItStands)
{
    for (const bool fromFile : {false, true}) {
        const std::string text = "process P() { state A; init A; }\nsystem P;\nquery { E<> true }";
        TimedAutomataSystem document;
        if (fromFile) {
            std::FILE* file = std::tmpfile();
            ASSERT_NE(file, nullptr);
            std::fwrite(text.data(), 1, text.size(), file);
            std::rewind(file);
            EXPECT_FALSE(loadXTAFile(file, &document, true));
            std::fclose(file);
        } else {
            EXPECT_FALSE(loadXTAString(text.c_str(), &document, true));
        }
        ASSERT_EQ(messages(document.getErrors()), Messages{"property is not supported"}) << fromFile;
        const error_t& error = document.getErrors().front();
        EXPECT_EQ(error.start.line, 3u) << fromFile;
        EXPECT_LT(error.position.start, error.position.end) << fromFile;
        EXPECT_EQ(document.getProcesses().size(), 1u) << fromFile;
    }
}

TEST(LoadXMLFile, ChecksButKeepsTheDefaultSupportedMethods)
{
    const std::filesystem::path file =
        std::filesystem::path(VASKEL_FIXTURES_DIR) / "typecheck/train_crossing.xml";
    TimedAutomataSystem document;
    EXPECT_EQ(loadXMLFile(file.c_str(), &document, true, {}), 0);
    EXPECT_FALSE(document.hasErrors());
    EXPECT_TRUE(document.getSupportedMethods()->stochastic);  // binary channels, but no feature check here

    TimedAutomataSystem strict;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path() / "vaskel_loaders_test.xml";
    {
        std::ofstream out(temporary);
        out << model("", "x &lt; 5", {});
    }
    EXPECT_EQ(loadXMLFile(temporary.c_str(), &strict, true, {}), 0);
    std::filesystem::remove(temporary);
    EXPECT_EQ(messages(strict.getWarnings()), Messages{"$Strict_invariant"});
}

TEST(LoadXTAFile, ReadsAnOpenFile)
{
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const std::string text = "clock x; process P() { state A { x < 3 }; init A; } system P;";
    std::fwrite(text.data(), 1, text.size(), file);
    std::rewind(file);
    TimedAutomataSystem document;
    EXPECT_TRUE(loadXTAFile(file, &document, true));
    std::fclose(file);
    EXPECT_EQ(messages(document.getWarnings()), Messages{"$Strict_invariant"});
}

TEST(ParseCheckedExpression, TypesTheExpressionOverTheGlobals)
{
    TimedAutomataSystem document;
    ASSERT_TRUE(loadXTAString("clock x; process P() { state A; init A; } system P;", &document, true));
    expression_t e = parseCheckedExpression("x < 2.5", &document, true);
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e.getType().getKind(), INVARIANT);

    EXPECT_TRUE(parseCheckedExpression("", &document, true).empty());
}

// ---- long chains ---------------------------------------------------------------------------

// `terms` copies of the term joined by the operator: a left-leaning tree `terms` levels deep
// above the term's own.
std::string chain(uint32_t terms, const std::string& term, const std::string& op)
{
    std::string text;
    text.reserve(terms * (term.size() + op.size()));
    for (uint32_t i = 0; i < terms; ++i)
        text += (i == 0 ? "" : op) + term;
    return text;
}

std::string guardedModelText(const std::string& guard)
{
    return "clock x; process P() { state A; init A; trans A -> A { guard " + guard + "; }; } system P;";
}

// The checker, the printers and the compiler walk expressions one call per level. A guard of
// n conjuncts x > 0 is n + 1 levels deep: up to the builder's limit it loads; beyond, the
// parse reports "$memory_exhausted" once, at the guard, instead of building a tree that the
// walks could not take.
TEST(LongChains, GuardsBeyondTheDepthLimitAreRefusedAtTheGuard)
{
    constexpr uint32_t deepest = ExpressionBuilder::maxExpressionDepth - 1;
    for (const uint32_t terms : {deepest, deepest + 1, 100000u}) {
        SCOPED_TRACE(terms);
        const bool refused = terms > deepest;
        const Messages expected = refused ? Messages{"$memory_exhausted"} : Messages{};

        const std::string text = guardedModelText(chain(terms, "x > 0", " && "));
        TimedAutomataSystem fromText;
        EXPECT_EQ(loadXTAString(text.c_str(), &fromText, true), !refused);
        EXPECT_EQ(messages(fromText.getErrors()), expected);
        if (refused) {  // the span of the chain as far as it was read when it grew too deep
            const error_t& error = fromText.getErrors()[0];
            EXPECT_EQ(error.position.start - error.start.position, text.find("x > 0"));
        }

        Loaded fromDocument(model("", "", {{chain(terms, "x > 0", " &amp;&amp; "), ""}}));
        EXPECT_EQ(fromDocument.result, 0);
        EXPECT_EQ(messages(fromDocument.document.getErrors()), expected);
        if (refused) {
            EXPECT_EQ(fromDocument.document.getErrors()[0].start.path, "/nta/template[1]/transition[1]/label[1]");
        }
    }
}

// What nests to the right waits on the parser's stack of 200 entries. The figures the modelling
// guide gives, each at the last that loads and the first refused: a declaration's sum nested in
// parentheses, a chain of negations, the same sum as a guard and behind a comparison in one.
TEST(LongChains, RightNestingFillsTheParsersStack)
{
    const auto nested = [](const std::string& open, const std::string& inner, const std::string& close, int levels) {
        std::string text;
        for (int i = 0; i < levels; ++i)
            text += open;
        text += inner;
        for (int i = 0; i < levels; ++i)
            text += close;
        return text;
    };
    const struct
    {
        const char* title;
        std::string fits;
        std::string refused;
    } cases[] = {
        {"sum in a declaration", model("int b = " + nested("1 + (", "1", ")", 63) + ";", "", {}),
         model("int b = " + nested("1 + (", "1", ")", 64) + ";", "", {})},
        {"negations", model("bool b = " + nested("!", "true", "", 190) + ";", "", {}),
         model("bool b = " + nested("!", "true", "", 191) + ";", "", {})},
        {"sum as a guard", model("", "", {{nested("1 + (", "1", ")", 65), ""}}),
         model("", "", {{nested("1 + (", "1", ")", 66), ""}})},
        {"sum in a guard", model("int v;", "", {{"v == " + nested("1 + (", "1", ")", 64), ""}}),
         model("int v;", "", {{"v == " + nested("1 + (", "1", ")", 65), ""}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        Loaded fits(c.fits);
        EXPECT_EQ(messages(fits.document.getErrors()), Messages{});
        Loaded refused(c.refused);
        EXPECT_EQ(messages(refused.document.getErrors()), Messages{"$memory_exhausted"});
    }
}

// A chain that fails to parse after growing too deep: both errors, and the partial tree goes
// with the builder.
TEST(LongChains, ChainThatFailsToParse)
{
    const std::string text = guardedModelText(chain(200000, "x > 0", " && ") + " && ");
    TimedAutomataSystem document;
    EXPECT_FALSE(loadXTAString(text.c_str(), &document, true));
    const Messages reported = messages(document.getErrors());
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[0], "$memory_exhausted");
    EXPECT_EQ(reported[1].rfind("$syntax_error", 0), 0u) << reported[1];
}

// Every type name adds a level above the type it names. A chain of definitions is cut where
// it grows too deep, with one "$memory_exhausted" at the name; shorter chains keep their
// meaning (here: the constant at the bottom still needs an initialiser).
TEST(LongChains, ChainedTypeDefinitions)
{
    auto definitions = [](uint32_t count) {
        std::string text = "typedef const int t0;";
        for (uint32_t i = 1; i < count; ++i)
            text += " typedef t" + std::to_string(i - 1) + " t" + std::to_string(i) + ";";
        return text + " t" + std::to_string(count - 1) + " v; process P() { state A; init A; } system P;";
    };
    TimedAutomataSystem shortChain;
    EXPECT_FALSE(loadXTAString(definitions(500).c_str(), &shortChain, true));
    EXPECT_EQ(messages(shortChain.getErrors()), Messages{"$Constants_must_have_an_initialiser"});

    const std::string text = definitions(100000);
    TimedAutomataSystem longChain;
    EXPECT_FALSE(loadXTAString(text.c_str(), &longChain, true));
    ASSERT_EQ(messages(longChain.getErrors()), Messages{"$memory_exhausted"});
    // Reported at the name where the chain grew too deep.
    const error_t& error = longChain.getErrors()[0];
    const std::string name = text.substr(error.position.start - error.start.position,
                                         error.position.end - error.position.start);
    ASSERT_EQ(name[0], 't') << name;
    EXPECT_LE(std::stoul(name.substr(1)), ExpressionBuilder::maxTypeDepth) << name;
    EXPECT_GE(std::stoul(name.substr(1)) + 5, ExpressionBuilder::maxTypeDepth) << name;
}

}  // namespace
}  // namespace TIRNA

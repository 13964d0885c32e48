#include "check/check_driver.h"

#include "tirna/loading/loaders.h"
#include "verifier/checker/checker_test_support.h"
#include "verifier/option_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;

constexpr const char* modelText = R"(<?xml version="1.0" encoding="utf-8"?>
<nta>
  <declaration>int v; clock x;</declaration>
  <template>
    <name>P</name>
    <location id="a"><name>A</name></location>
    <location id="b"><name>B</name></location>
    <init ref="a"/>
    <transition><source ref="a"/><target ref="b"/><label kind="assignment">v = 1</label></transition>
  </template>
  <system>system P;</system>
  <queries>
    <query><formula>E&lt;&gt; P.B</formula></query>
    <query><formula>A[] v &lt;= 1</formula><option key="--search-order" value="1"/></query>
  </queries>
</nta>
)";

// A folder of its own for each test, removed afterwards.
class CheckDriver : public testing::Test
{
protected:
    void SetUp() override
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        folder = fs::temp_directory_path() / (std::string("vaskel-check-") + info->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        model = write("model.xml", modelText);
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string write(const std::string& name, const std::string& text)
    {
        const fs::path path = folder / name;
        std::ofstream(path) << text;
        return path.string();
    }

    CheckCommandLine read(std::vector<std::string> words)
    {
        words.insert(words.begin(), "vaskel-check");
        std::vector<const char*> argv;
        for (const std::string& word : words)
            argv.push_back(word.c_str());
        out.str("");
        err.str("");
        return readCheckCommandLine(static_cast<int>(argv.size()), argv.data(), out, err);
    }

    // The queries read for `options`: the formula of each record, "error: TEXT" for a query
    // with errors. `ok` tells whether the queries could be read at all.
    std::vector<std::string> queriesOf(const VerificationOptions& options, bool& ok)
    {
        EXPECT_TRUE(loadCheckModel(options, document, {}, err)) << err.str();
        builder = std::make_shared<PropertyBuilder>(document, nullptr);
        const std::optional<std::vector<CheckQuery>> read = readCheckQueries(options, document, *builder, err);
        ok = read.has_value();
        queries = read.value_or(std::vector<CheckQuery>{});
        std::vector<std::string> formulas;
        for (const CheckQuery& query : queries)
            formulas.push_back(query.record != nullptr ? query.record->formula.toString() : "error: " + query.text);
        return formulas;
    }

    // The texts of the errors of the query with errors at `index`.
    std::string errorsOf(std::size_t index) const
    {
        std::ostringstream texts;
        for (const TIRNA::error_t& error : queries.at(index).errors)
            TIRNA::error_t::print(texts, error) << '\n';
        return texts.str();
    }

    fs::path folder;
    std::string model;
    std::ostringstream out;
    std::ostringstream err;
    TIRNA::TimedAutomataSystem document;
    std::shared_ptr<PropertyBuilder> builder;
    std::vector<CheckQuery> queries;
};

TEST_F(CheckDriver, OptionsAndFilesComeFromTheCommandLine)
{
    const CheckCommandLine one = read({"-o", "1", "--test-alpha", "0.01", model});
    ASSERT_TRUE(one.options.has_value()) << err.str();
    EXPECT_EQ(one.options->searchOrder, 1);
    EXPECT_EQ(one.options->testAlpha, 0.01);
    EXPECT_EQ(one.options->modelFile, model);
    EXPECT_EQ(one.options->queryFile, (folder / "model.q").string());
    EXPECT_FALSE(one.options->queryFileGiven);

    const CheckCommandLine two = read({model, "other.q"});
    ASSERT_TRUE(two.options.has_value());
    EXPECT_EQ(two.options->queryFile, "other.q");
    EXPECT_TRUE(two.options->queryFileGiven);
}

TEST_F(CheckDriver, HelpAndRefusedOptionsEndTheProgram)
{
    const CheckCommandLine help = read({"--help"});
    EXPECT_FALSE(help.options.has_value());
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_THAT(out.str(), HasSubstr("Usage: vaskel-check [options] MODEL.xml [QUERIES]\n"));
    EXPECT_THAT(out.str(), HasSubstr("--search-order"));

    const CheckCommandLine refused = read({"--hashtable-size", "40", model});
    EXPECT_FALSE(refused.options.has_value());
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(err.str(), "vaskel-check: Invalid value 40 used for hash table size\n");

    // Values past the ranges the server shows its client are refused as the server refuses them.
    const CheckCommandLine pastRange = read({"--histogram-bar-count", "2147483648", model});
    EXPECT_EQ(pastRange.exitStatus, 1);
    EXPECT_EQ(err.str(), "vaskel-check: Invalid value 2147483648.000000 used for --histogram-bar-count\n");

    const CheckCommandLine unknownValue = read({"--search-order", "fast", model});
    EXPECT_EQ(unknownValue.exitStatus, 1);
    EXPECT_THAT(err.str(), HasSubstr("vaskel-check: "));
}

// The tool prints no traces and writes no files: its help does not offer the options that
// would ask for them, and it refuses them, except the kind of trace the searches record.
TEST_F(CheckDriver, OptionsForTracesAndFilesAreNotOffered)
{
    read({"--help"});
    EXPECT_THAT(out.str(), HasSubstr("No trace is printed: -t N (--diagnostic N) only chooses"));
    for (const char* option : {"[ --diagnostic ]", "--prefix", "--post-symbolic", "--pre-symbolic", "--save-trace",
                               "--save-system", "--fmu"})
        EXPECT_THAT(out.str(), testing::Not(HasSubstr(option))) << option;
    for (const char* option : {"--search-order", "--hashtable-size", "--summary", "--seed", "--nosummary"})
        EXPECT_THAT(out.str(), HasSubstr(option)) << option;

    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"-y", model}, {"-Y", model}, {"-f", "trace", model}, {"-X", "trace", model},
          {"--save-system", "saved.xml", model}, {"--fmu", "out", model}}) {
        const CheckCommandLine refused = read(words);
        EXPECT_FALSE(refused.options.has_value()) << words.front();
        EXPECT_EQ(refused.exitStatus, 1) << words.front();
        EXPECT_THAT(err.str(), HasSubstr("vaskel-check: this tool ")) << words.front();
    }

    const CheckCommandLine shortest = read({"-t1", model});
    ASSERT_TRUE(shortest.options.has_value()) << err.str();
    EXPECT_EQ(shortest.options->traceCriterion, 3);
}

// The values the help gives for the options not given are theirs: giving each of them changes
// nothing in the options an empty option text leaves.
TEST_F(CheckDriver, TheHelpListsTheTrueDefaults)
{
    read({"--help"});
    VerificationOptions none;
    parseOptionString(none, "");
    ASSERT_FALSE(checkOptionDefaults().empty());
    for (const std::string& option : checkOptionDefaults()) {
        EXPECT_THAT(out.str(), HasSubstr("\n  " + option + "\n"));
        VerificationOptions given;
        parseOptionString(given, option);
        // The seed not given is read from the clock, which may have moved on since `none`.
        given.seed = none.seed;
        EXPECT_EQ(given, none) << option;
    }
    // The text of the option says 1.
    EXPECT_THAT(out.str(), HasSubstr("\n  --strategy-store 0\n"));
    EXPECT_THAT(out.str(), HasSubstr("--version"));
}

TEST_F(CheckDriver, VersionAndUsage)
{
    const CheckCommandLine version = read({"--version"});
    EXPECT_FALSE(version.options.has_value());
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_THAT(out.str(), testing::MatchesRegex("vaskel-check \\(Vaskel [0-9]+\\.[0-9]+\\.[0-9]+\\)\n"));
    EXPECT_EQ(err.str(), "");

    const CheckCommandLine nothing = read({});
    EXPECT_EQ(nothing.exitStatus, 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "Usage: vaskel-check [options] MODEL.xml [QUERIES]\n"
                         "Try 'vaskel-check --help' for the options.\n");
}

// A wrong command line says what is wrong, then the usage; nothing is taken for a file name
// that looks like an option.
TEST_F(CheckDriver, UsageErrorsAreSaid)
{
    struct Case
    {
        std::vector<std::string> words;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{"--no-such-option", "model.xml"}, "vaskel-check: unrecognised option '--no-such-option'\n"},
        {{"model.xml", "-k"}, "vaskel-check: unrecognised option '-k'\n"},
        {{"-q"}, "vaskel-check: invalid number of arguments\n"},
        {{"a.xml", "b.q", "c.q"}, "vaskel-check: invalid number of arguments\n"},
        {{"model"}, "vaskel-check: unrecognized file extension, can't guess the query file\n"},
    };
    for (const Case& wrong : cases) {
        const CheckCommandLine refused = read(wrong.words);
        EXPECT_FALSE(refused.options.has_value()) << wrong.message;
        EXPECT_EQ(refused.exitStatus, 1) << wrong.message;
        EXPECT_EQ(err.str(), std::string(wrong.message) + "Usage: vaskel-check [options] MODEL.xml [QUERIES]\n"
                                 "Try 'vaskel-check --help' for the options.\n");
    }
}

TEST_F(CheckDriver, FoldersAreNotModelOrQueryFiles)
{
    const CheckCommandLine queryFolder = read({model, folder.string()});
    bool ok = true;
    queriesOf(*queryFolder.options, ok);
    EXPECT_FALSE(ok);
    EXPECT_THAT(err.str(), HasSubstr(folder.string() + ": a folder, not a query file\n"));

    err.str("");
    const CheckCommandLine modelFolder = read({folder.string() + "/.", model});
    EXPECT_FALSE(loadCheckModel(*modelFolder.options, document, {}, err));
    EXPECT_EQ(err.str(), folder.string() + "/.: a folder, not a model file\n");
}

// A device never ends (/dev/zero was read for ever): it is refused before it is opened. A pipe
// ends with its writer and is read.
TEST_F(CheckDriver, DevicesAreNotModelOrQueryFilesButPipesAre)
{
    for (const std::string device : {"/dev/zero", "/dev/full"}) {
        err.str("");
        TIRNA::TimedAutomataSystem deviceModel;
        EXPECT_FALSE(loadCheckModel(*read({device, model}).options, deviceModel, {}, err));
        EXPECT_EQ(err.str(), device + ": a device, not a file\n");
    }

    bool ok = true;
    queriesOf(*read({model, "/dev/zero"}).options, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(err.str(), "/dev/zero: a device, not a file\n");

    const fs::path pipe = folder / "queries.pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // A query file that is a pipe is read until its writer closes it; one that no one writes
    // for a second is said to be waited for.
    for (const int delay : {0, 1500}) {
        err.str("");
        std::thread writer([&pipe, delay] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            std::ofstream(pipe) << "E<> true\n";
        });
        const std::optional<std::vector<CheckQuery>> fromPipe =
            readCheckQueries(*read({model, pipe.string()}).options, document, *builder, err);
        writer.join();
        ASSERT_TRUE(fromPipe.has_value()) << err.str();
        ASSERT_EQ(fromPipe->size(), 1u);
        EXPECT_EQ(fromPipe->front().record->formula.toString(), "E<> true");
        EXPECT_EQ(err.str(), delay == 0 ? "" : pipe.string() + ": a pipe that no one has written yet: waiting for its writer\n");
    }
    // A model file is read again to place its errors: a pipe cannot be.
    err.str("");
    TIRNA::TimedAutomataSystem pipeModel;
    EXPECT_FALSE(loadCheckModel(*read({pipe.string(), model}).options, pipeModel, {}, err));
    EXPECT_EQ(err.str(), pipe.string() + ": a pipe, not a file\n");
}

// A query file that cannot be read to its end, or that holds a NUL (the parser would take the
// text before it for the whole query), is refused at once, naming the file.
TEST_F(CheckDriver, UnreadableQueryFilesAndNulAreRefused)
{
    const struct
    {
        std::string file;
        std::string said;
    } cases[] = {
        {"/proc/self/mem", "/proc/self/mem: cannot read the query file: Input/output error\n"},
        {write("nul.q", std::string("E<> v == 1\nE<> P.B") + '\0' + " && false\n"),
         (folder / "nul.q").string() + ":2:8: error: the character NUL, which no query holds\n"},
    };
    bool ok = true;
    queriesOf(*read({model}).options, ok);
    ASSERT_TRUE(ok) << err.str();
    for (const auto& c : cases) {
        err.str("");
        EXPECT_FALSE(readCheckQueries(*read({model, c.file}).options, document, *builder, err).has_value()) << c.file;
        EXPECT_EQ(err.str(), c.said);
    }
}

// A query file is read as it streams in, a line at a time: lines without a query cost
// nothing, and the queries after a hundred thousand of them keep their lines.
TEST_F(CheckDriver, QueryFilesOfManyLinesAreReadLineByLine)
{
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += "//\n";
    text += "E<> nothing\n" + std::string(100000, '\n') + "E<> P.B\n";
    bool ok = false;
    EXPECT_THAT(queriesOf(*read({model, write("long.q", text)}).options, ok), ElementsAre("error: E<> nothing", "E<> P.B"));
    EXPECT_TRUE(ok) << err.str();
    EXPECT_THAT(errorsOf(0), HasSubstr("$Unknown_identifier: nothing at line 100001 column 4"));
    EXPECT_EQ(queries[1].source.line, 200002u);
}

// A query file is read as the model reader reads a document: a UTF-8 byte-order mark at the
// start is dropped, and CR LF and a lone CR end lines as LF does.
TEST_F(CheckDriver, AByteOrderMarkAndEveryLineEndAreReadAsTheModelReaderReadsThem)
{
    const std::string file =
        write("ends.q", "\xEF\xBB\xBF" "E<> P.B\rE<> nothing\r\n\r\rA[] v <= 1 \\\r  && v >= 0\r// EXPECT:F\r");
    bool ok = false;
    EXPECT_THAT(queriesOf(*read({model, file}).options, ok),
                ElementsAre("E<> P.B", "error: E<> nothing", "A[] v <= 1 && v >= 0"));
    EXPECT_TRUE(ok) << err.str();
    EXPECT_THAT(errorsOf(1), HasSubstr("nothing at line 2 column 4"));
    EXPECT_EQ(queries[2].source.line, 5u);
    EXPECT_EQ(queries[2].record->expectation, Expectation{JOB_UNSATISFIED});

    // Only the whole mark, and only at the start.
    const std::string part = write("part.q", "\xEF\xBB" "E<> P.B\nE<> P.B \xEF\xBB\xBF\n");
    const auto read = readCheckQueries(*this->read({model, part}).options, document, *builder, err);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), 2u);
    EXPECT_EQ(read->at(0).record, nullptr);
    EXPECT_EQ(read->at(1).record, nullptr);
}

// A NUL stops the reading where it stands, however large the file; so does a query line
// longer than any query (a file of one endless line would otherwise take all memory).
TEST_F(CheckDriver, ReadingStopsAtANulOrAnEndlessLine)
{
    const std::string sparse = write("sparse.q", "E<> P.B\n");
    fs::resize_file(sparse, std::uintmax_t(8) << 30);
    std::string endless(std::size_t(16) << 20, 'x');
    endless = "E<> P.B\n\n/* " + endless + " */ E<> P.B\n";
    const struct
    {
        std::string file;
        std::string said;
    } cases[] = {
        {sparse, ":2:1: error: the character NUL, which no query holds\n"},
        {write("endless.q", endless),
         ":3:1: error: a query line (with its comments and joined lines) longer than 16777216 bytes\n"},
    };
    bool ok = true;
    queriesOf(*read({model}).options, ok);
    for (const auto& c : cases) {
        err.str("");
        EXPECT_FALSE(readCheckQueries(*read({model, c.file}).options, document, *builder, err).has_value());
        EXPECT_EQ(err.str(), c.file + c.said);
    }
}

TEST_F(CheckDriver, WithoutQueryFileTheModelsOwnQueriesAreRead)
{
    const CheckCommandLine commandLine = read({model});
    bool ok = false;
    EXPECT_THAT(queriesOf(*commandLine.options, ok), ElementsAre("E<> P.B", "A[] v <= 1"));
    EXPECT_TRUE(ok) << err.str();
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(builder->getProperties().back().options, (Pairs{{"--search-order", "1"}}));
}

TEST_F(CheckDriver, TheQueryFileBesideTheModelIsUsedWhenItExists)
{
    write("model.q", "A[] not deadlock\n/* EXPECT:F */\nE<> v == 1\n");
    const CheckCommandLine commandLine = read({model});
    bool ok = false;
    EXPECT_THAT(queriesOf(*commandLine.options, ok), ElementsAre("A[] !deadlock", "E<> v == 1"));
    EXPECT_TRUE(ok);

    // In test mode only the queries with an expectation run.
    VerificationOptions testMode = *commandLine.options;
    EXPECT_EQ(selectCheckQueries(testMode, queries).size(), 2u);
    testMode.testAlpha = 0.05;
    const std::vector<CheckQuery> selected = selectCheckQueries(testMode, queries);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected.front().record->type, PROPERTY_AG);
}

TEST_F(CheckDriver, AGivenQueryFileMustExist)
{
    const CheckCommandLine commandLine = read({model, (folder / "missing.q").string()});
    bool ok = true;
    queriesOf(*commandLine.options, ok);
    EXPECT_FALSE(ok);
    EXPECT_THAT(err.str(), HasSubstr("missing.q: cannot open the query file: No such file or directory"));
}

// A query with errors keeps them, with their positions in the file, and the queries around
// it are read as if it were not there; an annotation after it is its own, not the one's
// before it.
TEST_F(CheckDriver, AQueryWithErrorsKeepsThemAndTheOthersAreRead)
{
    const std::string file = write("bad.q", "E<> P.B\n/* a comment\n   over two lines */\n  E<> nothing  \n"
                                            "// EXPECT:T\nA[] v <= 1\nE<> (\n// EXPECT:F\n");
    const CheckCommandLine commandLine = read({model, file});
    bool ok = false;
    EXPECT_THAT(queriesOf(*commandLine.options, ok),
                ElementsAre("E<> P.B", "error: E<> nothing", "A[] v <= 1", "error: E<> ("));
    EXPECT_TRUE(ok);
    EXPECT_EQ(err.str(), "");
    EXPECT_THAT(errorsOf(1), HasSubstr("$Unknown_identifier: nothing at line 4 column 6 to line 4 column 13"));
    EXPECT_THAT(errorsOf(3), HasSubstr("line 7"));
    EXPECT_FALSE(document.hasErrors());
    EXPECT_FALSE(queries[0].record->expectation.has_value());
    EXPECT_FALSE(queries[2].record->expectation.has_value());

    // In test mode the queries with errors are shown too.
    VerificationOptions testMode = *commandLine.options;
    testMode.testAlpha = 0.05;
    EXPECT_EQ(selectCheckQueries(testMode, queries).size(), 2u);
}

// EXPECT annotations are read from line comments as from block comments.
TEST_F(CheckDriver, LineCommentsCarryExpectations)
{
    const std::string file = write("expect.q", "E<> P.B\n// EXPECT:F\nA[] v <= 1 \\\n  && v >= 0\n//EXPECT:0.5\n");
    const CheckCommandLine commandLine = read({model, file});
    bool ok = false;
    EXPECT_THAT(queriesOf(*commandLine.options, ok), ElementsAre("E<> P.B", "A[] v <= 1 && v >= 0"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(queries[0].record->expectation, Expectation{JOB_UNSATISFIED});
    EXPECT_EQ(queries[1].record->expectation, Expectation{0.5});
}

// Each query keeps its text as written, so that two different queries never show as one.
TEST_F(CheckDriver, QueriesKeepTheirTextAsWritten)
{
    const std::string file = write("forms.q", "  E<> P.B  \nA[] not (v > 1)\nE<> P.B && v == 1 // reached\n"
                                              "sup: v\nA[] v <= 1 \\\n  && v >= 0\n");
    const CheckCommandLine commandLine = read({model, file});
    bool ok = false;
    queriesOf(*commandLine.options, ok);
    ASSERT_TRUE(ok) << err.str();
    std::vector<std::string> texts;
    for (const CheckQuery& query : queries)
        texts.push_back(query.text);
    EXPECT_THAT(texts, ElementsAre("E<> P.B", "A[] not (v > 1)", "E<> P.B && v == 1 // reached", "sup: v",
                                   "A[] v <= 1 \\\n  && v >= 0"));
    EXPECT_EQ(queries[3].source.file, file);
    EXPECT_EQ(queries[3].source.line, 4u);
}

// Problems name the file and its line (the element's line plus the line inside its text),
// with the column counted from 1 as the protocol counts it.
TEST_F(CheckDriver, ModelProblemsNameTheFileAndTheLine)
{
    const std::string broken = write("broken.xml", "<nta><declaration>int v;\nclock x;</declaration>\n"
                                                   "<template><name>P</name><location id=\"a\"><label kind=\"invariant\">\n"
                                                   "x &lt;= 2 &amp;&amp;\n  y &lt; 1</label></location>\n"
                                                   "<init ref=\"a\"/></template><system>system P;</system></nta>\n");
    EXPECT_FALSE(loadCheckModel(*read({broken}).options, document, {}, err));
    EXPECT_EQ(err.str(), broken + ":5:3: error: $Unknown_identifier: y in /nta/template[1]/location[1]/label[1]\n");

    // A fault of the document itself lies at libxml2's line and column.
    err.str("");
    const std::string cut = write("cut.xml", "<nta>\n<declaration>int v;</declaration>\n<template>");
    TIRNA::TimedAutomataSystem cutDocument;
    EXPECT_FALSE(loadCheckModel(*read({cut}).options, cutDocument, {}, err));
    EXPECT_THAT(err.str(), testing::StartsWith(cut + ":3:"));
    EXPECT_THAT(err.str(), HasSubstr(": error: Unexpected end"));

}

// A query's errors lie in the query file; without a file they keep their place in the text.
TEST_F(CheckDriver, QueryProblemsNameTheQueryFile)
{
    const std::string file = write("bad.q", "E<> P.B\n\n  E<> nothing\n");
    bool ok = false;
    queriesOf(*read({model, file}).options, ok);
    ASSERT_EQ(queries.size(), 2u);
    std::ostringstream placed;
    writeCheckProblems(queries[1].errors, 0, "error", model, queries[1].source.file, placed);
    EXPECT_EQ(placed.str(), file + ":3:7: error: $Unknown_identifier: nothing\n");
    placed.str("");
    writeCheckProblems(queries[1].errors, 0, "error", "", "", placed);
    EXPECT_EQ(placed.str(), "error: $Unknown_identifier: nothing at line 3 column 7\n");

}

// The errors of one of the model's queries lie in the model, on the line of its formula.
TEST_F(CheckDriver, ModelQueryProblemsNameTheModel)
{
    std::string text = modelText;
    text.replace(text.find("A[] v &lt;= 1"), 13, "A[] w &lt;= 1");
    const std::string withQuery = write("query.xml", text);
    bool ok = false;
    queriesOf(*read({withQuery}).options, ok);
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(queries[1].text, "A[] w <= 1");
    EXPECT_EQ(queries[1].source.path, "/nta/queries/query[2]/formula");
    std::ostringstream placed;
    writeCheckProblems(queries[1].errors, 0, "error", withQuery, queries[1].source.file, placed);
    EXPECT_EQ(placed.str(), withQuery + ":14:5: error: $Unknown_identifier: w in /nta/queries/query[2]/formula\n");
}

// "-W" leaves the warnings out; errors are still written.
TEST_F(CheckDriver, WarningsAreLeftOutWithW)
{
    const std::string strict = write("strict.xml", "<nta><declaration>clock x;</declaration>\n<template><name>P</name>"
                                                   "<location id=\"a\"><label kind=\"invariant\">x &lt; 2</label>"
                                                   "</location><init ref=\"a\"/></template><system>system P;</system>"
                                                   "<queries><query><formula>E&lt;&gt; P.A</formula></query></queries></nta>");
    const std::string file = write("strict.q", "E<> P.A && x < 2\n");
    EXPECT_TRUE(loadCheckModel(*read({strict}).options, document, {}, err));
    EXPECT_EQ(err.str(), strict + ":2:1: warning: $Strict_invariant in /nta/template[1]/location[1]/label[1]\n");

    const CheckCommandLine quiet = read({"-W", strict, file});
    ASSERT_TRUE(quiet.options.has_value());
    EXPECT_FALSE(quiet.options->warnings);
    TIRNA::TimedAutomataSystem again;
    EXPECT_TRUE(loadCheckModel(*quiet.options, again, {}, err));
    auto propertyBuilder = std::make_shared<PropertyBuilder>(again, nullptr);
    ASSERT_TRUE(readCheckQueries(*quiet.options, again, *propertyBuilder, err).has_value());
    EXPECT_EQ(err.str(), "");
    EXPECT_TRUE(read({strict}).options->warnings);
}

TEST_F(CheckDriver, ModelErrorsAreReported)
{
    const std::string broken = write("broken.xml", R"(<nta><declaration>int v = ;</declaration>
        <template><name>P</name><location id="a"/><init ref="a"/></template><system>system P;</system></nta>)");
    const CheckCommandLine commandLine = read({broken});
    EXPECT_FALSE(loadCheckModel(*commandLine.options, document, {}, err));
    EXPECT_THAT(err.str(), HasSubstr("error: $syntax_error"));

    TIRNA::TimedAutomataSystem missing;
    VerificationOptions options = *commandLine.options;
    options.modelFile = (folder / "absent.xml").string();
    EXPECT_FALSE(loadCheckModel(options, missing, {}, err));
}

// The query loop over a checker whose searches answer by script (checker_test_support.h):
// each query's text, its status and the checker's message; errors on the error stream.
class CheckQueries : public testing::Test
{
protected:
    void SetUp() override
    {
        checker_test::script = checker_test::Script();
        options.seed = 1;
        ASSERT_TRUE(loadXTAString("clock x; int v;\nprocess P() { state A; init A; }\nsystem P;\n", &document, true));
    }
    void TearDown() override { checker_test::running = nullptr; }

    // `expected` gives the first records their EXPECT annotations, in order.
    int run(const std::vector<std::string>& texts, const std::vector<JobStatus>& expected = {})
    {
        auto checker = std::make_shared<checker_test::ScriptedChecker>(
            document, options, [](TIRNA::TimedAutomataSystem&) { return std::make_unique<checker_test::FakeCompiler>(); });
        checker_test::running = checker.get();
        checker->initialise();
        builder = checker->makePropertyBuilder();
        for (const std::string& text : texts)
            builder->parse(text.c_str());
        EXPECT_FALSE(document.hasErrors());
        std::vector<CheckQuery> queries;
        auto expectation = expected.begin();
        auto text = texts.begin();
        for (Property& record : builder->getProperties()) {
            if (expectation != expected.end())
                record.expectation = Expectation{*expectation++};
            queries.push_back({&record, text != texts.end() ? *text++ : "", {}, source});
        }
        // The queries with errors, parsed the same way, keep their errors.
        std::vector<CheckQuery> failed;
        for (const std::string& failing : failingTexts) {
            builder->parse(failing.c_str());
            failed.push_back({nullptr, failing, document.getErrors(), source});
            document.clearErrors();
        }
        queries.insert(queries.begin() + static_cast<std::ptrdiff_t>(std::min(failedAt, queries.size())),
                       failed.begin(), failed.end());
        return runCheckQueries(*checker, queries, summary, out, err, writeAfterAnswer);
    }

    TIRNA::TimedAutomataSystem document;
    VerificationOptions options;
    // Where every query was written (nowhere: problems are placed in their text only).
    QuerySource source;
    bool summary = false;
    QueryAnswerWriter writeAfterAnswer;
    // Queries with errors, run before the record at `failedAt`.
    std::vector<std::string> failingTexts;
    std::size_t failedAt = 0;
    std::shared_ptr<PropertyBuilder> builder;
    std::ostringstream out;
    std::ostringstream err;
};

TEST_F(CheckQueries, EachQueryWithItsStatusAndMessage)
{
    EXPECT_EQ(run({"E<> P.A", "sup: x"}), 0);
    EXPECT_EQ(out.str(), "E<> P.A\n status: unsatisfied\nsup: x\n status: satisfied\nsup{true}:\nx < inf\n");
    EXPECT_EQ(err.str(), "");
}

TEST_F(CheckQueries, WhatIsWrittenAfterAnAnswerFollowsItsMessageBeforeTheSummary)
{
    summary = true;
    writeAfterAnswer = [](const AbstractJob& job, std::size_t queryNumber, std::ostream& stream) {
        stream << "after " << queryNumber << (job.status == JOB_SATISFIED ? " satisfied\n" : "\n");
    };
    EXPECT_EQ(run({"E<> P.A", "sup: x"}), 0);
    EXPECT_EQ(out.str(), "E<> P.A\n status: unsatisfied\nafter 1\n explored states: 0\nsup: x\n status: "
                         "satisfied\nsup{true}:\nx < inf\nafter 2 satisfied\n explored states: 0\n");
}

TEST_F(CheckQueries, AFailedQueryDoesNotStopTheOthers)
{
    options.exploration = 1;
    EXPECT_EQ(run({"E[] P.A", "A[] P.A"}), CHECK_QUERY_FAILED);
    EXPECT_THAT(out.str(), HasSubstr("E[] P.A\n status: error\n"));
    EXPECT_THAT(err.str(), HasSubstr("Randomized exploration is supported only for A[] and E<> queries.\n"));
    EXPECT_THAT(out.str(), HasSubstr("A[] P.A\n not checked: "));
}

// A query that fails as a whole is placed at its start.
TEST_F(CheckQueries, AFailedQueryIsPlacedAtItsLine)
{
    options.exploration = 1;
    source = {"queries.q", "", 4};
    EXPECT_EQ(run({"E[] P.A"}), CHECK_QUERY_FAILED);
    EXPECT_EQ(err.str(), "queries.q:4:1: error: Randomized exploration is supported only for A[] and E<> queries.\n");
}

TEST_F(CheckQueries, AQueryWithErrorsIsShownInItsPlace)
{
    failingTexts = {"E<> nothing"};
    failedAt = 1;
    EXPECT_EQ(run({"E<> P.A", "sup: x"}), CHECK_QUERY_FAILED);
    EXPECT_EQ(out.str(), "E<> P.A\n status: unsatisfied\nE<> nothing\n status: error\nsup: x\n status: "
                         "satisfied\nsup{true}:\nx < inf\n");
    EXPECT_THAT(err.str(), testing::StartsWith("error: $Unknown_identifier: nothing"));
}

// In test mode a result that does not meet its expectation decides the exit status, over a
// query that failed or could not be checked.
TEST_F(CheckQueries, AFailedExpectationDecidesTheExitStatus)
{
    options.testAlpha = 0.05;
    // The checker writes the verdict lines on standard output.
    testing::internal::CaptureStdout();
    EXPECT_EQ(run({"E<> P.A", "sup: x"}, {JOB_UNSATISFIED, JOB_SATISFIED}), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " -- Test passed.\n -- Test passed.\n");

    testing::internal::CaptureStdout();
    EXPECT_EQ(run({"E<> P.A", "sup: x", "Pr[<=10](<> P.A)"}, {JOB_SATISFIED, JOB_SATISFIED}),
              CHECK_EXPECTATION_FAILED);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " -- Test failed: expected \"satisfied\", got \"unsatisfied\".\n -- Test passed.\n");
}

TEST_F(CheckQueries, QueriesThisBuildCannotCheckAreSaidSo)
{
    checker_test::script.goalInitially = true;
    EXPECT_EQ(run({"E<> P.A", "Pr[<=10](<> P.A)"}), CHECK_UNAVAILABLE);
    EXPECT_EQ(out.str(), "E<> P.A\n status: satisfied\nPr[<=10](<> P.A)\n not checked: Statistical model checking "
                         "is not available in this build\n");
}

TEST(CheckLibraryPaths, LibBesideTheProgramThenItsFolder)
{
    EXPECT_THAT(checkLibraryPaths("/opt/v/bin/vaskel-check"),
                ElementsAre(fs::path("/opt/v/bin/lib"), fs::path("/opt/v/bin")));
    EXPECT_THAT(checkLibraryPaths("vaskel-check"), ElementsAre(fs::path("lib"), fs::path("")));
}

}  // namespace

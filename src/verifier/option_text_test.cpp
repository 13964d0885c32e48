/*
 * Checks how option text, name/value pairs and command lines end up in a VerificationOptions
 * record, and what is raised when they can't. Most tests go through two helpers: one returns the
 * record that a text produces from a default one, the other turns success or failure into a
 * string, empty meaning accepted. Tests that must show a record unchanged, or apply two texts in a
 * row, hold their own record and call the parser directly. Refusals come in two stages: parser
 * errors arrive before the record is written, while range errors come from interpreting the parsed
 * values.
 */
#include "verifier/option_text.h"

#include "verifier/option_groups.h"
#include "verifier/option_ranges.h"
#include "verifier/options_exception.h"

#include <boost/program_options/errors.hpp>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <typeinfo>
#include <string>
#include <vector>

namespace {

// A record after applying `text` to a default record.
VerificationOptions applied(const std::string& text)
{
    VerificationOptions options;
    options.seed = 0;  // the default seed is the clock: records built a second apart differ
    // The seed is fixed before parsing, not after, so a seed in the text still wins: "--seed 42"
    // gives 42 here.
    parseOptionString(options, text);
    return options;
}

// One row of the refusal table: a text that must fail and the exact message it must fail with.
// Both pointers refer to string literals, so rows can be copied freely by the test framework.
struct RefusedText
{
    const char* text;
    const char* message;
};

class OptionTextRefusal : public testing::TestWithParam<RefusedText>
{
};

// Only OptionsException is caught. A parser error of the library escapes the body and fails the
// test, so each row also pins down which kind of error its text raises.
TEST_P(OptionTextRefusal, RaisesOptionsExceptionWithItsMessage)
{
    VerificationOptions options;
    try {
        parseOptionString(options, GetParam().text);
        FAIL() << "accepted: " << GetParam().text;
    } catch (const OptionsException& e) {
        EXPECT_STREQ(e.what(), GetParam().message);
    }
}

// Test names from the option text: letters and digits kept, everything else '_'.
std::string caseName(const testing::TestParamInfo<RefusedText>& info)
{
    // The index keeps names unique where different texts turn into the same characters; the
    // framework needs distinct names made of letters, digits and underscores. Row 0, "-H 4",
    // becomes "0__H_4".
    std::string name = std::to_string(info.index) + "_";
    for (const char* c = info.param.text; *c != '\0'; ++c) {
        // isalnum is undefined for negative values, which a plain char may hold, hence the cast.
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    }
    return name;
}

// Messages are compared whole, including number formatting: integers appear as given, reals with
// six decimals, so 0.6 shows as 0.600000. The -T rows fail for a combination, not a range: 2 is a
// valid state representation by itself, and -Z selects that same 2. The nan rows matter because
// nan compares false with both ends of a range, so a plain "below low or above high" test would
// let it through.
INSTANTIATE_TEST_SUITE_P(
    Values, OptionTextRefusal,
    testing::Values(
        RefusedText{"-H 4", "Invalid value 4 used for hash table size"},
        RefusedText{"--hashtable-size 33", "Invalid value 33 used for hash table size"},
        RefusedText{"--test-alpha 0.6", "Invalid value 0.600000 used for --test-alpha"},
        RefusedText{"--test-alpha -0.1", "Invalid value -0.100000 used for --test-alpha"},
        RefusedText{"-T --state-representation 2", "Cannot optimize time consumption when bit-state hashing is used."},
        RefusedText{"-T -Z", "Cannot optimize time consumption when bit-state hashing is used."},
        RefusedText{"-t 3", "Invalid value 3 used for diagnostic"},
        RefusedText{"-t -2", "Invalid value -2 used for diagnostic"},
        RefusedText{"--filter 3", "Invalid value 3 used for --filter"},
        RefusedText{"-S 4", "Invalid value 4 used for state-space optimization"},
        RefusedText{"--exploration 2", "Invalid value 2 used for exploration"},
        RefusedText{"--rand-heur 5", "Invalid value 5 used for randomized heuristic"},
        RefusedText{"--discrete-representation 2", "Invalid value 2 used for discrete representation"},
        RefusedText{"-n 5", "Invalid value 5 used for extrapolation"},
        RefusedText{"-o 5", "Invalid value 5 used for search order"},
        RefusedText{"--learning-method -2", "Invalid value -2 used for learning method"},
        RefusedText{"--backwards-order 2", "Invalid value 2 used for backward order"},
        RefusedText{"--generate-strategy 3", "Invalid value 3 used for strategy type"},
        RefusedText{"--priority-order 5", "Invalid value 5 used for MOLV search priority"},
        RefusedText{"--strategy-store 2", "Invalid value 2 used for --strategy-store"},
        // Choices the client sends wrongly are refused, never ignored and never fatal.
        RefusedText{"--state-representation 4", "Invalid value 4 used for state representation"},
        RefusedText{"--state-representation -1", "Invalid value -1 used for state representation"},
        RefusedText{"-O xml", "Could not recognize the output format: xml"},
        RefusedText{"--alpha nan", "Invalid value nan used for --alpha"},
        RefusedText{"--resolution 1e12", "Invalid value 1000000000000.000000 used for --resolution"},
        RefusedText{"--resolution nan", "Invalid value nan used for --resolution"},
        RefusedText{"--histogram-bar-count -3", "Invalid value -3.000000 used for --histogram-bar-count"},
        // Words the splitter cannot read.
        RefusedText{"-t \\q", "Invalid option text: unknown escape sequence"},
        RefusedText{"--alpha 0.3 -t 1 \\", "Invalid option text: cannot end with escape"}),
    caseName);

TEST(OptionText, BoundaryValuesAreAccepted)
{
    EXPECT_EQ(applied("-H 5").hashtableSize, 5u);
    EXPECT_EQ(applied("-H 32").hashtableSize, 32u);
    EXPECT_EQ(applied("--test-alpha 0.5").testAlpha, 0.5);
    EXPECT_EQ(applied("--state-representation 2").stateRepresentation, 2);
    EXPECT_EQ(applied("--filter 2").learning.filterMethod, 2u);
}

// What applying `text` to a default record gives: "" when applied, else the message.
std::string refusal(const std::string& text)
{
    // Catching std::exception folds range errors and the library's parser errors into one string,
    // so callers can compare messages without knowing which stage refused the text.
    try {
        applied(text);
        return "";
    } catch (const std::exception& e) {
        return e.what();
    }
}

// Every option with a range (the ranges the client's dialog shows) takes its two ends and
// refuses what lies just past them, with the message "Invalid value ... used for --name":
// values past them ask for billions of histogram bars, runs without end and the like.
TEST(OptionText, EveryOptionWithARangeTakesItsEndsAndRefusesWhatIsPast)
{
    VerificationOptions record;
    // This description is used just to look up the value type of each option; the texts below are
    // parsed against fresh records made by the helper.
    const auto all = makeAllOptions(record);
    for (const OptionRange& range : optionRanges) {
        const std::string option = std::string("--") + range.name;
        // The lookup asks for the full name (false turns off prefix matching). The semantic object
        // is reached through a base class without type information, so a cast to typed_value_base
        // is needed to ask what type the option converts to.
        const auto* typed = dynamic_cast<const boost::program_options::typed_value_base*>(
            all.find(range.name, false).semantic().get());
        // ASSERT rather than EXPECT, because the next line dereferences the pointer and must not
        // run on null.
        ASSERT_NE(typed, nullptr) << option;
        const bool real = typed->value_type() == typeid(double);
        const auto text = [](double value) {
            std::ostringstream out;
            // Seventeen digits keep a double exact. With the default of six, 1.000000001 would
            // print as 1 and fall back inside the range, and 1000001 would print as 1e+06, which
            // is the wrong number.
            out.precision(17);
            out << value;
            return out.str();
        };
        // Real options are tested a billionth past the end, integer options one whole step past
        // it. Scaling cannot move a zero, so a low end of 0 uses a fixed step and gives -1e-9; a
        // high end of 1 gives 1.000000001.
        const double below = real ? range.low - (range.low == 0 ? 1e-9 : range.low * 1e-9) : range.low - 1;
        const double above = real ? range.high * (1 + 1e-9) : range.high + 1;
        EXPECT_EQ(refusal(option + " " + text(range.low)), "") << option;
        EXPECT_EQ(refusal(option + " " + text(range.high)), "") << option;
        for (const double past : {below, above}) {
            const std::string message = refusal(option + " " + text(past));
            // The number itself is not compared, since six decimals can hide the tiny step: -1e-9
            // does not show in them. The start and the option name at the end are enough to
            // identify the refusal.
            EXPECT_TRUE(message.starts_with("Invalid value ") && message.ends_with(" used for " + option))
                << option << " " << text(past) << ": " << message;
        }
    }
    // One past the largest 32-bit signed integer. The decimals in the message show that the bar
    // count is read as a real number and checked before it is rounded.
    EXPECT_EQ(refusal("--histogram-bar-count 2147483648"),
              "Invalid value 2147483648.000000 used for --histogram-bar-count");
    EXPECT_EQ(refusal("--good-runs 1000001"), "Invalid value 1000001 used for --good-runs");
    EXPECT_EQ(refusal("--rtimeout 0"), "Invalid value 0 used for --rtimeout");
    EXPECT_EQ(refusal("--alpha 0"), "Invalid value 0.000000 used for --alpha");
}

// The options chosen from a list of values take the first and the last the engine knows and
// refuse what lies past them.
TEST(OptionText, EveryChoiceTakesItsEndsAndRefusesWhatIsPast)
{
    const struct
    {
        const char* option;
        int lowest;
        int highest;
        const char* named;  // as the message names the option
    } choices[] = {
        {"--search-order", 0, 4, "search order"},
        {"--exploration", 0, 1, "exploration"},
        {"--statespace-consumption", 0, 3, "state-space optimization"},
        {"--state-representation", 0, 3, "state representation"},
        {"--discrete-representation", 0, 1, "discrete representation"},
        {"--diagnostic", -1, 2, "diagnostic"},
        {"--backwards-order", 0, 1, "backward order"},
        {"--priority-order", 0, 4, "MOLV search priority"},
        {"--generate-strategy", -1, 2, "strategy type"},
        {"--strategy-store", 0, 1, "--strategy-store"},
        {"--extrapolation", 0, 4, "extrapolation"},
        {"--hashtable-size", 5, 32, "hash table size"},
        {"--filter", 0, 2, "--filter"},
        {"--learning-method", -1, 5, "learning method"},
        {"--rand-heur", 0, 4, "randomized heuristic"},
    };
    for (const auto& c : choices) {
        const std::string option = c.option;
        EXPECT_EQ(refusal(option + " " + std::to_string(c.lowest)), "") << option;
        EXPECT_EQ(refusal(option + " " + std::to_string(c.highest)), "") << option;
        EXPECT_EQ(refusal(option + " " + std::to_string(c.highest + 1)),
                  "Invalid value " + std::to_string(c.highest + 1) + " used for " + c.named);
        // The unsigned options refuse a sign already as a value that does not convert.
        const std::string below = refusal(option + " " + std::to_string(c.lowest - 1));
        // Two refusals are allowed below the low end. For --diagnostic, -2 converts and fails the
        // range check; for an unsigned option starting at 0, -1 already fails to convert, with the
        // library's "is invalid" message.
        EXPECT_TRUE(below == "Invalid value " + std::to_string(c.lowest - 1) + " used for " + c.named ||
                    below.ends_with("is invalid"))
            << option << ": " << below;
    }
}

TEST(OptionText, TheDeterministicSearchLimitIsAtLeastTheRandomOne)
{
    // The lower deterministic limit is raised, not refused: 0.2 given beside a random limit of 0.7
    // is stored as 0.7.
    const VerificationOptions limits = applied("--random-search-limit 0.7 --deterministic-search-limit 0.2");
    EXPECT_EQ(limits.learning.randomSearchLimit, 0.7);
    EXPECT_EQ(limits.learning.deterministicSearchLimit, 0.7);
}

TEST(OptionText, ResolutionAndBarCountAreRounded)
{
    // Halves go up: 300.5 becomes 301 and 2.5 becomes 3, where rounding to even would give 300 and
    // 2. Truncation would fail these cases as well.
    EXPECT_EQ(applied("-R 300.5").resolution, 301u);
    EXPECT_EQ(applied("--resolution 4000.4").resolution, 4000u);
    EXPECT_EQ(applied("--histogram-bar-count 2.5").histogramBarCount, 3u);
}

TEST(OptionText, DiagnosticSelectsTraceKindAndCriterion)
{
    struct Case
    {
        const char* text;
        int kind;
        int criterion;
    };
    // One number is split into two fields: -1 gives kind 0, 0 gives kind 1, and both 1 and 2 give
    // kind 2, told apart by criterion 3 or 1. "-t-1" also covers a negative value attached to its
    // short option.
    for (const Case& c : {Case{"-t-1", 0, 0}, Case{"-t 0", 1, 0}, Case{"-t 1", 2, 3}, Case{"--diagnostic 2", 2, 1}}) {
        const VerificationOptions options = applied(c.text);
        EXPECT_EQ(options.traceKind, c.kind) << c.text;
        EXPECT_EQ(options.traceCriterion, c.criterion) << c.text;
    }
}

// Both texts go into the same record. The first leaves criterion 3 behind, so the second has to
// write 0 explicitly; on a fresh record a missing reset could go unnoticed.
TEST(OptionText, TraceWithoutCriterionClearsAnEarlierCriterion)
{
    for (const char* later : {"-t0", "-t-1"}) {
        VerificationOptions options;
        parseOptionString(options, "-t1");
        parseOptionString(options, later);
        EXPECT_EQ(options.traceCriterion, 0) << later;
    }
}

TEST(OptionText, SwitchesAreClearedUnlessGiven)
{
    const VerificationOptions cleared = applied("");
    EXPECT_FALSE(cleared.reuseStateSpace);
    EXPECT_FALSE(cleared.silenceProgress);
    const VerificationOptions given = applied("-T -s --summary");
    EXPECT_TRUE(given.reuseStateSpace);
    EXPECT_TRUE(given.silenceProgress);
    EXPECT_TRUE(given.summary);
}

TEST(OptionText, OptionsWithoutEffectLeaveTheRecordAsEmptyTextDoes)
{
    // Whole records are compared, so a change to any compared field is caught. This works because
    // both records come from the helper, which gives them the same seed.
    EXPECT_EQ(applied("--random-semantics 1 --smc-coverage"), applied(""));
    EXPECT_EQ(applied("-V"), applied(""));
}

TEST(OptionText, DiscreteRepresentationCountsTheOtherWayRound)
{
    // The stored value is the inverse of the option: 0 is stored as 1 and 1 as 0. Copying the
    // parsed number directly would swap the two choices.
    EXPECT_EQ(applied("--discrete-representation 0").discreteStorage, 1u);
    EXPECT_EQ(applied("--discrete-representation 1").discreteStorage, 0u);
}

// With all three short forms given, -C decides and the result is 0. An explicit number beats a
// short form, so -Z with 3 gives 3 rather than 2.
TEST(OptionText, ShortHandsOfStateRepresentationYieldToTheExplicitValue)
{
    EXPECT_EQ(applied("-C").stateRepresentation, 0);
    EXPECT_EQ(applied("-Z").stateRepresentation, 2);
    EXPECT_EQ(applied("-A").stateRepresentation, 3);
    EXPECT_EQ(applied("-C -Z -A").stateRepresentation, 0);
    EXPECT_EQ(applied("-Z --state-representation 3").stateRepresentation, 3);
}

// Precedence is the reverse of state representation: here the short form beats the explicit
// number, so "-d -o 3" gives 1. With both short forms, -b decides and gives 0.
TEST(OptionText, SearchOrderShortHandsComeFirst)
{
    EXPECT_EQ(applied("-b -d").searchOrder, 0);
    EXPECT_EQ(applied("-d -o 3").searchOrder, 1);
    EXPECT_EQ(applied("--search-order 4").searchOrder, 4);
}

TEST(OptionText, SymbolicTraceForms)
{
    const VerificationOptions post = applied("-y");
    EXPECT_TRUE(post.symbolicTraces);
    EXPECT_FALSE(post.preStableStates);
    const VerificationOptions both = applied("-y -Y");
    EXPECT_TRUE(both.symbolicTraces);
    EXPECT_TRUE(both.preStableStates);
}

TEST(OptionText, TextValuedOptions)
{
    EXPECT_EQ(applied("-O csvfile").simulationFormat, 1u);
    EXPECT_EQ(applied("--simulation-format std").simulationFormat, 0u);
    // Whether the format was asked for at all: the test tool writes trajectories only then.
    EXPECT_TRUE(applied("--simulation-format std").simulationFormatGiven);
    EXPECT_FALSE(applied("--probability-log runs.log").simulationFormatGiven);
    EXPECT_EQ(applied("--probability-log \"my runs.log\"").probabilityLog, "my runs.log");
    // Quoted and escaped pieces that touch form one word: 'a b', then an escaped blank, then c,
    // joined as "a b c". The doubled backslash is C++ spelling for a single one in the text.
    EXPECT_EQ(applied("-L 'a b'\\ c").probabilityLog, "a b c");
    const VerificationOptions saved = applied("-X trace.xml -x system.xml");
    EXPECT_TRUE(saved.saveTrace);
    EXPECT_EQ(saved.saveTraceFile, "trace.xml");
    EXPECT_EQ(saved.saveSystemFile, "system.xml");
}

// An overlong prefix is cut silently rather than refused: of 300 characters the first 255 remain.
// Giving a prefix also turns symbolic traces on, without -y.
TEST(OptionText, PrefixKeepsAtMost255Characters)
{
    const std::string prefix(300, 'p');
    const VerificationOptions options = applied("-f " + prefix);
    EXPECT_EQ(std::string(options.tracePrefix), prefix.substr(0, 255));
    EXPECT_TRUE(options.tracePrefixGiven);
    EXPECT_TRUE(options.symbolicTraces);
}

TEST(OptionText, MiscellaneousInterpretedValues)
{
    // -1 is stored as 255, whereas the learning method on the next line keeps its -1. Code reading
    // the strategy must therefore compare with 255.
    EXPECT_EQ(applied("--generate-strategy -1").generateStrategy, 255);
    EXPECT_EQ(applied("--learning-method -1").learning.learningMethod, -1);
    EXPECT_EQ(applied("--rand-heur 4").randomHeuristic, 4);
    EXPECT_EQ(applied("--seed 42").seed, 42);
    EXPECT_TRUE(applied("--seed 42").seedGiven);
    // Zero is a real seed, so whether one was given is recorded in a separate flag and cannot be
    // derived from the seed value.
    EXPECT_TRUE(applied("-r 0").seedGiven);
    EXPECT_FALSE(applied("--alpha 0.1").seedGiven);
    EXPECT_FALSE(applied("--parametric-comp 0").parametricComparison);
    VerificationOptions options;
    // Set beforehand so that the check proves -W clears the flag, whatever its default is.
    options.warnings = true;
    parseOptionString(options, "-W");
    EXPECT_FALSE(options.warnings);
}

TEST(OptionText, ParserErrorsLeaveTheRecordUntouched)
{
    // Each text starts with a valid --alpha 0.3 before its faulty part, so a parser that wrote
    // values as it went would leave a changed alpha behind and fail the comparison.
    for (const char* text : {"--alpha 0.3 --bogus", "--alpha 0.3 --help", "--alpha 0.3 -h", "--alpha 0.3 -t x",
                             "--alpha 0.3 -t 1 -t 2", "--alpha 0.3 --save-system"}) {
        VerificationOptions options;
        // Copied from the record instead of built anew: the default seed comes from the clock, so
        // two default records may differ by themselves.
        const VerificationOptions before = options;
        EXPECT_THROW(parseOptionString(options, text), std::logic_error) << text;
        EXPECT_EQ(options, before) << text;
    }
}

TEST(OptionText, NegativeValuesOfUnsignedOptionsAreRefused)
{
    // The conversion would wrap them around to huge counts; they are refused like any value
    // that does not convert, before anything reaches the record.
    for (const char* text : {"--good-runs -5", "--rdepth -1", "-H -1", "--filter=-1", "--alpha 0.3 --total-runs -0"}) {
        VerificationOptions options;
        const VerificationOptions before = options;
        try {
            parseOptionString(options, text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const boost::program_options::invalid_option_value& e) {
            EXPECT_NE(std::string(e.what()).find("is invalid"), std::string::npos) << e.what();
        }
        EXPECT_EQ(options, before) << text;
    }
    EXPECT_EQ(applied("--rdepth 7 --seed -5").seed, -5) << "signed options keep their sign";
    EXPECT_EQ(applied("--rdepth +7").randomDepth, 7u);

    VerificationOptions options;
    const char* argv[] = {"prog", "--good-runs", "-3", "model.xml"};
    // The word after --good-runs is taken as its value although it starts with a dash. It
    // therefore fails as a bad value, with the library's own error type, and not as an unknown
    // option with CommandLineError.
    EXPECT_THROW(parseCommandLine(options, 4, argv), boost::program_options::invalid_option_value);
}

// The option library fills placeholders such as %value% into the text of its errors; a
// word that holds one must come back in the message as written, and asking for the
// message must return (it once searched the filled text again, for ever).
TEST(OptionText, WordsHoldingPlaceholdersComeBackVerbatimInParserErrors)
{
    struct Case
    {
        const char* text;
        const char* word;  // the part of the text the message quotes
    };
    // The placeholders appear in values, in option names, attached to a short option and doubled,
    // since each place reaches the message by its own substitution.
    const Case cases[] = {
        {"--diagnostic %value%", "%value%"},
        {"--%canonical_option%", "--%canonical_option%"},
        {"-c%value%", "%value%"},
        {"--alpha=%value%x", "%value%x"},
        {"--alpha %original_token%", "%original_token%"},
        {"--alpha %option%%prefix%", "%option%%prefix%"},
        {"--%value% 1", "--%value%"},
        {"--diagnostic %canonical_option%%canonical_option%", "%canonical_option%%canonical_option%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        VerificationOptions options;
        const VerificationOptions before = options;
        try {
            parseOptionString(options, c.text);
            ADD_FAILURE() << "accepted";
        } catch (const boost::program_options::error& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(c.word), std::string::npos) << message;
            // The length bound catches text that grows through repeated substitution, which could
            // still contain the expected word and pass the check above.
            EXPECT_LT(message.size(), 200u) << message;
        }
        EXPECT_EQ(options, before);
    }
    // The library's own texts are kept, and its error types.
    VerificationOptions options;
    try {
        parseOptionString(options, "--diagnostic %value%");
        ADD_FAILURE() << "accepted";
    } catch (const boost::program_options::invalid_option_value& e) {
        EXPECT_STREQ(e.what(), "the argument ('%value%') for option '--diagnostic' is invalid");
    }
    try {
        parseOptionString(options, "--%canonical_option%");
        ADD_FAILURE() << "accepted";
    } catch (const boost::program_options::unknown_option& e) {
        EXPECT_STREQ(e.what(), "unrecognised option '--%canonical_option%'");
    }
    try {
        // Names may be shortened to a unique prefix, so "--split" is not unknown but ambiguous:
        // five options start with it, and the message must list them.
        parseOptionString(options, "--split 1");
        ADD_FAILURE() << "accepted";
    } catch (const boost::program_options::ambiguous_option& e) {
        EXPECT_STREQ(e.what(), "option '--split' is ambiguous and matches '--split-filter-rate', "
                               "'--split-filter-val', '--split-ks', '--split-lower-t', and '--split-upper-t'");
    }
    // The same guarantee is checked through the command line, which has its own entry point.
    const char* argv[] = {"prog", "--alpha", "%value%", "model.xml"};
    try {
        parseCommandLine(options, 4, argv);
        ADD_FAILURE() << "accepted";
    } catch (const boost::program_options::invalid_option_value& e) {
        EXPECT_STREQ(e.what(), "the argument ('%value%') for option '--alpha' is invalid");
    }
}

TEST(OptionText, HelpIsNoOptionOfTheParsedText)
{
    VerificationOptions options;
    EXPECT_THROW(parseOptionString(options, "--help"), boost::program_options::unknown_option);
    EXPECT_THROW(parseOptionString(options, "-h"), boost::program_options::unknown_option);
}

TEST(OptionText, OptionPairsAreAppliedLikeText)
{
    VerificationOptions options;
    // A pair's value is one word as it stands: "a b" needs no quotes here, whereas in option text
    // the blank would split it.
    parseOptionPairs(options, {{"--alpha", "0.2"}, {"-t", "1"}, {"--probability-log", "a b"}});
    EXPECT_EQ(options.alpha, 0.2);
    EXPECT_EQ(options.traceKind, 2);
    EXPECT_EQ(options.probabilityLog, "a b");
    EXPECT_THROW(parseOptionPairs(options, {{"--filter", "7"}}), OptionsException);
    // An empty value in a pair raises OptionsException, while option text that ends after
    // --save-system raises the library's std::logic_error. Callers of the pair form need to handle
    // both types.
    EXPECT_THROW(parseOptionPairs(options, {{"--save-system", ""}}), OptionsException);
}

TEST(OptionCommandLine, OneFileNamesModelAndGuessesQueryFile)
{
    VerificationOptions options;
    // The first word is the program name and is not counted as a file. The dot in the directory
    // name checks that only the last extension is replaced: "dir.d/model.xml" gives
    // "dir.d/model.q".
    const char* argv[] = {"prog", "-t1", "dir.d/model.xml"};
    parseCommandLine(options, 3, argv);
    EXPECT_EQ(options.modelFile, "dir.d/model.xml");
    EXPECT_EQ(options.queryFile, "dir.d/model.q");
    EXPECT_FALSE(options.queryFileGiven);
    EXPECT_EQ(options.traceKind, 2);
}

TEST(OptionCommandLine, TwoFilesNameModelAndQuery)
{
    VerificationOptions options;
    // Options may stand between the file names. 0.1 is consumed as the value of -a, which leaves
    // exactly two file words.
    const char* argv[] = {"prog", "model.xml", "-a", "0.1", "queries.txt"};
    parseCommandLine(options, 5, argv);
    EXPECT_EQ(options.modelFile, "model.xml");
    EXPECT_EQ(options.queryFile, "queries.txt");
    EXPECT_TRUE(options.queryFileGiven);
    EXPECT_EQ(options.alpha, 0.1);
}

// Each wrong command line raises the usage error that names its fault.
TEST(OptionCommandLine, WrongWordsAreUsageErrors)
{
    struct Case
    {
        std::vector<const char*> words;
        const char* message;
    };
    // File counts of zero and three are refused, and a single name without extension leaves
    // nothing to replace with ".q". Unknown options raise CommandLineError here, although option
    // text reports them with the library's unknown_option. The whole word is quoted, including
    // "=2".
    const std::vector<Case> cases = {
        {{"prog", "-t1"}, "invalid number of arguments"},
        {{"prog"}, "invalid number of arguments"},
        {{"prog", "a.xml", "b.q", "c.q"}, "invalid number of arguments"},
        {{"prog", "model"}, "unrecognized file extension, can't guess the query file"},
        {{"prog", "--no-such-option", "model.xml"}, "unrecognised option '--no-such-option'"},
        {{"prog", "model.xml", "-z"}, "unrecognised option '-z'"},
        {{"prog", "--version=2", "model.xml"}, "unrecognised option '--version=2'"},
    };
    for (const Case& wrong : cases) {
        VerificationOptions options;
        try {
            parseCommandLine(options, static_cast<int>(wrong.words.size()), wrong.words.data());
            ADD_FAILURE() << "accepted: " << wrong.message;
        } catch (const CommandLineError& error) {
            EXPECT_STREQ(error.what(), wrong.message);
        }
    }
}

// The help text is built from the record passed in, so a size of 20 set before the call must
// appear as the default.
TEST(OptionGroups, HashTableHelpShowsTheRecordsSize)
{
    VerificationOptions options;
    options.hashtableSize = 20;
    const auto general = makeGeneralOptions(options);
    const std::string help = general.find("hashtable-size", false).description();
    const std::string ending = "(default = 20)";
    // Without this stop, a shorter help text would make the subtraction below wrap around and
    // substr throw std::out_of_range.
    ASSERT_GE(help.size(), ending.size());
    EXPECT_EQ(help.substr(help.size() - ending.size()), ending);
}

} // namespace

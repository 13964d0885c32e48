/*
 * Checks the options document as exact text. One test compares the document of a default record
 * with a copy spelled out by hand, and another repeats this on a stream with unusual number
 * formatting. The others change the current record, through option text or by setting fields
 * directly, and search the result for fragments or forbidden characters. The tests share two
 * helpers, one producing the real document and one the expected text, and no state passes between
 * them.
 */
#include "server/session/options_description.h"

#include "verifier/option_text.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <string>

namespace {

// Both parameters have the same type, so the order matters: defaults first, then current. Each
// call uses a fresh stream with standard formatting.
std::string documentOf(const VerificationOptions& defaults, const VerificationOptions& current)
{
    std::ostringstream out;
    writeOptionsInfo(out, defaults, current);
    return out.str();
}

// The document of a default record.
std::string defaultDocument()
{
    // The text is written out without using the range table or the writer, so a changed default,
    // bound, display key or position shows up as a mismatch. The appends must follow the order of
    // the document, and an intended change to the document has to be made here as well.
    std::string doc = "<?xml version='1.0' encoding='UTF-8'?><server>";
    doc += "<option name='--search-order' type='choice' default='0' value='0' display='m_option_searchOrder'>"
           "<choice name='0' display='m_option_breadthFirst'/><choice name='1' display='m_option_depthFirst'/>"
           "<choice name='2' display='m_option_randomDepthFirst'/></option>";
    doc += "<option name='--exploration' type='choice' default='0' value='0' display='m_option_exploration'>"
           "<choice name='0' display='m_option_exhaustive'/><choice name='1' display='m_option_randomized'/>"
           "</option>";
    doc += "<option name='--statespace-consumption' type='choice' default='1' value='1' display='m_option_reduction'>"
           "<choice name='0' display='m_option_none'/><choice name='1' display='m_option_conservative'/>"
           "<choice name='2' display='m_option_aggressive'/><choice name='3' display='m_option_extreme'/></option>";
    doc += "<option name='--state-representation' type='choice' default='1' value='1' "
           "display='m_option_representation'><choice name='0' display='m_option_DBM'/>"
           "<choice name='1' display='m_option_compact'/><choice name='2' display='m_option_underApproximation'/>"
           "<choice name='3' display='m_option_overApproximation'/></option>";
    // The default of -1 means that a default record has trace kind 0, the one kind that is mapped
    // to -1.
    doc += "<option name='--diagnostic' type='choice' default='-1' value='-1' display='m_option_trace'>"
           "<choice name='-1' display='m_option_none'/><choice name='0' display='m_option_some'/>"
           "<choice name='1' display='m_option_shortest'/><choice name='2' display='m_option_fastest'/></option>";
    doc += "<option name='--backwards-order' type='choice' default='1' value='1' "
           "display='m_option_molv_backwardSearchOrder'><choice name='0' display='m_option_breadthFirst'/>"
           "<choice name='1' display='m_option_depthFirst'/></option>";
    doc += "<option name='--priority-order' type='choice' default='0' value='0' display='m_option_molv_searchPriority'>"
           "<choice name='0' display='m_option_automatic'/><choice name='1' display='m_option_molv_mixed'/>"
           "<choice name='2' display='m_option_molv_forwardFirst'/>"
           "<choice name='3' display='m_option_molv_backwardFirst'/>"
           "<choice name='4' display='m_option_molv_alternate'/></option>";
    doc += "<option name='--generate-strategy' type='choice' default='2' value='2' display='m_option_strategy'>"
           "<choice name='-1' display='m_option_none'/><choice name='0' display='m_option_some_strategy'/>"
           "<choice name='2' display='m_option_all_winning'/></option>";
    doc += "<option name='--extrapolation' type='choice' default='0' value='0' display='m_option_extrapolation'>"
           "<choice name='0' display='m_option_automatic'/><choice name='1' display='m_option_none'/>"
           "<choice name='2' display='m_option_difference'/><choice name='3' display='m_option_local'/>"
           "<choice name='4' display='m_option_lowerUpper'/></option>";
    // Values and labels of this list come from a table outside the writer, so a change to that
    // table has to be repeated here.
    doc += "<option name='--hashtable-size' type='choice' default='27' value='27' display='m_option_hashSize'>"
           "<choice name='25' display='4MB'/><choice name='27' display='16MB'/><choice name='29' display='64MB'/>"
           "<choice name='31' display='256MB'/><choice name='32' display='512MB'/></option>";
    // The order 2, 0, 1 is part of the expected text; sorting the choices would fail the
    // comparison.
    doc += "<option name='--filter' type='choice' default='0' value='0' display='m_option_learnFilter'>"
           "<choice name='2' display='m_option_globalFilter'/><choice name='0' display='m_option_localFilter'/>"
           "<choice name='1' display='m_option_sweepFilter'/></option>";
    doc += "<option name='--learning-method' type='choice' default='4' value='4' display='m_option_learnMethod'>"
           "<choice name='0' display='m_option_coVarianceLearnMethod'/>"
           "<choice name='1' display='m_option_splittingLearnMethod'/>"
           "<choice name='2' display='m_option_regressionLearnMethod'/>"
           "<choice name='3' display='m_option_naiveLearnMethod'/><choice name='4' display='m_option_QLearnMethod'/>"
           "<choice name='5' display='m_option_graphLearnMethod'/></option>";

    // Numbers are passed as text so that the expected notation is fixed literally and not
    // formatted by a stream again. The one value fills both default and value, which agree because
    // the same record is given for both.
    const auto integer = [](const char* name, const char* display, const char* min, const char* max,
                            const char* value) {
        return std::string("<parameter name='") + name + "' display='" + display + "' type='integer' rangemin='" +
               min + "' rangemax='" + max + "' default='" + value + "' value='" + value + "'/>";
    };
    // Differs from the integer form in its type and in the two closing attributes for the fraction
    // digits.
    const auto decimal = [](const char* name, const char* display, const char* min, const char* max,
                            const char* value) {
        return std::string("<parameter name='") + name + "' display='" + display + "' type='decimal' rangemin='" +
               min + "' rangemax='" + max + "' default='" + value + "' value='" + value +
               "' fracmin='1' fracmax='9'/>";
    };
    doc += "<option name='learning' type='parameterset' display='m_option_learning'>";
    doc += integer("--good-runs", "m_option_successful_runs", "1", "1000000", "200");
    doc += integer("--total-runs", "m_option_max_runs", "1", "1000000", "500");
    doc += integer("--runs-pr-state", "m_option_good_runs", "1", "1000000", "100");
    doc += integer("--eval-runs", "m_option_evaluate_runs", "1", "1000000", "100");
    doc += integer("--max-iterations", "m_option_max_iterations", "1", "1000000", "30");
    doc += integer("--max-imitation", "m_option_imitation_iterations", "1", "1000000", "5");
    doc += integer("--reset-no-better", "m_option_reset_no_better", "1", "1000000", "10");
    doc += integer("--max-reset-learning", "m_option_max_reset_learning", "1", "1000000", "3");
    doc += integer("--qlearning-alpha", "m_option_q_learning_rate", "1", "1000000", "2");
    // The upper bound is 1000000, as for the integers above, but is printed as a decimal. Its
    // exponent, 6, reaches the default precision of six digits, so the stream switches to 1e+06.
    doc += decimal("--split-upper-t", "m_option_learning_upper_t", "1", "1e+06", "1.75");
    doc += decimal("--split-lower-t", "m_option_learning_lower_t", "0", "1", "0.15");
    // A low bound of 1e-99 puts zero just outside the range, while the parameter above, with a low
    // bound of 0, includes it.
    doc += decimal("--split-ks", "m_option_learning_ks_val", "1e-99", "1", "0.25");
    doc += decimal("--split-filter-rate", "m_option_filter_rate", "1e-99", "1", "0.02");
    doc += decimal("--split-filter-val", "m_option_filter_val", "1e-99", "1", "0.99");
    doc += decimal("--discount", "m_option_discount", "1e-99", "1", "0.99");
    doc += decimal("--random-search-limit", "m_option_randlim", "0", "1", "0.5");
    doc += decimal("--deterministic-search-limit", "m_option_detlim", "0", "1", "0.5");
    doc += decimal("--indifference-scale", "m_option_indefference", "0", "1", "0.005");
    doc += integer("--indifference-smoothing", "m_option_indef_smoothing", "1", "2000000000", "10");
    doc += "</option>";

    doc += "<option name='statistical' type='parameterset' display='m_option_statistical'>";
    doc += decimal("--lower-delta", "m_option_delta_minus", "1e-99", "1", "0.01");
    doc += decimal("--upper-delta", "m_option_delta_plus", "1e-99", "1", "0.01");
    doc += decimal("--alpha", "m_option_alpha", "1e-99", "1", "0.05");
    doc += decimal("--beta", "m_option_beta", "1e-99", "1", "0.05");
    doc += decimal("--epsilon", "m_option_epsilon", "1e-99", "1", "0.05");
    doc += decimal("--u0", "m_option_u0", "1e-99", "1e+99", "0.9");
    doc += decimal("--u1", "m_option_u1", "1e-99", "1e+99", "1.1");
    // A decimal zero prints as plain 0, without a point or trailing digits.
    doc += decimal("--histogram-bar-width", "m_option_bucket_width", "0", "1e+09", "0");
    doc += integer("--histogram-bar-count", "m_option_bucket_count", "0", "2000", "0");
    doc += integer("--resolution", "m_option_resolution", "256", "20000", "4000");
    // The bound 1e-10 is written with an exponent because the default format leaves fixed notation
    // for exponents below -4.
    doc += decimal("--discretization", "m_option_dt", "1e-10", "1e+06", "0.01");
    doc += decimal("--truncation-error", "m_option_trunc_error", "0", "1e+06", "0.01");
    doc += decimal("--truncation-time-error", "m_option_trunc_time_error", "0", "1e+06", "0.01");
    doc += "</option>";

    doc += "<option name='randomized' type='parameterset' display='m_option_randomized_param'>";
    // This choice sits inside a set, so its element is a parameter and not an option, and it has
    // no range attributes.
    doc += "<parameter name='--rand-heur' type='choice' default='0' value='0' display='m_option_rand_heur'>"
           "<choice name='0' display='m_option_RET'/><choice name='1' display='m_option_RLC'/>"
           "<choice name='2' display='m_option_RLC_A'/><choice name='3' display='m_option_tokenized'/>"
           "<choice name='4' display='m_option_semantic'/></parameter>";
    doc += integer("--rdepth", "m_option_rand_depth", "1", "2000000000", "262144");
    doc += integer("--rtimeout", "m_option_rand_timeout", "1", "2000000000", "300");
    // Closes the set and then the root element. No line break follows, and adding one would fail
    // the comparison.
    doc += "</option></server>";
    return doc;
}

TEST(OptionsDescription, DefaultRecordGivesTheWholeDocument)
{
    const VerificationOptions options;
    // The same record serves as default and as current, so each default must equal its value.
    // Comparing the whole string also catches extra, missing or reordered elements.
    EXPECT_EQ(documentOf(options, options), defaultDocument());
}

TEST(OptionsDescription, TheCallersNumberFormatDoesNotApply)
{
    const VerificationOptions options;
    std::ostringstream out;
    // If these settings reached the numbers, the alpha default of 0.05 would read
    // +5.000000000000000e-02 and the good-runs default of 200 would read +200.
    out << std::scientific << std::setprecision(15) << std::showpos;
    writeOptionsInfo(out, options, options);
    EXPECT_EQ(out.str(), defaultDocument());
}

TEST(OptionsDescription, ShowsCurrentValuesBesideTheDefaults)
{
    // One option string together with a piece of the document that it must produce. The rest of
    // the document is not checked for that case.
    struct Case
    {
        const char* text;
        // Some fragments leave out the option name and rely on the values: several parameters
        // default to 0.01, but only the changed one shows a different value beside it.
        const char* fragment;
    };
    // The trace cases reach three results of the mapping: "-t0" gives 0, "--diagnostic 1" gives 1
    // and "-t2" gives 2. Other cases sit exactly on a bound, such as 1e-10 for the discretization
    // and 1000000 for the good runs, and show that the bounds themselves are accepted.
    for (const Case& c : {
             // The same text appears in two cases, so that both a choice option and a decimal
             // parameter are checked after one string has set them together.
             Case{"--diagnostic 1 --alpha 0.01", "name='--diagnostic' type='choice' default='-1' value='1'"},
             Case{"--diagnostic 1 --alpha 0.01", "name='--alpha' display='m_option_alpha' type='decimal' "
                                                 "rangemin='1e-99' rangemax='1' default='0.05' value='0.01'"},
             Case{"-t0", "name='--diagnostic' type='choice' default='-1' value='0'"},
             Case{"-t2", "name='--diagnostic' type='choice' default='-1' value='2'"},
             // The exploration and the randomized heuristic show their current value as default.
             Case{"--exploration 1", "name='--exploration' type='choice' default='1' value='1'"},
             Case{"--rand-heur 3", "name='--rand-heur' type='choice' default='3' value='3'"},
             Case{"--generate-strategy -1", "name='--generate-strategy' type='choice' default='2' value='-1'"},
             Case{"-H 31", "name='--hashtable-size' type='choice' default='27' value='31'"},
             Case{"--filter 2", "name='--filter' type='choice' default='0' value='2'"},
             Case{"--discretization 0.1", "default='0.01' value='0.1' fracmin"},
             Case{"--discretization 1e-10", "default='0.01' value='1e-10' fracmin"},
             Case{"--good-runs 1000000",
                  "name='--good-runs' display='m_option_successful_runs' type='integer' rangemin='1' "
                  "rangemax='1000000' default='200' value='1000000'/>"},
             Case{"--rtimeout 2000000000", "rangemax='2000000000' default='300' value='2000000000'/>"},
         }) {
        // Both records are made anew for each case, so an option set by one case cannot leak into
        // the next.
        const VerificationOptions defaults;
        VerificationOptions current = defaults;
        // Only the current record is parsed into. The defaults stay as they were, which is why the
        // fragments can expect the old default next to the new value.
        parseOptionString(current, c.text);
        // A failure prints the option text, as the loop would otherwise not tell which case it
        // was.
        EXPECT_NE(documentOf(defaults, current).find(c.fragment), std::string::npos) << c.text;
    }
}

// Values keep the type of their record field, signed or unsigned (option text cannot set
// such values: they lie outside the ranges).
TEST(OptionsDescription, ValuesKeepTheTypeOfTheirField)
{
    const VerificationOptions defaults;
    VerificationOptions current = defaults;
    // This is the largest unsigned 64-bit number, 2^64 - 1. Converting it to a signed 64-bit
    // integer on the way out would print -1.
    current.learning.goodRuns = 18446744073709551615u;
    // The opposite case: converting this value to an unsigned type would print a large positive
    // number instead of -5.
    current.randomTimeout = -5;
    const std::string document = documentOf(defaults, current);
    // The fragment has no option name; the default of 200 is what ties it to the good runs, as no
    // other integer parameter has it.
    EXPECT_NE(document.find("rangemax='1000000' default='200' value='18446744073709551615'/>"), std::string::npos);
    // The upper bound is shared with other parameters, so here the default of 300 singles out the
    // timeout.
    EXPECT_NE(document.find("rangemax='2000000000' default='300' value='-5'/>"), std::string::npos);
}

TEST(OptionsDescription, IsOneLineWithoutDoubleQuotes)
{
    VerificationOptions current;
    // After C++ unescaping the option text is -f "a\"b" --alpha 0.3, so the input itself holds
    // double quotes. The document must stay free of them even so.
    parseOptionString(current, "-f \"a\\\"b\" --alpha 0.3");
    const std::string doc = documentOf(VerificationOptions(), current);
    // Attributes are delimited by single quotes, so one double quote anywhere is enough to fail.
    EXPECT_EQ(doc.find('"'), std::string::npos);
    EXPECT_EQ(doc.find('\n'), std::string::npos);
}

} // namespace

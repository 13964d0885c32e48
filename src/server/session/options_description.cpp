/*
 * Turns two option records, one of defaults and one of current values, into a single XML string.
 * The function at the end creates a DocumentWriter, writes the root tags as raw text and, between
 * them, calls four section functions, whose order is the order of the document. Those functions
 * pair record fields with option names, display keys and choice lists, while the writer knows the
 * element syntax and looks up parameter ranges by name. All of them append to the writer's one
 * stream. The writer does not track nesting, so a set has to be begun, filled and ended in that
 * order.
 */
#include "server/session/options_description.h"

#include "verifier/option_ranges.h"

#include <cstdint>
#include <initializer_list>
#include <span>
#include <sstream>
#include <string_view>
#include <type_traits>

namespace {

// One allowed value of a choice option, held as ready text so that "-1" and "0" can stand side by
// side in a braced list. Both pointers are borrowed and are read only while choiceOption runs.
struct Choice
{
    const char* name;
    const char* display;
};

// The trace option in its own numbering: -1 none, 0 some trace, 1 shortest, 2 fastest.
int64_t diagnosticValue(const VerificationOptions& options)
{
    // The criterion counts only when the kind is neither 0 nor 1. Kind 1 gives 0 whatever the
    // criterion holds; kind 2 with criterion 3 gives 1, and kind 2 with any other criterion gives
    // 2.
    switch (options.traceKind) {
    case 0:
        return -1;
    case 1:
        return 0;
    default:
        return options.traceCriterion == 3 ? 1 : 2;
    }
}

// The strategy option in its own numbering, where "none" is -1.
int64_t generateStrategyValue(const VerificationOptions& options)
{
    // The record keeps "none" as 255, which matches no entry in the choice list, so it is mapped
    // to -1 here. Other values pass through unchanged: 2 stays 2.
    return options.generateStrategy == 255 ? -1 : options.generateStrategy;
}

// Builds the document in a stream of its own, so that the caller's number format never
// applies.
class DocumentWriter
{
public:
    std::string text() const { return out.str(); }

    // Text goes in unescaped and unchecked, so the caller has to keep its tags balanced.
    void raw(const char* text) { out << text; }

    // Taking the numbers as int64_t makes even a one-byte field print as digits, where streaming
    // it directly would print a character. The value is not compared with the choices: one that is
    // not listed is still written as it is.
    void choiceOption(const char* name, int64_t defaultValue, int64_t value, const char* display,
                      std::initializer_list<Choice> choices)
    {
        out << "<option name='" << name << "' type='choice' default='" << defaultValue << "' value='" << value
            << "' display='" << display << "'>";
        for (const Choice& choice : choices) {
            out << "<choice name='" << choice.name << "' display='" << choice.display << "'/>";
        }
        out << "</option>";
    }

    // A choice option whose values and labels are those of a table the engine applies.
    void choiceOption(const char* name, int64_t defaultValue, int64_t value, const char* display,
                      std::span<const OptionChoice> choices)
    {
        // The element has the same form as in the overload above, so a change to the attributes
        // there has to be repeated here.
        out << "<option name='" << name << "' type='choice' default='" << defaultValue << "' value='" << value
            << "' display='" << display << "'>";
        // Entries are written in table order, so a row added to the table reaches the document
        // without a change here.
        for (const OptionChoice& choice : choices) {
            out << "<choice name='" << choice.value << "' display='" << choice.label << "'/>";
        }
        out << "</option>";
    }

    // Leaves the element open: whatever is written until endSet becomes its content. The set
    // itself carries no default or value.
    void beginSet(const char* name, const char* display)
    {
        out << "<option name='" << name << "' type='parameterset' display='" << display << "'>";
    }

    void endSet() { out << "</option>"; }

    // A parameter with its range and kind from the table applying options enforces
    // (verifier/option_ranges.h). Default and value of an integer keep the type of their
    // record field, signed or unsigned.
    template <typename Number>
    void parameter(const char* name, const char* display, Number defaultValue, Number value)
    {
        // The name must start with its two dashes, because the lookup drops the first two
        // characters: "--alpha" is looked up as "alpha". The same name with dashes is what the
        // document shows.
        const OptionRange& range = rangeOf(name);
        // The table entry, not the C++ type of the field, chooses the form. A field of integer
        // type whose entry is not of integer kind would be written as a decimal.
        if (range.kind == OptionRange::integer) {
            // The kind is known only at run time, so both branches are compiled for each Number.
            // The assertion restricts Number to types on which the unary plus and the cast to
            // double work as numbers.
            static_assert(std::is_arithmetic_v<Number>);
            parameterHead(name, display, "integer");
            // The bounds are cast because a floating-point 1000000 would come out as 1e+06. The
            // unary plus promotes a one-byte field to int, so that it prints as digits, and leaves
            // wider types alone, so that a large unsigned value is not turned negative.
            out << static_cast<int64_t>(range.low) << "' rangemax='" << static_cast<int64_t>(range.high)
                << "' default='" << +defaultValue << "' value='" << +value << "'/>";
        } else {
            parameterHead(name, display, "decimal");
            // Bounds, default and value share one notation: an upper bound of 1000000 becomes
            // 1e+06, while 0.01 stays 0.01.
            out << range.low << "' rangemax='" << range.high << "' default='" << static_cast<double>(defaultValue)
                << "' value='" << static_cast<double>(value) << "' fracmin='1' fracmax='9'/>";
        }
    }

    // The choice parameter of the randomized set, whose default shows the current value.
    void randomHeuristicParameter(int64_t value)
    {
        // Takes no range from the table: the allowed values are the choices listed here, so a new
        // heuristic needs an entry in this list. A current value of 3 gives default='3' and
        // value='3'.
        out << "<parameter name='--rand-heur' type='choice' default='" << value << "' value='" << value
            << "' display='m_option_rand_heur'>"
            << "<choice name='0' display='m_option_RET'/><choice name='1' display='m_option_RLC'/>"
            << "<choice name='2' display='m_option_RLC_A'/><choice name='3' display='m_option_tokenized'/>"
            << "<choice name='4' display='m_option_semantic'/></parameter>";
    }

private:
    // The range of an option named with its dashes.
    static const OptionRange& rangeOf(std::string_view name) { return optionRange(name.substr(2)); }

    // Stops inside the rangemin attribute, right after its opening quote. The caller must go on
    // with the low bound and the closing quote.
    void parameterHead(const char* name, const char* display, const char* type)
    {
        out << "<parameter name='" << name << "' display='" << display << "' type='" << type << "' rangemin='";
    }

    // No method changes the format flags or precision of this stream, so a number looks the same
    // wherever in the document it is written.
    std::ostringstream out;
};

// In this and the other section functions d supplies the defaults and c the current values. Both
// have the same type, so the compiler does not notice if they are swapped.
void writeChoiceOptions(DocumentWriter& doc, const VerificationOptions& d, const VerificationOptions& c)
{
    doc.choiceOption("--search-order", d.searchOrder, c.searchOrder, "m_option_searchOrder",
                     {{"0", "m_option_breadthFirst"}, {"1", "m_option_depthFirst"}, {"2", "m_option_randomDepthFirst"}});
    // The client shows the current exploration as the default as well.
    doc.choiceOption("--exploration", c.exploration, c.exploration, "m_option_exploration",
                     {{"0", "m_option_exhaustive"}, {"1", "m_option_randomized"}});
    doc.choiceOption("--statespace-consumption", d.spaceOptimisation, c.spaceOptimisation, "m_option_reduction",
                     {{"0", "m_option_none"},
                      {"1", "m_option_conservative"},
                      {"2", "m_option_aggressive"},
                      {"3", "m_option_extreme"}});
    doc.choiceOption("--state-representation", d.stateRepresentation, c.stateRepresentation,
                     "m_option_representation",
                     {{"0", "m_option_DBM"},
                      {"1", "m_option_compact"},
                      {"2", "m_option_underApproximation"},
                      {"3", "m_option_overApproximation"}});
    // Both records go through the same mapping, as the raw trace fields do not use the numbers of
    // this list.
    doc.choiceOption("--diagnostic", diagnosticValue(d), diagnosticValue(c), "m_option_trace",
                     {{"-1", "m_option_none"},
                      {"0", "m_option_some"},
                      {"1", "m_option_shortest"},
                      {"2", "m_option_fastest"}});
    doc.choiceOption("--backwards-order", d.backwardsOrder, c.backwardsOrder, "m_option_molv_backwardSearchOrder",
                     {{"0", "m_option_breadthFirst"}, {"1", "m_option_depthFirst"}});
    doc.choiceOption("--priority-order", d.priorityOrder, c.priorityOrder, "m_option_molv_searchPriority",
                     {{"0", "m_option_automatic"},
                      {"1", "m_option_molv_mixed"},
                      {"2", "m_option_molv_forwardFirst"},
                      {"3", "m_option_molv_backwardFirst"},
                      {"4", "m_option_molv_alternate"}});
    // The list offers -1, 0 and 2 and has no entry for 1.
    doc.choiceOption("--generate-strategy", generateStrategyValue(d), generateStrategyValue(c), "m_option_strategy",
                     {{"-1", "m_option_none"}, {"0", "m_option_some_strategy"}, {"2", "m_option_all_winning"}});
    doc.choiceOption("--extrapolation", d.extrapolation, c.extrapolation, "m_option_extrapolation",
                     {{"0", "m_option_automatic"},
                      {"1", "m_option_none"},
                      {"2", "m_option_difference"},
                      {"3", "m_option_local"},
                      {"4", "m_option_lowerUpper"}});
    // The choices are a table here, not a braced list, which selects the span overload.
    doc.choiceOption("--hashtable-size", d.hashtableSize, c.hashtableSize, "m_option_hashSize", hashTableSizes);
    // The entries stand in the order 2, 0, 1, so the number of a filter is its name and not its
    // position in the list.
    doc.choiceOption("--filter", static_cast<int64_t>(d.learning.filterMethod),
                     static_cast<int64_t>(c.learning.filterMethod), "m_option_learnFilter",
                     {{"2", "m_option_globalFilter"}, {"0", "m_option_localFilter"}, {"1", "m_option_sweepFilter"}});
    doc.choiceOption("--learning-method", d.learning.learningMethod, c.learning.learningMethod, "m_option_learnMethod",
                     {{"0", "m_option_coVarianceLearnMethod"},
                      {"1", "m_option_splittingLearnMethod"},
                      {"2", "m_option_regressionLearnMethod"},
                      {"3", "m_option_naiveLearnMethod"},
                      {"4", "m_option_QLearnMethod"},
                      {"5", "m_option_graphLearnMethod"}});
}

void writeLearningSet(DocumentWriter& doc, const VerificationOptions& d, const VerificationOptions& c)
{
    const LearningOptions& dl = d.learning;
    const LearningOptions& cl = c.learning;
    doc.beginSet("learning", "m_option_learning");
    // Display keys do not always resemble option names: m_option_good_runs belongs to
    // "--runs-pr-state" below, not to this option. Go by the option name when adding or moving a
    // line.
    doc.parameter("--good-runs", "m_option_successful_runs", dl.goodRuns, cl.goodRuns);
    doc.parameter("--total-runs", "m_option_max_runs", dl.totalRuns, cl.totalRuns);
    doc.parameter("--runs-pr-state", "m_option_good_runs", dl.runsPerState, cl.runsPerState);
    doc.parameter("--eval-runs", "m_option_evaluate_runs", dl.evalRuns, cl.evalRuns);
    doc.parameter("--max-iterations", "m_option_max_iterations", dl.maxIterations,
                         cl.maxIterations);
    doc.parameter("--max-imitation", "m_option_imitation_iterations", dl.maxImitation,
                         cl.maxImitation);
    doc.parameter("--reset-no-better", "m_option_reset_no_better", dl.resetNoBetter,
                         cl.resetNoBetter);
    doc.parameter("--max-reset-learning", "m_option_max_reset_learning", dl.maxResetLearning,
                         cl.maxResetLearning);
    doc.parameter("--qlearning-alpha", "m_option_q_learning_rate", dl.qlearningAlpha,
                         cl.qlearningAlpha);
    doc.parameter("--split-upper-t", "m_option_learning_upper_t", dl.splitUpperT, cl.splitUpperT);
    doc.parameter("--split-lower-t", "m_option_learning_lower_t", dl.splitLowerT, cl.splitLowerT);
    doc.parameter("--split-ks", "m_option_learning_ks_val", dl.splitKs, cl.splitKs);
    doc.parameter("--split-filter-rate", "m_option_filter_rate", dl.splitFilterRate,
                         cl.splitFilterRate);
    doc.parameter("--split-filter-val", "m_option_filter_val", dl.splitFilterVal, cl.splitFilterVal);
    doc.parameter("--discount", "m_option_discount", dl.discount, cl.discount);
    doc.parameter("--random-search-limit", "m_option_randlim", dl.randomSearchLimit,
                         cl.randomSearchLimit);
    doc.parameter("--deterministic-search-limit", "m_option_detlim", dl.deterministicSearchLimit,
                         cl.deterministicSearchLimit);
    doc.parameter("--indifference-scale", "m_option_indefference", dl.indifferenceScale,
                         cl.indifferenceScale);
    // Integers and decimals may be mixed freely within a set, since the kind is looked up again
    // for each name.
    doc.parameter("--indifference-smoothing", "m_option_indef_smoothing",
                         dl.indifferenceSmoothing, cl.indifferenceSmoothing);
    doc.endSet();
}

void writeStatisticalSet(DocumentWriter& doc, const VerificationOptions& d, const VerificationOptions& c)
{
    doc.beginSet("statistical", "m_option_statistical");
    doc.parameter("--lower-delta", "m_option_delta_minus", d.lowerDelta, c.lowerDelta);
    doc.parameter("--upper-delta", "m_option_delta_plus", d.upperDelta, c.upperDelta);
    doc.parameter("--alpha", "m_option_alpha", d.alpha, c.alpha);
    doc.parameter("--beta", "m_option_beta", d.beta, c.beta);
    doc.parameter("--epsilon", "m_option_epsilon", d.epsilon, c.epsilon);
    doc.parameter("--u0", "m_option_u0", d.u0, c.u0);
    doc.parameter("--u1", "m_option_u1", d.u1, c.u1);
    doc.parameter("--histogram-bar-width", "m_option_bucket_width", d.histogramBarWidth,
                         c.histogramBarWidth);
    doc.parameter("--histogram-bar-count", "m_option_bucket_count", d.histogramBarCount,
                         c.histogramBarCount);
    doc.parameter("--resolution", "m_option_resolution", d.resolution, c.resolution);
    doc.parameter("--discretization", "m_option_dt", d.discretization, c.discretization);
    doc.parameter("--truncation-error", "m_option_trunc_error", d.truncationError,
                         c.truncationError);
    doc.parameter("--truncation-time-error", "m_option_trunc_time_error", d.truncationTimeError,
                         c.truncationTimeError);
    doc.endSet();
}

void writeRandomizedSet(DocumentWriter& doc, const VerificationOptions& d, const VerificationOptions& c)
{
    doc.beginSet("randomized", "m_option_randomized_param");
    // Only the current record is passed, so the default record has no influence on this parameter.
    doc.randomHeuristicParameter(c.randomHeuristic);
    doc.parameter("--rdepth", "m_option_rand_depth", d.randomDepth, c.randomDepth);
    doc.parameter("--rtimeout", "m_option_rand_timeout", d.randomTimeout, c.randomTimeout);
    doc.endSet();
}

} // namespace

std::ostream& writeOptionsInfo(std::ostream& out, const VerificationOptions& defaults,
                               const VerificationOptions& current)
{
    // Everything is built here first, so an exception thrown while building leaves the caller's
    // stream untouched.
    DocumentWriter doc;
    // The XML declaration has to be the very first text of the document, so nothing may be written
    // to doc before it.
    doc.raw("<?xml version='1.0' encoding='UTF-8'?><server>");
    writeChoiceOptions(doc, defaults, current);
    writeLearningSet(doc, defaults, current);
    writeStatisticalSet(doc, defaults, current);
    writeRandomizedSet(doc, defaults, current);
    doc.raw("</server>");
    // The document goes out as one string, and inserting a string ignores precision, sign and
    // notation flags. The caller's settings of these therefore neither alter the numbers nor get
    // altered.
    return out << doc.text();
}

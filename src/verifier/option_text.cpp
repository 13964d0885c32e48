#include "verifier/option_text.h"

#include "verifier/option_groups.h"
#include "verifier/option_ranges.h"
#include "verifier/options_exception.h"

#include <boost/any.hpp>
#include <boost/program_options/parsers.hpp>
#include <boost/program_options/value_semantic.hpp>
#include <boost/token_functions.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <map>
#include <typeinfo>

namespace po = boost::program_options;

namespace {

constexpr double largestDouble = std::numeric_limits<double>::max();
constexpr uint32_t smallestResolution = 256;

// Clamps a real field into [low, high]. A NaN has no place in any range and is refused.
void clampReal(double& field, double low, double high, const char* option)
{
    if (std::isnan(field)) {
        throw OptionsException(field, option);
    }
    field = std::clamp(field, low, high);
}

// Whether the parsed text names the option (long name, or "-x" for short-only options).
bool given(const po::variables_map& values, const char* key)
{
    return values.count(key) != 0;
}

// The value of an integer-valued option that was given.
int32_t intValue(const po::variables_map& values, const char* key)
{
    return values[key].as<int32_t>();
}

// Stores an integer option's value in `field` when it lies in [low, high]; throws for
// `option` otherwise. Nothing happens when the option is absent.
template <typename Field>
void storeChoice(const po::variables_map& values, const char* key, int32_t low, int32_t high, const char* option,
                 Field& field)
{
    if (!given(values, key)) {
        return;
    }
    const int32_t value = intValue(values, key);
    if (value < low || value > high) {
        throw OptionsException(value, option);
    }
    field = static_cast<Field>(value);
}

// A real option rounded to the nearest integer (halves away from zero); throws for
// `option` when the result is no unsigned 32-bit number.
uint32_t roundedUnsigned(double value, const char* option)
{
    const double rounded = std::round(value);
    if (!(rounded >= 0 && rounded <= std::numeric_limits<uint32_t>::max())) {
        throw OptionsException(value, option);
    }
    return static_cast<uint32_t>(rounded);
}

// Whether the value is a Number; throws OptionsException for `option` when it is one outside
// the range. NaN lies in no range.
template <typename Number>
bool checkedAs(const boost::any& value, const OptionRange& range, const std::string& option)
{
    const auto* number = boost::any_cast<Number>(&value);
    if (number == nullptr) {
        return false;
    }
    if (!(static_cast<double>(*number) >= range.low && static_cast<double>(*number) <= range.high)) {
        throw OptionsException(*number, option);
    }
    return true;
}

// Refuses a value given for an option with a range (verifier/option_ranges.h) outside it,
// showing it as it was read (decimal for integers, "%f" for reals).
void checkRanges(const po::variables_map& values)
{
    for (const OptionRange& range : optionRanges) {
        if (!given(values, range.name)) {
            continue;
        }
        const std::string option = std::string("--") + range.name;
        const boost::any& value = values[range.name].value();
        if (!checkedAs<double>(value, range, option) && !checkedAs<uint64_t>(value, range, option) &&
            !checkedAs<uint32_t>(value, range, option) && !checkedAs<int32_t>(value, range, option)) {
            throw std::logic_error("the option " + option + " has a range but no number");
        }
    }
}

void clampNotifiedValues(VerificationOptions& options)
{
    clampReal(options.discretization, 0, largestDouble, "--discretization");
    clampReal(options.lowerDelta, 0, 1, "--lower-delta");
    clampReal(options.upperDelta, 0, 1, "--upper-delta");
    clampReal(options.alpha, 0, 1, "--alpha");
    clampReal(options.beta, 0, 1, "--beta");
    clampReal(options.epsilon, 0, 1, "--epsilon");
    clampReal(options.learning.randomSearchLimit, 0, 1, "--random-search-limit");
    clampReal(options.learning.deterministicSearchLimit, options.learning.randomSearchLimit, 1,
              "--deterministic-search-limit");
    if (options.learning.qlearningAlpha == 0) {
        options.learning.qlearningAlpha = 1;
    }
    clampReal(options.learning.splitUpperT, 1, largestDouble, "--split-upper-t");
    clampReal(options.learning.splitLowerT, 0, 1, "--split-lower-t");
    clampReal(options.learning.splitKs, 0, 1, "--split-ks");
    clampReal(options.learning.splitFilterRate, 0, 1, "--split-filter-rate");
    clampReal(options.learning.splitFilterVal, 0, 1, "--split-filter-val");
    clampReal(options.learning.discount, 0, 1, "--discount");
    clampReal(options.learning.indifferenceScale, 0, 1, "--indifference-scale");
}

void applyDiagnostic(const po::variables_map& values, VerificationOptions& options)
{
    if (!given(values, "diagnostic")) {
        return;
    }
    // Only an optimised trace has a criterion; clearing it for the other kinds keeps a
    // criterion from an earlier application from outliving its trace kind.
    switch (const int32_t value = intValue(values, "diagnostic")) {
    case -1:
        options.traceKind = 0;
        options.traceCriterion = 0;
        break;
    case 0:
        options.traceKind = 1;
        options.traceCriterion = 0;
        break;
    case 1:
        options.traceKind = 2;
        options.traceCriterion = 3; // shortest
        break;
    case 2:
        options.traceKind = 2;
        options.traceCriterion = 1; // fastest
        break;
    default:
        throw OptionsException(value, "diagnostic");
    }
}

void applyStateRepresentation(const po::variables_map& values, VerificationOptions& options)
{
    if (given(values, "state-representation")) {
        storeChoice(values, "state-representation", 0, 3, "state representation", options.stateRepresentation);
    } else if (given(values, "disable-memory-reduction")) {
        options.stateRepresentation = 0;
    } else if (given(values, "bit-state-hashing")) {
        options.stateRepresentation = 2;
    } else if (given(values, "convex-hull")) {
        options.stateRepresentation = 3;
    }
}

void applyDiscreteRepresentation(const po::variables_map& values, VerificationOptions& options)
{
    if (!given(values, "discrete-representation")) {
        return;
    }
    // The option counts the other way round: 0 asks for compression, 1 for the raw copy.
    switch (const int32_t value = intValue(values, "discrete-representation")) {
    case 0:
        options.discreteStorage = 1;
        break;
    case 1:
        options.discreteStorage = 0;
        break;
    default:
        throw OptionsException(value, "discrete representation");
    }
}

void applySearchOrder(const po::variables_map& values, VerificationOptions& options)
{
    if (given(values, "-b")) {
        options.searchOrder = 0;
    } else if (given(values, "-d")) {
        options.searchOrder = 1;
    } else {
        storeChoice(values, "search-order", 0, 4, "search order", options.searchOrder);
    }
}

void applySymbolicTraces(const po::variables_map& values, VerificationOptions& options)
{
    if (given(values, "post-symbolic")) {
        options.symbolicTraces = true;
        options.preStableStates = false;
    }
    if (given(values, "pre-symbolic")) {
        options.symbolicTraces = true;
        options.preStableStates = true;
    }
}

void applyGenerateStrategy(const po::variables_map& values, VerificationOptions& options)
{
    if (!given(values, "generate-strategy")) {
        return;
    }
    const int32_t value = intValue(values, "generate-strategy");
    if (value < -1 || value > 2) {
        throw OptionsException(value, "strategy type");
    }
    options.generateStrategy = value == -1 ? 255 : static_cast<uint8_t>(value);
}

void applySimulationFormat(const po::variables_map& values, VerificationOptions& options)
{
    if (!given(values, "simulation-format")) {
        return;
    }
    const std::string& format = values["simulation-format"].as<std::string>();
    if (format.compare(0, 3, "std") == 0) {
        options.simulationFormat = 0;
    } else if (format.compare(0, 3, "csv") == 0) {
        options.simulationFormat = 1;
    } else {
        throw OptionsException("Could not recognize the output format: " + format);
    }
    options.simulationFormatGiven = true;
}

void applyTracePrefix(const po::variables_map& values, VerificationOptions& options)
{
    if (!given(values, "prefix")) {
        return;
    }
    const std::string& prefix = values["prefix"].as<std::string>();
    const std::size_t length = std::min(prefix.size(), sizeof options.tracePrefix - 1);
    prefix.copy(options.tracePrefix, length);
    options.tracePrefix[length] = '\0';
    options.tracePrefixGiven = true;
    options.symbolicTraces = true;
}

// Refuses a value with a minus sign for an unsigned option: the conversion would wrap it
// around to a huge count. Reported as the parser reports values that do not convert.
void refuseNegativeUnsigned(const po::parsed_options& parsed)
{
    for (const po::option& word : parsed.options) {
        const bool minusSigned = !word.value.empty() && word.value.front().starts_with('-');
        if (word.unregistered || word.string_key.empty() || !minusSigned) {
            continue;
        }
        const auto* typed = dynamic_cast<const po::typed_value_base*>(
            parsed.description->find(word.string_key, false).semantic().get());
        if (typed != nullptr && (typed->value_type() == typeid(uint32_t) || typed->value_type() == typeid(uint64_t))) {
            po::invalid_option_value error(word.value.front());
            error.add_context(word.string_key, word.original_tokens.empty() ? "" : word.original_tokens.front(),
                              parsed.m_options_prefix);
            throw error;
        }
    }
}

// --- Texts of the parser's errors ---------------------------------------------------------
//
// The option library builds the text of an error when it is asked for it: it fills the
// fields of the error (the value, the option's name, the word as written) into placeholders
// of a template such as "the argument ('%value%') for option '%canonical_option%' is
// invalid", searching the whole message again after each replacement. A word that holds a
// placeholder itself ("--diagnostic %value%") is found again for ever. Errors of the
// parser are therefore thrown on with their text built here from the same fields, in one
// pass over the template, and with their type kept.

// Read access to the fields from which the library builds an error's text.
struct ParserErrorFields : po::error_with_option_name
{
    static const auto& substitutions(const po::error_with_option_name& e)
    {
        return e.*(&ParserErrorFields::m_substitutions);
    }
    static const auto& substitutionDefaults(const po::error_with_option_name& e)
    {
        return e.*(&ParserErrorFields::m_substitution_defaults);
    }
    static std::string optionPrefix(const po::error_with_option_name& e)
    {
        return (e.*(&ParserErrorFields::get_canonical_option_prefix))();
    }
};

// `text` with every occurrence of `from` replaced by `to`, left to right; the replacement
// is not searched again.
std::string replacedEverywhere(const std::string& text, const std::string& from, const std::string& to)
{
    if (from.empty()) {
        return text;
    }
    std::string out;
    std::size_t start = 0;
    for (std::size_t found; (found = text.find(from, start)) != std::string::npos; start = found + from.size()) {
        out.append(text, start, found - start).append(to);
    }
    return out.append(text, start);
}

// The options an ambiguous word matches, in order and once each, as "'--a', '--b', and
// '--c'".
std::string alternativesText(const po::ambiguous_option& e)
{
    const std::string prefix = ParserErrorFields::optionPrefix(e);
    std::vector<std::string> names = e.alternatives();
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::string out;
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (k > 0) {
            out += names.size() == 2 ? " and " : (k + 1 == names.size() ? ", and " : ", ");
        }
        out += "'" + prefix + names[k] + "'";
    }
    return out;
}

// The text of a parser error, its placeholders filled once.
std::string parserErrorText(const po::error_with_option_name& e)
{
    std::map<std::string, std::string> fields = ParserErrorFields::substitutions(e);
    fields["canonical_option"] = e.get_option_name();
    fields["prefix"] = ParserErrorFields::optionPrefix(e);
    std::string pattern = e.m_error_template;
    const auto* ambiguous = dynamic_cast<const po::ambiguous_option*>(&e);
    if (ambiguous != nullptr && !ambiguous->alternatives().empty()) {
        pattern += " and matches " + replacedEverywhere(alternativesText(*ambiguous), "%", "%%");
    }
    // A phrase of the template that names an empty field is replaced as a whole (such as
    // the quoted option name of an error that has none); it is library text.
    for (const auto& [name, phrase] : ParserErrorFields::substitutionDefaults(e)) {
        const auto field = fields.find(name);
        if (field == fields.end() || field->second.empty()) {
            pattern = replacedEverywhere(pattern, phrase.first, phrase.second);
        }
    }
    std::string text;
    for (std::size_t at = 0; at < pattern.size();) {
        const std::size_t close = pattern[at] == '%' ? pattern.find('%', at + 1) : std::string::npos;
        if (close != std::string::npos) {
            const std::string name = pattern.substr(at + 1, close - at - 1);
            const auto field = fields.find(name);
            if (field != fields.end() || name.empty()) {
                text += name.empty() ? "%" : field->second;
                at = close + 1;
                continue;
            }
        }
        text += pattern[at++];
    }
    return text;
}

// A parser error of type Error whose text is fixed when it is made.
template <typename Error>
class WithBuiltText : public Error
{
public:
    WithBuiltText(const Error& error, std::string text) : Error(error), text(std::move(text)) {}
    const char* what() const noexcept override { return text.c_str(); }

private:
    std::string text;
};

// Throws e on as the most derived of the listed types that it is (more derived types
// first), with its text built by parserErrorText.
template <typename Error, typename... Others>
[[noreturn]] void throwWithBuiltText(const po::error_with_option_name& e, const std::string& text)
{
    if (const auto* typed = dynamic_cast<const Error*>(&e)) {
        throw WithBuiltText<Error>(*typed, text);
    }
    if constexpr (sizeof...(Others) > 0) {
        throwWithBuiltText<Others...>(e, text);
    } else {
        throw WithBuiltText<po::error_with_option_name>(e, text);
    }
}

// Runs `parse` (reading, storing and notifying parsed words); errors of the parser leave
// it with texts that are safe to ask for.
template <typename Parse>
auto withSafeErrorTexts(Parse parse)
{
    try {
        return parse();
    } catch (const po::error_with_option_name& e) {
        throwWithBuiltText<po::unknown_option, po::ambiguous_option, po::error_with_no_option_name,
                           po::invalid_option_value, po::invalid_bool_value, po::validation_error,
                           po::invalid_command_line_syntax, po::invalid_config_file_syntax, po::invalid_syntax,
                           po::multiple_occurrences, po::multiple_values, po::required_option>(e, parserErrorText(e));
    }
}

// Stores parsed words and writes the bound values into their record fields. The parser's
// errors leave the record untouched: nothing is written before every word has passed.
po::variables_map storeParsed(const po::parsed_options& parsed)
{
    refuseNegativeUnsigned(parsed);
    po::variables_map values;
    po::store(parsed, values);
    po::notify(values);
    return values;
}

// Parses words against all option groups and applies them.
void applyWords(VerificationOptions& options, const std::vector<std::string>& words)
{
    const po::options_description all = makeAllOptions(options);
    const po::variables_map values =
        withSafeErrorTexts([&] { return storeParsed(po::command_line_parser(words).options(all).run()); });
    applyOptions(values, options);
}

// The words of option text: blanks and tabs separate them, quotes group them, a backslash
// escapes the next character. Text the splitter cannot read is an invalid option text.
std::vector<std::string> splitWords(const std::string& text)
{
    try {
        return po::split_unix(text, " \t", "'\"", "\\");
    } catch (const boost::escaped_list_error& e) {
        throw OptionsException(std::string("Invalid option text: ") + e.what());
    }
}

} // namespace

void applyOptions(const po::variables_map& values, VerificationOptions& options)
{
    checkRanges(values);
    clampNotifiedValues(options);

    if (options.hashtableSize < hashTableSizeLow || options.hashtableSize > hashTableSizeHigh) {
        throw OptionsException(options.hashtableSize, "hash table size");
    }
    storeChoice(values, "statespace-consumption", 0, 3, "state-space optimization", options.spaceOptimisation);
    if (given(values, "save-trace")) {
        options.saveTrace = true;
    }
    options.seedGiven = given(values, "seed");
    applyTracePrefix(values, options);
    applyDiagnostic(values, options);

    // The floor applies to a resolution given in this very text as well.
    if (given(values, "resolution")) {
        // Values below zero are below the floor too; only NaN and values past the range fail.
        options.resolution = roundedUnsigned(std::max(values["resolution"].as<double>(), 0.0), "--resolution");
    }
    options.resolution = std::max(options.resolution, smallestResolution);
    if (given(values, "histogram-bar-count")) {
        options.histogramBarCount =
            roundedUnsigned(values["histogram-bar-count"].as<double>(), "--histogram-bar-count");
    }

    applyStateRepresentation(values, options);
    storeChoice(values, "exploration", 0, 1, "exploration", options.exploration);
    storeChoice(values, "rand-heur", 0, 4, "randomized heuristic", options.randomHeuristic);
    applyDiscreteRepresentation(values, options);
    storeChoice(values, "extrapolation", 0, 4, "extrapolation", options.extrapolation);
    if (options.reuseStateSpace && options.stateRepresentation == 2) {
        throw OptionsException("Cannot optimize time consumption when bit-state hashing is used.");
    }
    applySearchOrder(values, options);
    if (given(values, "probability-log")) {
        options.probabilityLog = values["probability-log"].as<std::string>();
    }
    storeChoice(values, "learning-method", -1, 5, "learning method", options.learning.learningMethod);
    applySymbolicTraces(values, options);
    storeChoice(values, "backwards-order", 0, 1, "backward order", options.backwardsOrder);
    applyGenerateStrategy(values, options);
    storeChoice(values, "priority-order", 0, 4, "MOLV search priority", options.priorityOrder);
    if (options.learning.filterMethod > 2) {
        throw OptionsException(options.learning.filterMethod, "--filter");
    }
    applySimulationFormat(values, options);
    storeChoice(values, "strategy-store", 0, 1, "--strategy-store", options.strategyStore);
    if (given(values, "-W")) {
        options.warnings = false;
    }
    if (given(values, "save-system") && options.saveSystemFile.empty()) {
        throw OptionsException("--save-system used with invalid argument.");
    }
    if (options.traceCriterion != 0 && options.reuseStateSpace) {
        std::cerr << "Cannot reuse state space when trace length optimisation is used." << std::endl;
    }
    if (!(options.testAlpha >= 0 && options.testAlpha <= 0.5)) {
        throw OptionsException(options.testAlpha, "--test-alpha");
    }
}

void parseOptionString(VerificationOptions& options, const std::string& text)
{
    applyWords(options, splitWords(text));
}

void parseOptionPairs(VerificationOptions& options, const std::vector<std::pair<std::string, std::string>>& pairs)
{
    std::vector<std::string> words;
    words.reserve(2 * pairs.size());
    for (const auto& [name, value] : pairs) {
        words.push_back(name);
        words.push_back(value);
    }
    applyWords(options, words);
}

void parseCommandLine(VerificationOptions& options, int argc, const char* const argv[])
{
    const po::options_description all = makeAllOptions(options);
    const po::parsed_options parsed = withSafeErrorTexts(
        [&] { return po::command_line_parser(argc, argv).options(all).allow_unregistered().run(); });
    const po::variables_map values = withSafeErrorTexts([&] { return storeParsed(parsed); });

    const std::vector<std::string> files = po::collect_unrecognized(parsed.options, po::include_positional);
    // The parser passes unknown options on with the file names; "-" alone may name a file.
    for (const std::string& word : files)
        if (word.size() > 1 && word.front() == '-')
            throw CommandLineError("unrecognised option '" + word + "'");
    if (files.size() == 1) {
        options.modelFile = files[0];
        const std::size_t dot = options.modelFile.rfind('.');
        if (dot == std::string::npos)
            throw CommandLineError("unrecognized file extension, can't guess the query file");
        options.queryFile = options.modelFile.substr(0, dot) + ".q";
    } else if (files.size() == 2) {
        options.modelFile = files[0];
        options.queryFile = files[1];
        options.queryFileGiven = true;
    } else {
        throw CommandLineError("invalid number of arguments");
    }
    applyOptions(values, options);
}

#include "check/check_driver.h"

#include "base/file_kind.h"
#include "base/user_files.h"
#include "storage/statistics.h"
#include "tirna/language/kinds.h"
#include "tirna/loading/loaders.h"
#include "tirna/loading/xml_reader.h"
#include "verifier/checker/query_failure.h"
#include "verifier/checker/run_time_services.h"
#include "verifier/option_summary.h"
#include "verifier/option_text.h"
#include "verifier/test_verdict.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <ios>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string programName(int argc, const char* const argv[])
{
    return argc > 0 && argv[0] != nullptr ? argv[0] : "vaskel-check";
}

// Options that write traces or files this tool does not write: left out of its help.
// "diagnostic" still selects the trace the searches record (shortest or fastest), which
// shapes the search; the others are refused.
const std::vector<std::string> optionsLeftOut = {"diagnostic", "prefix",      "post-symbolic", "pre-symbolic",
                                                 "save-trace", "save-system", "fmu"};

// What the tool says of an option it does not act on, or null when every option given is
// one it acts on.
const char* refusedOutputOption(const VerificationOptions& options)
{
    if (options.symbolicTraces || options.saveTrace)
        return "this tool prints and saves no traces (--prefix, --post-symbolic, --pre-symbolic, --save-trace)";
    if (!options.saveSystemFile.empty())
        return "this tool does not save the system (--save-system)";
    if (!options.fmuFile.empty())
        return "this tool does not generate an FMU (--fmu)";
    return nullptr;
}

// The value an option stands at when it is not given, read from a record that holds the
// defaults (for the options whose help text names no default or another one).
struct OptionDefault
{
    const char* name;
    std::string (*value)(const VerificationOptions& defaults);
};

template <typename Number>
std::string numberText(Number value)
{
    std::ostringstream text;
    text << +value;
    return text.str();
}

#define VASKEL_DEFAULT(name, field) {name, [](const VerificationOptions& d) { return numberText(d.field); }}
const OptionDefault optionDefaults[] = {
    VASKEL_DEFAULT("hashtable-size", hashtableSize),
    VASKEL_DEFAULT("extrapolation", extrapolation),
    VASKEL_DEFAULT("search-order", searchOrder),
    VASKEL_DEFAULT("exploration", exploration),
    VASKEL_DEFAULT("state-representation", stateRepresentation),
    // The option counts the other way round from the record: 0 asks for compression.
    {"discrete-representation", [](const VerificationOptions& d) { return numberText(d.discreteStorage == 1 ? 0 : 1); }},
    VASKEL_DEFAULT("statespace-consumption", spaceOptimisation),
    VASKEL_DEFAULT("rand-heur", randomHeuristic),
    VASKEL_DEFAULT("rdepth", randomDepth),
    VASKEL_DEFAULT("rtimeout", randomTimeout),
    VASKEL_DEFAULT("test-alpha", testAlpha),
    VASKEL_DEFAULT("lower-delta", lowerDelta),
    VASKEL_DEFAULT("upper-delta", upperDelta),
    VASKEL_DEFAULT("alpha", alpha),
    VASKEL_DEFAULT("beta", beta),
    VASKEL_DEFAULT("epsilon", epsilon),
    VASKEL_DEFAULT("u0", u0),
    VASKEL_DEFAULT("u1", u1),
    VASKEL_DEFAULT("histogram-bar-width", histogramBarWidth),
    VASKEL_DEFAULT("histogram-bar-count", histogramBarCount),
    VASKEL_DEFAULT("parametric-comp", parametricComparison),
    VASKEL_DEFAULT("resolution", resolution),
    VASKEL_DEFAULT("discretization", discretization),
    VASKEL_DEFAULT("truncation-error", truncationError),
    VASKEL_DEFAULT("truncation-time-error", truncationTimeError),
    VASKEL_DEFAULT("backwards-order", backwardsOrder),
    VASKEL_DEFAULT("priority-order", priorityOrder),
    VASKEL_DEFAULT("strategy-store", strategyStore),
    VASKEL_DEFAULT("generate-strategy", generateStrategy),
    VASKEL_DEFAULT("learning-method", learning.learningMethod),
    VASKEL_DEFAULT("filter", learning.filterMethod),
    VASKEL_DEFAULT("good-runs", learning.goodRuns),
    VASKEL_DEFAULT("total-runs", learning.totalRuns),
    VASKEL_DEFAULT("runs-pr-state", learning.runsPerState),
    VASKEL_DEFAULT("eval-runs", learning.evalRuns),
    VASKEL_DEFAULT("max-iterations", learning.maxIterations),
    VASKEL_DEFAULT("max-imitation", learning.maxImitation),
    VASKEL_DEFAULT("reset-no-better", learning.resetNoBetter),
    VASKEL_DEFAULT("max-reset-learning", learning.maxResetLearning),
    VASKEL_DEFAULT("random-search-limit", learning.randomSearchLimit),
    VASKEL_DEFAULT("deterministic-search-limit", learning.deterministicSearchLimit),
    VASKEL_DEFAULT("qlearning-alpha", learning.qlearningAlpha),
    VASKEL_DEFAULT("split-upper-t", learning.splitUpperT),
    VASKEL_DEFAULT("split-lower-t", learning.splitLowerT),
    VASKEL_DEFAULT("split-ks", learning.splitKs),
    VASKEL_DEFAULT("split-filter-rate", learning.splitFilterRate),
    VASKEL_DEFAULT("split-filter-val", learning.splitFilterVal),
    VASKEL_DEFAULT("discount", learning.discount),
    VASKEL_DEFAULT("indifference-smoothing", learning.indifferenceSmoothing),
    VASKEL_DEFAULT("indifference-scale", learning.indifferenceScale),
};
#undef VASKEL_DEFAULT

// Whether one of the words is one of the two given.
bool hasWord(int argc, const char* const argv[], const char* word, const char* otherWord)
{
    for (int i = 1; i < argc; ++i)
        if (argv[i] != nullptr && (std::strcmp(argv[i], word) == 0 || std::strcmp(argv[i], otherWord) == 0))
            return true;
    return false;
}

void writeUsage(const std::string& program, std::ostream& out)
{
    out << "Usage: " << program << " [options] MODEL.xml [QUERIES]\n";
}

// The line of the model file on which the text of each element path begins, read from the
// file once for every batch of paths not yet asked for (only when there is a problem to place).
class ElementLines
{
public:
    explicit ElementLines(std::string modelFile) : modelFile(std::move(modelFile)) {}

    // Finds the lines of the paths of the problems from `first` on.
    void prepare(const std::vector<TIRNA::error_t>& problems, std::size_t first)
    {
        std::vector<std::string> paths;
        for (std::size_t i = first; i < problems.size(); ++i)
            paths.push_back(problems[i].start.path);
        prepare(paths);
    }

    // Finds the lines of the paths.
    void prepare(const std::vector<std::string>& paths)
    {
        std::vector<std::string> missing;
        for (const std::string& path : paths)
            if (!path.empty() && !modelFile.empty() && !lines.contains(path) &&
                std::find(missing.begin(), missing.end(), path) == missing.end())
                missing.push_back(path);
        if (missing.empty())
            return;
        const std::vector<int> found = xmlElementLines(modelFile.c_str(), missing);
        for (std::size_t i = 0; i < missing.size(); ++i)
            lines[missing[i]] = found[i];
    }

    // The line of the file that is line `lineInText` (from 1) of the element's text, 0 when
    // the element's line is unknown.
    std::uint64_t fileLine(const std::string& path, std::uint64_t lineInText) const
    {
        const auto found = lines.find(path);
        const int first = found != lines.end() ? found->second : 0;
        return first > 0 && lineInText > 0 ? static_cast<std::uint64_t>(first) + lineInText - 1 : 0;
    }

private:
    std::string modelFile;
    std::map<std::string, int> lines;
};

// Whether the problem's span lies within the line entries found for it: it has a line and
// a column.
bool isPlaced(const TIRNA::error_t& problem)
{
    return problem.position.start >= problem.start.position && problem.position.end >= problem.end.position;
}

// One problem, placed as writeCheckProblems says.
void writePlacedProblem(const TIRNA::error_t& problem, const char* kind, const std::string& modelFile,
                        const std::string& pathlessFile, const ElementLines& lines, std::ostream& err)
{
    const bool placed = isPlaced(problem);
    const std::string& path = problem.start.path;
    const std::string& file = path.empty() ? pathlessFile : modelFile;
    const std::uint32_t column = placed ? problem.position.start - problem.start.position + 1 : 0;
    std::uint64_t line = 0;
    if (placed && !file.empty())
        line = path.empty() ? problem.start.line : lines.fileLine(path, problem.start.line);
    if (!file.empty()) {
        err << file;
        if (line > 0)
            err << ':' << line << ':' << column;
        err << ": ";
    }
    err << kind << ": " << problem.message;
    if (!path.empty())
        err << " in " << path;
    if (placed && line == 0)
        err << " at line " << problem.start.line << " column " << column;
    err << '\n';
}

// Writes the errors and warnings the document received since it held the given numbers of
// them (the warnings only when `warnings`); true when it has no error.
bool reportDocument(TIRNA::TimedAutomataSystem& document, std::size_t errorsBefore, std::size_t warningsBefore,
                    bool warnings, const std::string& modelFile, std::ostream& err)
{
    writeCheckProblems(document.getErrors(), errorsBefore, "error", modelFile, modelFile, err);
    if (warnings)
        writeCheckProblems(document.getWarnings(), warningsBefore, "warning", modelFile, modelFile, err);
    return !document.hasErrors();
}

// The longest query line a query file may hold (a query with the comments and lines joined
// to it): a query is held whole to be parsed, and a file of one endless line would otherwise
// take all memory.
constexpr std::size_t longestQueryLine = std::size_t(16) << 20;
// The most lines a query file may have: the parser numbers lines with 32 bits.
constexpr std::size_t mostQueryFileLines = std::numeric_limits<std::uint32_t>::max() - 1;

// One query line of a query file: its text (without the line end) and the number of lines
// before it.
struct QueryLine
{
    std::size_t firstLine = 0;
    std::string text;
};

// Splits a query file, given a byte at a time, into query lines as the parser reads them: a
// block comment or a string that spans lines, and a backslash (then blanks) before the line
// end, keep the lines together. The bytes are read as the model reader reads a document: a
// UTF-8 byte-order mark at the start is dropped, and CR LF and a lone CR end a line as LF
// does. A line that holds no query (blanks, and comments without an EXPECT annotation) is
// passed over; every other one goes to `take` as soon as it ends, so that a file of any
// length is read in time and memory that its queries need. A NUL, a query line longer than
// `longestQueryLine` and more lines than `mostQueryFileLines` stop the reading where they
// stand ("LINE:COLUMN: error: ..." in `problem`).
class QueryLineSplitter
{
public:
    using Take = std::function<void(const QueryLine&)>;

    explicit QueryLineSplitter(Take take) : take(std::move(take)) {}

    // The next byte of the file; false when the file must not be read further.
    bool add(char c)
    {
        if (byteOrderMark != nullptr) {
            if (c == *byteOrderMark) {
                if (*++byteOrderMark == '\0')
                    byteOrderMark = nullptr;
                return true;
            }
            if (!flushMarkStart())
                return false;
        }
        if (afterCarriageReturn && c == '\n') {
            afterCarriageReturn = false;
            return true;
        }
        afterCarriageReturn = c == '\r';
        return consume(afterCarriageReturn ? '\n' : c);
    }

    // The end of the file: its last line, when no line end closes it.
    bool finish()
    {
        if (byteOrderMark != nullptr && !flushMarkStart())
            return false;
        if (joining || slash)
            content = true;
        if (!piece.empty())
            close();
        return true;
    }

    const std::string& problem() const { return failure; }

private:
    static constexpr const char* markBytes = "\xEF\xBB\xBF";

    // The bytes of a start that looked like the byte-order mark but is not, read as text.
    bool flushMarkStart()
    {
        const std::size_t matched = static_cast<std::size_t>(byteOrderMark - markBytes);
        byteOrderMark = nullptr;
        for (std::size_t i = 0; i < matched; ++i)
            if (!add(markBytes[i]))
                return false;
        return true;
    }

    bool fail(std::size_t lineBefore, std::size_t at, const std::string& what)
    {
        failure = std::to_string(lineBefore + 1) + ':' + std::to_string(at) + ": error: " + what;
        return false;
    }

    bool consume(char c)
    {
        if (c == '\0')
            return fail(line, column + 1, "the character NUL, which no query holds");
        if (piece.size() > longestQueryLine)
            return fail(pieceLine, 1, "a query line (with its comments and joined lines) longer than " +
                                          std::to_string(longestQueryLine) + " bytes");
        const bool lineEnd = c == '\n';
        if (lineEnd && line == mostQueryFileLines)
            return fail(line, column + 1, "more than " + std::to_string(mostQueryFileLines) + " lines");
        switch (inside) {
        case Inside::code: inCode(c); break;
        case Inside::blockComment:
            piece.push_back(c);
            if (star && c == '/')
                inside = Inside::code;
            star = c == '*';
            break;
        case Inside::lineComment:
            if (lineEnd) {
                inside = Inside::code;
                close();
            } else {
                piece.push_back(c);
            }
            break;
        case Inside::string:
            piece.push_back(c);
            if (c == '"')
                inside = Inside::code;
            break;
        }
        if (lineEnd) {
            ++line;
            column = 0;
        } else {
            ++column;
        }
        return true;
    }

    void inCode(char c)
    {
        if (joining) {
            joining = c == ' ' || c == '\t';
            if (joining || c == '\n') {
                piece.push_back(c);
                return;
            }
            content = true;
        }
        if (slash) {
            slash = false;
            if (c == '/' || c == '*') {
                inside = c == '/' ? Inside::lineComment : Inside::blockComment;
                star = false;
                piece.push_back(c);
                return;
            }
            content = true;
        }
        switch (c) {
        case '\n': close(); return;
        case '/': slash = true; break;
        case '\\': joining = true; break;
        case '"':
            inside = Inside::string;
            content = true;
            break;
        case ' ': case '\t': case '\v': case '\f': break;
        default: content = true;
        }
        piece.push_back(c);
    }

    // The line ends: it goes to `take` unless it holds no query.
    void close()
    {
        if (slash)
            content = true;
        slash = false;
        if (content || piece.find("EXPECT:") != std::string::npos)
            take({pieceLine, piece});
        piece.clear();
        content = false;
        pieceLine = line + 1;
    }

    Take take;
    enum class Inside { code, blockComment, lineComment, string } inside = Inside::code;
    std::string piece;
    std::size_t pieceLine = 0;  // lines before the piece
    std::size_t line = 0;       // lines before the byte read
    std::size_t column = 0;     // bytes of its line before it
    bool content = false;       // the piece holds more than blanks and comments
    bool slash = false;         // a "/" in code, which may open a comment
    bool star = false;          // a "*" in a block comment, which may close it
    bool joining = false;       // a backslash in code, then blanks: a line end joins
    bool afterCarriageReturn = false;
    // The rest of the byte-order mark while the start of the file may be one, else null.
    const char* byteOrderMark = markBytes;
    std::string failure;
};

std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") + 1 - first);
}

// Parses queries one at a time into the builder. A query with errors is kept with its text
// and errors (and its errors cleared from the document, so that the next query is read as if
// it were not there); an EXPECT annotation after it is not given to the record before it.
class QueryReader
{
public:
    using OptionPairs = std::vector<std::pair<std::string, std::string>>;

    QueryReader(TIRNA::TimedAutomataSystem& document, PropertyBuilder& builder, const VerificationOptions& options,
                std::ostream& err)
        : document(document), builder(builder), modelFile(options.modelFile), warnings(options.warnings), err(err)
    {
    }

    // Parses `text`, written at `source` (its first line is the source's line).
    void read(const std::string& text, const QuerySource& source, const OptionPairs& options)
    {
        document.clearErrors();
        const std::size_t warningsBefore = document.getWarnings().size();
        std::list<Property>& records = builder.getProperties();
        const std::size_t recordsBefore = records.size();
        std::optional<std::optional<Expectation>> kept;
        if (afterErrors && !records.empty())
            kept = records.back().expectation;
        builder.parseWithOptions(text, source.path, options, static_cast<std::uint32_t>(source.line));
        if (warnings)
            writeCheckProblems(document.getWarnings(), warningsBefore, "warning", modelFile, source.file, err);
        if (document.hasErrors()) {
            // A refused declaration leaves its name undeclared for the queries after it.
            builder.withdrawDeclarations();
            queries.push_back({nullptr, trimmed(text), document.getErrors(), source});
            document.clearErrors();
            afterErrors = true;
        } else if (records.size() > recordsBefore) {
            queries.push_back({&records.back(), trimmed(text), {}, source});
            afterErrors = false;
        }
        // A record the query left before its errors is not run, and keeps what it had.
        if (kept && records.size() == recordsBefore)
            records.back().expectation = *kept;
    }

    std::vector<CheckQuery> take() { return std::move(queries); }

private:
    TIRNA::TimedAutomataSystem& document;
    PropertyBuilder& builder;
    std::string modelFile;
    bool warnings;
    std::ostream& err;
    std::vector<CheckQuery> queries;
    bool afterErrors = false;
};

// A query job of the driver: no progress reports, failures end the query with an error. It
// counts the states the search explored (one tick each) for the summary.
class CheckJob : public AbstractJob
{
public:
    using AbstractJob::AbstractJob;

    void resetLoadStatistic() override {}
    void tick() override { ++explored; }
    [[noreturn]] void fail(const std::string& message) override { throw std::runtime_error(message); }

    std::uint64_t explored = 0;
};

// The summary of one answered query: the states explored and, where the search's store
// publishes its "Size" (reachability keeps its store until the query is released), the
// states stored.
void writeQuerySummary(const CheckJob& job, std::ostream& out)
{
    out << " explored states: " << job.explored << '\n';
    const StatisticEntry* size = job.statistics ? job.statistics->find("Size") : nullptr;
    if (size != nullptr && size->provider != nullptr)
        out << " stored states: " << size->provider->getStatistic(size->id) << '\n';
}

// A file named on the command line is read to its end: a folder or a device (/dev/zero
// never ends) is refused with a line on `err`, and so is a pipe where `pipes` says no. `what`
// names the file's role ("model file").
bool readableToItsEnd(const std::string& path, const std::string& what, bool pipes, std::ostream& err)
{
    const FileKind kind = fileKind(path);
    if (kind == FileKind::folder)
        err << path << ": a folder, not a " << what << '\n';
    else if (kind == FileKind::device || kind == FileKind::other || (kind == FileKind::pipe && !pipes))
        err << path << ": " << fileKindRefusal(kind) << '\n';
    else
        return true;
    return false;
}

// Reads the query file to its end (a pipe until its writer closes it) a chunk at a time and
// hands each query line to `take` as soon as it ends. False when the file cannot be read to
// its end, or holds what stops the reading (a NUL, where it stands: the query parser reads
// zero-terminated texts and would take the text before it for the whole query); said on `err`.
bool readQueryFile(const std::string& path, const QueryLineSplitter::Take& take, std::ostream& err)
{
    if (!readableToItsEnd(path, "query file", true, err))
        return false;
    const OpenedFile file = openForReading(path, true);
    if (file.problem) {
        err << path << ": cannot open the query file: " << file.problem.text() << '\n';
        return false;
    }
    // A named pipe that no one writes would keep the tool waiting without a word.
    awaitWriter(file, [&] { err << path << ": a pipe that no one has written yet: waiting for its writer\n" << std::flush; });
    QueryLineSplitter splitter(take);
    FileReadBuffer buffer(file.handle);
    bool whole = true;
    try {
        char chunk[1 << 16];
        for (std::streamsize read = 0; whole && (read = buffer.sgetn(chunk, sizeof chunk)) > 0;)
            for (std::streamsize i = 0; whole && i < read; ++i)
                whole = splitter.add(chunk[i]);
    } catch (const std::ios_base::failure& failure) {
        err << path << ": cannot read the query file: " << failure.code().message() << '\n';
        return false;
    }
    if (whole && splitter.finish())
        return true;
    err << path << ':' << splitter.problem() << '\n';
    return false;
}

}  // namespace

CheckCommandLine readCheckCommandLine(int argc, const char* const argv[], std::ostream& out, std::ostream& err)
{
    const std::string program = programName(argc, argv);
    if (hasWord(argc, argv, "-h", "--help")) {
        writeUsage(program, out);
        out << "No trace is printed: -t N (--diagnostic N) only chooses the trace the searches record\n"
            << "(0 some, 1 shortest, 2 fastest), which the optimal search orders need.\n";
        printOptionsHelp(out, optionsLeftOut);
        out << "\nVersion:\n  --version                            print the version of the tool\n"
            << "\nThe values of the options not given (the seed is taken from the clock):\n";
        for (const std::string& option : checkOptionDefaults())
            out << "  " << option << '\n';
        return {std::nullopt, 0};
    }
    if (hasWord(argc, argv, "--version", "--version")) {
        out << "vaskel-check (Vaskel " << VASKEL_VERSION << ")\n";
        return {std::nullopt, 0};
    }
    const std::string tryHelp = "Try '" + program + " --help' for the options.\n";
    if (argc <= 1) {
        writeUsage(program, err);
        err << tryHelp;
        return {std::nullopt, 1};
    }
    VerificationOptions options;
    // Warnings are shown unless "-W" turns them off.
    options.warnings = true;
    try {
        parseCommandLine(options, argc, argv);
    } catch (const CommandLineError& error) {
        err << program << ": " << error.what() << '\n';
        writeUsage(program, err);
        err << tryHelp;
        return {std::nullopt, 1};
    } catch (const std::exception& error) {
        err << program << ": " << error.what() << '\n';
        return {std::nullopt, 1};
    }
    if (const char* refusal = refusedOutputOption(options)) {
        err << program << ": " << refusal << '\n';
        return {std::nullopt, 1};
    }
    return {std::move(options), 0};
}

std::vector<std::string> checkOptionDefaults()
{
    const VerificationOptions defaults;
    std::vector<std::string> words;
    for (const OptionDefault& option : optionDefaults)
        words.push_back(std::string("--") + option.name + ' ' + option.value(defaults));
    return words;
}

std::vector<std::filesystem::path> checkLibraryPaths(const char* program)
{
    const std::filesystem::path folder = program != nullptr ? std::filesystem::path(program).parent_path() : "";
    return {folder / "lib", folder};
}

void writeModelMemoryExhausted(const VerificationOptions& options, std::ostream& err)
{
    err << options.modelFile << ": error: $memory_exhausted\n";
}

bool loadCheckModel(const VerificationOptions& options, TIRNA::TimedAutomataSystem& document,
                    const std::vector<std::filesystem::path>& libraryPaths, std::ostream& err)
{
    // Not a pipe either: the file is read again to place the model's errors and warnings.
    if (!readableToItsEnd(options.modelFile, "model file", false, err))
        return false;
    try {
        if (loadXMLFile(options.modelFile.c_str(), &document, !options.oldSyntax, libraryPaths) != 0) {
            err << options.modelFile << ": cannot read the model\n";
            return false;
        }
    } catch (const std::bad_alloc&) {
        writeModelMemoryExhausted(options, err);
        return false;
    } catch (const std::exception& error) {
        err << options.modelFile << ": " << error.what() << '\n';
        return false;
    }
    return reportDocument(document, 0, 0, options.warnings, options.modelFile, err);
}

std::optional<std::vector<CheckQuery>> readCheckQueries(const VerificationOptions& options,
                                                        TIRNA::TimedAutomataSystem& document,
                                                        PropertyBuilder& builder, std::ostream& err)
{
    builder.clearProperties();
    QueryReader reader(document, builder, options, err);
    const bool fromFile = options.queryFileGiven || std::filesystem::exists(options.queryFile);
    if (!fromFile) {
        for (const TIRNA::query_t& query : document.getQueries()) {
            std::vector<std::pair<std::string, std::string>> pairs;
            for (const TIRNA::option_t& option : query.options)
                pairs.emplace_back(option.name, option.value);
            reader.read(query.formula, {options.modelFile, query.location, 1}, pairs);
        }
        return reader.take();
    }
    // Each query line is parsed on its own, numbered from its line in the file.
    const auto read = [&](const QueryLine& line) {
        reader.read(line.text, {options.queryFile, "", line.firstLine + 1}, {});
    };
    if (!readQueryFile(options.queryFile, read, err))
        return std::nullopt;
    return reader.take();
}

void writeCheckProblems(const std::vector<TIRNA::error_t>& problems, std::size_t first, const char* kind,
                        const std::string& modelFile, const std::string& pathlessFile, std::ostream& err)
{
    ElementLines lines(modelFile);
    lines.prepare(problems, first);
    for (std::size_t i = first; i < problems.size(); ++i)
        writePlacedProblem(problems[i], kind, modelFile, pathlessFile, lines, err);
}

std::vector<CheckQuery> selectCheckQueries(const VerificationOptions& options, const std::vector<CheckQuery>& queries)
{
    // A query refers only to earlier ones: walking backwards, every query that a selected one
    // is checked under or imitates is known to be needed before it is reached.
    std::set<const Property*> needed;
    for (auto query = queries.rbegin(); query != queries.rend(); ++query) {
        const Property* record = query->record;
        if (record == nullptr)
            continue;
        if (options.testAlpha > 0 && !record->expectation.has_value() && !needed.contains(record))
            continue;
        needed.insert(record);
        needed.insert(record->subjections.begin(), record->subjections.end());
        if (record->imitation != nullptr)
            needed.insert(record->imitation);
    }
    std::vector<CheckQuery> selected;
    for (const CheckQuery& query : queries)
        if (query.record == nullptr || needed.contains(query.record))
            selected.push_back(query);
    return selected;
}

namespace {

// A query's failure, placed as the server places it (currentQueryFailure): at the span it
// names, "FILE:LINE:COLUMN: error: MESSAGE" (in the model file where the span is the model's);
// at the start of the query where it names none, "FILE:LINE:1: error: MESSAGE".
void writeQueryFailure(const TIRNA::TimedAutomataSystem& document, const QuerySource& source,
                       const std::string& modelFile, const QueryFailure& failure, std::ostream& err)
{
    std::string message = failure.message;
    while (!message.empty() && message.back() == '\n')
        message.pop_back();
    if (failure.named()) {
        const TIRNA::error_t record = document.makeError(failure.position, message, failure.context);
        if (isPlaced(record)) {
            writeCheckProblems({record}, 0, "error", modelFile, source.file, err);
            return;
        }
    }
    if (!source.file.empty()) {
        std::uint64_t line = source.line;
        if (!source.path.empty()) {
            ElementLines lines(modelFile);
            lines.prepare({source.path});
            line = lines.fileLine(source.path, source.line);
        }
        err << source.file;
        if (line > 0)
            err << ':' << line << ":1";
        err << ": error: ";
    }
    err << message << '\n';
}

}  // namespace

int runCheckQueries(ModelChecker& checker, const std::vector<CheckQuery>& queries, bool summary,
                    std::ostream& out, std::ostream& err, const QueryAnswerWriter& writeAfterAnswer)
{
    TIRNA::TimedAutomataSystem& document = checker.getDocument();
    const std::string modelFile = checker.getOptions().modelFile;
    bool failed = false;
    bool unavailable = false;
    bool expectationFailed = false;
    std::size_t queryNumber = 0;
    for (const CheckQuery& query : queries) {
        ++queryNumber;
        if (query.record == nullptr) {
            out << query.text << "\n status: error\n" << std::flush;
            writeCheckProblems(query.errors, 0, "error", modelFile, query.source.file, err);
            failed = true;
            continue;
        }
        out << query.text << '\n' << std::flush;
        const std::size_t errorsBefore = document.getErrors().size();
        const auto job = std::make_shared<CheckJob>(Property(*query.record));
        try {
            checker.check(job);
            const std::string message = checker.getMessage();
            out << " status: " << jobStatusName(job->status) << '\n' << message;
            // The report of an estimate ends with its interval and no newline.
            if (!message.empty() && message.back() != '\n')
                out << '\n';
            if (writeAfterAnswer)
                writeAfterAnswer(*job, queryNumber, out);
            if (summary)
                writeQuerySummary(*job, out);
            // A run that met a model-sanity report (a time-lock, a Zeno run) answers with the
            // report instead of a conclusion: the query did not end as it should.
            if (job->status == JOB_ERROR || job->runFailed)
                failed = true;
            expectationFailed = expectationFailed || job->testFailed;
        } catch (const UnavailableInThisBuild& missing) {
            out << " not checked: " << missing.what() << '\n';
            unavailable = true;
        } catch (const std::exception&) {
            // A query refused before it ran (a trace criterion its search cannot give, say)
            // ended with an error as much as one refused while it ran: its test says so too.
            const QueryFailure failure = currentQueryFailure();
            job->status = JOB_ERROR;
            if (checker.getOptions().testAlpha > 0)
                expectationFailed = writeTestVerdict(*job, checker.getOptions().testAlpha, out) || expectationFailed;
            out << " status: error\n";
            writeQueryFailure(document, query.source, modelFile, failure, err);
            failed = true;
        }
        writeCheckProblems(document.getErrors(), errorsBefore, "error", modelFile, query.source.file, err);
        try {
            checker.releaseQuery();
        } catch (const std::exception& error) {
            err << error.what() << '\n';
            failed = true;
        }
    }
    out << std::flush;
    if (expectationFailed)
        return CHECK_EXPECTATION_FAILED;
    return failed ? CHECK_QUERY_FAILED : unavailable ? CHECK_UNAVAILABLE : 0;
}

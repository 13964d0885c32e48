#include "verifier/check_driver.h"

#include "storage/statistics.h"
#include "tirna/language/kinds.h"
#include "tirna/loading/loaders.h"
#include "verifier/checker/run_time_services.h"
#include "verifier/option_summary.h"
#include "verifier/option_text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <list>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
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

bool asksForHelp(int argc, const char* const argv[])
{
    for (int i = 1; i < argc; ++i)
        if (argv[i] != nullptr && (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0))
            return true;
    return false;
}

// The printer has no form for a simulation with a filter either: its runs and observed
// expressions are written as the printer writes a simulation, followed by the query
// language's " : count : filter" (" : filter" without a count).
void writeFilteredSimulation(std::ostream& out, const TIRNA::expression_t& formula)
{
    const std::uint32_t size = formula.getSize();
    std::vector<TIRNA::expression_t> operands;
    for (std::uint32_t i = 0; i + 2 < size; ++i)
        operands.push_back(formula[i]);
    out << TIRNA::expression_t::createNary(TIRNA::SIMULATE, std::move(operands), formula.getPosition()).toString();
    const TIRNA::expression_t& count = formula[size - 1];
    if (count.getKind() != TIRNA::CONSTANT || count.getValue() != 0)
        out << " : " << count.toString();
    out << " : " << formula[size - 2].toString();
}

// Writes the query as the expression printer does. The printer has no form for a comparison
// of two probabilities; its two sides are written here in the query language's form,
// "Pr[bound](path) >= Pr[bound](path)".
void writeQuery(std::ostream& out, const TIRNA::expression_t& formula)
{
    if (formula.getKind() == TIRNA::SIMULATE_FILTER) {
        writeFilteredSimulation(out, formula);
        return;
    }
    if (formula.getKind() != TIRNA::PROBA_COMPARE) {
        try {
            out << formula.toString();
        } catch (const std::logic_error&) {
            // The expression printer has no form for learning queries.
            out << (formula.getKind() == TIRNA::MIN_EXP   ? "learning query (minimising)"
                    : formula.getKind() == TIRNA::MAX_EXP ? "learning query (maximising)"
                                                          : "query");
        }
        return;
    }
    constexpr std::int32_t boxOperator = 110;
    for (std::uint32_t side : {0u, 4u}) {
        const TIRNA::expression_t& kind = formula[side];
        out << (side == 0 ? "Pr[" : " >= Pr[");
        if (kind.getKind() != TIRNA::CONSTANT)
            out << kind.toString();
        else if (kind.getValue() == 0)
            out << '#';
        out << "<=" << formula[side + 1].toString() << "](" << (formula[side + 2].getValue() == boxOperator ? "[] " : "<> ")
            << formula[side + 3].toString() << ')';
    }
}

// Writes the problems from the index `first` on, one line each.
void writeProblems(const std::vector<TIRNA::error_t>& problems, std::size_t first, const char* kind,
                   std::ostream& err)
{
    for (std::size_t i = first; i < problems.size(); ++i) {
        err << kind << ": ";
        TIRNA::error_t::print(err, problems[i]) << '\n';
    }
}

// Writes the errors and warnings the document received since it held the given numbers of
// them; true when it has no error.
bool reportDocument(TIRNA::TimedAutomataSystem& document, std::size_t errorsBefore, std::size_t warningsBefore,
                    std::ostream& err)
{
    writeProblems(document.getErrors(), errorsBefore, "error", err);
    writeProblems(document.getWarnings(), warningsBefore, "warning", err);
    return !document.hasErrors();
}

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

}  // namespace

CheckCommandLine readCheckCommandLine(int argc, const char* const argv[], std::ostream& out, std::ostream& err)
{
    const std::string program = programName(argc, argv);
    if (asksForHelp(argc, argv)) {
        out << "Usage: " << program << " [options] MODEL.xml [QUERIES]\n"
            << "No trace is printed: -t N (--diagnostic N) only chooses the trace the searches record\n"
            << "(0 some, 1 shortest, 2 fastest), which the optimal search orders need.\n";
        printOptionsHelp(out, optionsLeftOut);
        return {std::nullopt, 0};
    }
    VerificationOptions options;
    try {
        parseCommandLine(options, argc, argv);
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

std::vector<std::filesystem::path> checkLibraryPaths(const char* program)
{
    const std::filesystem::path folder = program != nullptr ? std::filesystem::path(program).parent_path() : "";
    return {folder / "lib", folder};
}

bool loadCheckModel(const VerificationOptions& options, TIRNA::TimedAutomataSystem& document,
                    const std::vector<std::filesystem::path>& libraryPaths, std::ostream& err)
{
    try {
        if (loadXMLFile(options.modelFile.c_str(), &document, !options.oldSyntax, libraryPaths) != 0) {
            err << options.modelFile << ": cannot read the model\n";
            return false;
        }
    } catch (const std::exception& error) {
        err << options.modelFile << ": " << error.what() << '\n';
        return false;
    }
    return reportDocument(document, 0, 0, err);
}

bool readCheckQueries(const VerificationOptions& options, TIRNA::TimedAutomataSystem& document,
                      PropertyBuilder& builder, std::ostream& err)
{
    const std::size_t errorsBefore = document.getErrors().size();
    const std::size_t warningsBefore = document.getWarnings().size();
    const bool fromFile = options.queryFileGiven || std::filesystem::exists(options.queryFile);
    if (fromFile) {
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(options.queryFile.c_str(), "r"),
                                                                   &std::fclose);
        if (file == nullptr) {
            err << options.queryFile << ": cannot open the query file\n";
            return false;
        }
        builder.parseFile(file.get());
    } else {
        builder.clearProperties();
        for (const TIRNA::query_t& query : document.getQueries()) {
            std::vector<std::pair<std::string, std::string>> pairs;
            for (const TIRNA::option_t& option : query.options)
                pairs.emplace_back(option.name, option.value);
            builder.parseWithOptions(query.formula, query.location, pairs);
        }
    }
    return reportDocument(document, errorsBefore, warningsBefore, err);
}

std::vector<const Property*> selectCheckQueries(const VerificationOptions& options, const PropertyBuilder& builder)
{
    const std::list<Property>& records = builder.getProperties();
    // A query refers only to earlier ones: walking backwards, every query that a selected one
    // is checked under or imitates is known to be needed before it is reached.
    std::set<const Property*> needed;
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        if (options.testAlpha > 0 && !record->expectation.has_value() && !needed.contains(&*record))
            continue;
        needed.insert(&*record);
        needed.insert(record->subjections.begin(), record->subjections.end());
        if (record->imitation != nullptr)
            needed.insert(record->imitation);
    }
    std::vector<const Property*> selected;
    for (const Property& record : records)
        if (needed.contains(&record))
            selected.push_back(&record);
    return selected;
}

int runCheckQueries(ModelChecker& checker, const std::vector<const Property*>& queries, bool summary,
                    std::ostream& out, std::ostream& err, const QueryAnswerWriter& writeAfterAnswer)
{
    TIRNA::TimedAutomataSystem& document = checker.getDocument();
    bool failed = false;
    bool unavailable = false;
    bool expectationFailed = false;
    std::size_t queryNumber = 0;
    for (const Property* query : queries) {
        ++queryNumber;
        writeQuery(out, query->formula);
        out << '\n' << std::flush;
        const std::size_t errorsBefore = document.getErrors().size();
        const auto job = std::make_shared<CheckJob>(Property(*query));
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
            if (job->status == JOB_ERROR)
                failed = true;
            expectationFailed = expectationFailed || job->testFailed;
        } catch (const UnavailableInThisBuild& missing) {
            out << " not checked: " << missing.what() << '\n';
            unavailable = true;
        } catch (const std::exception& error) {
            out << " status: error\n";
            err << error.what() << '\n';
            failed = true;
        }
        writeProblems(document.getErrors(), errorsBefore, "error", err);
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

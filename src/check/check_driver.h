#ifndef VASKEL_CHECK_CHECK_DRIVER_H
#define VASKEL_CHECK_CHECK_DRIVER_H

// The steps of the command-line driver `vaskel-check [options] MODEL.xml [QUERIES]`, the
// engine's test and benchmark tool: it reads the options and the file names, loads and
// checks the model, and reads the queries to run, all without the protocol.
//
// The command line goes through parseCommandLine (verifier/option_text.h): the options of
// the "All" group, then the model file and optionally the query file. Without a query file
// the queries are those of the file beside the model with the extension ".q", when it
// exists, and otherwise the model's own. Problems are written to the error stream given.
// A query with errors is reported in its place and does not keep the others from running.

#include "tirna/document/system.h"
#include "verifier/checker/model_checker.h"
#include "verifier/property_builder.h"
#include "verifier/verification_options.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// The outcome of reading the command line: the options (with the model and query file),
// or none and the status the program ends with.
struct CheckCommandLine
{
    std::optional<VerificationOptions> options;
    int exitStatus = 0;
};

// The options and files of the command line. "-h" or "--help" writes the usage and the
// option help onto `out`, "--version" the version (exit status 0). No words at all, an
// option the tool does not know, a wrong number of file names and options that cannot be
// applied write their message onto `err`, after the program name (exit status 1). The tool prints no traces and
// writes no files but the trajectories of simulate queries that "simulation-format" asks
// for: the help leaves out the options that would ask for them, and such options are
// refused (exit status 1), except "--diagnostic" ("-t"), which still chooses the trace the
// searches record (some, shortest or fastest). Warnings are on unless "-W" is given.
CheckCommandLine readCheckCommandLine(int argc, const char* const argv[], std::ostream& out, std::ostream& err);

// The options with a value whose defaults the help lists after the options, each with the
// text of its default ("--name value"): applying all of them to a fresh record changes
// nothing.
std::vector<std::string> checkOptionDefaults();

// The folders in which libraries of external functions are looked up for a program
// started as `program`: "lib" beside it, then its own folder.
std::vector<std::filesystem::path> checkLibraryPaths(const char* program);

// The refusal of a model too large for this host's memory, as the server refuses it:
// "MODEL: error: $memory_exhausted".
void writeModelMemoryExhausted(const VerificationOptions& options, std::ostream& err);

// Reads the model file (XML, parsed in the syntax the options select) into the document
// and type-checks it. A model too large for the memory is refused as above. False when the document holds errors; every error, and every warning
// unless the options disable warnings ("-W"), is written to `err`, one line each.
bool loadCheckModel(const VerificationOptions& options, TIRNA::TimedAutomataSystem& document,
                    const std::vector<std::filesystem::path>& libraryPaths, std::ostream& err);

// Where a query was written: its file and the line (from 1) it starts on, counted in the
// file for a query file and in the text of the element `path` for a query of the model.
struct QuerySource
{
    std::string file;
    std::string path;
    std::size_t line = 1;
};

// A query to run: a record of the builder, or a query that has errors (and its errors), which
// is reported in its place; either way with its text as written and where it was written.
struct CheckQuery
{
    const Property* record = nullptr;
    std::string text;
    std::vector<TIRNA::error_t> errors;
    QuerySource source;
};

// Writes the problems (errors or warnings, `kind` names them) from the index `first` on, one
// line each, placed so that an editor can jump there: "FILE:LINE:COLUMN: KIND: MESSAGE",
// followed by " in PATH" for a problem in an element of the model. A problem in an element
// lies in `modelFile`, on the line where the element's text begins plus its line inside that
// text; one without an element lies in `pathlessFile` (the model's for the document itself,
// the query file for a query). Columns count from 1 in the line of the text, as the
// protocol's do. Without a file, or when the element is not found in it, the place is the
// line and column in the text (" at line L column C").
void writeCheckProblems(const std::vector<TIRNA::error_t>& problems, std::size_t first, const char* kind,
                        const std::string& modelFile, const std::string& pathlessFile, std::ostream& err);

// Parses the queries to run into the builder's list: the query file's when one was given
// or lies beside the model, else the model's own queries. Returns every query in its order,
// each one a record or a query with errors; the queries after one with errors are read as if
// it were not there. None when the query file cannot be read (said on `err`); warnings go to
// `err` as they are found, unless the options disable them.
std::optional<std::vector<CheckQuery>> readCheckQueries(const VerificationOptions& options,
                                                        TIRNA::TimedAutomataSystem& document,
                                                        PropertyBuilder& builder, std::ostream& err);

// The queries to run: every query, or in test mode (test-alpha above 0) those that carry an
// expectation, those whose strategies a query to run is checked under or imitates, and
// those with errors.
std::vector<CheckQuery> selectCheckQueries(const VerificationOptions& options, const std::vector<CheckQuery>& queries);

// The exit status of a run whose queries need a part of the engine that this build does not
// have (the test harness counts such a run as skipped, not failed).
inline constexpr int CHECK_UNAVAILABLE = 77;
// The exit status of a run in which some query ended with an error.
inline constexpr int CHECK_QUERY_FAILED = 3;
// The exit status of a run in test mode in which some result did not meet its EXPECT
// annotation (whatever else happened).
inline constexpr int CHECK_EXPECTATION_FAILED = 2;

// What the driver writes after a query's answer, before its summary: called with the job of
// an answered query (not of one that failed with an exception), the query's number (from 1,
// in the order the queries run) and the output stream.
using QueryAnswerWriter = std::function<void(const AbstractJob& job, std::size_t queryNumber, std::ostream& out)>;

// Answers the queries one by one with the checker (initialised on the loaded document).
// For each it writes the query text as written, then its status name and the checker's message on
// `out`, ended by a newline when the message does not end with one (in test mode the
// checker writes the verdict line after the query text), then what `writeAfterAnswer`
// writes (when given), and with `summary` the states the search explored and stored
// (" explored states: N", " stored states: M", the second only when the search's store
// publishes its size); errors and the document errors a query adds go to `err`, placed as
// writeCheckProblems places them (a failure of the whole query at the query's start).
// A query with errors gets the status error and its errors on `err`. A query whose runs met
// a model-sanity report (a time-lock, a Zeno run) is answered with the report and counts as
// failed. Returns
// CHECK_EXPECTATION_FAILED when a result failed its test, else CHECK_QUERY_FAILED when some
// query failed or had errors, else CHECK_UNAVAILABLE when some query could not be checked
// by this build, else 0.
int runCheckQueries(ModelChecker& checker, const std::vector<CheckQuery>& queries, bool summary,
                    std::ostream& out, std::ostream& err, const QueryAnswerWriter& writeAfterAnswer = {});

#endif

#ifndef VASKEL_VERIFIER_CHECK_DRIVER_H
#define VASKEL_VERIFIER_CHECK_DRIVER_H

// The steps of the command-line driver `vaskel-check [options] MODEL.xml [QUERIES]`, the
// engine's test and benchmark tool: it reads the options and the file names, loads and
// checks the model, and reads the queries to run, all without the protocol.
//
// The command line goes through parseCommandLine (verifier/option_text.h): the options of
// the "All" group, then the model file and optionally the query file. Without a query file
// the queries are those of the file beside the model with the extension ".q", when it
// exists, and otherwise the model's own. Problems are written to the error stream given;
// usage errors of the command line end the process with status 1, as parseCommandLine
// does.

#include "tirna/document/system.h"
#include "verifier/checker/model_checker.h"
#include "verifier/property_builder.h"
#include "verifier/verification_options.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <vector>

// The outcome of reading the command line: the options (with the model and query file),
// or none and the status the program ends with.
struct CheckCommandLine
{
    std::optional<VerificationOptions> options;
    int exitStatus = 0;
};

// The options and files of the command line. "-h" or "--help" writes the usage and the
// option help onto `out` (exit status 0); options that cannot be applied write their
// message onto `err`, after the program name (exit status 1). The tool prints no traces and
// writes no files but the trajectories of simulate queries that "simulation-format" asks
// for: the help leaves out the options that would ask for them, and such options are
// refused (exit status 1), except "--diagnostic" ("-t"), which still chooses the trace the
// searches record (some, shortest or fastest).
CheckCommandLine readCheckCommandLine(int argc, const char* const argv[], std::ostream& out, std::ostream& err);

// The folders in which libraries of external functions are looked up for a program
// started as `program`: "lib" beside it, then its own folder.
std::vector<std::filesystem::path> checkLibraryPaths(const char* program);

// Reads the model file (XML, parsed in the syntax the options select) into the document
// and type-checks it. False when the document holds errors; every error and warning is
// written to `err`, one line each.
bool loadCheckModel(const VerificationOptions& options, TIRNA::TimedAutomataSystem& document,
                    const std::vector<std::filesystem::path>& libraryPaths, std::ostream& err);

// Parses the queries to run into the builder's list: the query file's when one was given
// or lies beside the model, else the model's own queries. False when a query file cannot
// be read or a query has errors (written to `err`).
bool readCheckQueries(const VerificationOptions& options, TIRNA::TimedAutomataSystem& document,
                      PropertyBuilder& builder, std::ostream& err);

// The records to run: every record, or in test mode (test-alpha above 0) those that carry an
// expectation and those whose strategies a record to run is checked under or imitates.
std::vector<const Property*> selectCheckQueries(const VerificationOptions& options, const PropertyBuilder& builder);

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
// For each it writes the query text, then its status name and the checker's message on
// `out`, ended by a newline when the message does not end with one (in test mode the
// checker writes the verdict line after the query text), then what `writeAfterAnswer`
// writes (when given), and with `summary` the states the search explored and stored
// (" explored states: N", " stored states: M", the second only when the search's store
// publishes its size); errors and the document errors a query adds go to `err`. Returns
// CHECK_EXPECTATION_FAILED when a result failed its test, else CHECK_QUERY_FAILED when some
// query failed, else CHECK_UNAVAILABLE when some query could not be checked by this build,
// else 0.
int runCheckQueries(ModelChecker& checker, const std::vector<const Property*>& queries, bool summary,
                    std::ostream& out, std::ostream& err, const QueryAnswerWriter& writeAfterAnswer = {});

#endif

#ifndef VASKEL_VERIFIER_PROPERTY_H
#define VASKEL_VERIFIER_PROPERTY_H

// The records of a parsed query: its kind (PropertyType), the outcome a query run ends with
// (JobStatus), the outcome a query's EXPECT annotation asks for (Expectation), and the query
// record itself (Property), which the query builder appends to its list and the session
// copies into the job that runs it.
//
// Plain values: a Property owns its expectation; the references to earlier records (a game
// query's subjections and imitation) point into the builder's list and stay valid as long
// as that list is not emptied.

#include "tirna/language/expression.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// The kind of a query, from the form of its formula. Types 14 to 39 (control synthesis)
// are given by the game engine's builder and have no names here.
enum PropertyType : std::uint32_t {
    PROPERTY_AG = 0,                      // A[] e
    PROPERTY_EF = 1,                      // E<> e
    PROPERTY_EG = 2,                      // E[] e
    PROPERTY_AF = 3,                      // A<> e
    PROPERTY_LEADSTO = 4,                 // a --> b
    PROPERTY_PROBA_BOX_THRESHOLD = 5,     // Pr[..]([] e) compared with a threshold
    PROPERTY_PROBA_DIAMOND_THRESHOLD = 6, // Pr[..](<> e) compared with a threshold
    PROPERTY_PROBA_BOX_ESTIMATE = 7,      // Pr[..]([] e)
    PROPERTY_PROBA_DIAMOND_ESTIMATE = 8,  // Pr[..](<> e)
    PROPERTY_PROBA_COMPARE = 9,           // Pr[..](..) >= Pr[..](..)
    PROPERTY_PROBA_EXPECTED = 10,         // E[..](max: e), E[..](min: e)
    PROPERTY_SIMULATE = 11,               // simulate[..]{..}
    PROPERTY_SIMULATE_FILTERED = 12,      // simulate[..]{..} : n : filter
    PROPERTY_MITL = 13,                   // Pr MITL formula
    PROPERTY_CONTROL_FIRST = 14,
    PROPERTY_CONTROL_LAST = 39,
    PROPERTY_SUP = 40,                    // sup: e, ...
    PROPERTY_INF = 41,                    // inf: e, ...
    PROPERTY_OBSERVER = 43,               // answered through a composed observer
};

// Whether the type reads or writes a strategy file (38 loadStrategy, 39 saveStrategy).
constexpr bool isStrategyFileProperty(std::uint32_t type) noexcept
{
    return type == 38 || type == 39;
}

// Whether the type is a game (14-33), solved by the game solver.
constexpr bool isGameProperty(std::uint32_t type) noexcept
{
    return type >= PROPERTY_CONTROL_FIRST && type <= 33;
}

// Whether the type is a control query: the games and the strategy files (38 loadStrategy,
// 39 saveStrategy); the learning queries (34-37) are not.
constexpr bool isControlProperty(std::uint32_t type) noexcept
{
    return isGameProperty(type) || isStrategyFileProperty(type);
}

// The state and the outcome of a query job.
enum JobStatus : std::int32_t {
    JOB_WAITING = 0,
    JOB_RUNNING = 1,
    JOB_SATISFIED = 2,
    JOB_UNSATISFIED = 3,
    JOB_MAYBE_SATISFIED = 4,
    JOB_MAYBE_UNSATISFIED = 5,
    JOB_ERROR = 6,
};

// "waiting", "running", "satisfied", "unsatisfied", "maybe satisfied", "maybe unsatisfied",
// "error" for 0 to 6; "unknown" for any other value.
const char* jobStatusName(JobStatus status) noexcept;

// What a query is expected to end with, from its EXPECT annotation. A fresh expectation
// expects status 0 and sets no limit.
struct Expectation
{
    // The expected status (a qualitative query) or the expected number (a quantitative one).
    std::variant<JobStatus, double> result = JOB_WAITING;
    std::uint64_t timeLimitMs = 0;    // 0: none
    std::uint64_t memoryLimitKiB = 0; // 0: none

    bool operator==(const Expectation&) const = default;
};

// One parsed query.
struct Property
{
    // Line of the query text where the parser stood when the query was complete.
    std::uint32_t line = 0;
    // Position of the record in the builder's list when it was appended.
    std::uint32_t number = 0;
    PropertyType type = PROPERTY_AG;
    TIRNA::expression_t formula;
    // (key, value) pairs given with the query by the parse-with-options road; empty from
    // query text.
    std::vector<std::pair<std::string, std::string>> options;
    // 0; the game builder sets 1 for symbolic control synthesis and 2 for partial
    // observability, learning and strategy loading.
    std::int32_t strategyKind = 0;
    // Earlier records whose strategies the query is checked under; not owned.
    std::vector<const Property*> subjections;
    // The earlier record whose strategy is imitated, or null; not owned.
    const Property* imitation = nullptr;
    // The name under which the query declares its strategy; empty when it declares none.
    std::string strategyName;
    std::optional<Expectation> expectation;
};

// Reads the text of an EXPECT annotation into the record's expectation.
//
// The text is turned to upper case and split at every comma; each non-empty piece is a
// token, compared exactly (blanks are not removed). A result word (T, SAT, SATISFIED, TRUE;
// F, UNSAT, UNSATISFIED, FALSE; MT, MSAT, MAYBE_SATISFIED, MAYBE_TRUE; MF, MUNSAT,
// MAYBE_UNSATISFIED, MAYBE_FALSE; E, ERR, ERROR) or a bare number replaces the expectation
// by a fresh one expecting that result (so limits given before it are dropped). A number
// followed by a memory unit (B, KB, MB, GB, TB) sets the memory limit in KiB, one followed
// by a time unit (MS, S, M, H, D) the time limit in milliseconds, keeping the result. A
// token that is none of these (a negative or unbounded limit among them) costs the line
// "Could not parse EXPECT token: <token>" on standard error and nothing else.
void parseExpectation(const std::string& text, Property& record);

#endif

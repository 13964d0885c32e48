#ifndef VASKEL_VERIFIER_VERIFICATION_OPTIONS_H
#define VASKEL_VERIFIER_VERIFICATION_OPTIONS_H

// Every setting of a verification run, in one plain value record.
//
// The session keeps one record for its lifetime and applies option text to it
// (verifier/option_text.h); every model checker keeps its own copy. The record is copied
// whole and compared field by field; it owns its strings. A default-constructed record
// holds the documented defaults, with the seed read from the clock and the old-syntax flag
// from the environment variable VASKEL_OLD_SYNTAX at the moment of construction.

#include "verifier/learning_options.h"

#include <cstdint>
#include <string>

struct VerificationOptions
{
    VerificationOptions();

    // Zone representation of stored states: 0 difference bound matrices, 1 minimal
    // constraint systems, 2 bit-state hashing, 3 convex-hull approximation.
    uint8_t stateRepresentation = 1;
    // 0 exhaustive symbolic exploration, 1 randomized exploration of concrete states.
    uint8_t exploration = 0;
    // Discrete-state storage: 0 raw copy of the integers, 1 compressed integers.
    uint32_t discreteStorage = 1;
    // 0 breadth first, 1 depth first, 2 random depth first, 3 optimal first,
    // 4 random optimal depth first, 5 smallest heuristic first (no option selects it).
    uint8_t searchOrder = 0;

    // Timed-game engine.
    uint8_t backwardsOrder = 1;   // 0 breadth first, 1 depth first
    uint8_t priorityOrder = 0;    // 0 automatic, 1 mixed, 2 forward first, 3 backward first, 4 alternate
    uint8_t generateStrategy = 2; // 0 some, 1 winning of the current result, 2 all winning; 255 none
    uint8_t strategyStore = 0;    // 0 federations, 1 clock difference diagrams

    // Strategy learning.
    LearningOptions learning;

    // Statistical model checking.
    bool parametricComparison = true;
    bool smcCoverage = false;
    double lowerDelta = 0.01;
    double upperDelta = 0.01;
    double discretization = 0.01;
    double alpha = 0.05;
    double beta = 0.05;
    double epsilon = 0.05;
    double u0 = 0.9;
    double u1 = 1.1;
    double truncationError = 0.01;
    double truncationTimeError = 0.01;
    double histogramBarWidth = 0;  // 0: automatic
    uint32_t histogramBarCount = 0; // 0: automatic
    uint32_t resolution = 4000;     // simulation resolution in pixels, at least 256 once applied
    std::string probabilityLog;
    double samplingTime = 0;
    uint32_t simulationFormat = 0; // 0 one trajectory per line on stdout, 1 one CSV file per trajectory
    bool simulationFormatGiven = false;

    // Randomized exploration.
    int32_t randomHeuristic = 0;
    uint32_t randomDepth = 262144;
    int32_t randomTimeout = 300; // seconds

    // Traces: kind 0 none, 1 some, 2 optimised; criterion 0 none, 1 fastest, 2 slowest, 3 shortest.
    uint8_t traceKind = 0;
    uint8_t traceCriterion = 0;

    uint8_t spaceOptimisation = 1; // 0 none, 1 conservative, 2 aggressive, 3 extreme
    uint32_t hashtableSize = 27;   // bit-state hash table of 2**n bits, n in 5..32
    bool warnings = false;
    bool reuseStateSpace = true;
    // Whether progress is reported to the client: set by the server once the client has
    // asked for the host's memory, off again after every option change (no option text sets
    // it). Query runs then send their closing report, and statistical runs are not silenced
    // (they are handed its negation). The session calls it `reportProgress()`.
    bool progressDisplay = false;
    // 0 automatic, 1 none, 2 difference, 3 location based, 4 lower/upper.
    uint8_t extrapolation = 0;
    std::string saveSystemFile;
    bool modest = false;
    bool noSummary = false;
    bool symbolicTraces = false;
    bool preStableStates = false;
    bool tracePrefixGiven = false;
    // File-name prefix of traces: at most 255 characters and a terminating zero.
    char tracePrefix[256] = {};
    bool silenceProgress = true;
    bool summary = false;
    int64_t seed = 0;
    // The text applied last named the seed (so generators are to be seeded from it again).
    bool seedGiven = false;
    bool oldSyntax = false;
    std::string modelFile;
    std::string queryFile;
    std::string fmuFile;
    std::string saveTraceFile;
    bool saveTrace = false;
    bool queryFileGiven = false;
    // Level of significance of test mode, in [0, 0.5]; 0 disables it.
    double testAlpha = 0;

    // The progress setting under the name the session uses; the same byte as progressDisplay.
    bool& reportProgress() noexcept { return progressDisplay; }
    bool reportProgress() const noexcept { return progressDisplay; }

    bool operator==(const VerificationOptions&) const = default;
};

// Whether states stored by a search run with `before` are no basis for a search run with
// `after`: true when they differ in an option that shapes compilation or state storage (update
// semantics, extrapolation, state-space reuse, hash-table size, space optimisation,
// strategy store, zone and discrete representation, exploration, the kind of trace, and
// the randomized-exploration time-out, heuristic and depth). Shortest and fastest traces
// count as the same kind.
bool shapesStoredStates(const VerificationOptions& before, const VerificationOptions& after);

// Refuses options that no model checker can run with, whatever the model: the optimal
// search orders (3 and 4) need an optimality criterion (a shortest or fastest trace).
// SystemException "$Cannot_use_search_order_based_on_an_optimality_criterion_without_an_
// optimality_criterion" (in one word) otherwise.
void requireUsableSearchOrder(const VerificationOptions& options);

#endif

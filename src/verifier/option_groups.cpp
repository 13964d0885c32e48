/*
 * Builds the option descriptions that option text is parsed against and from which the help
 * listing is printed. The group builders make new groups on each call and bind many of their
 * options to fields of the caller's record, which are written when a parse is notified. Other
 * options leave a value, or just their presence, in the variables map. Two collectors join the
 * groups: the one for display can drop options and adds help, the one for parsing adds the hidden
 * short-hands instead. Names and value types have to agree with option_text.cpp and the range
 * table.
 */
#include "verifier/option_groups.h"

#include <boost/program_options/value_semantic.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace po = boost::program_options;

namespace {

// The library offers no way to read a group's caption back, so a title is needed twice: in the
// builder and when groupWithout rebuilds the group for the help listing.
constexpr const char* generalTitle = "General";
constexpr const char* randomizedTitle = "Randomized Options";
constexpr const char* miscellaneousTitle = "Miscellaneous";
constexpr const char* molvTitle = "MoLv";
constexpr const char* smcTitle = "SMC";
constexpr const char* outputTitle = "Output";

// With 80 and 40, option names get at most half of the line; a longer name pushes its description
// to the next line.
po::options_description group(const std::string& title)
{
    return po::options_description(title, verifier_options::lineLength, verifier_options::minDescriptionLength);
}

// The options of `from` as a group titled `title`, without those whose long names are in
// `leftOut`.
po::options_description groupWithout(const std::string& title, const po::options_description& from,
                                     const std::vector<std::string>& leftOut)
{
    po::options_description kept = group(title);
    // Options are held by shared pointer, so `kept` refers to the same descriptions and record
    // bindings as `from`, which may be a temporary. Names must match exactly, without dashes. An
    // option with just a short letter, such as ",W", has no long name to be matched by.
    for (const auto& option : from.options())
        if (std::find(leftOut.begin(), leftOut.end(), option->long_name()) == leftOut.end())
            kept.add(option);
    return kept;
}

} // namespace

po::options_description makeGeneralOptions(VerificationOptions& options)
{
    // The text is fixed when the group is made: with 27 in the field it ends in "(default = 27)",
    // and a later change of the field does not show. The library copies the characters, so a local
    // string is enough.
    const std::string hashHelp = "Set hash table size for bit state hashing to 2**n bits\n(default = " +
                                 std::to_string(options.hashtableSize) + ")";
    po::options_description general = group(generalTitle);
    // applyOptions reads options such as "extrapolation" back as int32_t; another type here would
    // make that read throw. The number typed need not be the one stored: -t1 becomes trace kind 2
    // with criterion 3, and -t-1 means no trace. "-T -Z" is refused, while "-Z" alone passes even
    // over a record that had reuse set, since the switch writes false before the check.
    general.add_options()
        ("hashtable-size,H", po::value<uint32_t>(&options.hashtableSize), hashHelp.c_str())
        ("extrapolation,n", po::value<int32_t>(),
         "<0|1|2|3|4>\nSelect extrapolation operator (default 0):\n 0:\tAutomatic,\n 1:\tNo extrapolation (use "
         "with care),\n 2:\tDifference extrapolation,\n 3:\tLocation based extrapolation,\n 4:\tLower/upper (LU) "
         "extrapolation")
        ("diagnostic,t", po::value<int32_t>(),
         "<0|1|2>\nGenerate diagnostic information on stderr.\n 0:\tSome trace\n 1:\tShortest trace (disables "
         "reuse)\n 2:\tFastest trace (disables reuse)")
        ("search-order,o", po::value<int32_t>(),
         "<0|1|2|3|4>\nSelect search order.  Only 0 and 1 for MOLV properties.\n 0:\tBreadth first (short-hand "
         "-b)\n 1:\tDepth first (short-hand -d)\n 2:\tRandom depth first\n 3:\tOptimal first (requires -t1 or "
         "-t2)\n 4:\tRandom optimal depth first (requires -t1 or -t2)")
        ("exploration", po::value<int32_t>(),
         "<0|1>\nState space exploration (default 0):\n 0:\tExhaustive (based on symbolic techniques),\n "
         "1:\tRandomized heuristics (based on concrete states)")
        ("state-representation", po::value<int32_t>(),
         "<0|1|2|3>\nSymbolic state (zone) representation (default 1):\n 0:\tDifference Bound Matrix (DBM, "
         "short-hand -C),\n 1:\tcompact DBM (uses less space but more time than plain DBM),\n 2:\tbit-state "
         "hashing under-approximation (short-hand -Z),\n 3:\tconvex-hull over-approximation (short-hand -A).")
        ("discrete-representation", po::value<int32_t>(),
         "<0|1>\nDiscrete state (location and integer) representation:\n 0:\thashmap with compression,\n "
         "1:\thashmap with raw copy")
        ("statespace-consumption,S", po::value<int32_t>(),
         "<0|1|2|3>\nReduce memory space consumption (default 1):\n 0:\tno optimizations,\n 1:\tconservative,\n "
         "2:\taggressive,\n 3:\textreme")
        ("reuse-statespace,T", po::bool_switch(&options.reuseStateSpace),
         "Reuse state space when several properties are examined.")
        ("modest,M", po::bool_switch(&options.modest), "activate Modest semantics for updates.")
        ("random-semantics", po::value<int32_t>(),
         "<0|1>\n   Semantics for random in ConcSim\n 0: Based on syntatic model structure\n 1: Use probability "
         "distributions defined in model");
    return general;
}

po::options_description makeRandomizedOptions(VerificationOptions& options)
{
    po::options_description randomized = group(randomizedTitle);
    // "rdepth" is unsigned, so a minus sign is refused before the conversion could wrap it around.
    // "rtimeout" is signed: -5 converts and is then refused by its range, which starts at 1. Both
    // ranges end at 2e9, which still fits an int32_t.
    randomized.add_options()
        ("rand-heur", po::value<int32_t>(),
         "<0|1|2|3>Randomized heuristic (default 0): 0:\trandom enabled transition (RET, targets rare events),\n "
         "1:\trandom least coverage (RLC, targets unexplored edges),\n 2:\trandom least coverage accumulative "
         "(RLC-A, w/o coverage reset),\n 3:\ttokenized (experimental),\n 4:\tsemantic (SEM, uses uniform delay "
         "distribution for all delays).")
        ("rdepth", po::value<uint32_t>(&options.randomDepth), "maximum random walk depth.")
        ("rtimeout", po::value<int32_t>(&options.randomTimeout), "timeout in seconds (default: 300).");
    return randomized;
}

po::options_description makeHiddenOptions()
{
    po::options_description hidden = group("Hidden");
    // None of these takes a value; their presence is what counts. The two without a long name are
    // stored under "-b" and "-d", dash included. Precedence is fixed and does not follow the order
    // in the text: --state-representation comes first, then -C, -Z and -A, so "-A -Z" selects
    // bit-state hashing. Likewise -b beats -d, and both beat --search-order.
    hidden.add_options()
        ("convex-hull,A", "Use convex-hull approximation.")
        ("disable-memory-reduction,C", "Disable most memory reduction techniques.")
        ("bit-state-hashing,Z", "Use bit-state hashing")
        (",b", "Breadth first search")
        (",d", "Depth first search");
    return hidden;
}

po::options_description makeMiscellaneousOptions(VerificationOptions& options)
{
    po::options_description miscellaneous = group(miscellaneousTitle);
    // "test-alpha" has no entry in the range table; applyOptions checks the field itself, ends
    // included, so 0.5 passes and 0.6 throws. It does so even when the text does not name the
    // option.
    miscellaneous.add_options()
        ("silence-progress,s", po::bool_switch(&options.silenceProgress), "Do not display the progress indicator.")
        ("summary,u", po::bool_switch(&options.summary),
         "Show verification summary at the end (incorrect for liveness properties).")
        ("test-alpha", po::value<double>(&options.testAlpha),
         "test mode: check the results against expectation with this level of significance. Only the queries "
         "with EXPECT comment or field are executed. Values: [0.0,0.5], where 0 (default) disables testing.");
    return miscellaneous;
}

po::options_description makeMolvOptions(VerificationOptions& options)
{
    po::options_description molv = group(molvTitle);
    // The counts are uint64_t, one of the two types for which a minus sign is refused before it
    // can wrap around. Two signed options accept -1: "learning-method", and "generate-strategy",
    // where it is stored as 255. The deterministic limit is raised to at least the random one, so
    // 0.5 for random and 0.2 for deterministic end as 0.5 and 0.5. "filter" has no range entry;
    // applyOptions refuses values above 2 itself.
    molv.add_options()
        ("backwards-order", po::value<int32_t>(), "<0|1>\n\t0: Breadth first\n\t1: Depth first (default)")
        ("priority-order", po::value<int32_t>(),
         " <0|1|2|3|4>\n  0: Automatic (default); reachability = -o0O1F3; safety = -o0O0F2\n  1: Mixed search, "
         "i.e., one queue\n  2: Forward first\n  3: Backward first\n  4: Alternate forward/backward")
        ("strategy-store", po::value<int32_t>(),
         "<0|1> store (MOLV) strategies using\n   0: federations\n   1: CDDs (default)")
        ("generate-strategy", po::value<int32_t>(),
         "Generate strategies (MOLV)\n1 and 2: no E<> control: or time optimal properties.\n  0: Some "
         "strategy\n  1: All winning actions of the current result (the search ends as soon\n\tas the initial "
         "state is known to be losing or winning)\n  2: All winning actions of all the states (explore them all)")
        ("learning-method", po::value<int32_t>(),
         "<0-5>\nLearning method used for MOLV-SMC\n -1: External Learning (experimental)\n  0: Covariance "
         "Matrix\n  1: Splitting\n  2: Logistic Regression\n  3: Naive\n  4: Q-learning\n  5: Model-Learning\n")
        ("good-runs", po::value<uint64_t>(&options.learning.goodRuns), "Use <number> good runs for each learning")
        ("total-runs", po::value<uint64_t>(&options.learning.totalRuns), "Number of total runs to attempt for learning")
        ("runs-pr-state", po::value<uint64_t>(&options.learning.runsPerState),
         "Number of good runs stored per discrete state")
        ("eval-runs", po::value<uint64_t>(&options.learning.evalRuns),
         "Number of runs used for evaluation of strategies")
        ("max-iterations", po::value<uint64_t>(&options.learning.maxIterations),
         "Maximal total number of iterations in the learning algorithm")
        ("max-imitation", po::value<uint64_t>(&options.learning.maxImitation),
         "Maximal number of iterations to use for imitations")
        ("reset-no-better", po::value<uint64_t>(&options.learning.resetNoBetter),
         "Number of iterations performed in which the strategy does not improve before resetting")
        ("max-reset-learning", po::value<uint64_t>(&options.learning.maxResetLearning),
         "The maximum number of resets to do in the learning algorithm")
        ("filter", po::value<uint64_t>(&options.learning.filterMethod),
         "<0|1|2>\n  Filter method used for MOLV-SMC\n      0: Local Heap filtering method\n      1: Sweep "
         "filtering method\n      2: Global Heap filtering method\n")
        ("random-search-limit", po::value<double>(&options.learning.randomSearchLimit),
         "Percentage of runs in a batch before where fully random strategy is used for sampling (only Q and M "
         "learning)")
        ("deterministic-search-limit", po::value<double>(&options.learning.deterministicSearchLimit),
         "Percentage of runs in a batch before pure deterministic strategy is used for sampling (only Q and M "
         "learning)")
        ("qlearning-alpha", po::value<uint64_t>(&options.learning.qlearningAlpha), "1/n learning-rate for q-learning")
        ("split-upper-t", po::value<double>(&options.learning.splitUpperT), "Upper limit for t-measure")
        ("split-lower-t", po::value<double>(&options.learning.splitLowerT), "Lower limit for t-measure")
        ("split-ks", po::value<double>(&options.learning.splitKs), "Critical value for KS-test")
        ("split-filter-rate", po::value<double>(&options.learning.splitFilterRate),
         "Rate of increase for splitting filter")
        ("split-filter-val", po::value<double>(&options.learning.splitFilterVal), "Critical value for splitting filter")
        ("discount", po::value<double>(&options.learning.discount),
         "Discount-value used to avoid infinite positive/negative cycles when learning")
        ("indifference-smoothing", po::value<uint64_t>(&options.learning.indifferenceSmoothing),
         "Number of previous runs to smooth indiference over")
        ("indifference-scale", po::value<double>(&options.learning.indifferenceScale), "Multiplier of indifference");
    return molv;
}

po::options_description makeSmcOptions(VerificationOptions& options)
{
    po::options_description smc = group(smcTitle);
    // "parametric-comp" is a bool that takes a word, not a switch, so its field keeps its value
    // when the option is absent. "histogram-bar-count" and "resolution" must stay double, the type
    // applyOptions fetches. They are rounded after the range check: 12.5 bars become 13, but a
    // resolution of 255.9 is refused because its range starts at 256. "seed" is signed, so "--seed
    // -5" is valid.
    smc.add_options()
        ("lower-delta,p", po::value<double>(&options.lowerDelta), "lower (delta) probabilistic uncertainty.")
        ("upper-delta,P", po::value<double>(&options.upperDelta), "upper (delta) probabilistic uncertainty.")
        ("alpha,a", po::value<double>(&options.alpha), "probability of false negatives (alpha).")
        ("beta,B", po::value<double>(&options.beta), "probability of false positives (beta).")
        ("epsilon,E", po::value<double>(&options.epsilon), "probability uncertainty (epsilon).")
        ("u0,i", po::value<double>(&options.u0), "threshold u0 for comparing probabilities.")
        ("u1,j", po::value<double>(&options.u1), "threshold u1 for comparing probabilities.")
        ("histogram-bar-width,w", po::value<double>(&options.histogramBarWidth),
         "width of buckets in histogram (default: 0, automatic). Mutually exclusive with --histogram-bar-count")
        ("histogram-bar-count", po::value<double>(),
         "number of buckets in histogram (default: 0, automatic). Mutually exclusive with --histogram-bar-width")
        ("parametric-comp,c", po::value<bool>(&options.parametricComparison),
         "<0|1>\nactivate (1) or not (0) the SMC parametric comparison.")
        ("smc-coverage,V", "activate SMC coverage.")
        ("resolution,R", po::value<double>(), "simulation resolution (pixels).")
        ("discretization,D", po::value<double>(&options.discretization),
         "discretization step size (time) for hybrid systems.")
        ("truncation-error", po::value<double>(&options.truncationError),
         "bound on error estimate for adaptive step-size (minimum delta enforced by -D).")
        ("truncation-time-error", po::value<double>(&options.truncationTimeError),
         "bound on error estimate for adaptive step-size over time (minimum delta enforced by -D).")
        ("probability-log,L", po::value<std::string>(), "SMC-Log file.")
        ("sampling-time,F", po::value<double>(&options.samplingTime),
         "outputs to a file a sampling of simulations (when simulate is used).")
        ("seed,r", po::value<int64_t>(&options.seed),
         "Set seed for random number generator (default is current time).");
    return smc;
}

po::options_description makeOutputOptions(VerificationOptions& options)
{
    po::options_description output = group(outputTitle);
    // Some options do more than fill a field. "prefix" is cut to fit a fixed buffer and also turns
    // symbolic traces on. If both -y and -Y are given, -Y wins because it is applied last.
    // "simulation-format" is recognised by its first three letters, so "csv-files" means csv. ",W"
    // is looked up as "-W".
    output.add_options()
        ("prefix,f", po::value<std::string>(), "Write symbolic traces to files 'prefix-n.xtr' rather than to stderr.")
        (",W", "Disable warnings")
        ("post-symbolic,y", "Display traces symbolically (post-stable).")
        ("pre-symbolic,Y", "Display traces symbolically (pre- and post-stable).")
        ("nosummary,q", po::bool_switch(&options.noSummary), "Do not display the option summary.")
        ("save-system,x", po::value<std::string>(&options.saveSystemFile),
         "Save the (modified) system in XML format, in file 'arg'.\nIf the system has been modified, an "
         "associated query file is created.")
        ("save-trace,X", po::value<std::string>(&options.saveTraceFile),
         "Save the symbolic trace in file 'prefixPropertynumber.xml'")
        ("simulation-format,O", po::value<std::string>(),
         "write the filtered simulation trajectories to:\nstd: \tone trajectory per line into standard output "
         "(default)\ncsv: \tone trajectory per file in comma-separated-values format.")
        ("fmu,G", po::value<std::string>(&options.fmuFile), "Generate FMU at given location");
    return output;
}

po::options_description makeDisplayOptions(VerificationOptions& options, const std::vector<std::string>& leftOut)
{
    po::options_description display = group("Display");
    // Added outside the filtered groups, so `leftOut` cannot remove it.
    display.add_options()("help,h", "produce help message");
    // The order of these calls is the order of the printed groups. A group that loses all its
    // options still prints its title.
    display.add(groupWithout(generalTitle, makeGeneralOptions(options), leftOut))
        .add(groupWithout(randomizedTitle, makeRandomizedOptions(options), leftOut))
        .add(groupWithout(outputTitle, makeOutputOptions(options), leftOut))
        .add(groupWithout(miscellaneousTitle, makeMiscellaneousOptions(options), leftOut))
        .add(groupWithout(smcTitle, makeSmcOptions(options), leftOut))
        .add(groupWithout(molvTitle, makeMolvOptions(options), leftOut));
    return display;
}

po::options_description makeAllOptions(VerificationOptions& options)
{
    po::options_description all = group("All");
    // Adding a group also registers its options with the collection, so one lookup covers all
    // groups and names and letters must be unique across them. The parser accepts an unambiguous
    // beginning of a long name: "--hash" finds "hashtable-size", but "--histogram-bar" fits two
    // options and is refused. A new long name can therefore break an abbreviation that used to
    // work.
    all.add(makeGeneralOptions(options))
        .add(makeRandomizedOptions(options))
        .add(makeSmcOptions(options))
        .add(makeMolvOptions(options))
        .add(makeOutputOptions(options))
        .add(makeMiscellaneousOptions(options))
        .add(makeHiddenOptions());
    return all;
}

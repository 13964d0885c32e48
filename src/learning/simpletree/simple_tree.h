#ifndef VASKEL_LEARNING_SIMPLETREE_SIMPLE_TREE_H
#define VASKEL_LEARNING_SIMPLETREE_SIMPLE_TREE_H

// `SimpleTree`: a decision-tree strategy read from a strategy file, the library behind the
// imported strategies (simple_tree_strategy.h). The file format is the strategy JSON that
// every learned strategy prints (saveStrategy), so a saved strategy loads back:
//
//   {"version":1.0, ..., "actions":{"0":"<edge text>", ..., "n":"WAIT"},
//    "statevars":[names], "pointvars":[names], ...,
//    "regressors":{"(v1,...,vk)": {"type":..., "representation":..., "minimize":0|1,
//                                  "regressor": <node>}, ...}}
//
// A regressor holds the values of the actions in the states whose state-feature values are
// the key's. Its node is either a leaf {"<action index>": value, ...} (an index of the
// "actions"; a value "inf" is no value; a leaf {"error": ...} holds none) or an inner node {"var": i, "bound": b, "low":
// <node>, "high": <node>} that sends a point whose value at point feature i is below b to
// "low" and every other point (an equal value, NaN) to "high".
//
// A file may also name the places where an action only ever missed the goal in the runs
// that decided it there (minE and maxE strategies of learning methods 4 and 5), after the
// regressors and laid out like them:
//
//   "failingplaces":{"(v1,...,vk)": {"<action index>": [[p1,...,pm], ...], ...}, ...}
//
// a point being the values of the point features; a value may be "inf", "-inf", "nan" or
// "-nan". At most `maxFailingPlaces` places. A file without the member has none.
//
// The value that marks an action as failing where the values are probabilities (minPr and
// maxPr strategies of learning methods 4 and 5: 0 maximising, 1 minimising) follows last,
//
//   "failurevalue":v
//
// a number; a file without it knows of no such value.
//
// Keys are matched exactly (the writer gives every number 17 significant digits, which read
// back as the same double), or as files written before rounded them (6 or 16 significant
// digits), so integer-valued state features always find their entry.
//
// "statevars" and "pointvars" name the features the strategy was learned with. A file that
// names them must be consistent with its regressors: every key holds one value per state
// feature (one, the constant 1, when there are none), and the inner nodes read only the point
// features it names. The tree's minimisation
// flag is the regressors' (the first one's; false without regressors): when set, values are
// costs (smaller is better).
//
// Value semantics: copies share the immutable parsed nodes. Not thread-safe beyond that.

#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

struct JsonValue;

class SimpleTreeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class SimpleTree
{
public:
    // Reads a whole strategy file, as a stream: the reading stops at the first byte that
    // cannot continue one. The flags and the number are accepted for the library's
    // interface and not used. Throws SimpleTreeError on anything that is not such a file;
    // what the stream's buffer throws goes through.
    static SimpleTree parse(std::istream& in, bool, bool, double);

    // The action names by action number: edge texts and "WAIT".
    const std::vector<std::string>& actions() const noexcept { return actionNames; }
    const std::vector<std::string>& stateVariables() const noexcept { return stateNames; }
    const std::vector<std::string>& pointVariables() const noexcept { return pointNames; }
    // Whether the file has the "statevars" and the "pointvars" list: a file without one
    // leaves the number of those features to what its regressors read.
    bool namesStateVariables() const noexcept { return stateNamesGiven; }
    bool namesPointVariables() const noexcept { return pointNamesGiven; }
    // The number of state values every key has (0 without regressors).
    std::size_t stateValueCount() const noexcept;
    // The number of point values the inner nodes read (1 + the greatest "var"; 0 for none).
    std::size_t pointValueCount() const noexcept;

    // Refuses (SimpleTreeError, naming both numbers) features that do not fit the file: as
    // many state and point features as the file names, or, where it names none, what its
    // keys hold (one value stands for no state feature) and at least the point features its
    // inner nodes read.
    void fitFeatures(std::size_t stateFeatures, std::size_t pointFeatures) const;

    // The value of the action at the feature values: `stateValues` holds
    // `stateValueCount()` values, `pointValues` at least `pointValueCount()`; NaN when the
    // state has no regressor or its leaf no value for the action.
    double value(const double* stateValues, const double* pointValues, unsigned action) const;

    // Whether the file has a regressor for the state (found as `value` finds it).
    bool knowsState(const double* stateValues) const;

    // A place where an action only missed the goal: the state and point feature values and
    // the action number.
    struct FailingPlace
    {
        std::vector<double> state;
        std::vector<double> point;
        std::uint64_t action = 0;
    };
    // The most places a file may name (a learned strategy keeps no more).
    static constexpr std::size_t maxFailingPlaces = std::size_t{1} << 16;
    // The file's failing places, in file order; every one has as many state values as the
    // keys of the regressors and as many point values as the others.
    const std::vector<FailingPlace>& failingPlaces() const noexcept { return body->failing; }
    // The file's "failurevalue"; none without it.
    std::optional<double> failureValue() const noexcept { return failure; }

    // The "regressors" body of the strategy JSON exactly as the file had it (trailing white
    // space dropped), so that a loaded strategy saves back byte for byte; every line after
    // the first begins with `prefix`.
    void print_c(std::ostream& out, std::string prefix) const;

    bool minimize = false;

    struct Node
    {
        bool leaf = true;
        std::uint64_t var = 0;
        double bound = 0.0;
        std::size_t low = 0;
        std::size_t high = 0;
        std::vector<std::pair<std::uint64_t, double>> values;  // leaves, in file order
    };
    struct Regressor
    {
        std::vector<double> key;
        bool minimize = false;
        std::size_t root = 0;
    };
    struct Body
    {
        std::vector<Node> nodes;
        std::vector<Regressor> regressors;  // in file order
        std::map<std::vector<double>, std::size_t> byKey;
        std::size_t pointValueCount = 0;
        std::string text;  // the regressors body as written
        std::vector<FailingPlace> failing;
    };

private:
    // Refuses a file whose regressors do not fit the features it names.
    static void checkFeatures(const SimpleTree& tree, const Body& body);
    // Reads "failingplaces" into the body.
    static void readFailingPlaces(const JsonValue& places, const SimpleTree& tree, Body& body);
    const Regressor* findRegressor(const double* stateValues) const;

    std::vector<std::string> actionNames;
    std::vector<std::string> stateNames;
    std::vector<std::string> pointNames;
    bool stateNamesGiven = false;
    bool pointNamesGiven = false;
    std::optional<double> failure;
    std::shared_ptr<const Body> body;
};

#endif

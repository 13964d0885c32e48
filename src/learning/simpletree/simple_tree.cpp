/*
 * Turns the JSON tree of a strategy file into flat arrays of nodes, regressors and failing places
 * held in one `Body`, and answers action values from them. `parse` reads the action and feature
 * names first, because leaves, keys and failing places are checked against them; `BodyReader` then
 * appends the nodes of one regressor after another, and the feature checks follow. From then on
 * the body is shared as const: a lookup goes from state values through `byKey` to a regressor,
 * then down its nodes by index to a leaf. Malformed input ends in `refuse`, while a lookup that
 * finds nothing gives NaN or null.
 */
#include "learning/simpletree/simple_tree.h"

#include "learning/simpletree/json_document.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <sstream>

namespace {

// Stands for "no value" in leaves and in the answers of `value`. NaN compares unequal even to
// itself, so a caller has to test for it with `std::isnan`, not with `==`.
constexpr double noValue = std::numeric_limits<double>::quiet_NaN();

// Being `[[noreturn]]`, it lets functions such as `boundValue` and `placeValue` end in a call to
// it without returning a value.
[[noreturn]] void refuse(const std::string& what)
{
    throw SimpleTreeError("Invalid strategy file: " + what);
}

// A non-negative decimal integer written as a member name, e.g. an action number.
bool readIndex(const std::string& text, std::uint64_t& index)
{
    // Eighteen digits give at most 999999999999999999, which fits in 64 bits, so the sum below
    // cannot overflow. Leading zeros pass: "007" reads as 7, so two different names can mean the
    // same index.
    if (text.empty() || text.size() > 18)
        return false;
    // On a false return `index` may hold the digits read so far; callers use it only after true.
    index = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        index = index * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

// "(v1,v2,...)" as numbers.
std::vector<double> readKey(const std::string& text)
{
    if (text.size() < 2 || text.front() != '(' || text.back() != ')')
        refuse("regressor key " + text + " is not of the form (v,...)");
    std::vector<double> key;
    const std::string inner = text.substr(1, text.size() - 2);
    // For "(1,2.5)" `inner` is "1,2.5": the first pass takes "1" and moves `at` to 2, the second
    // finds no comma, takes "2.5" and moves `at` to 6, past the size of 5. The `<=` gives a
    // trailing comma one more pass with an empty part, so "(1,)" and "()" are refused below.
    std::size_t at = 0;
    while (at <= inner.size()) {
        // `find` gives `npos`, the greatest size, when no comma is left; `min` turns that into the
        // end of the text.
        const std::size_t comma = std::min(inner.find(',', at), inner.size());
        const std::string part = inner.substr(at, comma - at);
        char* end = nullptr;
        const double value = std::strtod(part.c_str(), &end);
        // `strtod` stops quietly at the first character it cannot use, so "1x" would pass as 1
        // without the test that it reached the end of the part.
        if (part.empty() || end != part.c_str() + part.size())
            refuse("regressor key " + text + " holds a value that is not a number");
        key.push_back(value);
        at = comma + 1;
    }
    return key;
}

// Gives the double that a reader gets from `value` printed with that many significant digits:
// 1234567 with 6 digits prints as 1.23457e+06 and comes back as 1234570. Going through text, not
// arithmetic, makes the result equal bit for bit to a key parsed from the same digits.
double rounded(double value, int digits)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    return std::strtod(text, nullptr);
}

// A missing list (null) and an empty one both give no names, so `parse` records separately whether
// the list was there; `what` is the member's name for the messages.
std::vector<std::string> readNames(const JsonValue* list, const char* what)
{
    std::vector<std::string> names;
    if (list == nullptr)
        return names;
    if (list->kind != JsonValue::Kind::array)
        refuse(std::string("\"") + what + "\" is not a list");
    for (const JsonValue& name : list->elements) {
        if (name.kind != JsonValue::Kind::string)
            refuse(std::string("\"") + what + "\" holds something other than a name");
        names.push_back(name.text);
    }
    return names;
}

// Flattens nested node objects into `body.nodes`, where children are referred to by index. One
// reader serves all regressors of a file, so their trees lie one after another in the same array.
class BodyReader
{
public:
    // `actions`: the number of actions the file names (a leaf names only those).
    BodyReader(SimpleTree::Body& body, std::size_t actions) : body(body), actions(actions) {}

    // Appends the subtree of `value` and returns the index of its root. The recursion goes as deep
    // as the JSON nesting, which the JSON reader limits to `maximumDepth`.
    std::size_t node(const JsonValue& value)
    {
        if (!value.isObject())
            refuse("a regressor node is not an object");
        // The slot is taken before the children are read, so a parent comes before its subtree: a
        // root with two leaves gets index 0, its low leaf 1 and its high leaf 2.
        const std::size_t at = body.nodes.size();
        body.nodes.emplace_back();
        // The presence of "var" alone decides between an inner node and a leaf.
        const JsonValue* var = value.find("var");
        if (var == nullptr) {
            readLeaf(value, at);
            return at;
        }
        const JsonValue* bound = value.find("bound");
        const JsonValue* low = value.find("low");
        const JsonValue* high = value.find("high");
        if (var->kind != JsonValue::Kind::number || bound == nullptr || low == nullptr || high == nullptr)
            refuse("an inner node needs \"var\", \"bound\", \"low\" and \"high\"");
        // Written as a negated `>=` so that NaN fails too. The upper limit also keeps the
        // conversion to an integer below within range.
        if (!(var->number >= 0.0) || var->number != std::floor(var->number) || var->number > 1e6)
            refuse("an inner node's \"var\" is not a feature number");
        const auto index = static_cast<std::uint64_t>(var->number);
        // Keeps one more than the greatest feature number over all trees: nodes reading features 4
        // and 2 leave 5. The feature checks rely on it to ensure that the walk in `value` stays
        // inside the caller's array of point values.
        body.pointValueCount = std::max<std::size_t>(body.pointValueCount, index + 1);
        const double limit = boundValue(*bound);
        const std::size_t lowAt = node(*low);
        const std::size_t highAt = node(*high);
        // This reference may be taken only now: reading the children grows `body.nodes`, which can
        // move its elements and would leave an earlier reference dangling. For the same reason the
        // results are kept in locals until here.
        SimpleTree::Node& inner = body.nodes[at];
        inner.leaf = false;
        inner.var = index;
        inner.bound = limit;
        inner.low = lowAt;
        inner.high = highAt;
        return at;
    }

private:
    // With an infinite bound every finite value goes to "low"; an infinite or NaN value still goes
    // to "high".
    static double boundValue(const JsonValue& bound)
    {
        if (bound.kind == JsonValue::Kind::number)
            return bound.number;
        if (bound.kind == JsonValue::Kind::string && bound.text == "inf")
            return std::numeric_limits<double>::infinity();
        refuse("an inner node's \"bound\" is not a number");
    }

    // Fills the node already appended at `at`, which is a leaf by default. An empty object is
    // accepted and has no value for any action.
    void readLeaf(const JsonValue& value, std::size_t at)
    {
        // The clouds that cannot print themselves write {"error": text} in place of their
        // values: such a file holds no strategy.
        if (value.members.size() == 1 && value.members.front().first == "error") {
            const JsonValue& error = value.members.front().second;
            refuse("a regressor holds no strategy" +
                   (error.kind == JsonValue::Kind::string ? " (" + error.text + ")" : std::string()));
        }
        for (const auto& [name, entry] : value.members) {
            // `actions` bounds the index, so each number stored in a leaf is a valid position in
            // the action names.
            std::uint64_t action = 0;
            if (!readIndex(name, action) || action >= actions)
                refuse("a leaf names \"" + name + "\", which is not an action number");
            // An "inf" entry is stored as NaN, so `value` answers the same for it as for an action
            // that the leaf leaves out.
            double number = noValue;
            if (entry.kind == JsonValue::Kind::number)
                number = entry.number;
            else if (!(entry.kind == JsonValue::Kind::string && entry.text == "inf"))
                refuse("a leaf's value is not a number");
            body.nodes[at].values.emplace_back(action, number);
        }
    }

    SimpleTree::Body& body;
    std::size_t actions;
};

// "1 point feature", "2 state features", "0 features".
std::string featureCount(std::size_t count, const char* kind = "")
{
    return std::to_string(count) + ' ' + kind + (count == 1 ? "feature" : "features");
}

// " (a, b)" for the names of a non-empty list; past the eighth name, " ...".
std::string listed(const std::vector<std::string>& names)
{
    constexpr std::size_t shown = 8;
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < shown; ++i)
        text += (i == 0 ? " (" : ", ") + names[i];
    // Nine names a to i give " (a, b, c, d, e, f, g, h, ...)". An empty list gives an empty text,
    // without a lone closing bracket.
    if (names.size() > shown)
        text += ", ...";
    return text.empty() ? text : text + ")";
}

}  // namespace

// Needs the names and all regressors read. With an empty "statevars" list a key such as "(1)"
// fits, as one value is expected then. Point features are only bounded from above: a tree may
// leave named features unread, but may not read one past the last name.
void SimpleTree::checkFeatures(const SimpleTree& tree, const Body& body)
{
    // A strategy learned without state features keys its states by the constant 1.
    const std::size_t keyValues = std::max<std::size_t>(tree.stateNames.size(), 1);
    if (tree.stateNamesGiven)
        for (const Regressor& regressor : body.regressors)
            if (regressor.key.size() != keyValues)
                refuse("a regressor key has " + std::to_string(regressor.key.size()) +
                       " values, but \"statevars\" names " + featureCount(tree.stateNames.size()));
    if (tree.pointNamesGiven && body.pointValueCount > tree.pointNames.size())
        refuse("an inner node reads point feature " + std::to_string(body.pointValueCount - 1) +
               ", but \"pointvars\" names " + featureCount(tree.pointNames.size()));
}

namespace {

// A value of a failing place: a number, or "inf", "-inf", "nan" or "-nan".
double placeValue(const JsonValue& value)
{
    // A plain number is the common case; the four words are compared letter for letter, so other
    // spellings that `strtod` would take, such as "infinity", are refused.
    if (value.kind == JsonValue::Kind::number)
        return value.number;
    if (value.kind == JsonValue::Kind::string &&
        (value.text == "inf" || value.text == "-inf" || value.text == "nan" || value.text == "-nan"))
        return std::strtod(value.text.c_str(), nullptr);
    refuse("a failing place holds a value that is not a number");
}

}  // namespace

// Runs after the regressors are read, since the sizes are compared with their keys. The nested
// objects become one flat list with the state values repeated in each place.
void SimpleTree::readFailingPlaces(const JsonValue& places, const SimpleTree& tree, Body& body)
{
    if (!places.isObject())
        refuse("\"failingplaces\" is not an object");
    for (const auto& [keyText, actions] : places.members) {
        std::vector<double> state = readKey(keyText);
        if (!actions.isObject())
            refuse("the failing places of " + keyText + " are not an object");
        for (const auto& [name, points] : actions.members) {
            std::uint64_t action = 0;
            if (!readIndex(name, action) || action >= tree.actionNames.size())
                refuse("the failing places of " + keyText + " name \"" + name + "\", which is not an action number");
            if (points.kind != JsonValue::Kind::array)
                refuse("the failing places of " + keyText + " for action " + name + " are not a list");
            for (const JsonValue& point : points.elements) {
                if (point.kind != JsonValue::Kind::array)
                    refuse("a failing point of " + keyText + " is not a list");
                // Tested before the place is built, so exactly `maxFailingPlaces` places are
                // accepted and the next one is refused.
                if (body.failing.size() >= maxFailingPlaces)
                    refuse("more than " + std::to_string(maxFailingPlaces) + " failing places");
                // `state` is copied, not moved, because the following points of the same key need
                // it again.
                FailingPlace place{state, {}, action};
                place.point.reserve(point.elements.size());
                for (const JsonValue& value : point.elements)
                    place.point.push_back(placeValue(value));
                // Comparing each place with the first makes all sizes equal, so the checks after
                // the loops, and those in `fitFeatures`, need to look at the first place only.
                if (!body.failing.empty() && (place.state.size() != body.failing.front().state.size() ||
                                              place.point.size() != body.failing.front().point.size()))
                    refuse("the failing places have different numbers of values");
                body.failing.push_back(std::move(place));
            }
        }
    }
    if (body.failing.empty())
        return;
    const FailingPlace& first = body.failing.front();
    // As many state values as the regressors' keys and the named features (one, the
    // constant 1, for none); as many point values as the named point features.
    if (!body.regressors.empty() && first.state.size() != body.regressors.front().key.size())
        refuse("a failing place has " + std::to_string(first.state.size()) + " state values, but the regressor keys have " +
               std::to_string(body.regressors.front().key.size()));
    if (tree.stateNamesGiven && first.state.size() != std::max<std::size_t>(tree.stateNames.size(), 1))
        refuse("a failing place has " + std::to_string(first.state.size()) + " state values, but \"statevars\" names " +
               featureCount(tree.stateNames.size()));
    if (tree.pointNamesGiven && first.point.size() != tree.pointNames.size())
        refuse("a failing place has " + std::to_string(first.point.size()) + " point values, but \"pointvars\" names " +
               featureCount(tree.pointNames.size()));
}

// Throws directly instead of through `refuse`, since here the file itself is valid and only the
// query does not match it.
void SimpleTree::fitFeatures(std::size_t stateFeatures, std::size_t pointFeatures) const
{
    if (stateNamesGiven && stateNames.size() != stateFeatures)
        throw SimpleTreeError("The strategy file has " + featureCount(stateNames.size(), "state ") +
                              listed(stateNames) + ", but the query gives " + std::to_string(stateFeatures));
    // Without names, the keys tell; the query's empty list stands for the constant 1.
    const std::size_t keyValues = stateValueCount();
    // A count of 0 means there are no regressors and so nothing to compare. Keys of one value fit
    // a query with no state feature as well as one with a single feature.
    if (!stateNamesGiven && keyValues != 0 && keyValues != std::max<std::size_t>(stateFeatures, 1))
        throw SimpleTreeError("The strategy file's states have " + std::to_string(keyValues) +
                              " values, but the query gives " + featureCount(stateFeatures, "state "));
    if (pointNamesGiven && pointNames.size() != pointFeatures)
        throw SimpleTreeError("The strategy file has " + featureCount(pointNames.size(), "point ") +
                              listed(pointNames) + ", but the query gives " + std::to_string(pointFeatures));
    // More point features than the trees read are accepted here: inner nodes need not test every
    // feature, so their greatest number gives only a lower limit.
    if (!pointNamesGiven && pointValueCount() > pointFeatures)
        throw SimpleTreeError("The strategy file reads point feature " + std::to_string(pointValueCount() - 1) +
                              ", but the query gives " + featureCount(pointFeatures, "point "));
    // A file that names no features: its failing places tell.
    if (!body->failing.empty()) {
        const FailingPlace& first = body->failing.front();
        if (first.state.size() != std::max<std::size_t>(stateFeatures, 1))
            throw SimpleTreeError("The strategy file's failing places have " + std::to_string(first.state.size()) +
                                  " state values, but the query gives " + featureCount(stateFeatures, "state "));
        if (first.point.size() != pointFeatures)
            throw SimpleTreeError("The strategy file's failing places have " + std::to_string(first.point.size()) +
                                  " point values, but the query gives " + featureCount(pointFeatures, "point "));
    }
}

// Names come before regressors, regressors before failing places, as each step checks against the
// earlier ones. The `find` results point into `document`, which stays unchanged until the end.
SimpleTree SimpleTree::parse(std::istream& in, bool, bool, double)
{
    // Read as a stream: a file that is no strategy is refused at its first byte that cannot
    // continue one, however long it is.
    std::string text;
    JsonValue document;
    try {
        document = parseJson(*in.rdbuf(), text);
    } catch (const JsonError& error) {
        // Turns the JSON reader's error into a `SimpleTreeError`, so callers meet one type for
        // every malformed file. The message keeps the byte offset.
        refuse(error.what());
    }
    if (!document.isObject())
        refuse("the document is not an object");

    SimpleTree tree;
    const JsonValue* actions = document.find("actions");
    if (actions == nullptr || !actions->isObject())
        refuse("no \"actions\" object");
    tree.actionNames.resize(actions->members.size());
    std::vector<bool> seen(actions->members.size(), false);
    for (const auto& [name, action] : actions->members) {
        std::uint64_t index = 0;
        // With n members, each index below n and none seen twice, the numbers must be exactly 0 to
        // n-1, in whatever order they are written. No slot of `actionNames` is thus left unfilled.
        if (!readIndex(name, index) || index >= seen.size() || seen[index])
            refuse("the actions are not numbered 0 to " + std::to_string(seen.size() - 1));
        if (action.kind != JsonValue::Kind::string)
            refuse("action " + name + " has no name");
        seen[index] = true;
        tree.actionNames[index] = action.text;
    }
    const JsonValue* stateList = document.find("statevars");
    const JsonValue* pointList = document.find("pointvars");
    tree.stateNames = readNames(stateList, "statevars");
    tree.pointNames = readNames(pointList, "pointvars");
    tree.stateNamesGiven = stateList != nullptr;
    tree.pointNamesGiven = pointList != nullptr;

    const JsonValue* regressors = document.find("regressors");
    if (regressors == nullptr || !regressors->isObject())
        refuse("no \"regressors\" object");
    auto body = std::make_shared<Body>();
    BodyReader reader(*body, tree.actionNames.size());
    for (const auto& [keyText, entry] : regressors->members) {
        Regressor regressor;
        regressor.key = readKey(keyText);
        if (!body->regressors.empty() && regressor.key.size() != body->regressors.front().key.size())
            refuse("the regressor keys have different numbers of values");
        const JsonValue* node = entry.find("regressor");
        if (!entry.isObject() || node == nullptr)
            refuse("regressor " + keyText + " has no \"regressor\"");
        const JsonValue* minimize = entry.find("minimize");
        regressor.minimize = minimize != nullptr && minimize->kind == JsonValue::Kind::number && minimize->number != 0;
        regressor.root = reader.node(*node);
        // The regressor is appended just below, so the present size is the index it will have. The
        // key is copied into the map before the regressor is moved away. `emplace` reports false
        // when an equal key exists, which also catches two spellings of the same numbers, such as
        // "(1)" and "(1.0)".
        if (!body->byKey.emplace(regressor.key, body->regressors.size()).second)
            refuse("regressor " + keyText + " appears twice");
        body->regressors.push_back(std::move(regressor));
    }
    checkFeatures(tree, *body);
    if (const JsonValue* failing = document.find("failingplaces"))
        readFailingPlaces(*failing, tree, *body);
    if (const JsonValue* failure = document.find("failurevalue")) {
        if (failure->kind != JsonValue::Kind::number)
            refuse("\"failurevalue\" is not a number");
        tree.failure = failure->number;
    }
    // The body between the braces, without the white space before the closing one.
    std::size_t last = regressors->end - 1;
    while (last > regressors->begin + 1 && std::isspace(static_cast<unsigned char>(text[last - 1])))
        --last;
    body->text = text.substr(regressors->begin + 1, last - regressors->begin - 1);
    tree.minimize = !body->regressors.empty() && body->regressors.front().minimize;
    tree.body = std::move(body);
    return tree;
}

// The first key speaks for all, since `parse` refuses keys of different sizes.
std::size_t SimpleTree::stateValueCount() const noexcept
{
    return body->regressors.empty() ? 0 : body->regressors.front().key.size();
}

std::size_t SimpleTree::pointValueCount() const noexcept
{
    return body->pointValueCount;
}

// Tries the exact values first, so that keys differing only in late digits stay apart, then the
// values rounded to 6 and to 16 digits. For 1/3 and a file key "(0.333333)" the exact search fails
// and the 6-digit one succeeds. The pointer stays valid as long as the shared body lives.
const SimpleTree::Regressor* SimpleTree::findRegressor(const double* stateValues) const
{
    const std::size_t count = stateValueCount();
    std::vector<double> key(stateValues, stateValues + count);
    if (const auto found = body->byKey.find(key); found != body->byKey.end())
        return &body->regressors[found->second];
    for (const int digits : {6, 16}) {
        // Each round starts again from the caller's values; rounding the 6-digit result to 16
        // digits could not bring back the lost ones.
        for (std::size_t i = 0; i < count; ++i)
            key[i] = rounded(stateValues[i], digits);
        if (const auto found = body->byKey.find(key); found != body->byKey.end())
            return &body->regressors[found->second];
    }
    return nullptr;
}

bool SimpleTree::knowsState(const double* stateValues) const
{
    return !body->regressors.empty() && findRegressor(stateValues) != nullptr;
}

double SimpleTree::value(const double* stateValues, const double* pointValues, unsigned action) const
{
    if (body->regressors.empty())
        return noValue;
    const Regressor* regressor = findRegressor(stateValues);
    if (regressor == nullptr)
        return noValue;
    // Children are always appended after their parent, so indexes grow at every step and the walk
    // must end at a leaf. With bound 5, a value of 4.9 goes to `low`, while 5 goes to `high`.
    const Node* node = &body->nodes[regressor->root];
    while (!node->leaf)
        node = &body->nodes[node->bound > pointValues[node->var] ? node->low : node->high];
    // The first entry for the action wins if a leaf names it more than once.
    for (const auto& [index, value] : node->values)
        if (index == action)
            return value;
    return noValue;
}

// Copies the text in pieces up to each line break and adds `prefix` after the break: "a\nb" with a
// prefix of two blanks becomes "a\n  b". The last piece gets no line break, so the caller writes
// what follows it.
void SimpleTree::print_c(std::ostream& out, std::string prefix) const
{
    const std::string& written = body->text;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = written.find('\n', at);
        if (end == std::string::npos) {
            out.write(written.data() + at, static_cast<std::streamsize>(written.size() - at));
            return;
        }
        out.write(written.data() + at, static_cast<std::streamsize>(end - at));
        out << '\n' << prefix;
        at = end + 1;
    }
}

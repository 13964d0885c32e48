#ifndef VASKEL_LEARNING_JSON_TEXT_H
#define VASKEL_LEARNING_JSON_TEXT_H

// The small pieces of JSON text that the learned strategies write: strings with escapes,
// numbers that stay valid JSON, indentation, and the two node forms of the decision trees
// (a leaf of action values and an inner node with "var", "bound", "low" and "high") shared by
// the split cloud and the reinforcement learners' trees.

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <string_view>

namespace learning_json {

// The action-key -> action-index map of one printout: looked up with insertion, so a key
// that is not in it prints as 0 (and is added).
using ActionIndices = std::map<std::uint64_t, std::uint64_t>;

// `text` as a JSON string, quotes included: '"' and '\' are escaped, control characters
// are written as \n, \t, \r, \b, \f or \u00XX. Other bytes pass unchanged.
void writeString(std::ostream& out, std::string_view text);
// A double with 17 significant digits in the shortest of the fixed and the exponent forms
// ("%.17g" in the C locale, whatever the stream's format): every finite double reads back as
// itself, so a strategy loaded from its file values and splits exactly as the one that wrote
// it. The infinities and NaN give "inf", "-inf" and "nan".
std::string formatNumber(double value);
// `formatNumber` when finite; the string "inf" otherwise, which keeps the document valid
// JSON (NaN and the infinities have no JSON number form).
void writeNumber(std::ostream& out, double value);
void writeTabs(std::ostream& out, int count);

// A leaf: `indent` tabs and "{"; per entry a newline, indent + 1 tabs, the quoted action
// index, ":" and the value; entries separated by ","; a newline, `indent` tabs and "}".
template <typename Entries, typename KeyOf, typename ValueOf>
void writeLeaf(std::ostream& out, int indent, const Entries& entries, ActionIndices& indices, KeyOf keyOf,
               ValueOf valueOf)
{
    writeTabs(out, indent);
    out << '{';
    bool first = true;
    for (const auto& entry : entries) {
        out << (first ? "\n" : ",\n");
        first = false;
        writeTabs(out, indent + 1);
        out << '"' << indices[keyOf(entry)] << "\":";
        writeNumber(out, valueOf(entry));
    }
    out << '\n';
    writeTabs(out, indent);
    out << '}';
}

// An inner node: `writeInnerHead`, the low child at indent + 2, `writeInnerMiddle`, the high
// child at indent + 2, `writeInnerTail`.
void writeInnerHead(std::ostream& out, int indent, std::uint64_t var, double bound);
void writeInnerMiddle(std::ostream& out, int indent);
void writeInnerTail(std::ostream& out, int indent);

}  // namespace learning_json

#endif

#include <boost/format.hpp>

#include <ostream>

#include "tirna/language/expression.h"
#include "tirna/language/type.h"

namespace TIRNA {

namespace {

enum class form { structural, declaration };

// The name of a kind in either printed form, or null where the kind has none there.
const char* kindName(kind_t kind, form f)
{
    const bool structural = f == form::structural;
    switch (kind) {
    case RATE: return "rate";
    case FRACTION: return structural ? "fraction" : nullptr;
    case CONSTANT: return "const";
    case ARRAY: return "array";
    case UNKNOWN: return "unknown";
    case VOID_TYPE: return "void";
    case CLOCK: return "clock";
    case INT: return "int";
    case DOUBLE: return "double";
    case STRING: return "string";
    case BOOL: return "bool";
    case SCALAR: return "scalar";
    case LOCATION:
    case LOCATION_EXPR: return structural ? "location" : nullptr;
    case CHANNEL: return structural ? "channel" : "chan";
    case COST: return "cost";
    case INVARIANT: return "invariant";
    case GUARD: return "guard";
    case DIFF: return "diff";
    case CONSTRAINT: return "constraint";
    case FORMULA: return "formula";
    case BRANCHPOINT: return structural ? "branchpoint" : nullptr;
    case INSTANCE_LINE: return structural ? "instance line" : nullptr;
    case MESSAGE: return structural ? "message" : nullptr;
    case CONDITION: return structural ? "condition" : nullptr;
    case UPDATE: return structural ? "update" : nullptr;
    case RANGE: return "range";
    case LABEL: return "label";
    case RECORD: return "struct";
    case REF: return "ref";
    case URGENT: return "urgent";
    case COMMITTED: return "committed";
    case BROADCAST: return "broadcast";
    // The language writes these two qualifiers as words; the structural form keeps the code.
    case HYBRID: return structural ? nullptr : "hybrid";
    case META: return structural ? nullptr : "meta";
    case TYPEDEF: return "def";
    case PROCESS: return "process";
    case INSTANCE: return "instance";
    case FUNCTION: return "function";
    case FUNCTION_EXTERNAL: return "external_function";
    case LSC_INSTANCE: return structural ? "LSC instance" : nullptr;
    case PROCESSVAR: return structural ? "PROCESSVAR" : nullptr;
    default: return nullptr;
    }
}

std::string kindText(kind_t kind, form f)
{
    if (const char* name = kindName(kind, f))
        return name;
    return (boost::format("type(%1%)") % static_cast<int32_t>(kind)).str();
}

bool hasValue(const expression_t& e, int32_t value) { return !e.empty() && e.getValue() == value; }

bool isIntConstant(const expression_t& e) { return !e.empty() && e.getKind() == CONSTANT && e.getType().is(INT); }

// The element count N of a range from 0 to N - 1, as the text wrote it: the builders give the
// upper bound the form N - 1, whose first operand is N; a range from the constant 0 to a
// constant gives the count too. The empty text for any other range (from elsewhere than 0,
// or up to an expression of another form, such as n + 1).
std::string elementCountText(const type_t& range)
{
    const auto [lower, upper] = range.getRange();
    if (!isIntConstant(lower) || lower.getValue() != 0 || upper.empty())
        return {};
    if (upper.getKind() == MINUS && isIntConstant(upper[1]) && upper[1].getValue() == 1)
        return upper[0].toString();
    if (isIntConstant(upper))
        return std::to_string(static_cast<int64_t>(upper.getValue()) + 1);
    return {};
}

// A scalar set written in place (also as the type of a type definition) carries the labels
// that the builders generate for it ("#scalarset<n>", and inside a template "<template>::"
// around that), which no text can name: it is written again as scalar[N]. The empty text for
// any other type.
std::string inPlaceScalarSetText(type_t type)
{
    const auto generated = [](const std::string& label) {
        return label.rfind("#scalarset", 0) == 0 ||
               (label.size() > 2 && label.compare(label.size() - 2, 2, "::") == 0);
    };
    bool labelled = false;
    for (; type.getKind() == LABEL && generated(type.getLabel(0)); type = type[0])
        labelled = true;
    if (!labelled || type.getKind() != RANGE || !type.is(SCALAR))
        return {};
    const std::string count = elementCountText(type);
    return count.empty() ? std::string() : "scalar[" + count + "]";
}

// What stands between the brackets of one array dimension, from its size type: the element
// count of a range of the N - 1 form; any other index type (a typedef name, a scalar set,
// another range) is written as that type.
std::string arraySizeText(const type_t& array)
{
    const type_t size = array.getArraySize();
    if (size.getKind() == RANGE) {
        if (std::string count = elementCountText(size); !count.empty())
            return count;
    }
    return size.toDeclarationString();
}

// An array type as declared: the innermost element type, then the dimensions from the
// outermost in (an array of 3 arrays of 4 ints is int[3][4], as it is written).
std::string arrayDeclarationText(const type_t& array)
{
    std::string dimensions;
    type_t element = array;
    for (; element.getKind() == ARRAY; element = element[0])
    {
        dimensions += '[';
        dimensions += arraySizeText(element);
        dimensions += ']';
    }
    return element.toDeclarationString() + dimensions;
}

// A record type as declared: its fields inside braces, each as a declaration of its own.
std::string recordDeclarationText(const type_t& record)
{
    std::string text = "struct {";
    for (size_t i = 0; i < record.size(); ++i)
        text += " " + declaratorText(record[i], record.getLabel(i)) + ";";
    return text + " }";
}

}  // namespace

std::string type_t::toString() const
{
    if (empty())
        return "unknown";
    if (!getExpression().empty())
        return "\"" + getExpression().toString() + "\"";
    std::string text = "(" + kindText(getKind(), form::structural);
    for (size_t i = 0; i < size(); ++i) {
        text += ' ';
        if (!getLabel(i).empty())
            text += getLabel(i) + ":";
        text += (*this)[i].toString();
    }
    return text + ")";
}

std::string type_t::toDeclarationString() const
{
    if (empty())
        return "unknown";
    if (!getExpression().empty())
        return "";
    switch (getKind()) {
    case ARRAY: return arrayDeclarationText(*this);
    case RANGE: {
        std::string text = (*this)[0].toDeclarationString();
        const auto [lower, upper] = getRange();
        if (!(hasValue(lower, -32768) && hasValue(upper, 32767)))
            text += "[" + lower.toString() + "," + upper.toString() + "]";
        return text;
    }
    case LABEL: {
        std::string scalarSet = inPlaceScalarSetText(*this);
        return scalarSet.empty() ? getLabel(0) : scalarSet;
    }
    // An array type is named like an array variable: typedef int T[3].
    case TYPEDEF: return "typedef " + declaratorText((*this)[0], getLabel(0));
    case RECORD: return recordDeclarationText(*this);
    case BROADCAST:
        // The two channel qualifiers are written in one order only: urgent broadcast chan.
        if (size() == 1 && (*this)[0].getKind() == URGENT)
            return "urgent broadcast " + (*this)[0][0].toDeclarationString();
        [[fallthrough]];
    default: {
        std::string text = kindText(getKind(), form::declaration);
        for (size_t i = 0; i < size(); ++i) {
            text += ' ';
            if (!getLabel(i).empty())
                text += getLabel(i) + ":";
            text += (*this)[i].toDeclarationString();
        }
        return text;
    }
    }
}

std::string boundVariableTypeText(const type_t& type)
{
    const type_t declared = type.getKind() == CONSTANT && type.size() > 0 ? type[0] : type;
    return declared.toDeclarationString();
}

std::string declaratorText(const type_t& type, const std::string& name)
{
    if (type.getKind() == REF)
        return declaratorText(type[0], "&" + name);
    if (type.isPrefix() && type.size() == 1 && type.is(ARRAY)) {
        // A qualifier over an array: its name, then the array's own declarator.
        if (type.getKind() == BROADCAST && type[0].getKind() == URGENT)
            return "urgent broadcast " + declaratorText(type[0][0], name);
        return kindText(type.getKind(), form::declaration) + " " + declaratorText(type[0], name);
    }
    if (type.getKind() != ARRAY)
        return type.toDeclarationString() + " " + name;
    // The text is the innermost element type's text followed by the dimensions; an element
    // range's own brackets (int[0,5] x[3]) stay before the name.
    type_t element = type;
    while (element.getKind() == ARRAY)
        element = element[0];
    const std::string text = type.toDeclarationString();
    const size_t split = element.toDeclarationString().size();
    return text.substr(0, split) + " " + name + text.substr(split);
}

std::ostream& operator<<(std::ostream& os, const type_t& type) { return os << type.toString(); }

std::ostream& operator<<(std::ostream& os, const symbol_t& symbol)
{
    return os << symbol.getType().toString() << ' ' << symbol.getName();
}

std::ostream& operator<<(std::ostream& os, const frame_t& frame)
{
    os << '{';
    for (uint32_t i = 0; i < frame.getSize(); ++i) {
        if (i > 0)
            os << ", ";
        os << frame[static_cast<int32_t>(i)];
    }
    return os << '}';
}

}  // namespace TIRNA

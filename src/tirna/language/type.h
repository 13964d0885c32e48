#pragma once
// Types of the modelling language.
//
// A type is a tree (in fact a DAG) of shared, immutable records. Each node has a kind from
// the shared kind numbering, a source position, an optional expression (set only in the two
// bound holders of a range) and a list of labelled children. Qualifiers (const, urgent,
// committed, broadcast, hybrid, meta), references, ranges and typedef names are wrapper
// nodes around the type they qualify; `is` looks through them. Handles compare by record
// identity: two separately built int types are different handles, except primitives made
// without a position, which share one record per kind (records are never changed once
// made, so only identity can tell). A handle is one pointer; records count their handles
// with a plain count, so handles are not meant to be copied from several threads at once
// (the records of the primitives are shared by every document in the process).

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tirna/language/kinds.h"

namespace TIRNA {

class expression_t;
class frame_t;
class symbol_t;

class type_t
{
public:
    struct type_data;

    /// The empty handle: kind UNKNOWN, no record.
    type_t() = default;
    type_t(const type_t& other) noexcept;
    type_t(type_t&& other) noexcept: data(other.data) { other.data = nullptr; }
    type_t& operator=(const type_t& other) noexcept;
    type_t& operator=(type_t&& other) noexcept;
    ~type_t();

    // Accessors. All but getKind, unknown, isPrefix, the kind tests and the comparisons
    // need a non-empty handle; indices are not verified.
    kind_t getKind() const;
    bool unknown() const;
    const position_t& getPosition() const;
    expression_t getExpression() const;
    size_t size() const;
    type_t operator[](uint32_t index) const;
    type_t getSub(uint32_t index) const { return (*this)[index]; }
    const std::string& getLabel(uint32_t index) const;
    bool isPrefix() const;
    bool empty() const { return data == nullptr; }
    /// Levels of the tree: 0 for the empty handle, 1 for a node without children, else one
    /// more than the deepest child (bound expressions do not count).
    uint32_t getDepth() const;

    bool operator==(const type_t& other) const { return data == other.data; }
    bool operator!=(const type_t& other) const { return data != other.data; }
    bool operator<(const type_t& other) const { return data < other.data; }

    // Kind tests; each asks its kinds in the order listed and stops at the first yes.
    /// True when the node has kind k or a wrapper (prefix, RANGE, REF, LABEL) around a type
    /// that is k. PROCESSVAR and SUM_DYNAMIC_TYPE answer only for themselves.
    bool is(kind_t kind) const;
    bool isIntegral() const;
    bool isInvariant() const;
    bool isGuard() const;
    bool isConstraint() const;
    bool isFormula() const;
    bool isNumber() const;
    bool isConstant() const;
    bool isNonConstant() const;

    // Structure queries (non-empty handle; they rely on the shapes the constructors build).
    type_t strip() const;
    type_t stripArray() const;
    type_t stripArrayLevel() const;
    type_t getSubKeepPrefix(uint32_t index) const;
    type_t getArraySize() const;
    size_t getRecordSize() const;
    /// Index INT32_MAX names the location pseudo-field and gives "location".
    std::string getRecordLabel(uint32_t index) const;
    int32_t findIndexOf(const std::string& label) const;
    /// Lower and upper bound of the range found down the child-0 chain.
    std::pair<expression_t, expression_t> getRange() const;

    // Constructors; each makes a new record, but for createPrimitive without a position.
    static type_t create(kind_t kind, const position_t& position = {}, size_t children = 0);
    static type_t createPrimitive(kind_t kind, const position_t& position = {});
    static type_t createRange(type_t base, expression_t lower, expression_t upper,
                              const position_t& position = {});
    static type_t createRecord(const std::vector<type_t>& fields, const std::vector<std::string>& names,
                               const position_t& position = {});
    static type_t createFunction(type_t result, const std::vector<type_t>& parameters,
                                 const std::vector<std::string>& names, const position_t& position = {});
    static type_t createExternalFunction(type_t result, const std::vector<type_t>& parameters,
                                         const std::vector<std::string>& names,
                                         const position_t& position = {});
    static type_t createArray(type_t element, type_t size, const position_t& position = {});
    static type_t createTypeDef(const std::string& name, type_t type, const position_t& position = {});
    static type_t createInstance(const frame_t& frame, const position_t& position = {});
    static type_t createLscInstance(const frame_t& frame, const position_t& position = {});
    static type_t createProcess(const frame_t& frame, const position_t& position = {});
    static type_t createProcessSet(const type_t& type, const position_t& position = {});
    /// LABEL node naming this type.
    type_t createLabel(const std::string& label, const position_t& position = {}) const;
    /// A node of `kind` (a prefix kind or REF) with this type as its only child.
    type_t createPrefix(kind_t kind, const position_t& position = {}) const;

    // Rewriting; both copy every node.
    /// Copy in which every LABEL named exactly `from` is named `to`.
    type_t rename(const std::string& from, const std::string& to) const;
    /// Copy with `expr` put in place of `symbol` in every bound expression.
    type_t subst(const symbol_t& symbol, const expression_t& expr) const;

    // Printing.
    /// Structural form, e.g. (struct x:(int) y:(bool)); "unknown" for an empty handle.
    std::string toString() const;
    /// Declaration form, e.g. const int[0,5]; "unknown" for an empty handle.
    std::string toDeclarationString() const;

private:
    /// Adopts the one reference a new record starts with.
    explicit type_t(type_data* data) noexcept: data(data) {}
    /// The node with its depth set from its children; every factory ends here.
    static type_t withDepth(type_t type);
    static type_t createFromFrame(kind_t kind, const frame_t& frame, const position_t& position);
    static type_t createParameterised(kind_t kind, type_t result, const std::vector<type_t>& parameters,
                                      const std::vector<std::string>& names, const position_t& position);
    type_data* data = nullptr;
};

/// Declaration text of the type that a quantifier or iteration variable was declared with.
/// The builders wrap such a declared type in a const prefix (unless it already is const);
/// that outer prefix is left out, so a typedef name prints as the name, a range written
/// in place as its range (int[0,5]) and a scalar set written in place as scalar[N].
std::string boundVariableTypeText(const type_t& type);

/// "type name" as a declaration writes it: array dimensions after the name (int x[3]), and
/// for a reference parameter & before the name (int &x).
std::string declaratorText(const type_t& type, const std::string& name);

std::ostream& operator<<(std::ostream& os, const type_t& type);
std::ostream& operator<<(std::ostream& os, const symbol_t& symbol);
std::ostream& operator<<(std::ostream& os, const frame_t& frame);

}  // namespace TIRNA

#include "tirna/language/expression.h"
#include "tirna/document/symbols.h"

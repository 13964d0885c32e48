/*
 * Implements type handles as counted pointers to shared nodes. Factories get a fresh node from
 * create, fill its child slots and, where it has children, pass it through withDepth; after that
 * the node is left alone. Queries mostly run down the first child, since wrappers keep the wrapped
 * type there, and the kind tests decide at each node by tables computed at compile time. Rewriting
 * builds new nodes bottom-up and leaves the old ones to their other handles.
 */
#include "tirna/language/type.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>

#include "tirna/language/expression.h"
#include "tirna/document/symbols.h"

namespace TIRNA {

// One node of the type graph. Children are handles themselves, so a node keeps its whole subtree
// alive.
struct type_t::type_data
{
    struct child_entry_t
    {
        std::string label;
        type_t type;
    };

    // Starts at 1 for the handle that adopts the new record; that constructor does not count up,
    // or the record would never be released.
    uint32_t references = 1;
    kind_t kind;
    position_t position;
    expression_t expression;  // only in the bound holders of a range
    std::vector<child_entry_t> children;
    // Kept in the node so that asking for the depth needs no walk; 1 is right for a node without
    // children.
    uint32_t depth = 1;

    /// The record of a handle (null for the empty one), for the walks below.
    static const type_data* of(const type_t& type) { return type.data; }
};

type_t::type_t(const type_t& other) noexcept: data(other.data)
{
    if (data != nullptr)
        ++data->references;
}

type_t& type_t::operator=(const type_t& other) noexcept
{
    // The copy counts the new record before the old one is let go, so assigning a handle to itself
    // cannot drop the count to 0 midway. The old record leaves with the local.
    type_t copy(other);
    std::swap(data, copy.data);
    return *this;
}

type_t& type_t::operator=(type_t&& other) noexcept
{
    // Emptying the source first makes self-move harmless: the record passes to the local and the
    // swap brings it back.
    type_t taken(std::move(other));
    std::swap(data, taken.data);
    return *this;
}

type_t::~type_t()
{
    // Deleting a record destroys its child handles, so the release runs on down through each child
    // that loses its last handle.
    if (data != nullptr && --data->references == 0)
        delete data;
}

namespace {

// Wrappers that `is` and `strip` look through (prefixes are tested separately).
constexpr bool isRangeRefOrLabel(kind_t kind) { return kind == RANGE || kind == REF || kind == LABEL; }
bool isRefOrLabel(kind_t kind) { return kind == REF || kind == LABEL; }

// Works by exclusion: a kind counts as a prefix unless it is named or falls in one of the ranges
// below. The ranges depend on the order of the kind numbering, so a new kind placed outside them
// becomes a wrapper that the kind tests look through.
constexpr bool isPrefixKind(kind_t kind)
{
    if (kind == RATE || kind == FRACTION || kind == ARRAY)
        return false;
    if ((kind >= UNKNOWN && kind <= BRANCHPOINT) || (kind >= INSTANCE_LINE && kind <= REF))
        return false;
    if ((kind >= TYPEDEF && kind <= INSTANCE) || (kind >= FUNCTION && kind <= LSC_INSTANCE))
        return false;
    return true;
}

// The nodes `is` looks through to their first child (prefixes, ranges, references, labels),
// by kind: `is` asks at every level of every kind test, and the compiler makes millions.
constexpr int tabledKinds = 256;
// Filled by the compiler from the two predicates, so the table cannot drift from them when they
// change.
constexpr std::array<bool, tabledKinds> lookedThrough = [] {
    std::array<bool, tabledKinds> table{};
    for (int k = 0; k < tabledKinds; ++k) {
        const auto kind = static_cast<kind_t>(k);
        table[static_cast<std::size_t>(k)] = isPrefixKind(kind) || isRangeRefOrLabel(kind);
    }
    return table;
}();

bool looksThrough(kind_t kind)
{
    if (kind >= 0 && kind < tabledKinds)
        return lookedThrough[static_cast<std::size_t>(kind)];
    // Kinds outside 0 to 255, such as -1 or 256, have no table entry and are decided by the
    // predicates directly.
    return isPrefixKind(kind) || isRangeRefOrLabel(kind);
}

// The kinds a kind test passes on to the first child: those `is` looks through, but for
// PROCESSVAR and SUM_DYNAMIC_TYPE, which answer only for themselves.
constexpr std::array<bool, tabledKinds> passedOn = [] {
    std::array<bool, tabledKinds> table = lookedThrough;
    // Indexing happens in a constant expression, so a kind number beyond the table would stop the
    // build here.
    table[PROCESSVAR] = false;
    table[SUM_DYNAMIC_TYPE] = false;
    return table;
}();

bool passesOn(kind_t kind)
{
    if (kind >= 0 && kind < tabledKinds)
        return passedOn[static_cast<std::size_t>(kind)];
    return looksThrough(kind);
}

// A set of kinds of the table, for the kind tests that ask several kinds in one walk.
class KindSet
{
public:
    constexpr KindSet(std::initializer_list<kind_t> kinds)
    {
        // Each kind is one bit in four 64-bit words: kind 201 is bit 9 of word 3, as 201 = 3 * 64
        // + 9. Kinds must lie in 0 to 255.
        for (kind_t kind : kinds)
            bits[static_cast<std::size_t>(kind) / 64] |= uint64_t{1} << (static_cast<std::size_t>(kind) % 64);
    }
    constexpr bool has(kind_t kind) const
    {
        // The range test comes first because a negative or large kind would index past the four
        // words; such kinds are in no set.
        return kind >= 0 && kind < tabledKinds &&
               ((bits[static_cast<std::size_t>(kind) / 64] >> (static_cast<std::size_t>(kind) % 64)) & 1) != 0;
    }

private:
    uint64_t bits[tabledKinds / 64] = {};
};

// The kinds each composite kind test asks for (each includes the next smaller test's kinds).
constexpr KindSet integralKinds{INT, BOOL, PROCESSVAR, LOCATION, LOCATION_EXPR};
constexpr KindSet invariantKinds{INVARIANT, INT, BOOL, PROCESSVAR, LOCATION, LOCATION_EXPR};
constexpr KindSet guardKinds{GUARD, INVARIANT, INT, BOOL, PROCESSVAR, LOCATION, LOCATION_EXPR};
constexpr KindSet constraintKinds{CONSTRAINT, GUARD, INVARIANT, INT, BOOL, PROCESSVAR, LOCATION, LOCATION_EXPR};
constexpr KindSet formulaKinds{FORMULA, CONSTRAINT, GUARD, INVARIANT, INT, BOOL, PROCESSVAR, LOCATION, LOCATION_EXPR};
constexpr KindSet numberKinds{NUMBER, INT, DOUBLE};

// Whether the chain `is` walks from `node` (through wrappers to their first child) meets a
// kind of `kinds`; an empty handle on the way counts as UNKNOWN. Asking several kinds in one
// walk answers as asking `is` of each in turn: every `is` walks the same chain.
bool chainMeets(const type_t::type_data* node, const KindSet& kinds)
{
    while (true) {
        const kind_t own = node ? node->kind : UNKNOWN;
        // The node's own kind is tested before passing on, so PROCESSVAR can match although the
        // walk ends there.
        if (kinds.has(own))
            return true;
        // A childless wrapper-kind node (such as a LIST type) wraps nothing.
        if (node == nullptr || !passesOn(own) || node->children.empty())
            return false;
        // Plain pointers leave the counts untouched; the caller's handle keeps the root alive, and
        // the root its children.
        node = type_t::type_data::of(node->children[0].type);
    }
}

}  // namespace

// Needs a non-empty handle whose children are in place. Children of depth 1 and 3 give depth 4; an
// empty child counts 0 and leaves the depth at 1.
type_t type_t::withDepth(type_t type)
{
    for (const type_data::child_entry_t& child : type.data->children)
        type.data->depth = std::max(type.data->depth, child.type.getDepth() + 1);
    return type;
}

uint32_t type_t::getDepth() const { return data ? data->depth : 0; }

kind_t type_t::getKind() const { return data ? data->kind : UNKNOWN; }
bool type_t::unknown() const { return getKind() == UNKNOWN; }
const position_t& type_t::getPosition() const { return data->position; }
expression_t type_t::getExpression() const { return data->expression; }
size_t type_t::size() const { return data->children.size(); }
// Gives a counted handle, so the child stays valid after its parent is released.
type_t type_t::operator[](uint32_t index) const { return data->children[index].type; }
// The reference points into the node and lasts only as long as some handle holds that node.
const std::string& type_t::getLabel(uint32_t index) const { return data->children[index].label; }
bool type_t::isPrefix() const { return data && isPrefixKind(data->kind); }

// For const int[0,5] the walk meets CONSTANT, RANGE and INT, so each of the three answers true. An
// array ends the walk, so an array of ints is not INT.
bool type_t::is(kind_t kind) const
{
    const type_data* node = data;
    while (true) {
        const kind_t own = node ? node->kind : UNKNOWN;
        if (own == kind)
            return true;
        // A childless wrapper-kind node (such as a LIST type) wraps nothing.
        if (node == nullptr || !passesOn(own) || node->children.empty())
            return false;
        node = node->children[0].type.data;
    }
}

bool type_t::isIntegral() const { return chainMeets(data, integralKinds); }
bool type_t::isInvariant() const { return chainMeets(data, invariantKinds); }
bool type_t::isGuard() const { return chainMeets(data, guardKinds); }
bool type_t::isConstraint() const { return chainMeets(data, constraintKinds); }
bool type_t::isFormula() const { return chainMeets(data, formulaKinds); }
bool type_t::isNumber() const { return chainMeets(data, numberKinds); }

// Looks for CONSTANT down the first children, arrays included, so an array of const ints is
// constant. A record needs this of each field, which makes an empty record constant. The handle
// must not be empty, since the default case reads its size.
bool type_t::isConstant() const
{
    switch (getKind()) {
    case RECORD:
        for (const auto& child : data->children)
            if (!child.type.isConstant())
                return false;
        return true;
    case CONSTANT: return true;
    case PROCESS:
    case INSTANCE:
    case FUNCTION:
    case FUNCTION_EXTERNAL:
    case LSC_INSTANCE: return false;
    default: return size() > 0 && (*this)[0].isConstant();
    }
}

// Not the negation of isConstant: a record mixing const and plain fields answers false to both, as
// do processes and functions, while an empty record answers true to both.
bool type_t::isNonConstant() const
{
    switch (getKind()) {
    case CONSTANT:
    case PROCESS:
    case INSTANCE:
    case FUNCTION:
    case FUNCTION_EXTERNAL:
    case LSC_INSTANCE: return false;
    case RECORD:
        for (const auto& child : data->children)
            if (!child.type.isNonConstant())
                return false;
        return true;
    default: return size() == 0 || (*this)[0].isNonConstant();
    }
}

type_t type_t::strip() const
{
    type_t node = *this;
    // The size test stops at a childless wrapper kind such as a LIST type, where taking the first
    // child would read past the end.
    while ((node.isPrefix() || isRangeRefOrLabel(node.getKind())) && node.size() > 0)
        node = node[0];
    return node;
}

type_t type_t::stripArray() const
{
    type_t node = strip();
    // Strips again after each array, because the element may carry its own qualifiers, labels or
    // references before the next array level.
    while (node.getKind() == ARRAY)
        node = node[0].strip();
    return node;
}

// Prefixes are put back on the way out of the recursion while references and labels are dropped:
// field 1 of a const record {x int, y bool} comes out as const bool. Ranges are not looked
// through. The rebuilt prefix nodes are new, so two calls give handles that compare unequal.
type_t type_t::getSubKeepPrefix(uint32_t index) const
{
    if (isRefOrLabel(getKind()))
        return (*this)[0].getSubKeepPrefix(index);
    if (!isPrefix())
        return (*this)[index];
    return (*this)[0].getSubKeepPrefix(index).createPrefix(getKind());
}

// Same scheme as getSubKeepPrefix, but always taking child 0: const int[2] becomes const int. The
// node under the wrappers must have a child.
type_t type_t::stripArrayLevel() const
{
    if (isRefOrLabel(getKind()))
        return (*this)[0].stripArrayLevel();
    if (!isPrefix())
        return (*this)[0];
    return (*this)[0].stripArrayLevel().createPrefix(getKind());
}

namespace {
// Unlike strip this stops at a RANGE, whose children are the base and the two bounds.
type_t skipPrefixRefLabel(type_t node)
{
    while ((node.isPrefix() || node.getKind() == REF || node.getKind() == LABEL) && node.size() > 0)
        node = node[0];
    return node;
}
}  // namespace

type_t type_t::getArraySize() const { return skipPrefixRefLabel(*this)[1]; }
size_t type_t::getRecordSize() const { return skipPrefixRefLabel(*this).size(); }

std::string type_t::getRecordLabel(uint32_t index) const
{
    // Must come before the lookup, as this index lies beyond the fields of the record.
    if (index == static_cast<uint32_t>(INT32_MAX))
        return "location";
    return skipPrefixRefLabel(*this).getLabel(index);
}

// With repeated labels the first wins: among x, y, x the label x gives 0. An unknown label gives
// -1.
int32_t type_t::findIndexOf(const std::string& label) const
{
    const type_t node = strip();
    for (size_t i = 0; i < node.size(); ++i)
        if (node.getLabel(i) == label)
            return static_cast<int32_t>(i);
    return -1;
}

// Goes through nodes of whatever kind, arrays included, so an array without wrappers of its own
// gives its element's range, not its index range.
std::pair<expression_t, expression_t> type_t::getRange() const
{
    type_t node = *this;
    while (node.getKind() != RANGE) {
        if (node.empty() || node.size() == 0)
            return {};  // no range on the child-0 chain
        node = node[0];
    }
    return {node[1].getExpression(), node[2].getExpression()};
}

// The child slots start as empty handles and the depth as 1. Whoever fills the slots must do so
// before the handle is shared and then call withDepth.
type_t type_t::create(kind_t kind, const position_t& position, size_t children)
{
    type_t type(new type_data);
    type.data->kind = kind;
    type.data->position = position;
    type.data->children.resize(children);
    return type;
}

type_t type_t::createPrimitive(kind_t kind, const position_t& position)
{
    if (position != position_t{} || kind < 0 || kind >= tabledKinds)
        return create(kind, position);
    // Every constant and every typed operator has a primitive type without a position: one
    // record per kind serves them all. The table is never released, so types made while
    // static objects are destroyed at exit still find it.
    static const auto* const shared = [] {
        auto* table = new std::array<type_t, tabledKinds>;
        for (int k = 0; k < tabledKinds; ++k)
            (*table)[static_cast<std::size_t>(k)] = create(static_cast<kind_t>(k), {});
        return table;
    }();
    // The table's own handle keeps each count at 1 or more, so callers dropping their copies never
    // free a shared record.
    return (*shared)[static_cast<std::size_t>(kind)];
}

// The base goes in slot 0, where the kind walks and strip find it. Bounds are expressions but
// children are types, so each bound sits in an UNKNOWN node of its own.
type_t type_t::createRange(type_t base, expression_t lower, expression_t upper, const position_t& position)
{
    type_t range = create(RANGE, position, 3);
    range.data->children[0].type = std::move(base);
    // Has to be create, not createPrimitive: the next line writes into this record, and a shared
    // UNKNOWN record would carry the bound into unrelated types.
    range.data->children[1].type = create(UNKNOWN, position);
    range.data->children[1].type.data->expression = std::move(lower);
    range.data->children[2].type = create(UNKNOWN, position);
    range.data->children[2].type.data->expression = std::move(upper);
    return withDepth(std::move(range));
}

type_t type_t::createRecord(const std::vector<type_t>& fields, const std::vector<std::string>& names,
                            const position_t& position)
{
    type_t record = create(RECORD, position, fields.size());
    // Names are read in step with the fields, so there must be at least as many names as fields.
    for (size_t i = 0; i < fields.size(); ++i)
        record.data->children[i] = {names[i], fields[i]};
    return withDepth(std::move(record));
}

type_t type_t::createParameterised(kind_t kind, type_t result, const std::vector<type_t>& parameters,
                                   const std::vector<std::string>& names, const position_t& position)
{
    // The result type takes slot 0, which shifts parameter i to child i + 1 while its name stays
    // at names[i].
    type_t function = create(kind, position, parameters.size() + 1);
    function.data->children[0].type = std::move(result);
    for (size_t i = 0; i < parameters.size(); ++i)
        function.data->children[i + 1] = {names[i], parameters[i]};
    return withDepth(std::move(function));
}

type_t type_t::createFunction(type_t result, const std::vector<type_t>& parameters,
                              const std::vector<std::string>& names, const position_t& position)
{
    return createParameterised(FUNCTION, std::move(result), parameters, names, position);
}

type_t type_t::createExternalFunction(type_t result, const std::vector<type_t>& parameters,
                                      const std::vector<std::string>& names, const position_t& position)
{
    return createParameterised(FUNCTION_EXTERNAL, std::move(result), parameters, names, position);
}

type_t type_t::createArray(type_t element, type_t size, const position_t& position)
{
    // Slot 0 is the element and slot 1 the size type; getArraySize and stripArrayLevel rely on
    // this order.
    type_t array = create(ARRAY, position, 2);
    array.data->children[0].type = std::move(element);
    array.data->children[1].type = std::move(size);
    return withDepth(std::move(array));
}

type_t type_t::createTypeDef(const std::string& name, type_t type, const position_t& position)
{
    // Unlike LABEL, a TYPEDEF node is not looked through, so kind tests and strip stop at the
    // definition.
    type_t def = create(TYPEDEF, position, 1);
    def.data->children[0] = {name, std::move(type)};
    return withDepth(std::move(def));
}

// Takes names and types as they are now; symbols added to the frame later do not show up in the
// type.
type_t type_t::createFromFrame(kind_t kind, const frame_t& frame, const position_t& position)
{
    type_t result = create(kind, position, frame.getSize());
    for (uint32_t i = 0; i < frame.getSize(); ++i) {
        const symbol_t& symbol = frame[static_cast<int32_t>(i)];
        result.data->children[i] = {symbol.getName(), symbol.getType()};
    }
    return withDepth(std::move(result));
}

type_t type_t::createInstance(const frame_t& frame, const position_t& position)
{
    return createFromFrame(INSTANCE, frame, position);
}

type_t type_t::createLscInstance(const frame_t& frame, const position_t& position)
{
    return createFromFrame(LSC_INSTANCE, frame, position);
}

type_t type_t::createProcess(const frame_t& frame, const position_t& position)
{
    return createFromFrame(PROCESS, frame, position);
}

type_t type_t::createProcessSet(const type_t& type, const position_t& position)
{
    type_t result = create(PROCESS_SET, position, 0);
    // Copies the labelled handles, so the set has the same children as the given type and shares
    // their nodes. That type must not be empty.
    result.data->children = type.data->children;
    return withDepth(std::move(result));
}

type_t type_t::createLabel(const std::string& label, const position_t& position) const
{
    type_t result = create(LABEL, position, 1);
    result.data->children[0] = {label, *this};
    return withDepth(std::move(result));
}

type_t type_t::createPrefix(kind_t kind, const position_t& position) const
{
    type_t result = create(kind, position, 1);
    result.data->children[0].type = *this;
    return withDepth(std::move(result));
}

// Empty children stay empty, as recursing into them would read a missing record. A node reached by
// two paths is copied once for each, so sharing inside the type is lost.
type_t type_t::rename(const std::string& from, const std::string& to) const
{
    type_t copy = create(data->kind, data->position, size());
    copy.data->expression = data->expression;
    for (size_t i = 0; i < size(); ++i) {
        const auto& child = data->children[i];
        copy.data->children[i] = {child.label, child.type.empty() ? type_t() : child.type.rename(from, to)};
    }
    // Only the name on a LABEL node changes; a record field or typedef of the same name keeps it.
    if (data->kind == LABEL && !copy.data->children.empty() && copy.data->children[0].label == from)
        copy.data->children[0].label = to;
    return withDepth(std::move(copy));
}

type_t type_t::subst(const symbol_t& symbol, const expression_t& expr) const
{
    // Made by create even for a bare primitive, so the result never compares equal to the
    // original, whether or not the symbol occurs.
    type_t copy = create(data->kind, data->position, size());
    for (size_t i = 0; i < size(); ++i) {
        const auto& child = data->children[i];
        copy.data->children[i] = {child.label, child.type.empty() ? type_t() : child.type.subst(symbol, expr)};
    }
    if (!data->expression.empty())
        copy.data->expression = data->expression.subst(symbol, expr);
    return withDepth(std::move(copy));
}

}  // namespace TIRNA

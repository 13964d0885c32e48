// Index sets of expressions: the variable indices an lvalue may denote and the indices an
// expression may read or write, over-approximated from the declared ranges of array indices.

#include "base/exceptions.h"
#include "compiler/compiler.h"
#include "compiler/expressions/expression_analyser.h"
#include "compiler/declarations/symbol.h"

#include <cassert>
#include <cstdint>
#include <limits>
#include <string>

using TIRNA::expression_t;

namespace {

using indexrange_t = ExpressionAnalyser::indexrange_t;

// Highest 32-bit index. The span 0 to lastIndex stands for every variable and is what
// addCalleeEffects falls back on.
constexpr std::uint32_t lastIndex = std::numeric_limits<std::uint32_t>::max();

const char* const notImplementedWhere =
    "Symbol* ExpressionAnalyser::collectPossibleIndex(TIRNA::expression_t, ExpressionAnalyser::indexrange_t&)";

// Steps through nested references by their first child until a symbol that is not a reference, or
// null. Array bounds and record members hang on that symbol and not on the reference entry, so the
// array and field cases must pass through here before they look at children.
Symbol* referenced(Symbol* entry)
{
    while (entry != nullptr && entry->isReference)
        entry = entry->firstChild.get();
    return entry;
}

// These tests compare against the ends of an interval, so they hold only while the kinds of each
// group stay adjacent and in order in the TIRNA enumeration.
bool isAssignment(std::int32_t kind) { return kind >= TIRNA::ASSIGN && kind <= TIRNA::ASSRSHIFT; }
bool isLibraryFunction(std::int32_t kind) { return kind >= TIRNA::ABS_F && kind <= TIRNA::NORMAL_F; }
bool isComparison(std::int32_t kind) { return kind >= TIRNA::LT && kind <= TIRNA::GT; }
bool isIncrement(std::int32_t kind) { return kind >= TIRNA::POST_INCREMENT && kind <= TIRNA::PRE_DECREMENT; }
bool isCall(std::int32_t kind) { return kind == TIRNA::FUNCALL || kind == TIRNA::FUNCALL_EXT; }
bool isDynamicKind(std::int32_t kind)
{
    return (kind >= TIRNA::SPAWN && kind <= TIRNA::SUM_DYNAMIC) || kind == TIRNA::DOT_DYNAMIC;
}

[[noreturn]] void notSupported(std::int32_t kind) { throw Bug("Expression not supported (%d)", kind); }

// The key under which the effects of a process's function are recorded: the call text up to
// its argument list, with array brackets written as the parentheses of a process name
// ("P[1].f(x)" gives "P(1).f").
std::string processFunctionKey(const expression_t& call)
{
    std::string text = call.toString();
    const std::size_t open = text.rfind('(');
    if (open != std::string::npos)
        text.erase(open);
    for (char& c : text) {
        if (c == '[')
            c = '(';
        else if (c == ']')
            c = ')';
    }
    return text;
}

}  // namespace

// ---- Possible indices ----------------------------------------------------------------------------

Symbol* ExpressionAnalyser::collectPossibleIndex(const expression_t& e, indexrange_t& out)
{
    // Puts into `out` the first index of each object the expression may denote and returns the
    // symbol that describes the object's shape (size, bounds, children). The set holds starts
    // only; getPossibleIndices widens them by the symbol's size. Null means that the expression
    // denotes no variable. Names are resolved in `scope`, which must be set beforehand.
    assert(scope != nullptr);
    const std::int32_t kind = e.getKind();
    // An assignment denotes its left side, so `(x = y)` yields the index of x.
    if (isAssignment(kind))
        return collectPossibleIndex(e.get(0), out);
    switch (kind) {
    case TIRNA::IDENTIFIER: {
        Symbol* entry = scope->resolve(e.getSymbol());
        if (entry == nullptr)
            return nullptr;
        if (!entry->isReference) {
            out.insert(entry->getOffset());
            return entry;
        }
        if (!entry->isParameter)
            throw Bug("Not Implemented: %s", notImplementedWhere);
        // A reference parameter with no argument bound yet still gives its symbol, but adds no
        // index: the caller knows the shape and gets an empty set.
        if (entry->value.empty())
            return entry;
        // A bound argument is either already reduced to a variable index or still an expression,
        // which is then resolved in its turn, possibly through further references.
        if (entry->value.getKind() == TIRNA::VAR_INDEX) {
            out.insert(static_cast<std::uint32_t>(entry->value.getValue()));
            return entry;
        }
        return collectPossibleIndex(entry->value, out);
    }
    case TIRNA::ARRAY: return collectArrayIndex(e, out);
    case TIRNA::DOT: return collectFieldIndex(e, out);
    case TIRNA::INLINE_IF:
        // Either branch may be chosen at run time, so the starts of both are collected. Only the
        // symbol of the last branch is returned, and its size is the one applied to all the
        // starts.
        collectPossibleIndex(e.get(1), out);
        return collectPossibleIndex(e.get(2), out);
    case TIRNA::COMMA: return collectPossibleIndex(e.get(1), out);
    case TIRNA::PRE_INCREMENT:
    case TIRNA::PRE_DECREMENT: return collectPossibleIndex(e.get(0), out);
    case TIRNA::FUNCALL:
    case TIRNA::FUNCALL_EXT:
        // The result of a call has no variable index of its own, so 0 serves as its start. If the
        // symbol found has size 0, getPossibleIndices turns this start into the span of every
        // index.
        out.insert(0);
        return findSymbol(e);
    default:
        // Kinds that yield a plain value give null, while a kind in none of these groups throws,
        // so a new kind has to be placed here deliberately. Post-increment counts as a value,
        // whereas pre-increment above denotes its operand.
        if (kind <= TIRNA::XOR || kind == TIRNA::MIN || kind == TIRNA::MAX || kind == TIRNA::RATE ||
            kind == TIRNA::FRACTION || isComparison(kind) || kind == TIRNA::NOT || kind == TIRNA::FORALL ||
            kind == TIRNA::EXISTS || kind == TIRNA::SUM || isLibraryFunction(kind) ||
            (kind >= TIRNA::EF && kind <= TIRNA::LEADSTO) || kind == TIRNA::SCENARIO || kind == TIRNA::CONSTANT ||
            kind == TIRNA::POST_INCREMENT || kind == TIRNA::POST_DECREMENT || kind == TIRNA::UNARY_MINUS ||
            kind == TIRNA::LIST || kind == TIRNA::SYNC || kind == TIRNA::DEADLOCK || isDynamicKind(kind))
            return nullptr;
        notSupported(kind);
    }
}

Symbol* ExpressionAnalyser::collectArrayIndex(const expression_t& e, indexrange_t& out)
{
    const range_t index = getRange(e.get(1));
    // The starts of the array go into a set of their own, because `out` must receive only the
    // starts of the selected elements.
    indexrange_t bases;
    Symbol* array = referenced(collectPossibleIndex(e.get(0), bases));
    if (array == nullptr || !array->firstChild)
        throw Bug("Problem in collectPossibleIndex()::ARRAY. Please report this.");
    // Only the part of the index range inside the declared bounds can be used; a range that
    // leaves them only in part is clamped.
    const std::int32_t lo = std::max(index.lower, array->lower);
    const std::int32_t hi = std::min(index.upper, array->upper);
    // No value of the index fits: with bounds 0 to 3 and an index range of 5 to 9, lo is 5 and hi
    // is 3. The error points at the index expression.
    if (hi < lo)
        throw CompileError("Array index out of bounds", e.get(1).getPosition());
    // Positions count from zero whatever the declared lower bound. With bounds 3 to 7 and an index
    // range of 5 to 9, lo is 5 and hi is 7, so first is 2 and last is 4. The subtraction is done
    // in 64 bits because the distance between two 32-bit bounds can exceed a signed 32-bit value.
    const auto first = static_cast<std::uint32_t>(static_cast<std::int64_t>(lo) - array->lower);
    const auto last = static_cast<std::uint32_t>(static_cast<std::int64_t>(hi) - array->lower);
    Symbol* element = array->firstChild.get();
    const std::uint32_t size = element->size;
    for (const auto& base : bases) {
        // With one-cell elements the shifted starts join up without gaps, so one insertion covers
        // them: bases 10 to 11 with positions 2 to 4 give 12 to 15.
        if (size == 1) {
            out.insert(base.lo + first, base.hi + last);
        } else if (first == last) {
            out.insert(base.lo + first * size, base.hi + first * size);
        } else {
            // Larger elements leave gaps between their starts, which are therefore inserted one by
            // one: base 10, size 3 and positions 0 to 2 give 10, 13 and 16. The counters are 64
            // bits wide so that the loop still ends when base.hi is the highest 32-bit index.
            for (std::uint64_t y = base.lo; y <= base.hi; ++y)
                for (std::uint64_t j = first; j <= last; ++j)
                    out.insert(static_cast<std::uint32_t>(y + j * size));
        }
    }
    return element;
}

Symbol* ExpressionAnalyser::collectFieldIndex(const expression_t& e, indexrange_t& out)
{
    indexrange_t bases;
    Symbol* record = referenced(collectPossibleIndex(e.get(0), bases));
    if (record == nullptr)
        throw Bug("Problem in collectPossibleIndex()::DOT. Please report this.");
    if (e.getType().is(TIRNA::LOCATION_EXPR)) {
        // P.location: the location variables of the process.
        if (bases.empty())
            return nullptr;
        const std::uint32_t base = bases[0].lo;
        Symbol* last = nullptr;
        // Offsets of the children count from the start of the process, hence the added base. The
        // symbol returned is the last location found, or null if there is none.
        for (Symbol* child = record->firstChild.get(); child != nullptr; child = child->nextSibling.get())
            if (child->type.is(TIRNA::LOCATION)) {
                out.insert(child->offset + base);
                last = child;
            }
        return last;
    }
    Symbol* field = record->findChild(static_cast<std::uint32_t>(e.getIndex()));
    if (field == nullptr)
        throw Bug("Problem in collectPossibleIndex()::DOT. Please report this.");
    if (!field->isReference) {
        // Uses the field's relative offset, since the base already supplies the record's position:
        // a field at offset 3 in a record starting at 20 gives 23.
        for (const auto& base : bases)
            for (std::uint64_t y = base.lo; y <= base.hi; ++y)
                out.insert(static_cast<std::uint32_t>(field->offset + y));
        return field;
    }
    if (!field->isParameter)
        throw Bug("Not Implemented: %s", notImplementedWhere);
    Symbol* result = field;
    // A reference member denotes whatever its argument denotes, so the value of the base plays no
    // part. The loop only ensures that nothing is added when the owner has no possible index; with
    // no argument bound, the field itself is returned.
    bases.forEach([&](std::uint32_t) {
        if (!field->value.empty())
            result = collectPossibleIndex(field->value, out);
    });
    return result;
}

ExpressionAnalyser::indexrange_t ExpressionAnalyser::getPossibleIndices(const expression_t& e)
{
    indexrange_t bases;
    Symbol* entry = collectPossibleIndex(e, bases);
    indexrange_t result;
    if (entry == nullptr)
        return result;
    const std::uint32_t size = entry->size;
    if (size == 1)
        return bases;  // each base denotes itself alone
    // Widens each start to all the cells of the object: start 10 with size 3 gives 10 to 12. Each
    // index in a base range is a start of its own, so 10 to 11 gives 10 to 13.
    for (const auto& base : bases) {
        // The end wraps for a size of 0: from base 0 that is every index, otherwise nothing.
        for (std::uint64_t y = base.lo; y <= base.hi; ++y)
            result.insert(static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(y + size - 1));
    }
    return result;
}

void ExpressionAnalyser::insertPossibleIndices(const expression_t& e, indexrange_t& out)
{
    const std::int32_t kind = e.getKind();
    if (kind == TIRNA::CONSTANT)
        return;  // denotes no object
    if (kind == TIRNA::IDENTIFIER) {
        assert(scope != nullptr);
        const Symbol* entry = scope->resolve(e.getSymbol());
        if (entry == nullptr)
            return;
        // Shortcut for a plain one-cell variable, with the same result as the general path below
        // but without building temporary sets.
        if (!entry->isReference && entry->size == 1) {
            out.insert(entry->getOffset());
            return;
        }
    }
    out.insertAll(getPossibleIndices(e));
}

// ---- Writes --------------------------------------------------------------------------------------

void ExpressionAnalyser::collectPossibleWrites(const expression_t& e, indexrange_t& out)
{
    if (e.empty())
        return;
    const std::int32_t kind = e.getKind();
    auto visit = [&](std::uint32_t i) { collectPossibleWrites(e.get(i), out); };
    if (isAssignment(kind) || isIncrement(kind)) {
        // The operands come first because they can contain writes themselves, as in `a[i++] = 1`.
        // The target is then added with all its cells, so assigning a whole record marks every
        // field.
        for (std::uint32_t i = 0; i < e.getSize(); ++i)
            visit(i);
        insertPossibleIndices(e.get(0), out);
        return;
    }
    if (isCall(kind)) {
        collectCallWrites(e, out);
        return;
    }
    switch (kind) {
    case TIRNA::RATE:
    case TIRNA::NOT:
    case TIRNA::UNARY_MINUS:
    case TIRNA::DOT:
    case TIRNA::SYNC: visit(0); return;
    case TIRNA::FORALL:
    case TIRNA::EXISTS:
    // Operand 1 is the body. It is visited once as it stands, whereas collectPossibleReads goes
    // through the instances of the quantifier.
    case TIRNA::SUM: visit(1); return;
    case TIRNA::IDENTIFIER:
    case TIRNA::CONSTANT:
    case TIRNA::DEADLOCK: return;
    default:
        if (kind <= TIRNA::MAX || kind == TIRNA::FRACTION || isComparison(kind) || kind == TIRNA::ARRAY ||
            kind == TIRNA::COMMA || kind == TIRNA::INLINE_IF || kind == TIRNA::LIST || isLibraryFunction(kind)) {
            for (std::uint32_t i = 0; i < e.getSize(); ++i)
                visit(i);
            return;
        }
        if (isDynamicKind(kind))
            return;
        notSupported(kind);
    }
}

void ExpressionAnalyser::collectCallWrites(const expression_t& e, indexrange_t& out)
{
    // What the arguments write, and the variables passed to reference parameters.
    const TIRNA::type_t functionType = e.get(0).getType();
    // Operand 0 is the callee, so the arguments start at 1, the same numbering that functionType
    // is indexed with.
    for (std::uint32_t i = 1; i < e.getSize(); ++i) {
        collectPossibleWrites(e.get(i), out);
        // An argument whose parameter type is unavailable counts as passed by reference, which can
        // only enlarge the set of writes.
        const bool byReference = functionType.empty() || i >= functionType.size() || functionType[i].is(TIRNA::REF);
        if (byReference)
            insertPossibleIndices(e.get(i), out);
    }
    addCalleeEffects(e, false, out);
}

void ExpressionAnalyser::addCalleeEffects(const expression_t& call, bool reads, indexrange_t& out)
{
    auto chosen = [reads](const Compiler::FunctionEffects& effects) -> const indexrange_t& {
        return reads ? effects.reads : effects.writes;
    };
    const expression_t& callee = call.get(0);
    if (callee.getKind() != TIRNA::DOT) {
        // A function called by its plain name that has no recorded effects adds nothing, in
        // contrast to the function of a process below.
        const auto effects = compiler->functionEffects.find(callee.getSymbol().getName());
        if (effects != compiler->functionEffects.end())
            out.insertAll(chosen(effects->second));
        return;
    }
    // A function of a process: its recorded effects, or every index when none are known.
    const auto effects = compiler->functionEffects.find(processFunctionKey(call));
    if (effects == compiler->functionEffects.end())
        out.insert(0, lastIndex);
    else
        out.insertAll(chosen(effects->second));
}

// ---- Reads ---------------------------------------------------------------------------------------

void ExpressionAnalyser::collectPossibleReads(const expression_t& e, indexrange_t& out)
{
    if (e.empty())
        return;
    const std::int32_t kind = e.getKind();
    // `visit` gathers what is read while evaluating an operand, `read` adds the cells the operand
    // itself denotes. An identifier or array element does not report its own cells, so the parent
    // has to call both: for `x + a[i]`, `read` supplies x and the cells of a, and `visit` supplies
    // i.
    auto visit = [&](std::uint32_t i) { collectPossibleReads(e.get(i), out); };
    auto read = [&](std::uint32_t i) { insertPossibleIndices(e.get(i), out); };
    if (isAssignment(kind)) {
        // The target is visited for its subscripts only: `a[i] = y` reads i and y, but not the
        // cell of a.
        visit(0);
        visit(1);
        read(1);
        if (kind != TIRNA::ASSIGN)  // x += y reads x
            read(0);
        return;
    }
    if (isCall(kind)) {
        collectCallReads(e, out);
        return;
    }
    switch (kind) {
    case TIRNA::RATE:
    case TIRNA::NOT:
    case TIRNA::UNARY_MINUS:
    case TIRNA::POST_INCREMENT:
    case TIRNA::PRE_INCREMENT:
    case TIRNA::POST_DECREMENT:
    case TIRNA::PRE_DECREMENT:
        visit(0);
        read(0);
        return;
    case TIRNA::FORALL:
    case TIRNA::EXISTS:
    case TIRNA::SUM:
        forEachInstance(e, [&](const expression_t& body) { collectPossibleReads(body, out); });
        return;
    case TIRNA::ARRAY:
        visit(0);
        visit(1);
        read(1);
        return;
    case TIRNA::DOT: collectFieldReads(e, out); return;
    case TIRNA::INLINE_IF:
        for (std::uint32_t i = 0; i < 3; ++i) {
            visit(i);
            read(i);
        }
        return;
    case TIRNA::COMMA:
        // The cells of the right operand are not added here; they are what the whole expression
        // denotes, so an enclosing `read` picks them up.
        visit(0);
        visit(1);
        return;
    case TIRNA::SYNC: visit(0); return;
    case TIRNA::IDENTIFIER:
    case TIRNA::CONSTANT: return;
    default:
        if (kind <= TIRNA::MAX || kind == TIRNA::FRACTION || isComparison(kind) || isLibraryFunction(kind) ||
            kind == TIRNA::LIST) {
            for (std::uint32_t i = 0; i < e.getSize(); ++i) {
                visit(i);
                read(i);
            }
            return;
        }
        if (isDynamicKind(kind))
            return;
        notSupported(kind);
    }
}

void ExpressionAnalyser::collectFieldReads(const expression_t& e, indexrange_t& out)
{
    const expression_t& owner = e.get(0);
    if (!owner.getType().is(TIRNA::PROCESS)) {
        // For an ordinary record only the reads inside the owner are gathered, such as subscripts;
        // the field's own cells are left to the parent's `read`.
        collectPossibleReads(owner, out);
        return;
    }
    if (e.getType().is(TIRNA::LOCATION_EXPR)) {
        collectPossibleIndex(e, out);
        return;
    }
    // The largest 32-bit integer marks an access that names no single member, and then all indices
    // of the owner are added at the end.
    if (e.getIndex() != std::numeric_limits<std::int32_t>::max()) {
        Symbol* process = findSymbol(owner);
        Symbol* member = process != nullptr ? process->findChild(static_cast<std::uint32_t>(e.getIndex())) : nullptr;
        if (member != nullptr)
            out.insert(member->getOffset());
        return;
    }
    out.insertAll(getPossibleIndices(owner));
}

void ExpressionAnalyser::collectCallReads(const expression_t& e, indexrange_t& out)
{
    // Each argument counts as read, whether passed by value or by reference, unlike in
    // collectCallWrites.
    for (std::uint32_t i = 1; i < e.getSize(); ++i) {
        collectPossibleReads(e.get(i), out);
        insertPossibleIndices(e.get(i), out);
    }
    addCalleeEffects(e, true, out);
}

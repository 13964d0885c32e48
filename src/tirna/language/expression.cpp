#include "tirna/language/expression.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

#include "tirna/document/declarations.h"

namespace TIRNA {

static_assert(sizeof(expression_t::expression_data) == 32);
static_assert(sizeof(expression_t::expression_data) % alignof(expression_t) == 0);

namespace {

// Bytes of a record with its trailing operands.
std::size_t recordBytes(uint32_t count)
{
    return sizeof(expression_t::expression_data) + count * sizeof(expression_t);
}

// Where records of the common sizes live. A model makes hundreds of thousands of small
// records that mostly live as long as its document; the general heap spends about a hundred
// instructions on each and rounds it up to 16 bytes plus a header of its own. Here each size
// has slots of exactly that size, cut from blocks that grow from 4 KiB to 64 KiB; a freed
// slot waits in its size's list for the next record of that size. The blocks are kept for
// the process's life (a later document reuses them); each begins with the address of the
// block cut before it, so that all stay reachable from the pools, as leak checkers expect of
// memory kept on purpose. Like the reference counts, the pools
// are not meant to be used from several threads at once. The state has no destructor, so
// records released during static destruction still find it. Under the address sanitizer
// every record is its own allocation, so that a misuse of one is seen.
class RecordPools
{
public:
    static constexpr std::size_t largestPooled = 128;

    void* allocate(std::size_t bytes)
    {
#if defined(__SANITIZE_ADDRESS__)
        return ::operator new(bytes);
#else
        if (bytes > largestPooled)
            return ::operator new(bytes);
        Pool& pool = pools[bytes / granule];
        if (FreeSlot* slot = pool.freed) {
            pool.freed = slot->next;
            return slot;
        }
        if (static_cast<std::size_t>(pool.end - pool.next) < bytes)
            refill(pool, bytes);
        void* slot = pool.next;
        pool.next += bytes;
        return slot;
#endif
    }

    void release(void* record, std::size_t bytes) noexcept
    {
#if defined(__SANITIZE_ADDRESS__)
        ::operator delete(record, bytes);
#else
        if (bytes > largestPooled) {
            ::operator delete(record, bytes);
            return;
        }
        Pool& pool = pools[bytes / granule];
        pool.freed = new (record) FreeSlot{pool.freed};
#endif
    }

private:
    static constexpr std::size_t granule = 8;
    static constexpr std::size_t firstBlock = 4096;
    static constexpr std::size_t largestBlock = 65536;
    static_assert(sizeof(expression_t::expression_data) % granule == 0 && sizeof(expression_t) % granule == 0);

    struct FreeSlot
    {
        FreeSlot* next;
    };

    // Aligned as the allocation itself, so the slots after it keep that alignment.
    struct alignas(std::max_align_t) Block
    {
        Block* previous;
    };

    struct Pool
    {
        FreeSlot* freed = nullptr;
        char* next = nullptr;
        char* end = nullptr;
        std::size_t blockBytes = 0;
        Block* blocks = nullptr;
    };

    // The rest of the current block (less than one slot) is left unused.
    static void refill(Pool& pool, std::size_t bytes)
    {
        pool.blockBytes = pool.blockBytes == 0 ? firstBlock : std::min(2 * pool.blockBytes, largestBlock);
        const std::size_t slots = (pool.blockBytes - sizeof(Block)) / bytes;
        char* memory = static_cast<char*>(::operator new(sizeof(Block) + slots * bytes));
        pool.blocks = new (memory) Block{pool.blocks};
        pool.next = memory + sizeof(Block);
        pool.end = pool.next + slots * bytes;
    }

    Pool pools[largestPooled / granule + 1];
};

constinit RecordPools recordPools;

}  // namespace

expression_t expression_t::make(kind_t kind, const position_t& position, uint32_t operandCount, type_t type)
{
    assert(kind >= expression_data::smallestKind && kind <= expression_data::largestKind);
    assert(kind != IDENTIFIER || operandCount == 0);
    void* memory = recordPools.allocate(recordBytes(operandCount));
    auto* record = new (memory) expression_data(kind, position, operandCount, std::move(type));
    expression_t* operands = record->operands();
    for (uint32_t i = 0; i < operandCount; ++i)
        new (operands + i) expression_t();
    if (kind == IDENTIFIER)
        new (&record->symbolHandle) symbol_t();
    return expression_t(record);
}

// Trees made directly (not through a parse, whose builder bounds their depth) can be as deep
// as their maker likes. Letting each record release its operands would take one call per
// level, so the dying records wait in a list, linked through their positions (no longer read;
// the value may hold the operand count), and each gives up its operands there before it is
// freed.
namespace {
using dying_t = expression_t::expression_data;
static_assert(sizeof(position_t) >= sizeof(dying_t*) && std::is_trivially_copyable_v<position_t>);

void linkDying(dying_t* record, dying_t* next)
{
    std::memcpy(static_cast<void*>(&record->position), &next, sizeof next);
}

dying_t* nextDying(const dying_t* record)
{
    dying_t* next;
    std::memcpy(&next, &record->position, sizeof next);
    return next;
}
}  // namespace

void expression_t::destroy(expression_data* record) noexcept
{
    linkDying(record, nullptr);
    expression_data* pending = record;
    while (pending != nullptr) {
        expression_data* dying = pending;
        pending = nextDying(dying);
        expression_t* operands = dying->operands();
        const uint32_t count = dying->count();
        for (uint32_t i = 0; i < count; ++i) {
            expression_data* operand = operands[i].data;
            operands[i].data = nullptr;
            if (operand != nullptr && --operand->references == 0) {
                linkDying(operand, pending);
                pending = operand;
            }
        }
        if (dying->isIdentifier())
            dying->symbolHandle.~symbol_t();
        const std::size_t bytes = recordBytes(count);
        dying->~expression_data();
        recordPools.release(dying, bytes);
    }
}

// A leaf's value is the int alone; a record with operands keeps its depth in the high half.
// An identifier's value is its symbol's place and reads as 0.
void expression_t::setRawValue(int32_t value)
{
    if (data->isIdentifier()) {
        assert(value == 0);
        return;
    }
    const uint64_t kept = data->countByte == 0 ? 0 : data->value & ~uint64_t{0xffffffff};
    data->value = kept | static_cast<uint32_t>(value);
}

// The value without the depth: the int or the double the record was made with.
uint64_t expression_t::storedValue() const
{
    if (data->isIdentifier())
        return 0;
    return data->countByte == 0 ? data->value : static_cast<uint32_t>(data->value);
}
expression_t* expression_t::operands() const { return data->operands(); }
uint32_t expression_t::operandCount() const { return data->count(); }

// An identifier's symbol; null for every other kind, which holds none.
symbol_t* expression_t::symbolSlot() const
{
    return data->isIdentifier() ? &data->symbolHandle : nullptr;
}

expression_t expression_t::create(kind_t kind, const position_t& position) { return make(kind, position, 0, {}); }

expression_t expression_t::createNary(kind_t kind, std::vector<expression_t> operands, const position_t& position,
                                      type_t type)
{
    const auto count = static_cast<uint32_t>(operands.size());
    expression_t e = make(kind, position, count, std::move(type));
    e.adopt(operands.data());
    e.setRawValue(static_cast<int32_t>(count));
    return e;
}

// Moves the operands in (as many as the record holds) and sets the depth from them.
void expression_t::adopt(expression_t* given)
{
    expression_t* operands = data->operands();
    uint32_t depth = 1;
    for (uint32_t i = 0; i < data->count(); ++i) {
        operands[i] = std::move(given[i]);
        depth = std::max(depth, operands[i].getDepth() + 1);
    }
    data->setDepth(depth);
}

expression_t expression_t::createUnary(kind_t kind, expression_t operand, const position_t& position, type_t type)
{
    expression_t e = make(kind, position, 1, std::move(type));
    e.adopt(&operand);
    return e;
}

expression_t expression_t::createBinary(kind_t kind, expression_t left, expression_t right,
                                        const position_t& position, type_t type)
{
    expression_t given[] = {std::move(left), std::move(right)};
    expression_t e = make(kind, position, 2, std::move(type));
    e.adopt(given);
    return e;
}

expression_t expression_t::createTernary(kind_t kind, expression_t first, expression_t second, expression_t third,
                                         const position_t& position, type_t type)
{
    expression_t given[] = {std::move(first), std::move(second), std::move(third)};
    expression_t e = make(kind, position, 3, std::move(type));
    e.adopt(given);
    return e;
}

expression_t expression_t::createConstant(int32_t value, const position_t& position)
{
    expression_t e = make(CONSTANT, position, 0, type_t::createPrimitive(INT));
    e.setRawValue(value);
    return e;
}

expression_t expression_t::createVarIndex(int32_t value, const position_t& position)
{
    expression_t e = make(VAR_INDEX, position, 0, type_t::createPrimitive(INT));
    e.setRawValue(value);
    return e;
}

expression_t expression_t::createDouble(double value, const position_t& position)
{
    expression_t e = make(CONSTANT, position, 0, type_t::createPrimitive(DOUBLE));
    std::memcpy(&e.data->value, &value, sizeof value);
    return e;
}

expression_t expression_t::createIdentifier(const symbol_t& symbol, const position_t& position)
{
    expression_t e = make(IDENTIFIER, position, 0, symbol.empty() ? type_t() : symbol.getType());
    e.data->symbolHandle = symbol;
    return e;
}

expression_t expression_t::createDeadlock(const position_t& position)
{
    return make(DEADLOCK, position, 0, type_t::createPrimitive(CONSTRAINT));
}

expression_t expression_t::createExit(const position_t& position)
{
    return make(EXIT, position, 0, type_t::createPrimitive(VOID_TYPE));
}

expression_t expression_t::createDot(expression_t operand, int32_t member, const position_t& position, type_t type)
{
    expression_t e = make(DOT, position, 1, std::move(type));
    e.adopt(&operand);
    e.setRawValue(member);
    return e;
}

expression_t expression_t::createSync(expression_t channel, int32_t direction, const position_t& position)
{
    expression_t e = make(SYNC, position, 1, {});
    e.adopt(&channel);
    e.setRawValue(direction);
    return e;
}

void expression_t::setType(type_t type) { data->type = std::move(type); }

int32_t expression_t::getValue() const
{
    const int32_t raw = getRawValue();
    if (data->type.is(INT) || data->type.is(STRING))
        return raw;
    return raw != 0 ? 1 : 0;
}

double expression_t::getDoubleValue() const
{
    double value;
    const uint64_t bits = storedValue();
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

uint32_t expression_t::getDepth() const { return data ? data->depth() : 0; }

namespace {

// Operand counts of the library functions ABS_F .. NORMAL_F.
constexpr uint8_t libraryArity[] = {
    1, 1, 2, 3, 2, 2, 2,  // abs fabs fmod fma fmax fmin fdim
    1, 1, 1, 1, 1, 1, 1, 1,  // exp exp2 expm1 ln log log10 log2 log1p
    2, 1, 1, 2,  // pow sqrt cbrt hypot
    1, 1, 1, 1, 1, 1, 2,  // sin cos tan asin acos atan atan2
    1, 1, 1, 1, 1, 1,  // sinh cosh tanh asinh acosh atanh
    1, 1, 1, 1,  // erf erfc tgamma lgamma
    1, 1, 1, 1, 1,  // ceil floor trunc round fint
    2, 1, 1, 2, 2,  // ldexp ilogb logb nextafter copysign
    1, 1, 1, 1, 1, 1, 1,  // fpclassify isfinite isinf isnan isnormal signbit isunordered
    1, 2,  // random normal
};
static_assert(sizeof libraryArity == END_LIBRARY_FUNCTION - FIRST_LIBRARY_FUNCTION);

// The operand count of a kind, or `countInValue` for the kinds whose record holds it.
constexpr uint8_t operandCountOf(int32_t kind)
{
    if (kind >= FIRST_LIBRARY_FUNCTION && kind < END_LIBRARY_FUNCTION)
        return libraryArity[kind - FIRST_LIBRARY_FUNCTION];
    if (kind >= PLUS && kind <= MAX)
        return 2;
    if (kind >= FRACTION && kind <= GT)
        return 2;
    if (kind >= ASSIGN && kind <= ASSRSHIFT)
        return 2;
    switch (kind) {
    case RATE:
    case NOT:
    case EF:
    case EG:
    case AF:
    case AG:
    case PMAX:
    case CONTROL:
    case EF_CONTROL:
    case CONTROL_T0:
    case SAVE_STRAT:
    case SCENARIO:
    case POST_INCREMENT:
    case PRE_INCREMENT:
    case POST_DECREMENT:
    case PRE_DECREMENT:
    case UNARY_MINUS:
    case DOT:
    case SYNC:
    case MITL_FORMULA:
    case MITL_NEXT:
    case MITL_ATOM:
    case NUMOF: return 1;
    case FORALL:
    case EXISTS:
    case SUM:
    case LEADSTO:
    case A_UNTIL:
    case A_WEAKUNTIL:
    case A_BUCHI:
    case PO_CONTROL:
    case CONTROL_T1:
    case SUP_VAR:
    case INF_VAR:
    case OBSERVER_QUERY:
    case ARRAY:
    case COMMA:
    case MITL_CONJ:
    case MITL_DISJ:
    case DOT_DYNAMIC: return 2;
    case CONTROL_T2:
    case BOUNDED_CONTROL:
    case LOAD_STRAT:
    case INLINE_IF:
    case MITL_EXISTS:
    case MITL_FORALL:
    case FORALL_DYNAMIC:
    case EXISTS_DYNAMIC:
    case SUM_DYNAMIC:
    case FOREACH_DYNAMIC: return 3;
    case PROBA_QUALITATIVE_BOX:
    case PROBA_QUALITATIVE_DIAMOND:
    case PROBA_QUANTITATIVE_BOX:
    case PROBA_QUANTITATIVE_DIAMOND:
    case MITL_RELEASE:
    case MITL_UNTIL: return 4;
    case PROBA_EXP: return 5;
    case MINIMIZE:
    case MAXIMIZE: return 7;
    case PROBA_CMP: return 8;
    case SIMULATE:
    case SIMULATE_COND:
    case LIST:
    case FUNCALL:
    case FUNCALL_EXT:
    case SPAWN: return expression_t::countInValue;
    default: return 0;  // leaves, path markers, type kinds, codes above 200
    }
}

constexpr std::array<uint8_t, expression_t::countedKinds> makeOperandCounts()
{
    std::array<uint8_t, expression_t::countedKinds> counts{};
    for (int32_t kind = 0; kind < static_cast<int32_t>(counts.size()); ++kind)
        counts[static_cast<std::size_t>(kind)] = operandCountOf(kind);
    return counts;
}

// The kinds whose designated variable is that of their first operand: an assignment, an
// element, a member, an increment, a synchronisation's channel.
bool designatesThroughFirstOperand(kind_t kind)
{
    return (kind >= ASSIGN && kind <= ASSRSHIFT) || kind == ARRAY || kind == PRE_INCREMENT ||
           kind == PRE_DECREMENT || kind == DOT || kind == SYNC;
}

}  // namespace

const std::array<uint8_t, expression_t::countedKinds> expression_t::operandCounts = makeOperandCounts();

bool expression_t::isDynamic() const
{
    return !empty() && getKind() >= SPAWN && getKind() <= SUM_DYNAMIC;
}

bool expression_t::isTrue() const
{
    return empty() || (data->type.isIntegral() && getKind() == CONSTANT && getValue() == 1);
}

bool expression_t::operator<(const expression_t& other) const
{
    return data && other.data && data < other.data;
}

// ---- analyses ------------------------------------------------------------------------------

symbol_t expression_t::getSymbol() const
{
    // The symbol is found down one operand per level: a loop rather than a call per level.
    const expression_t* x = this;
    while (!x->empty()) {
        const kind_t kind = x->getKind();
        if (kind == IDENTIFIER)
            return x->data->symbolHandle;
        if ((kind >= ASSIGN && kind <= ASSRSHIFT) || kind == SCENARIO || kind == ARRAY || kind == PRE_INCREMENT ||
            kind == PRE_DECREMENT || kind == DOT || kind == SYNC || kind == FUNCALL || kind == FUNCALL_EXT)
            x = &x->get(0);
        else if (kind == INLINE_IF || kind == COMMA)
            x = &x->get(1);
        else
            break;
    }
    return {};
}

void expression_t::collectLvalues(std::set<symbol_t>& out) const
{
    const expression_t* x = this;
    while (!x->empty()) {
        const kind_t kind = x->getKind();
        if (designatesThroughFirstOperand(kind)) {
            x = &x->get(0);
        } else if (kind == IDENTIFIER) {
            out.insert(x->data->symbolHandle);
            return;
        } else if (kind == INLINE_IF) {
            x->get(1).collectLvalues(out);
            x = &x->get(2);
        } else if (kind == COMMA) {
            x = &x->get(1);
        } else {
            return;
        }
    }
}

namespace {

bool intersects(const std::set<symbol_t>& given, const std::set<symbol_t>& collected)
{
    for (const symbol_t& a : given)
        for (const symbol_t& b : collected)
            if (a == b)
                return true;
    return false;
}

// The record of the function a call designates, or null when it has none.
const function_t* calledFunction(const expression_t& call)
{
    symbol_t callee = call[0].getSymbol();
    if (callee.empty())
        return nullptr;
    const type_t type = callee.getType();
    if (!type.is(FUNCTION) && !type.is(FUNCTION_EXTERNAL))
        return nullptr;
    return static_cast<const function_t*>(callee.getDataConst());
}

}  // namespace

bool expression_t::designatesAny(const std::set<symbol_t>& symbols) const
{
    std::set<symbol_t> lvalues;
    collectLvalues(lvalues);
    return intersects(symbols, lvalues);
}

void expression_t::collectPossibleWrites(std::set<symbol_t>& out) const
{
    if (empty())
        return;
    const uint32_t size = getSize();
    for (uint32_t i = 0; i < size; ++i)
        get(i).collectPossibleWrites(out);

    const kind_t kind = getKind();
    if ((kind >= ASSIGN && kind <= ASSRSHIFT) || (kind >= POST_INCREMENT && kind <= PRE_DECREMENT)) {
        get(0).collectLvalues(out);
    } else if (kind == FUNCALL || kind == FUNCALL_EXT) {
        const function_t* function = calledFunction(*this);
        if (function == nullptr)
            return;
        out.insert(function->changes.begin(), function->changes.end());
        // Arguments passed by non-constant reference are written by the call.
        const type_t signature = function->uid.getType();
        for (uint32_t i = 1; i < signature.size() && i < size; ++i) {
            const type_t parameter = signature[i];
            if (parameter.is(REF) && !parameter.isConstant())
                get(i).collectLvalues(out);
        }
    }
}

namespace {

// Whether collectLvalues would add anything: it adds exactly when its walk reaches an
// identifier.
bool designatesSomething(const expression_t& e)
{
    const expression_t* x = &e;
    while (!x->empty()) {
        const kind_t kind = x->getKind();
        if (designatesThroughFirstOperand(kind)) {
            x = &x->get(0);
        } else if (kind == IDENTIFIER) {
            return true;
        } else if (kind == INLINE_IF) {
            if (designatesSomething(x->get(1)))
                return true;
            x = &x->get(2);
        } else if (kind == COMMA) {
            x = &x->get(1);
        } else {
            return false;
        }
    }
    return false;
}

}  // namespace

// Whether collectPossibleWrites would add anything, without collecting: the type checker
// asks this of every update and statement.
bool expression_t::changesAnyVariable() const
{
    if (empty())
        return false;
    // The node itself first: an update is mostly assignments, whose right-hand sides need
    // no walk once the target is known.
    const kind_t kind = getKind();
    if (((kind >= ASSIGN && kind <= ASSRSHIFT) || (kind >= POST_INCREMENT && kind <= PRE_DECREMENT)) &&
        designatesSomething(get(0)))
        return true;
    const uint32_t size = getSize();
    for (uint32_t i = 0; i < size; ++i)
        if (get(i).changesAnyVariable())
            return true;
    if (kind == FUNCALL || kind == FUNCALL_EXT) {
        const function_t* function = calledFunction(*this);
        if (function == nullptr)
            return false;
        if (!function->changes.empty())
            return true;
        const type_t signature = function->uid.getType();
        for (uint32_t i = 1; i < signature.size() && i < size; ++i) {
            const type_t parameter = signature[i];
            if (parameter.is(REF) && !parameter.isConstant() && designatesSomething(get(i)))
                return true;
        }
    }
    return false;
}

bool expression_t::changesVariable(const std::set<symbol_t>& symbols) const
{
    std::set<symbol_t> writes;
    collectPossibleWrites(writes);
    return intersects(symbols, writes);
}

void expression_t::collectPossibleReads(std::set<symbol_t>& out, bool markRandom) const
{
    if (empty())
        return;
    const uint32_t size = getSize();
    for (uint32_t i = 0; i < size; ++i)
        get(i).collectPossibleReads(out, false);

    switch (getKind()) {
    case IDENTIFIER: out.insert(data->symbolHandle); break;
    case FUNCALL:
        if (const function_t* function = calledFunction(*this))
            out.insert(function->depends.begin(), function->depends.end());
        break;
    case RANDOM_F:
        if (markRandom)
            out.insert(symbol_t());
        break;
    default: break;
    }
}

bool expression_t::dependsOn(const std::set<symbol_t>& symbols) const
{
    std::set<symbol_t> reads;
    collectPossibleReads(reads, false);
    return intersects(symbols, reads);
}

bool expression_t::containsDynamic() const
{
    const uint32_t size = getSize();
    for (uint32_t i = 0; i < size; ++i)
        if (get(i).isDynamic() || get(i).containsDynamic())
            return true;
    return false;
}

bool expression_t::usesFP() const
{
    if (empty())
        return false;
    if (data->type.is(DOUBLE) || (getKind() >= FABS_F && getKind() <= NORMAL_F))
        return true;
    const uint32_t size = getSize();
    for (uint32_t i = 0; i < size; ++i)
        if (get(i).usesFP())
            return true;
    return false;
}

namespace {
bool typeAnywhere(const expression_t& x, kind_t kind)
{
    if (x.empty())
        return false;
    if (x.getType().is(kind))
        return true;
    const uint32_t size = x.getSize();
    for (uint32_t i = 0; i < size; ++i)
        if (typeAnywhere(x[i], kind))
            return true;
    return false;
}
}  // namespace

bool expression_t::usesHybrid() const { return typeAnywhere(*this, HYBRID); }
bool expression_t::usesClock() const { return typeAnywhere(*this, CLOCK); }

bool expression_t::containsDeadlock() const
{
    if (empty())
        return false;
    if (getKind() == DEADLOCK)
        return true;
    for (uint32_t i = 0; i < operandCount(); ++i)
        if (operands()[i].containsDeadlock())
            return true;
    return false;
}

bool expression_t::equal(const expression_t& other) const
{
    if (data == other.data)
        return true;
    if (empty() || other.empty())
        return false;
    const uint32_t size = getSize();
    // The whole eight-byte value takes part, so double constants compare by their value.
    if (size != other.getSize() || getKind() != other.getKind() || storedValue() != other.storedValue())
        return false;
    const symbol_t* symbol = symbolSlot();
    const symbol_t* otherSymbol = other.symbolSlot();
    if ((symbol != nullptr ? *symbol : symbol_t()) != (otherSymbol != nullptr ? *otherSymbol : symbol_t()))
        return false;
    for (uint32_t i = 0; i < size; ++i)
        if (!get(i).equal(other[i]))
            return false;
    return true;
}

// ---- copies --------------------------------------------------------------------------------

expression_t expression_t::clone() const
{
    expression_t copy = make(getKind(), getPosition(), operandCount(), getType());
    expression_t* from = operands();
    expression_t* to = copy.operands();
    uint32_t depth = 1;
    for (uint32_t i = 0; i < operandCount(); ++i) {
        to[i] = from[i];
        depth = std::max(depth, to[i].getDepth() + 1);
    }
    if (const symbol_t* symbol = symbolSlot()) {
        *copy.symbolSlot() = *symbol;
    } else {
        copy.data->value = data->value;
        copy.data->setDepth(depth);
    }
    return copy;
}

expression_t expression_t::deepClone() const
{
    expression_t copy = clone();
    for (uint32_t i = 0; i < copy.operandCount(); ++i)
        copy.operands()[i] = copy.operands()[i].deepClone();
    return copy;
}

expression_t expression_t::substSymbol(const symbol_t& from, const symbol_t& to) const
{
    expression_t copy = clone();
    if (symbol_t* symbol = copy.symbolSlot(); symbol != nullptr && *symbol == from)
        *symbol = to;
    for (uint32_t i = 0; i < copy.operandCount(); ++i)
        copy.operands()[i] = copy.operands()[i].substSymbol(from, to);
    return copy;
}

expression_t expression_t::cloneInFrames(const frame_t& first, const frame_t& second) const
{
    expression_t copy = clone();
    if (const symbol_t* symbol = symbolSlot(); symbol != nullptr && !symbol->empty()) {
        const std::string& name = symbol->getName();
        symbol_t found;
        if (!first.resolve(name, found) && !second.empty())
            second.resolve(name, found);
        *copy.symbolSlot() = found;
    }
    for (uint32_t i = 0; i < copy.operandCount(); ++i)
        copy.operands()[i] = copy.operands()[i].cloneInFrames(first, second);
    return copy;
}

expression_t expression_t::subst(const symbol_t& symbol, const expression_t& expr) const
{
    if (empty())
        return *this;
    if (getKind() == IDENTIFIER && data->symbolHandle == symbol)
        return expr;
    const uint32_t size = getSize();
    if (size == 0)
        return *this;
    expression_t copy = clone();
    for (uint32_t i = 0; i < size; ++i)
        copy[i] = get(i).subst(symbol, expr);
    return copy;
}

}  // namespace TIRNA

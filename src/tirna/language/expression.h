#pragma once
// Expressions of the modelling and query language.
//
// An expression is a tree of shared records: kind, source position, an 8-byte value field
// (an int in its first four bytes, or a double), the type, and the operands; an identifier's
// record has no operands and holds its symbol in place of the value (which reads as 0). Each
// record is one allocation, its operands stored right after it, with a plain reference
// count: handles are not meant to be copied from several threads at once. A handle shares
// its record; an empty handle stands for the absence of an expression. Equality of handles
// is record identity (`equal` compares structure). Records are shared freely, so a change
// made through an operand reference is seen by every tree holding that operand; the full
// copies are the only way to get an independent tree. Releasing a tree takes constant stack,
// however deep it is.

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tirna/language/kinds.h"
#include "tirna/document/symbols.h"
#include "tirna/language/type.h"

namespace TIRNA {

class expression_t
{
public:
    struct expression_data;

    /// The empty handle.
    expression_t() = default;
    expression_t(const expression_t& other) noexcept;
    expression_t(expression_t&& other) noexcept: data(other.data) { other.data = nullptr; }
    expression_t& operator=(const expression_t& other) noexcept;
    expression_t& operator=(expression_t&& other) noexcept;
    ~expression_t();

    // Factories; each makes a new record. Operands are shared, not copied. A kind code must
    // fit in 24 bits, sign included (every kind does; see expression_data).
    static expression_t create(kind_t kind, const position_t& position = {});
    static expression_t createNary(kind_t kind, std::vector<expression_t> operands,
                                   const position_t& position = {}, type_t type = {});
    static expression_t createUnary(kind_t kind, expression_t operand, const position_t& position = {},
                                    type_t type = {});
    static expression_t createBinary(kind_t kind, expression_t left, expression_t right,
                                     const position_t& position = {}, type_t type = {});
    static expression_t createTernary(kind_t kind, expression_t first, expression_t second,
                                      expression_t third, const position_t& position = {}, type_t type = {});
    static expression_t createConstant(int32_t value, const position_t& position = {});
    static expression_t createVarIndex(int32_t value, const position_t& position = {});
    static expression_t createDouble(double value, const position_t& position = {});
    static expression_t createDouble(const position_t& position, double value)
    {
        return createDouble(value, position);
    }
    static expression_t createIdentifier(const symbol_t& symbol, const position_t& position = {});
    static expression_t createDeadlock(const position_t& position = {});
    static expression_t createExit(const position_t& position = {});
    static expression_t createDot(expression_t operand, int32_t member, const position_t& position = {},
                                  type_t type = {});
    static expression_t createSync(expression_t channel, int32_t direction, const position_t& position = {});

    // Accessors; all but empty, getSize, isDynamic and isTrue need a non-empty handle, and
    // operand indices must lie below the operand count (neither is verified). The plain
    // ones are inline (defined below): compilation and type checking call them for every
    // node they visit.
    kind_t getKind() const;
    position_t& getPosition();
    const position_t& getPosition() const;
    const type_t& getType() const;
    void setType(type_t type);
    /// The value as an int: raw for INT and STRING types, else normalised to 0 or 1.
    int32_t getValue() const;
    int32_t getRawValue() const;
    int32_t getIndex() const { return getRawValue(); }
    int32_t getSync() const { return getRawValue(); }
    double getDoubleValue() const;
    expression_t& get(uint32_t index);
    const expression_t& get(uint32_t index) const;
    expression_t& operator[](uint32_t index) { return get(index); }
    const expression_t& operator[](uint32_t index) const { return get(index); }
    expression_t& at(uint32_t index) { return get(index); }
    const expression_t& at(uint32_t index) const { return get(index); }
    expression_t getSub(uint32_t index) const { return get(index); }
    bool empty() const { return data == nullptr; }
    /// Levels of the tree as the factories and copies made it: 0 for the empty handle, 1 for
    /// a leaf, else one more than the deepest operand. An operand replaced in place later
    /// through a reference is not accounted for.
    uint32_t getDepth() const;
    /// Operand count by kind; 0 for an empty handle and every code above 200.
    uint32_t getSize() const;
    bool isDynamic() const;
    /// Constant truth; an absent condition (empty handle) counts as true.
    bool isTrue() const;

    bool operator==(const expression_t& other) const { return data == other.data; }
    bool operator!=(const expression_t& other) const { return data != other.data; }
    bool operator<(const expression_t& other) const;

    // Printing.
    static int precedenceOf(kind_t kind);
    int getPrecedence() const;
    /// Model text of the expression; with oldSyntax, assignments print " := ".
    std::string toString(bool oldSyntax = false) const;

    // Analyses.
    symbol_t getSymbol() const;
    void collectLvalues(std::set<symbol_t>& out) const;
    bool designatesAny(const std::set<symbol_t>& symbols) const;
    void collectPossibleWrites(std::set<symbol_t>& out) const;
    bool changesAnyVariable() const;
    bool changesVariable(const std::set<symbol_t>& symbols) const;
    void collectPossibleReads(std::set<symbol_t>& out, bool markRandom = false) const;
    bool dependsOn(const std::set<symbol_t>& symbols) const;
    bool containsDynamic() const;
    bool usesFP() const;
    bool usesHybrid() const;
    bool usesClock() const;
    bool containsDeadlock() const;
    bool equal(const expression_t& other) const;

    // Copies.
    expression_t clone() const;
    expression_t deepClone() const;
    expression_t cloneInFrames(const frame_t& first, const frame_t& second = {}) const;
    expression_t substSymbol(const symbol_t& from, const symbol_t& to) const;
    expression_t subst(const symbol_t& symbol, const expression_t& expr) const;

    // Kinds below this bound have their operand count in `operandCounts`; every kind is
    // below it (the largest is 202), and the count of any other code is 0.
    static constexpr std::size_t countedKinds = 256;
    // Marks the kinds whose operand count is their record's value.
    static constexpr uint8_t countInValue = 0xff;

private:
    static const std::array<uint8_t, countedKinds> operandCounts;

    /// Adopts the one reference a new record starts with.
    explicit expression_t(expression_data* data) noexcept: data(data) {}
    /// A new record of `operandCount` empty operands (identifiers: an empty symbol instead).
    static expression_t make(kind_t kind, const position_t& position, uint32_t operandCount, type_t type);
    /// Frees a record whose last handle went, and every operand record only it held.
    static void destroy(expression_data* record) noexcept;
    void adopt(expression_t* given);
    void setRawValue(int32_t value);
    uint64_t storedValue() const;
    expression_t* operands() const;
    uint32_t operandCount() const;
    symbol_t* symbolSlot() const;
    expression_data* data = nullptr;
};

// A record is 32 bytes before its operands. Its operand count takes one byte, next to the
// kind's 24 bits: counts from 255 up are kept in the value, where an n-ary record holds its
// count anyway. A record with operands keeps its depth in the value's high half (its value
// is an int); a leaf's depth is 1 and its value may be a double. An identifier, a leaf, keeps
// its symbol where the value would be.
struct expression_t::expression_data
{
    /// The count byte of a record whose operand count is the value's low half.
    static constexpr uint32_t manyOperands = 0xff;
    /// Kind codes the record can hold: 24 bits, sign included.
    static constexpr int32_t smallestKind = -(1 << 23);
    static constexpr int32_t largestKind = (1 << 23) - 1;

    uint32_t references = 1;
    uint32_t countByte : 8;
    int32_t kind : 24;
    position_t position;
    union
    {
        // Eight bytes: an int in the low four (zero-extended), or a double in all of them;
        // the depth in the high four when the record has operands.
        uint64_t value;
        symbol_t symbolHandle;  // an identifier's, made and ended by make and destroy
    };
    type_t type;

    expression_data(kind_t kind, const position_t& position, uint32_t count, type_t type):
        countByte(count < manyOperands ? count : manyOperands), kind(kind), position(position),
        value(count == 0 ? 0 : (uint64_t{1} << 32) | (count < manyOperands ? 0 : count)), type(std::move(type))
    {}
    expression_data(const expression_data&) = delete;
    expression_data& operator=(const expression_data&) = delete;
    ~expression_data() {}
    bool isIdentifier() const { return kind == IDENTIFIER; }
    uint32_t count() const { return countByte != manyOperands ? countByte : static_cast<uint32_t>(value); }
    uint32_t depth() const { return countByte == 0 ? 1 : static_cast<uint32_t>(value >> 32); }
    void setDepth(uint32_t depth)
    {
        assert(countByte != 0 || depth == 1);
        if (countByte != 0)
            value = (uint64_t{depth} << 32) | static_cast<uint32_t>(value);
    }
    expression_t* operands() { return reinterpret_cast<expression_t*>(this + 1); }
};

inline expression_t::expression_t(const expression_t& other) noexcept: data(other.data)
{
    if (data != nullptr)
        ++data->references;
}

inline expression_t& expression_t::operator=(const expression_t& other) noexcept
{
    expression_t copy(other);
    std::swap(data, copy.data);
    return *this;
}

inline expression_t& expression_t::operator=(expression_t&& other) noexcept
{
    expression_t taken(std::move(other));
    std::swap(data, taken.data);
    return *this;
}

inline expression_t::~expression_t()
{
    if (data != nullptr && --data->references == 0)
        destroy(data);
}

inline kind_t expression_t::getKind() const { return static_cast<kind_t>(data->kind); }
inline position_t& expression_t::getPosition() { return data->position; }
inline const position_t& expression_t::getPosition() const { return data->position; }
inline const type_t& expression_t::getType() const { return data->type; }
inline int32_t expression_t::getRawValue() const
{
    return data->isIdentifier() ? 0 : static_cast<int32_t>(static_cast<uint32_t>(data->value));
}
inline expression_t& expression_t::get(uint32_t index) { return data->operands()[index]; }
inline const expression_t& expression_t::get(uint32_t index) const { return data->operands()[index]; }

inline uint32_t expression_t::getSize() const
{
    if (empty())
        return 0;
    const auto kind = static_cast<uint32_t>(data->kind);
    if (kind >= countedKinds)
        return 0;
    const uint8_t count = operandCounts[kind];
    return count != countInValue ? count : static_cast<uint32_t>(getRawValue());
}

}  // namespace TIRNA

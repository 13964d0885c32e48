#pragma once
// Expressions of the modelling and query language.
//
// An expression is a tree of shared records: kind, source position, an 8-byte value field
// (an int in its first four bytes, or a double), the referenced symbol of an identifier,
// the type, and the operands. A handle shares its record; an empty handle stands for the
// absence of an expression. Equality of handles is record identity (`equal` compares
// structure). Records are shared freely, so a change made through an operand reference is
// seen by every tree holding that operand; the full copies are the only way to get an
// independent tree. Releasing a tree takes constant stack, however deep it is.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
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

    // Factories; each makes a new record. Operands are shared, not copied.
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

    explicit expression_t(std::shared_ptr<expression_data> data): data(std::move(data)) {}
    static expression_t make(kind_t kind, const position_t& position, std::vector<expression_t> operands,
                             type_t type);
    void setRawValue(int32_t value);
    const std::vector<expression_t>& operands() const;
    std::vector<expression_t>& operands();
    std::shared_ptr<expression_data> data;
};

struct expression_t::expression_data
{
    position_t position;
    kind_t kind;
    // Eight bytes: an int in the low four (zero-extended), or a double in all of them.
    uint64_t value = 0;
    symbol_t symbol;
    type_t type;
    std::vector<expression_t> sub;
    uint32_t depth = 1;

    expression_data() = default;
    expression_data(const expression_data&) = delete;
    expression_data& operator=(const expression_data&) = delete;
    ~expression_data();
};

inline kind_t expression_t::getKind() const { return data->kind; }
inline position_t& expression_t::getPosition() { return data->position; }
inline const position_t& expression_t::getPosition() const { return data->position; }
inline const type_t& expression_t::getType() const { return data->type; }
inline int32_t expression_t::getRawValue() const
{
    return static_cast<int32_t>(static_cast<uint32_t>(data->value));
}
inline expression_t& expression_t::get(uint32_t index) { return data->sub[index]; }
inline const expression_t& expression_t::get(uint32_t index) const { return data->sub[index]; }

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

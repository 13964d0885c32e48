/*
 * Stores the parts and synchronisation values of an edge compactly, and evaluates, prints and
 * looks up edges. Both compact classes use one 64-bit word whose lowest bit tells content packed
 * in the word from the address of heap memory the object owns, with zero for empty; copying,
 * moving and releasing all branch on that bit. Source texts are shared between edges, and the
 * select values of the edge's first part are substituted on each request, printing included.
 */
#include "model/system/edge.h"

#include "model/expressions/evaluation_context.h"
#include "model/expressions/evaluation_error.h"
#include "model/system/location.h"
#include "model/system/process.h"
#include "model/system/select_substitution.h"
#include "model/system/system.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace {

bool evaluateWithPosition(Expression& expression, EvaluationContext& context)
{
    try {
        return expression.evaluate(context) != 0;
    } catch (CannotEvaluateExpression& error) {
        error.setPosition(expression.getPosition());
        throw CannotEvaluateExpression(error);
    }
}

// Orders by number, then by select values: {1, {0}} comes before {1, {0, 2}}, which comes before
// {2, {}}. Neither of two parts is less only when they are equal, so sorting gives equal
// collections the same sequence.
bool partLess(const EdgePart& a, const EdgePart& b)
{
    if (a.number != b.number)
        return a.number < b.number;
    return std::lexicographical_compare(a.selectValues.begin(), a.selectValues.end(), b.selectValues.begin(),
                                        b.selectValues.end());
}

// The synchronisation text, "tau" when the edge has none.
std::string syncText(const TIRNA::expression_t& sync)
{
    // A constant 0 is the sync value for no synchronisation, so it prints like an absent one.
    if (sync.empty() || (sync.getKind() == TIRNA::CONSTANT && sync.getValue() == 0))
        return "tau";
    return sync.toString(true);
}

[[noreturn]] void invalidEdge() { throw std::logic_error("Invalid edge received"); }

// The largest part number the word of EdgeParts holds.
constexpr std::int32_t largestHeldNumber = (std::int32_t{1} << 30) - 1;

// A part held in the word: its number and its select values (0 or 1).
EdgePart heldPart(std::uint64_t word)
{
    // The shift drops the two flag bits: a low half of 23 is 20 + 2 + 1, that is number 5 with a
    // select value present.
    const auto number = static_cast<std::int32_t>((word & 0xffffffffu) >> 2);
    if ((word & 2) == 0)
        return EdgePart{number, {}};
    return EdgePart{number, {static_cast<std::int32_t>(static_cast<std::uint32_t>(word >> 32))}};
}

}  // namespace

EdgePart EdgeParts::const_iterator::operator*() const
{
    if (inlinePart != 0)
        return heldPart(inlinePart);
    const auto count = static_cast<std::size_t>(at[1]);
    return EdgePart{at[0], std::vector<std::int32_t>(at + 2, at + 2 + count)};
}

EdgeParts::const_iterator& EdgeParts::const_iterator::operator++() noexcept
{
    // Clearing the held part leaves a null pointer and 0, which is exactly what end() returns for
    // a held word. In a block the step is the number, the count and the values: 2 + at[1] words.
    if (inlinePart != 0)
        inlinePart = 0;
    else
        at += 2 + at[1];
    return *this;
}

EdgeParts::EdgeParts(std::initializer_list<EdgePart> parts) { *this = parts; }

EdgeParts::EdgeParts(const EdgeParts& other)
{
    // A held word is the whole content and can be copied as it is. A block address must not be
    // shared, since each object deletes its own block, so assign makes a new one.
    if (other.held())
        word = other.word;
    else if (other.word != 0)
        assign(other.block() + 1, static_cast<std::size_t>(other.block()[0]));
}

EdgeParts& EdgeParts::operator=(const EdgeParts& other)
{
    // The copy is complete before the old content is released, so a failed allocation leaves this
    // object unchanged.
    if (this != &other)
        *this = EdgeParts(other);
    return *this;
}

EdgeParts& EdgeParts::operator=(EdgeParts&& other) noexcept
{
    if (this != &other) {
        release();
        // Leaves other empty, so that its destructor does not delete the block taken over here.
        word = std::exchange(other.word, 0);
    }
    return *this;
}

EdgeParts& EdgeParts::operator=(std::initializer_list<EdgePart> parts)
{
    release();
    // Pushed from the last so that the first given stays first.
    for (auto part = std::rbegin(parts); part != std::rend(parts); ++part)
        push_front(*part);
    return *this;
}

void EdgeParts::release() noexcept
{
    if (word != 0 && !held())
        delete[] block();
    word = 0;
}

void EdgeParts::assign(const std::int32_t* words, std::size_t count)
{
    // The old block is freed before words is read, so words must not point into this object's own
    // block.
    release();
    if (count == 0)
        return;
    const std::int32_t number = words[0];
    const std::int32_t values = words[1];
    // The count test proves there is exactly one part: two parts without values take 4 words,
    // while 2 + values gives 2. The number must fit in 30 bits, as the two lowest bits are flags.
    if (count == static_cast<std::size_t>(2 + values) && values <= 1 && number >= 0 && number <= largestHeldNumber) {
        word = std::uint64_t{1} | static_cast<std::uint64_t>(number) << 2;
        // Number 5 with value 3 gives 1 + 20 + 2 = 23 in the low half and 3 in the high half. The
        // cast to unsigned keeps a negative value from spreading its sign over the other bits.
        if (values == 1)
            word |= 2 | std::uint64_t{static_cast<std::uint32_t>(words[2])} << 32;
        return;
    }
    auto* copy = new std::int32_t[count + 1];
    copy[0] = static_cast<std::int32_t>(count);
    std::copy_n(words, count, copy + 1);
    word = reinterpret_cast<std::uint64_t>(copy);
    // Bit 0 of the address must be clear, or the block would be read as a held part and never
    // deleted.
    assert(!held());
}

void EdgeParts::push_front(const EdgePart& part)
{
    // Builds the full layout in separate memory, new part first, because assign frees the block
    // that the older parts are read from.
    std::vector<std::int32_t> all;
    all.reserve(4 + part.selectValues.size());
    all.push_back(part.number);
    all.push_back(static_cast<std::int32_t>(part.selectValues.size()));
    all.insert(all.end(), part.selectValues.begin(), part.selectValues.end());
    for (const EdgePart& older : *this) {
        all.push_back(older.number);
        all.push_back(static_cast<std::int32_t>(older.selectValues.size()));
        all.insert(all.end(), older.selectValues.begin(), older.selectValues.end());
    }
    assign(all.data(), all.size());
}

EdgeParts::const_iterator EdgeParts::begin() const noexcept
{
    if (held())
        return const_iterator(nullptr, word);
    return const_iterator(word != 0 ? block() + 1 : nullptr, 0);
}

EdgeParts::const_iterator EdgeParts::end() const noexcept
{
    if (held())
        return const_iterator(nullptr, 0);
    // The leading word does not count itself, hence the extra 1 to get one past the last word.
    return const_iterator(word != 0 ? block() + 1 + block()[0] : nullptr, 0);
}

EdgeSyncValues::EdgeSyncValues(const SyncIntervalSet& set)
{
    if (set.empty())
        return;
    // Within this range an end plus the offset is from 0 to 2^31 - 1 and so takes 31 bits. A
    // larger upper end would run into the bits above its field.
    const auto fits = [](std::int64_t value) { return -offset <= value && value < offset; };
    if (set.size() == 1 && fits(set[0].lo) && fits(set[0].hi)) {
        // The interval [3, 5] is stored as 2^30 + 3 from bit 33 and 2^30 + 5 from bit 1; bit 32
        // stays clear.
        word = static_cast<std::uint64_t>(set[0].lo + offset) << 33 |
               static_cast<std::uint64_t>(set[0].hi + offset) << 1 | 1u;
        return;
    }
    word = reinterpret_cast<std::uint64_t>(new SyncIntervalSet(set));
}

EdgeSyncValues::EdgeSyncValues(const EdgeSyncValues& other)
    : word(other.held() || other.empty() ? other.word
                                          : reinterpret_cast<std::uint64_t>(new SyncIntervalSet(other.set())))
{}

EdgeSyncValues& EdgeSyncValues::operator=(const EdgeSyncValues& other)
{
    if (this != &other)
        *this = EdgeSyncValues(other);
    return *this;
}

EdgeSyncValues& EdgeSyncValues::operator=(EdgeSyncValues&& other) noexcept
{
    if (this != &other) {
        release();
        word = std::exchange(other.word, 0);
    }
    return *this;
}

// Unpacks, adds and packs again, so the constructor decides anew whether the result fits in the
// word or needs the heap.
void EdgeSyncValues::insert(std::int32_t value)
{
    SyncIntervalSet values = toSet();
    values.insert(value);
    *this = EdgeSyncValues(values);
}

void EdgeSyncValues::release() noexcept
{
    // A held interval is not an address and owns nothing, so only a heap set is deleted.
    if (!held() && !empty())
        delete &set();
    word = 0;
}

void Edge::accept(ModelVisitor& visitor) { visitor.visitEdge(*this); }

void Edge::setSync(std::shared_ptr<Expression> expression, SyncIntervalSet values)
{
    sync = std::move(expression);
    syncValues = std::move(values);
}

void Edge::setGuards(std::shared_ptr<Expression> wholeGuard, std::shared_ptr<Expression> clockPart)
{
    guard = std::move(wholeGuard);
    clockGuard = std::move(clockPart);
}

void Edge::setUpdate(std::shared_ptr<Expression> expression) { update = std::move(expression); }

void Edge::setProbability(std::shared_ptr<Expression> expression) { probability = std::move(expression); }

// The member pointer picks the text to read. Only the local handle is reassigned, so the shared
// record keeps its select names for the other copies of the edge.
TIRNA::expression_t Edge::withSelectValues(const TIRNA::expression_t EdgeTexts::*part) const
{
    if (!texts)
        return {};
    TIRNA::expression_t text = (*texts).*part;
    if (texts->selects.empty() || parts.empty())
        return text;
    // Select by select, as the copies were made: each substitution leaves the other names.
    const std::vector<std::int32_t> values = parts.front().selectValues;
    // Selects and values are paired by position, and the loop ends with the shorter list. With
    // selects i, j and values {2, 5}, i becomes 2 first, then j becomes 5.
    for (std::size_t j = 0; j < texts->selects.size() && j < values.size(); ++j)
        text = substituteConstant(text, texts->selects[j], values[j]);
    return text;
}

TIRNA::expression_t Edge::guardSource() const { return withSelectValues(&EdgeTexts::guard); }

TIRNA::expression_t Edge::syncSource() const { return withSelectValues(&EdgeTexts::sync); }

TIRNA::expression_t Edge::updateSource() const { return withSelectValues(&EdgeTexts::update); }

TIRNA::expression_t Edge::probabilitySource() const { return withSelectValues(&EdgeTexts::probability); }

// Dereferences the guard unchecked, so setGuards must have supplied one before this is called.
bool Edge::evaluateGuard(EvaluationContext& context) const { return evaluateWithPosition(*guard, context); }

bool Edge::evaluateClockGuard(EvaluationContext& context) const { return evaluateWithPosition(*clockGuard, context); }

std::ostream& Edge::print(std::ostream& out, int indent) const
{
    // A negative indent counts as 0; converted directly to an unsigned size it would ask for a
    // huge string.
    const std::string tabs(static_cast<std::size_t>(std::max(indent, 0)), '\t');
    const std::string processName = process != nullptr ? process->name : std::string{};
    out << tabs << processName << "." << source->name << "->" << processName << "." << target->name << " { " << tabs
        << guardSource().toString(true) << ", " << syncText(syncSource()) << ", " << updateSource().toString(true)
        << " }";
    return out;
}

std::shared_ptr<Edge> resolveEdges(const std::vector<EdgeRecord>& parts, System& system)
{
    // The sign is checked before the conversion to unsigned below, and front() needs a non-empty
    // list.
    if (parts.empty() || parts.front().processNumber < 0)
        invalidEdge();
    const auto processNumber = static_cast<std::uint64_t>(parts.front().processNumber);
    if (processNumber >= system.processCount())
        invalidEdge();
    const Process& process = *system.getProcess(processNumber);

    std::vector<EdgePart> wanted;
    wanted.reserve(parts.size());
    for (const EdgeRecord& record : parts)
        wanted.push_back(EdgePart{record.edgeNumber, record.selectValues});
    std::sort(wanted.begin(), wanted.end(), partLess);

    for (const auto& edge : process.edges) {
        // Sorts a copy, so the edge keeps its parts newest first. Stored parts {7, {1}}, {2, {}}
        // match records given as 2 then 7, while a missing or additional part makes the lists
        // differ.
        std::vector<EdgePart> have(edge->parts.begin(), edge->parts.end());
        std::sort(have.begin(), have.end(), partLess);
        if (have == wanted)
            return edge;
    }
    invalidEdge();
}

#include "model/system/edge.h"

#include "model/expressions/evaluation_context.h"
#include "model/expressions/evaluation_error.h"
#include "model/system/location.h"
#include "model/system/process.h"
#include "model/system/select_substitution.h"
#include "model/system/system.h"

#include <algorithm>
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
    if (sync.empty() || (sync.getKind() == TIRNA::CONSTANT && sync.getValue() == 0))
        return "tau";
    return sync.toString(true);
}

[[noreturn]] void invalidEdge() { throw std::logic_error("Invalid edge received"); }

// A copy of `count` words at `from` behind a word that holds `count`.
std::unique_ptr<std::int32_t[]> countedCopy(const std::int32_t* from, std::size_t count)
{
    auto copy = std::make_unique_for_overwrite<std::int32_t[]>(count + 1);
    copy[0] = static_cast<std::int32_t>(count);
    std::copy_n(from, count, copy.get() + 1);
    return copy;
}

}  // namespace

EdgePart EdgeParts::const_iterator::operator*() const
{
    const auto count = static_cast<std::size_t>(at[1]);
    return EdgePart{at[0], std::vector<std::int32_t>(at + 2, at + 2 + count)};
}

EdgeParts::const_iterator& EdgeParts::const_iterator::operator++() noexcept
{
    at += 2 + at[1];
    return *this;
}

EdgeParts::EdgeParts(std::initializer_list<EdgePart> parts) { *this = parts; }

EdgeParts::EdgeParts(const EdgeParts& other)
{
    if (other.words != nullptr)
        words = countedCopy(other.words.get() + 1, static_cast<std::size_t>(other.words[0]));
}

EdgeParts& EdgeParts::operator=(const EdgeParts& other)
{
    if (this != &other)
        *this = EdgeParts(other);
    return *this;
}

EdgeParts& EdgeParts::operator=(std::initializer_list<EdgePart> parts)
{
    words.reset();
    // Pushed from the last so that the first given stays first.
    for (auto part = std::rbegin(parts); part != std::rend(parts); ++part)
        push_front(*part);
    return *this;
}

void EdgeParts::push_front(const EdgePart& part)
{
    const std::size_t old = words != nullptr ? static_cast<std::size_t>(words[0]) : 0;
    std::vector<std::int32_t> all;
    all.reserve(2 + part.selectValues.size() + old);
    all.push_back(part.number);
    all.push_back(static_cast<std::int32_t>(part.selectValues.size()));
    all.insert(all.end(), part.selectValues.begin(), part.selectValues.end());
    if (old != 0)
        all.insert(all.end(), words.get() + 1, words.get() + 1 + old);
    words = countedCopy(all.data(), all.size());
}

EdgeParts::const_iterator EdgeParts::begin() const noexcept
{
    return const_iterator(words != nullptr ? words.get() + 1 : nullptr);
}

EdgeParts::const_iterator EdgeParts::end() const noexcept
{
    return const_iterator(words != nullptr ? words.get() + 1 + words[0] : nullptr);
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

TIRNA::expression_t Edge::withSelectValues(const TIRNA::expression_t EdgeTexts::*part) const
{
    if (!texts)
        return {};
    TIRNA::expression_t text = (*texts).*part;
    if (texts->selects.empty() || parts.empty())
        return text;
    // Select by select, as the copies were made: each substitution leaves the other names.
    const std::vector<std::int32_t> values = parts.front().selectValues;
    for (std::size_t j = 0; j < texts->selects.size() && j < values.size(); ++j)
        text = substituteConstant(text, texts->selects[j], values[j]);
    return text;
}

TIRNA::expression_t Edge::guardSource() const { return withSelectValues(&EdgeTexts::guard); }

TIRNA::expression_t Edge::syncSource() const { return withSelectValues(&EdgeTexts::sync); }

TIRNA::expression_t Edge::updateSource() const { return withSelectValues(&EdgeTexts::update); }

TIRNA::expression_t Edge::probabilitySource() const { return withSelectValues(&EdgeTexts::probability); }

bool Edge::evaluateGuard(EvaluationContext& context) const { return evaluateWithPosition(*guard, context); }

bool Edge::evaluateClockGuard(EvaluationContext& context) const { return evaluateWithPosition(*clockGuard, context); }

std::ostream& Edge::print(std::ostream& out, int indent) const
{
    const std::string tabs(static_cast<std::size_t>(std::max(indent, 0)), '\t');
    const std::string processName = process != nullptr ? process->name : std::string{};
    out << tabs << processName << "." << source->name << "->" << processName << "." << target->name << " { " << tabs
        << guardSource().toString(true) << ", " << syncText(syncSource()) << ", " << updateSource().toString(true)
        << " }";
    return out;
}

std::shared_ptr<Edge> resolveEdges(const std::vector<EdgeRecord>& parts, System& system)
{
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
        std::vector<EdgePart> have(edge->parts.begin(), edge->parts.end());
        std::sort(have.begin(), have.end(), partLess);
        if (have == wanted)
            return edge;
    }
    invalidEdge();
}

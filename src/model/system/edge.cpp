#include "model/system/edge.h"

#include "model/expressions/evaluation_context.h"
#include "model/expressions/evaluation_error.h"
#include "model/system/location.h"
#include "model/system/process.h"
#include "model/system/select_substitution.h"
#include "model/system/system.h"

#include <algorithm>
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

}  // namespace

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
    const std::vector<std::int32_t>& values = parts.front().selectValues;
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

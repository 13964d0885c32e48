// Edges, branch edges and synchronisations: every plain edge of a process becomes one run-time
// Edge with its action index, probability weight, guard, clock guard, update and
// synchronisation; an edge into a branch point is merged with each edge out of it.

#include "compiler/compiler.h"
#include "compiler/compiler_switches.h"
#include "model/system/edge.h"
#include "model/system/process.h"
#include "model/system/system.h"
#include "vm/program.h"

using TIRNA::expression_t;

namespace {

constexpr std::int32_t receiving = 0;  // the direction of "c?"

// The position of a part the edge leaves out: that of a constant made without one.
constexpr TIRNA::position_t omittedPosition{};

// An update that does nothing: none at all, or the constant the parser puts for none.
bool hasUpdate(const expression_t& update) { return !update.empty() && update.getKind() != TIRNA::CONSTANT; }

}  // namespace

std::shared_ptr<Edge> Compiler::makeEdge(Process& process, TIRNA::edge_t& edge, std::shared_ptr<const EdgeTexts> texts)
{
    auto made = std::make_shared<Edge>(nullptr, nullptr);
    if (!edge.actname.empty()) {
        // Equal names share an index across all processes.
        const auto [action, added] = actionNames.try_emplace(edge.actname, actionCounter);
        if (added)
            ++actionCounter;
        made->actionIndex = action->second;
    }
    made->source = process.locations.at(static_cast<std::size_t>(edge.src->nr));
    made->target = process.locations.at(static_cast<std::size_t>(edge.dst->nr));
    made->controllable = edge.control;

    made->setTexts(std::move(texts));
    made->setProbability(edge.prob.empty() ? makeOmittedPart(1) : makeExpression(edge.prob, false));

    const expression_t guard = edge.guard.empty() ? expression_t::createConstant(1) : edge.guard;
    expression_t clockPart = clockPartOf(guard);
    if (clockPart.empty())
        clockPart = expression_t::createConstant(1);
    const std::size_t guardCode = program->markLabel();
    std::shared_ptr<Expression> wholeGuard = makeExpression(guard, false);
    std::shared_ptr<Expression> clockGuard = makeZonePredicate(clockPart, {});
    if (!clockGuard->isConvex())
        document->addError(guard.getPosition(), "$Non_convex_clock_guard", "");
    made->setGuards(wholeGuard, clockGuard);
    made->generalHybridGuard = guardReadsClocksAsValues(guard);

    const expression_t update = edge.assign.empty() ? expression_t::createConstant(1) : edge.assign;
    const std::size_t updateCode = program->markLabel();
    made->setUpdate(makeUpdateExpression(update));

    std::size_t syncCode = 0;
    if (edge.sync.empty()) {
        syncCode = program->markLabel();
        made->setSync(makeOmittedPart(0), {});
    } else {
        SyncIntervalSet channels = syncChannels(edge.sync);
        syncCode = program->markLabel();
        made->setSync(makeExpression(edge.sync, false), std::move(channels));
    }

    if (compilerSwitches().layoutDump) {
        auto addressOf = [&](const TIRNA::location_t* location) -> std::int64_t {
            const Symbol* entry = scope->resolve(location->uid);
            return entry != nullptr ? entry->getOffset() : -1;
        };
        layoutSections().edges << system->processCount() - 1 << ":" << addressOf(edge.src) << ":"
                               << addressOf(edge.dst) << ":" << guardCode << ":" << syncCode << ":" << updateCode
                               << "\n";
    }
    return made;
}

std::shared_ptr<Expression> Compiler::makeOmittedPart(std::int32_t value)
{
    // The layout dump prints every expression it compiles: there the constant is made and
    // compiled like any other.
    if (compilerSwitches().layoutDump)
        return makeExpression(expression_t::createConstant(value), false);
    // What makeExpression does for an integer constant, without making the constant first
    // (two per edge on most models).
    program->markLabel();
    std::shared_ptr<Expression> made = emitIntegerConstant(value, omittedPosition);
    made->setPosition(omittedPosition);
    return made;
}

SyncIntervalSet Compiler::syncChannels(const expression_t& sync)
{
    const auto find = [&] {
        return channelSetOf(analyser->getPossibleIndices(sync.get(0)), sync.getSync() == receiving);
    };
    if (!reuseEdgeCopyAnalyses || recording != nullptr)
        return find();
    for (const EdgeCopyChannels& known : edgeCopyChannels)
        if (known.sync == sync) {
            program->repeatStackGrowth(known.growth);
            return known.channels;
        }
    EdgeCopyChannels found{sync, {}, {}};
    found.channels = loggingGrowth(found.growth, find);
    return edgeCopyChannels.emplace_back(std::move(found)).channels;
}

bool Compiler::guardReadsClocksAsValues(const expression_t& guard)
{
    if (!reuseEdgeCopyAnalyses || recording != nullptr)
        return readsClocksAsValues(guard);
    const expression_t& key = analysisKeyOf(guard);
    for (const EdgeCopyClockValueReads& known : edgeCopyClockValueReads)
        if (known.key == key) {
            program->repeatStackGrowth(known.growth);
            return known.reads;
        }
    EdgeCopyClockValueReads found{key, false, {}};
    found.reads = loggingGrowth(found.growth, [&] { return readsClocksAsValues(guard); });
    return edgeCopyClockValueReads.emplace_back(std::move(found)).reads;
}

std::shared_ptr<Edge> Compiler::makeBranchEdge(Process& process, const TIRNA::edge_t& into, const TIRNA::edge_t& out)
{
    TIRNA::edge_t merged = into;
    merged.dst = out.dst;
    merged.dstb = nullptr;
    if (into.sync.empty())
        merged.sync = out.sync;
    else if (!out.sync.empty())
        document->addError(out.sync.getPosition(), "$Branch_out_synchronization_is_not_allowed", "");
    if (!out.sync.empty() && out.sync.getSync() == receiving)
        document->addError(out.sync.getPosition(), "$Receiving_synchronization_is_not_allowed", "");
    if (hasUpdate(out.assign))
        merged.assign = hasUpdate(into.assign) ? expression_t::createBinary(TIRNA::COMMA, into.assign, out.assign)
                                               : out.assign;
    merged.prob = out.prob;
    // Both sides have their select values in place already: the texts name no select.
    auto texts = std::make_shared<const EdgeTexts>(EdgeTexts{merged.guard, merged.sync, merged.assign, merged.prob, {}});
    return makeEdge(process, merged, std::move(texts));
}

#ifndef VASKEL_MODEL_TEST_SUPPORT_H
#define VASKEL_MODEL_TEST_SUPPORT_H

// Helpers shared by the model unit tests: a small System built the way the compiler builds
// one (clocks "#t(0)" and "#time" first), contexts that record what reaches them, and
// expressions that stand in for compiled byte code. Not part of the library.

#include "model/expressions/clock_constraints.h"
#include "model/system/edge.h"
#include "model/expressions/evaluation_context.h"
#include "model/expressions/expression.h"
#include "model/system/location.h"
#include "model/system/process.h"
#include "model/expressions/read_write_sets.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "model/expressions/variable.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace model::testing {

// A System with the two clocks every compiled model starts with.
inline std::shared_ptr<System> makeSystem()
{
    auto system = std::make_shared<System>();
    system->addClock("#t(0)", false, false, 0.0);
    system->addClock("#time", false, false, 0.0);
    return system;
}

inline std::shared_ptr<Constant> constant(std::int32_t value) { return std::make_shared<Constant>(value); }

// An expression that runs a function: a stand-in for compiled code (a guard, an update, a
// double-valued summand). Counts its evaluations.
class Scripted final : public TrivialExpression
{
public:
    explicit Scripted(std::function<std::int32_t(EvaluationContext&)> body) : body(std::move(body)) {}

    void accept(ExpressionVisitor&) override {}
    std::int32_t evaluate(EvaluationContext& context) override
    {
        ++evaluations;
        return body(context);
    }

    int evaluations = 0;

private:
    std::function<std::int32_t(EvaluationContext&)> body;
};

inline std::shared_ptr<Scripted> scripted(std::function<std::int32_t(EvaluationContext&)> body)
{
    return std::make_shared<Scripted>(std::move(body));
}

// A one-term clock comparison clock(i) - clock(j) < c (strict) or <= c with constant parts.
inline std::shared_ptr<ClockExpr> clockTerm(std::int32_t i, std::int32_t j, std::int32_t c, bool strict,
                                            IndexRanges iRanges = {}, IndexRanges jRanges = {})
{
    return std::make_shared<ClockExpr>(
        ClockTerm(constant(i), constant(j), constant(c), strict, std::move(iRanges), std::move(jRanges), {c, c}, {}));
}

// A symbolic state of the System whose zone set is the unbounded initial zone (clocks >= 0)
// cut by the constraints.
inline std::unique_ptr<SymbolicState> symbolicState(System& system,
                                                    std::initializer_list<dbm::diff_constraint_t> constraints = {})
{
    auto state = std::make_unique<SymbolicState>(system);
    state->getFed().setInit();
    std::vector<dbm::diff_constraint_t> list(constraints);
    if (!list.empty())
        state->getFed().addConstraints(list.data(), list.size());
    return state;
}

// A hand-built network on a System, made the way the compiler makes one: processes with
// their locations in the System's location table, edges with constant synchronisations and
// stand-in guards and updates.
struct Network
{
    std::shared_ptr<System> system = makeSystem();

    // A static process named `name` with room for `locationCount` locations.
    std::shared_ptr<Process> process(const std::string& name, std::size_t locationCount = 0)
    {
        auto p = std::make_shared<Process>(locationCount);
        p->name = name;
        p->templateName = name;
        system->addProcess(p, false);
        return p;
    }

    // The next location of the process (numbered in creation order); the first becomes the
    // initial location. Its invariant is the constant true.
    Location* location(Process& owner, const std::string& name, bool committed = false, bool urgent = false)
    {
        const auto number = static_cast<std::int32_t>(countLocations(owner));
        Location* l = system->locationTable.addLocation(static_cast<std::int32_t>(owner.index), number, name,
                                                        committed, urgent, false);
        l->setInvariant(constant(1), {});
        l->setCostRate(constant(0));
        owner.setLocationAt(static_cast<std::size_t>(number), l);
        if (owner.initialLocation == nullptr)
            owner.initialLocation = l;
        return l;
    }

    // An edge with sync value `syncValue` (0: none), the guard given (constant true when null)
    // and no update; appended to the process's edges.
    std::shared_ptr<Edge> edge(Process& owner, Location* from, Location* to, std::int32_t syncValue = 0,
                               std::shared_ptr<Expression> guard = nullptr)
    {
        auto e = std::make_shared<Edge>(from, to);
        e->setProcess(&owner);
        SyncIntervalSet values;
        if (syncValue != 0)
            values.insert(syncValue);
        e->setSync(constant(syncValue), values);
        e->setTexts(std::make_shared<const EdgeTexts>(
            EdgeTexts{{}, TIRNA::expression_t::createConstant(syncValue), {}, {}, {}}));
        e->setGuards(guard ? guard : constant(1), constant(1));
        e->parts.push_front(EdgePart{static_cast<std::int32_t>(owner.edges.size()), {}});
        auto all = owner.edges;
        all.push_back(e);
        owner.setEdges(all);
        return e;
    }

private:
    static std::size_t countLocations(const Process& owner)
    {
        std::size_t n = 0;
        for (const Location* l : owner.locations)
            n += l != nullptr ? 1 : 0;
        return n;
    }
};

// Read and write sets given per expression: a stand-in for the byte-code machine's analysis.
// Expressions that were not described read and write nothing.
class ScriptedReadWriteSets final : public ReadWriteSets
{
public:
    struct Access
    {
        IndexIntervalSet dataReads;
        IndexIntervalSet clockReads;
        IndexIntervalSet dataWrites;
        IndexIntervalSet clockWrites;
    };

    void describe(const Expression& expression, Access access) { accesses[&expression] = std::move(access); }
    // Gives the expression the key of `alike` (which it must access alike).
    void shareKey(const Expression& expression, const Expression& alike) { keys[&expression] = &alike; }
    // How often each expression was visited.
    std::map<const Expression*, int> visits;

    AccessKey accessKey(const Expression& expression) const override
    {
        const auto shared = keys.find(&expression);
        return ReadWriteSets::accessKey(shared != keys.end() ? *shared->second : expression);
    }

    void clear() override { current = Access{}; }
    void accept(Expression& expression) override
    {
        ++visits[&expression];
        auto found = accesses.find(&expression);
        if (found == accesses.end())
            return;
        current.dataReads.insertAll(found->second.dataReads);
        current.clockReads.insertAll(found->second.clockReads);
        current.dataWrites.insertAll(found->second.dataWrites);
        current.clockWrites.insertAll(found->second.clockWrites);
    }
    void analyseEdge(Edge& edge, bool includeUpdate) override
    {
        clear();
        for (const auto* part : {&edge.clockGuard, &edge.guard, &edge.sync})
            if (*part)
                accept(**part);
        if (includeUpdate && edge.update)
            accept(*edge.update);
    }

    const IndexIntervalSet& getDataReads() const override { return current.dataReads; }
    const IndexIntervalSet& getClockReads() const override { return current.clockReads; }
    const IndexIntervalSet& getDataWrites() const override { return current.dataWrites; }
    const IndexIntervalSet& getClockWrites() const override { return current.clockWrites; }

private:
    std::map<const Expression*, Access> accesses;
    std::map<const Expression*, const Expression*> keys;
    Access current;
};

}  // namespace model::testing

#endif

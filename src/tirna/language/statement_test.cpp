/*
 * Checks the statement tree on small hand-built bodies: which forms count as returning, that owned
 * statements are destroyed once, and what visitors answer and collect. The helpers build leaf
 * nodes; Counted raises a counter when destroyed, and Tracing gives two leaf classes different
 * numbers, so that a result shows which child it came from. The collector tests hand a set or list
 * to a visitor and read it after accept, so the container must outlive the walk.
 */
#include "tirna/language/statement.h"

#include <gtest/gtest.h>

#include "tirna/language/statement_visitors.h"

using namespace TIRNA;

namespace {

type_t prim(kind_t kind) { return type_t::createPrimitive(kind); }
expression_t num(int32_t v) { return expression_t::createConstant(v); }

std::unique_ptr<Statement> ret() { return std::make_unique<ReturnStatement>(num(1)); }
std::unique_ptr<Statement> expr(expression_t e) { return std::make_unique<ExprStatement>(std::move(e)); }
std::unique_ptr<Statement> nothing() { return std::make_unique<EmptyStatement>(); }

// Counts how often statements are destroyed, to check single ownership.
struct Counted : EmptyStatement
{
    explicit Counted(int& deaths): deaths(deaths) {}
    // Reached through a Statement pointer, which works because the base destructor is virtual. The
    // counter is held by reference and must outlive the statement.
    ~Counted() override { ++deaths; }
    int& deaths;
};

// Answers a distinct number per leaf class so default results can be traced.
struct Tracing : AbstractStatementVisitor
{
    int32_t visitReturnStatement(ReturnStatement*) override { return 7; }
    int32_t visitExprStatement(ExprStatement*) override { return 3; }
};

}  // namespace

TEST(Statement, Returns)
{
    BlockStatement empty(frame_t::createFrame());
    EXPECT_FALSE(empty.returns());

    BlockStatement endsInReturn(frame_t::createFrame());
    endsInReturn.push(nothing());
    endsInReturn.push(ret());
    EXPECT_TRUE(endsInReturn.returns());
    // The return is still in the block but no longer last, and that alone turns the answer to
    // false.
    endsInReturn.push(nothing());
    EXPECT_FALSE(endsInReturn.returns());

    EXPECT_FALSE(IfStatement(num(1), ret()).returns());
    EXPECT_TRUE(IfStatement(num(1), ret(), ret()).returns());
    EXPECT_FALSE(IfStatement(num(1), nothing(), ret()).returns());
    // A while or for loop answers false even with a returning body, as it may run zero times; a
    // do-while runs its body at least once and passes on the body's answer.
    EXPECT_FALSE(WhileStatement(num(1), ret()).returns());
    EXPECT_FALSE(ForStatement({}, {}, {}, ret()).returns());
    EXPECT_TRUE(DoWhileStatement(ret(), num(1)).returns());
    EXPECT_FALSE(DoWhileStatement(nothing(), num(1)).returns());
    EXPECT_TRUE(ExternalBlockStatement(frame_t::createFrame(), nullptr, true).returns());
    EXPECT_FALSE(ExternalBlockStatement(frame_t::createFrame(), nullptr, false).returns());
}

TEST(Statement, OwnershipDeletesEachOnce)
{
    int deaths = 0;
    {
        auto body = std::make_unique<BlockStatement>(frame_t::createFrame());
        body->push(std::make_unique<Counted>(deaths));
        auto inner = std::make_unique<BlockStatement>(frame_t::createFrame());
        inner->push(std::make_unique<Counted>(deaths));
        body->push(std::make_unique<IfStatement>(num(1), std::move(inner)));
        body->push(std::make_unique<WhileStatement>(num(1), std::make_unique<Counted>(deaths)));
        // Takes the while loop out and puts it back, so ownership leaves the block and returns
        // without a destruction being counted.
        std::unique_ptr<Statement> popped = body->pop();
        EXPECT_NE(dynamic_cast<WhileStatement*>(popped.get()), nullptr);
        body->push(std::move(popped));
    }
    // One Counted sits directly in the block, one in the inner block under the if, and one is the
    // loop body: three in all, counted once the scope has released the tree.
    EXPECT_EQ(deaths, 3);
}

TEST(Statement, ExternalBlockVisitedAsBlock)
{
    struct Probe : AbstractStatementVisitor
    {
        int32_t visitBlockStatement(BlockStatement*) override { return 42; }
    } probe;
    ExternalBlockStatement external(frame_t::createFrame(), nullptr, true);
    // The probe overrides the plain block operation, so 42 shows that the external block is
    // dispatched there. The null function address does not matter, as accept does not use it.
    EXPECT_EQ(external.accept(&probe), 42);
}

TEST(StatementVisitor, DefaultResults)
{
    Tracing v;
    BlockStatement empty(frame_t::createFrame());
    EXPECT_EQ(empty.accept(&v), 0);
    BlockStatement block(frame_t::createFrame());
    block.push(ret());
    block.push(expr(num(1)));
    // The children answer 7 and then 3; the expected 3 shows that a block passes on the result of
    // its last statement.
    EXPECT_EQ(block.accept(&v), 3);
    IfStatement withElse(num(1), ret(), expr(num(1)));
    // With an else the expected result is the else branch's 3; without one it is the then branch's
    // 7.
    EXPECT_EQ(withElse.accept(&v), 3);
    IfStatement withoutElse(num(1), ret());
    EXPECT_EQ(withoutElse.accept(&v), 7);
}

TEST(StatementVisitor, CollectorsWalkExpressionsAndLocals)
{
    frame_t globals = frame_t::createFrame();
    symbol_t i = globals.addSymbol("i", prim(INT));
    symbol_t g = globals.addSymbol("g", prim(INT));
    symbol_t unused = globals.addSymbol("u", prim(INT));
    auto id = [](const symbol_t& s) { return expression_t::createIdentifier(s); };

    frame_t local = frame_t::createSubFrame(globals);
    BlockStatement body(local);
    // The entry is created first so that its address can be handed to addSymbol along with the
    // name and type.
    variable_t& l = body.variables.emplace_back();
    l.uid = local.addSymbol("l", prim(INT), &l);
    l.init = id(g);
    body.push(std::make_unique<ForStatement>(expression_t::createBinary(ASSIGN, id(i), num(0)),
                                             expression_t::createBinary(LT, id(i), num(3)),
                                             expression_t::createUnary(POST_INCREMENT, id(i)), nothing()));
    auto iteration = std::make_unique<IterationStatement>(unused, frame_t::createSubFrame(local));
    iteration->body = nothing();
    body.push(std::move(iteration));

    std::set<symbol_t> changes, dependencies;
    CollectChangesVisitor changesVisitor(changes);
    CollectDependenciesVisitor dependenciesVisitor(dependencies);
    body.accept(&changesVisitor);
    body.accept(&dependenciesVisitor);
    // i is assigned and incremented by the for loop. The iteration variable u is expected in
    // neither set, and g shows up as a dependency through the initializer of l alone.
    EXPECT_EQ(changes, (std::set<symbol_t>{i}));
    EXPECT_EQ(dependencies, (std::set<symbol_t>{i, g}));
    // A second walk into the same set must add nothing new.
    body.accept(&changesVisitor);
    EXPECT_EQ(changes, (std::set<symbol_t>{i}));
}

TEST(StatementVisitor, DynamicExpressionsCollectedOnce)
{
    BlockStatement body(frame_t::createFrame());
    // Two dynamic nodes sit under one PLUS, yet the list is expected to hold the whole expression
    // a single time, and neither the constant nor the break adds an entry.
    expression_t twice = expression_t::createBinary(PLUS, expression_t::create(NUMOF), expression_t::create(NUMOF));
    body.push(expr(twice));
    body.push(expr(num(1)));
    body.push(std::make_unique<BreakStatement>());
    std::list<expression_t> found;
    CollectDynamicExpressions collector(found);
    body.accept(&collector);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front(), twice);
}

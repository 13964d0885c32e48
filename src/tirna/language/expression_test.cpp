/*
 * Google Test cases that pin down how expression_t trees are built, shared, copied, compared and
 * analysed. Each test builds its trees with the create functions, which take handles to operands
 * and return a handle to a new record, and then queries the result. Two comparisons recur: == asks
 * whether two handles hold the same record, while equal compares structure, so EXPECT_EQ on
 * expressions checks sharing. The first group of tests covers operand counts, values, depth and
 * the lifetime of records; the ExpressionAnalysis group covers designated symbols, reads, writes
 * and substitution. Tests share no state, since a test that needs symbols declares them in its own
 * Scope.
 */
#include "tirna/language/expression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

#include "tirna/document/declarations.h"
#include "tirna/language/handle_test_support.h"

using namespace TIRNA;

namespace {

type_t prim(kind_t kind) { return type_t::createPrimitive(kind); }
expression_t num(int32_t v) { return expression_t::createConstant(v); }

// A fresh frame for one test, with shortcuts to declare symbols in it and refer to them. Two Scope
// objects hold separate frames, so the same name declared in both gives two different symbols.
struct Scope
{
    frame_t frame = frame_t::createFrame();
    // Variables are INT unless a type is passed; most analyses here depend on which symbol is used
    // rather than on its type.
    symbol_t var(const std::string& name, type_t type = prim(INT)) { return frame.addSymbol(name, type); }
    expression_t id(const symbol_t& s) { return expression_t::createIdentifier(s); }
};

}  // namespace

TEST(Expression, OperandCounts)
{
    EXPECT_EQ(expression_t().getSize(), 0u);
    struct Case
    {
        kind_t kind;
        uint32_t size;
    };
    // With create no operands are supplied, so getSize answers from the kind alone: PLUS reports 2
    // although nothing was attached. Operands of such an expression must not be indexed.
    for (const Case& c : {Case{PROBA_CMP, 8}, Case{FMA_F, 3}, Case{ISUNORDERED_F, 1}, Case{NORMAL_F, 2},
                          Case{VAR_INDEX, 0}, Case{IDENTIFIER, 0}, Case{CONSTANT, 0}, Case{DEADLOCK, 0},
                          Case{EXIT, 0}, Case{BOX, 0}, Case{DIAMOND, 0}, Case{INT, 0}, Case{PROCESSVAR, 0},
                          Case{PLUS, 2}, Case{PROBA_EXP, 5}, Case{MINIMIZE, 7}, Case{MITL_UNTIL, 4},
                          // Codes that no kind has count no operands either.
                          Case{static_cast<kind_t>(-1), 0}, Case{static_cast<kind_t>(255), 0},
                          Case{static_cast<kind_t>(256), 0}, Case{static_cast<kind_t>(100000), 0}}) {
        EXPECT_EQ(expression_t::create(c.kind).getSize(), c.size) << c.kind;
    }
    // For LIST, FUNCALL and SIMULATE the kind fixes no count. The number of operands given to
    // createNary is kept as the record's value, and getSize reports it: three operands give a raw
    // value of 3 and a size of 3.
    expression_t list = expression_t::createNary(LIST, {num(1), num(2), num(3)});
    EXPECT_EQ(list.getRawValue(), 3);
    EXPECT_EQ(list.getSize(), 3u);
    EXPECT_EQ(expression_t::createNary(FUNCALL, {num(1), num(2)}).getSize(), 2u);
    EXPECT_EQ(expression_t::createNary(SIMULATE, {num(1), num(2), num(3), num(4)}).getSize(), 4u);
}

TEST(Expression, Values)
{
    EXPECT_EQ(num(5).getValue(), 5);
    expression_t b = expression_t::create(CONSTANT);
    b.setType(prim(BOOL));
    // The type decides how the stored integer is read: a BOOL constant normalises any nonzero
    // value, so the stored 5 comes back as 1.
    expression_t five = num(5);
    five.setType(prim(BOOL));
    EXPECT_EQ(five.getValue(), 1);
    EXPECT_EQ(expression_t::create(CONSTANT).getValue(), 0);
    // A prefix on the type must not hide the base type: a constant INT still yields -4.
    expression_t constInt = num(-4);
    constInt.setType(prim(INT).createPrefix(CONSTANT));
    EXPECT_EQ(constInt.getValue(), -4);
    EXPECT_DOUBLE_EQ(expression_t::createDouble(0.25).getDoubleValue(), 0.25);
}

TEST(Expression, IsTrue)
{
    // The empty expression counts as true, so an absent guard can be treated like one that holds.
    EXPECT_TRUE(expression_t().isTrue());
    // Truth needs a BOOL type as well as a nonzero value. The INT 2 and the double 1.0 are
    // therefore not true, whereas 1 and 7 retyped as BOOL both are.
    EXPECT_FALSE(num(2).isTrue());
    expression_t t = num(1);
    t.setType(prim(BOOL));
    EXPECT_TRUE(t.isTrue());
    expression_t seven = num(7);
    seven.setType(prim(BOOL));
    EXPECT_TRUE(seven.isTrue());
    EXPECT_FALSE(expression_t::createDouble(1.0).isTrue());
}

TEST(Expression, IdentifierKeepsTypeSharedAtCreation)
{
    Scope s;
    symbol_t x = s.var("x");
    // Taken before the symbol is retyped. The identifier copies the symbol's type when it is
    // created, so code that changes a symbol's type later has to update or rebuild the identifiers
    // already made from it.
    type_t before = x.getType();
    expression_t e = s.id(x);
    x.setType(prim(BOOL));
    EXPECT_EQ(e.getType(), before);
}

TEST(Expression, IdentityAndDynamic)
{
    expression_t a = num(1);
    expression_t copy = a;
    EXPECT_TRUE(a == copy);
    // Two separately created constants are different records even with the same value, so == fails
    // where equal succeeds.
    EXPECT_FALSE(a == num(1));
    EXPECT_TRUE(a.equal(num(1)));
    // The kind's name is no guide here: FOREACH_DYNAMIC is not classed as dynamic, SPAWN is.
    EXPECT_FALSE(expression_t::create(FOREACH_DYNAMIC).isDynamic());
    EXPECT_TRUE(expression_t::create(SPAWN).isDynamic());
    EXPECT_FALSE(expression_t().isDynamic());
}

TEST(Expression, DepthCountsLevels)
{
    EXPECT_EQ(expression_t().getDepth(), 0u);
    EXPECT_EQ(num(1).getDepth(), 1u);
    // Depth is one more than that of the deepest operand: the leaves have 1, so the sum has 2. An
    // empty expression has 0.
    const expression_t sum = expression_t::createBinary(PLUS, num(1), num(2));
    EXPECT_EQ(sum.getDepth(), 2u);
    // The deepest operand counts, wherever it stands; copies keep the depth.
    const expression_t nested = expression_t::createTernary(INLINE_IF, num(0), sum, num(3));
    EXPECT_EQ(nested.getDepth(), 3u);
    EXPECT_EQ(expression_t::createUnary(NOT, nested).getDepth(), 4u);
    EXPECT_EQ(nested.clone().getDepth(), 3u);
    EXPECT_EQ(nested.deepClone().getDepth(), 3u);
    // The operands have depths 1, 3 and 2, so the list has 1 + 3 = 4.
    EXPECT_EQ(expression_t::createNary(LIST, {num(1), nested, sum}).getDepth(), 4u);
}

// A left-leaning chain as long as a generated guard: releasing it must not take a call per
// level (200,000 levels would overflow an 8 MiB stack that way). Operands shared with
// a tree that lives on are kept.
TEST(Expression, ReleasingAVeryDeepTreeTakesConstantStack)
{
    constexpr uint32_t levels = 200000;
    const expression_t shared = expression_t::createBinary(PLUS, num(7), num(8));
    expression_t keep;
    {
        // The chain starts at depth 1 and gains one level in each of the 199,999 passes, ending at
        // exactly 200,000. Moving it into createBinary hands over the handle instead of adding
        // another holder.
        expression_t chain = num(0);
        for (uint32_t i = 1; i < levels; ++i) {
            chain = expression_t::createBinary(AND, std::move(chain), i % 1000 == 0 ? shared : num(1));
            // At i = 100,000 the chain is 100,001 levels deep, and since that i is a multiple of
            // 1000 its right operand is the shared sum. Holding this half means that leaving the
            // block may release only the levels above it.
            if (i == levels / 2)
                keep = chain;
        }
        EXPECT_EQ(chain.getDepth(), levels);
    }
    EXPECT_EQ(keep.getDepth(), levels / 2 + 1);
    EXPECT_EQ(keep[1].getKind(), PLUS);  // operand 500000 is the shared sum
    EXPECT_EQ(keep[1], shared);
    // Drops the last handle on the remaining 100,001 levels. The sum survives because shared still
    // holds it, which the two checks below confirm by reading its operands.
    keep = expression_t();
    EXPECT_EQ(shared[0].getValue(), 7);
    EXPECT_EQ(shared[1].getValue(), 8);
}

// Records of every size, made and released in turns, each keep their own contents: a
// released record's memory goes to the next record of its size only, and never while some
// handle still holds the record. The operand counts cover the small sizes one by one, the
// largest kept together and records beyond them; identifiers have a size of their own.
TEST(Expression, RecordsOfEverySizeKeepTheirContentsWhileOthersComeAndGo)
{
    Scope scope;
    const symbol_t x = scope.var("x");
    const std::vector<uint32_t> counts = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 40, 1000};
    // Operand i of a list of `count` operands holds count * 10000 + round * 1000 + i.
    const auto makeList = [](uint32_t count, int32_t round) {
        std::vector<expression_t> operands;
        // Every value tells which list, round and position it belongs to. Positions stay below
        // 1000 and rounds below 6, so the parts never overlap: operand 7 of a 40-operand list from
        // round 2 holds 400000 + 2000 + 7 = 402007.
        for (uint32_t i = 0; i < count; ++i)
            operands.push_back(num(static_cast<int32_t>(count * 10000 + round * 1000 + i)));
        return expression_t::createNary(LIST, std::move(operands));
    };
    // Kind and size are checked before the operands are read, so a record whose memory was
    // overwritten fails the test instead of being indexed out of range.
    const auto holds = [](const expression_t& list, uint32_t count, int32_t round) {
        if (list.getKind() != LIST || list.getSize() != count)
            return false;
        for (uint32_t i = 0; i < count; ++i)
            if (list[i].getValue() != static_cast<int32_t>(count * 10000 + round * 1000 + i))
                return false;
        return true;
    };
    // The expected count and round are stored beside the handle, because the list itself might be
    // what got damaged.
    struct Kept
    {
        expression_t list;
        uint32_t count;
        int32_t round;
    };
    std::vector<Kept> kept;
    std::vector<expression_t> identifiers;
    for (int32_t round = 0; round < 6; ++round) {
        for (int copy = 0; copy < 300; ++copy) {
            for (const uint32_t count : counts)
                kept.push_back({makeList(count, round), count, round});
            identifiers.push_back(expression_t::createIdentifier(x, position_t(round, copy)));
        }
        // Every other record goes; the next round's records take their place.
        std::vector<Kept> half;
        // Copying a handle at an even index adds a holder, so its record survives when the old
        // vector is replaced below; records at odd indexes lose their last handle there. Round 0
        // makes 300 x 16 = 4800 lists and keeps 2400, and after six rounds 4725 remain.
        for (std::size_t i = 0; i < kept.size(); i += 2)
            half.push_back(kept[i]);
        kept = std::move(half);
    }
    std::size_t index = 0;
    for (const Kept& record : kept) {
        EXPECT_TRUE(holds(record.list, record.count, record.round))
            << "record " << index << " of " << record.count << " operands";
        ++index;
    }
    // Identifiers are never thinned out, so index i still gives the round and copy it was made in:
    // i = 650 means round 2, copy 50, which is the position stored at creation.
    for (std::size_t i = 0; i < identifiers.size(); ++i) {
        EXPECT_EQ(identifiers[i].getSymbol(), x);
        EXPECT_EQ(identifiers[i].getPosition(), position_t(static_cast<uint32_t>(i / 300), static_cast<uint32_t>(i % 300)));
    }
}

// A record with operands keeps its int value and its depth side by side; a leaf keeps all
// eight bytes of a double. Copies keep both, and structural equality reads the value alone.
TEST(Expression, ValuesAndDepthsOfRecordsWithOperandsStayApart)
{
    // Ends at depth 70,001, which does not fit in sixteen bits, so a depth field that narrow would
    // show up below.
    expression_t deep = num(0);
    for (int level = 0; level < 70000; ++level)
        deep = expression_t::createUnary(NOT, std::move(deep));
    // The extremes of int32_t are included so that a value spilling into the depth, or the
    // reverse, is noticed. The minimum is written as a subtraction because 2147483648 does not fit
    // an int literal.
    for (const int32_t value : {0, 1, -1, 2147483647, -2147483647 - 1}) {
        for (const expression_t& operand : {num(4), expression_t::createBinary(PLUS, num(1), num(2)), deep}) {
            const uint32_t depth = operand.getDepth() + 1;
            const expression_t dot = expression_t::createDot(operand, value);
            const expression_t sync = expression_t::createSync(operand, value);
            for (const expression_t& e : {dot, sync, dot.clone(), sync.clone()}) {
                EXPECT_EQ(e.getRawValue(), value);
                EXPECT_EQ(e.getDepth(), depth) << value;
            }
            EXPECT_TRUE(dot.equal(dot.clone()));
            // Flipping the lowest bit gives a different value for every case without overflowing,
            // which adding 1 to 2147483647 would do.
            EXPECT_FALSE(dot.equal(expression_t::createDot(operand, value ^ 1)));
            // Same value and operand, another depth made by replacing the operand in place.
            expression_t shallow = expression_t::createDot(num(4), value);
            shallow[0] = operand;
            EXPECT_TRUE(shallow.equal(dot));
        }
    }
    for (const double value : {0.0, -0.0, 1e300, -2.5e-310}) {
        const expression_t constant = expression_t::createDouble(value);
        EXPECT_EQ(constant.getDepth(), 1u);
        // The sign is checked separately because 0.0 == -0.0, so the value comparison on the next
        // line would accept a lost minus sign.
        EXPECT_EQ(std::signbit(constant.clone().getDoubleValue()), std::signbit(value));
        EXPECT_EQ(constant.clone().getDoubleValue(), value);
        EXPECT_TRUE(constant.equal(expression_t::createDouble(value)));
    }
    // Structural equality is stricter than == on doubles: the two zeros count as different
    // constants.
    EXPECT_FALSE(expression_t::createDouble(0.0).equal(expression_t::createDouble(-0.0)));
}

// Counts from one byte's largest up are held apart from the record's count byte: the
// operands, the copies and the release see every one of them, whatever the kind.
TEST(Expression, RecordsOfManyOperands)
{
    const expression_t shared = expression_t::createBinary(PLUS, num(7), num(8));
    for (const kind_t kind : {LIST, COMMA, FUNCALL}) {
        for (const uint32_t count : {254u, 255u, 256u, 511u, 70000u}) {
            std::vector<expression_t> operands;
            // Fills all places but the last, which is left for the deadlock. Operand 0 is the
            // shared sum and operand 1 is the constant 1, which the checks on the clone rely on.
            for (uint32_t i = 0; i + 1 < count; ++i)
                operands.push_back(i % 100 == 0 ? shared : num(static_cast<int32_t>(i)));
            operands.push_back(expression_t::createDeadlock());
            const expression_t e = expression_t::createNary(kind, std::move(operands));
            EXPECT_EQ(e.getRawValue(), static_cast<int32_t>(count));
            // COMMA reports its fixed size of 2 however many operands were given, while the raw
            // value keeps the true count. Finding the deadlock at the far end shows that the
            // search follows the stored count and not getSize.
            EXPECT_EQ(e.getSize(), kind == COMMA ? 2u : count);
            // The shared sum has depth 2 and is the deepest operand, so the depth is 3 for every
            // count.
            EXPECT_EQ(e.getDepth(), 3u);
            EXPECT_TRUE(e.containsDeadlock()) << count;  // found at the last operand
            const expression_t copy = e.deepClone();
            EXPECT_TRUE(copy.containsDeadlock());
            EXPECT_EQ(copy.getDepth(), 3u);
            EXPECT_TRUE(copy.equal(e));
            EXPECT_EQ(e.clone()[1].getValue(), 1);
            EXPECT_EQ(e.clone()[0], shared);
        }
    }
    EXPECT_EQ(shared[1].getValue(), 8);
}

// Kind codes keep every value of their 24 bits.
TEST(Expression, KindCodesAtTheEndsOfTheirRange)
{
    using record = expression_t::expression_data;
    // Negative codes must come back negative, so the sign has to survive storage. Records without
    // operands, with operands and cloned ones are each checked.
    for (const int32_t code : {record::smallestKind, -1, 0, 255, 256, 100000, record::largestKind}) {
        const auto kind = static_cast<kind_t>(code);
        EXPECT_EQ(expression_t::create(kind).getKind(), kind);
        EXPECT_EQ(expression_t::createBinary(kind, num(1), num(2)).getKind(), kind);
        EXPECT_EQ(expression_t::createBinary(kind, num(1), num(2)).clone().getKind(), kind);
    }
}

// Handles count the holders of their record: copies, moves and assignments (onto themselves
// too) keep every record alive exactly as long as some handle or some tree holds it.
TEST(Expression, HandlesKeepTheirRecordAliveUntilTheLastGoes)
{
    expression_t sum = expression_t::createBinary(PLUS, num(1), num(2));
    expression_t moved = test_support::copiedAndMoved(sum);

    // An operand replaced through a reference is seen by every holder of the record.
    moved[1] = num(5);
    EXPECT_EQ(sum[1].getValue(), 5);
    EXPECT_EQ(sum.toString(), "1 + 5");

    // The operands of a dropped tree live on in the trees that share them.
    expression_t left = sum[0];
    // After this line and the next no handle to the sum is left, so its record goes, but left
    // still holds what was its first operand.
    sum = expression_t();
    moved = num(3);
    EXPECT_EQ(left.getValue(), 1);
    // One record may stand at several places in a tree; each place counts as a holder.
    EXPECT_EQ(expression_t::createNary(LIST, {left, left, left}).getDepth(), 2u);

    // An identifier holds its symbol: the symbol outlives the frame that declared it.
    expression_t id;
    {
        frame_t frame = frame_t::createFrame();
        id = expression_t::createIdentifier(frame.addSymbol("gone", prim(BOOL)));
    }
    EXPECT_EQ(id.getSymbol().getName(), "gone");
    EXPECT_TRUE(id.getSymbol().getType().is(BOOL));
    EXPECT_EQ(id.clone().getSymbol(), id.getSymbol());
    EXPECT_TRUE(id.equal(id.deepClone()));
    // Only identifiers designate a symbol; the other kinds hold operands only.
    EXPECT_TRUE(expression_t::createUnary(NOT, id).clone().getSymbol().empty());
    EXPECT_FALSE(expression_t::createUnary(NOT, id).equal(expression_t::createUnary(NOT, num(0))));
}

TEST(ExpressionAnalysis, DesignatedSymbol)
{
    Scope s;
    symbol_t x = s.var("x"), a = s.var("a"), i = s.var("i");
    // Post-increment yields a value and designates nothing, whereas pre-increment designates its
    // variable, as in C++.
    EXPECT_TRUE(expression_t::createUnary(POST_INCREMENT, s.id(x)).getSymbol().empty());
    EXPECT_EQ(expression_t::createUnary(PRE_INCREMENT, s.id(x)).getSymbol(), x);
    // Builds a[i] = 3. The search goes from the assignment to its target and from there to the
    // array, never to the index, so the answer is a.
    expression_t assign =
        expression_t::createBinary(ASSIGN, expression_t::createBinary(ARRAY, s.id(a), s.id(i)), num(3));
    EXPECT_EQ(assign.getSymbol(), a);
}

TEST(ExpressionAnalysis, WritesThroughReferenceParameters)
{
    for (bool constReference : {false, true}) {
        Scope s;
        symbol_t a = s.var("a"), b = s.var("b"), g = s.var("g");
        // REF is the outermost prefix in both variants; the constant beneath it alone decides
        // whether the argument counts as written.
        type_t second = constReference ? prim(INT).createPrefix(CONSTANT).createPrefix(REF) : prim(INT).createPrefix(REF);
        type_t signature = type_t::createFunction(prim(VOID_TYPE), {prim(INT), second}, {"p", "q"});
        declarations_t block;
        block.frame = s.frame;
        function_t* f = nullptr;
        ASSERT_TRUE(block.addFunction(signature, "f", f));
        // The function has no body here, so the global it changes is entered by hand. Callers pick
        // up such writes from this set.
        f->changes.insert(g);
        // Operand 0 of a call names the function and the arguments follow, so a goes to the value
        // parameter p and b to the reference q.
        expression_t call = expression_t::createNary(FUNCALL, {s.id(f->uid), s.id(a), s.id(b)});
        std::set<symbol_t> writes;
        call.collectPossibleWrites(writes);
        EXPECT_EQ(writes.count(g), 1u);
        EXPECT_EQ(writes.count(a), 0u);
        EXPECT_EQ(writes.count(b), constReference ? 0u : 1u) << "const reference: " << constReference;
    }
}

TEST(ExpressionAnalysis, WritesAndReads)
{
    Scope s;
    symbol_t c = s.var("c"), x = s.var("x"), y = s.var("y"), i = s.var("i");
    expression_t cond = expression_t::createTernary(INLINE_IF, s.id(c), s.id(x), s.id(y));
    std::set<symbol_t> writes;
    expression_t::createBinary(ASSIGN, cond, num(1)).collectPossibleWrites(writes);
    // Either branch may be the target, so both are possible writes. The condition c is merely read
    // and must not appear.
    EXPECT_EQ(writes, (std::set<symbol_t>{x, y}));

    std::set<symbol_t> reads;
    expression_t::createBinary(ASSIGN, s.id(x), s.id(y)).collectPossibleReads(reads);
    // The target of a plain assignment is reported as read too, so the read set is an upper bound
    // and not an exact list.
    EXPECT_EQ(reads, (std::set<symbol_t>{x, y}));

    EXPECT_FALSE(expression_t::createBinary(LT, s.id(x), s.id(y)).changesAnyVariable());
    EXPECT_TRUE(expression_t::createUnary(POST_INCREMENT, s.id(i)).changesAnyVariable());
    EXPECT_TRUE(expression_t::createUnary(POST_INCREMENT, s.id(i)).changesVariable({i}));
    EXPECT_TRUE(expression_t::createBinary(PLUS, s.id(x), num(1)).dependsOn({x}));

    // With the second argument true, a random function adds the empty symbol to the reads. It
    // marks a dependence on chance, as the operand 3 contributes no variable. Code walking such a
    // set must expect an empty symbol in it.
    std::set<symbol_t> random;
    expression_t::createUnary(RANDOM_F, num(3)).collectPossibleReads(random, true);
    EXPECT_EQ(random.count(symbol_t()), 1u);
}

TEST(ExpressionAnalysis, ChangesAnyVariableAgreesWithTheWritesCollected)
{
    Scope s;
    symbol_t c = s.var("c"), x = s.var("x"), y = s.var("y"), g = s.var("g");
    declarations_t block;
    block.frame = s.frame;
    const type_t byReference = prim(INT).createPrefix(REF);
    const type_t byConstReference = prim(INT).createPrefix(CONSTANT).createPrefix(REF);
    function_t* writesGlobal = nullptr;
    function_t* writesArgument = nullptr;
    function_t* readsArgument = nullptr;
    ASSERT_TRUE(block.addFunction(type_t::createFunction(prim(VOID_TYPE), {}, {}), "w", writesGlobal));
    ASSERT_TRUE(block.addFunction(type_t::createFunction(prim(VOID_TYPE), {byReference}, {"p"}), "r", writesArgument));
    ASSERT_TRUE(
        block.addFunction(type_t::createFunction(prim(VOID_TYPE), {byConstReference}, {"p"}), "k", readsArgument));
    writesGlobal->changes.insert(g);
    // Puts the function's identifier in front of the arguments, the layout a FUNCALL expects.
    auto call = [&](function_t* f, std::vector<expression_t> arguments) {
        arguments.insert(arguments.begin(), s.id(f->uid));
        return expression_t::createNary(FUNCALL, std::move(arguments));
    };
    auto assign = [](expression_t target, expression_t value) {
        return expression_t::createBinary(ASSIGN, std::move(target), std::move(value));
    };
    // One branch is a constant and the other a variable, so assigning to it may write y. In the
    // next choice neither branch can be written, so assigning to that changes nothing.
    const expression_t either = expression_t::createTernary(INLINE_IF, s.id(c), num(1), s.id(y));
    const expression_t neither = expression_t::createTernary(INLINE_IF, s.id(c), num(1), num(2));
    struct Case
    {
        const char* what;
        expression_t e;
        bool changes;
    };
    for (const Case& k : {
             Case{"nothing", expression_t(), false},
             Case{"a comparison", expression_t::createBinary(LT, s.id(x), s.id(y)), false},
             Case{"an assignment", assign(s.id(x), num(1)), true},
             Case{"an assignment to a constant", assign(num(3), s.id(x)), false},
             Case{"an assignment to a choice of a variable", assign(either, num(1)), true},
             Case{"an assignment to a choice of constants", assign(neither, num(1)), false},
             Case{"an assignment inside a sum", expression_t::createBinary(PLUS, num(1), assign(s.id(x), num(1))), true},
             Case{"a comma ending in a write", expression_t::createBinary(COMMA, s.id(x), assign(s.id(y), num(2))), true},
             Case{"a comma of reads", expression_t::createBinary(COMMA, s.id(x), s.id(y)), false},
             Case{"an increment", expression_t::createUnary(PRE_DECREMENT, s.id(x)), true},
             Case{"an increment of a constant", expression_t::createUnary(POST_INCREMENT, num(1)), false},
             Case{"a call that writes a global", call(writesGlobal, {}), true},
             Case{"a variable passed by reference", call(writesArgument, {s.id(x)}), true},
             Case{"a constant passed by reference", call(writesArgument, {num(1)}), false},
             Case{"a variable passed by constant reference", call(readsArgument, {s.id(x)}), false},
             Case{"a write inside an argument", call(readsArgument, {assign(s.id(y), num(1))}), true},
             Case{"a call of something that is no function", expression_t::createNary(FUNCALL, {s.id(x), s.id(y)}), false},
         }) {
        // The yes-or-no query and the collected set must agree: changesAnyVariable is true exactly
        // when collectPossibleWrites finds something. Extend both together when a new kind can
        // write, and add a case here.
        std::set<symbol_t> writes;
        k.e.collectPossibleWrites(writes);
        EXPECT_EQ(k.e.changesAnyVariable(), k.changes) << k.what;
        EXPECT_EQ(!writes.empty(), k.changes) << k.what;
    }
}

TEST(ExpressionAnalysis, DesignatedSymbolThroughEveryWrapper)
{
    Scope s;
    symbol_t x = s.var("x"), y = s.var("y"), c = s.var("c");
    const expression_t choice = expression_t::createTernary(INLINE_IF, s.id(c), s.id(x), s.id(y));
    struct Case
    {
        const char* what;
        expression_t e;
        symbol_t designated;
    };
    // The descent takes a different operand per kind: the first for members, synchronisations and
    // calls, the second for a comma and for a choice, whose first operand is the condition. For
    // the nested case it goes from the assignment to the member, on to the choice, and ends at x.
    for (const Case& k : {
             Case{"nothing", expression_t(), symbol_t()},
             Case{"an identifier", s.id(x), x},
             Case{"a member", expression_t::createDot(s.id(x), 0), x},
             Case{"a synchronisation", expression_t::createSync(s.id(x), 1), x},
             Case{"a call", expression_t::createNary(FUNCALL, {s.id(y), s.id(x)}), y},
             Case{"a choice, by its first value", choice, x},
             Case{"a comma, by its second operand", expression_t::createBinary(COMMA, s.id(y), s.id(x)), x},
             Case{"an assignment of a member of a choice",
                  expression_t::createBinary(ASSPLUS, expression_t::createDot(choice, 1), num(1)), x},
             Case{"a sum", expression_t::createBinary(PLUS, s.id(x), s.id(y)), symbol_t()},
             Case{"a constant", num(1), symbol_t()},
         }) {
        EXPECT_EQ(k.e.getSymbol(), k.designated) << k.what;
    }
}

TEST(ExpressionAnalysis, Predicates)
{
    Scope s;
    symbol_t x = s.var("x");
    // containsDynamic looks at operands and not at the expression itself: a lone SPAWN contains
    // nothing dynamic, a sum with a SPAWN operand does.
    EXPECT_FALSE(expression_t::create(SPAWN).containsDynamic());
    expression_t sum = expression_t::createBinary(PLUS, s.id(x), expression_t::create(SPAWN));
    EXPECT_TRUE(sum.containsDynamic());
    EXPECT_FALSE(expression_t::createUnary(ABS_F, s.id(x)).usesFP());
    EXPECT_TRUE(expression_t::createUnary(FABS_F, s.id(x)).usesFP());
    EXPECT_FALSE(expression_t().usesFP());
    // A hybrid clock satisfies both queries, since the prefix does not stop it from being a clock.
    symbol_t h = s.var("h", prim(CLOCK).createPrefix(HYBRID));
    EXPECT_TRUE(expression_t::createBinary(LT, s.id(h), num(1)).usesHybrid());
    EXPECT_TRUE(expression_t::createBinary(LT, s.id(h), num(1)).usesClock());
    EXPECT_TRUE(expression_t::createBinary(AND, s.id(x), expression_t::createDeadlock()).containsDeadlock());
}

TEST(ExpressionAnalysis, Equality)
{
    Scope s;
    symbol_t x = s.var("x");
    // Same name and type but from another frame. Identifiers are equal when they hold the same
    // symbol, not when their names match.
    symbol_t other = frame_t::createFrame().addSymbol("x", prim(INT));
    EXPECT_TRUE(s.id(x).equal(s.id(x)));
    EXPECT_FALSE(s.id(x).equal(expression_t::createIdentifier(other)));
    // Doubles differing only in their upper four bytes are different values.
    EXPECT_FALSE(expression_t::createDouble(1.0).equal(expression_t::createDouble(2.0)));
    EXPECT_TRUE(expression_t::createDouble(0.5).equal(expression_t::createDouble(0.5)));
    EXPECT_TRUE(expression_t().equal(expression_t()));
}

TEST(ExpressionAnalysis, Copies)
{
    Scope s;
    symbol_t x = s.var("x"), y = s.var("y");
    expression_t tree = expression_t::createBinary(PLUS, s.id(x), num(1));
    // clone makes a new root over the same operands, so replacing a node inside a shared operand
    // would show in both trees. deepClone copies the operands as well.
    expression_t shallow = tree.clone();
    EXPECT_NE(shallow, tree);
    EXPECT_EQ(shallow[0], tree[0]);
    expression_t deep = tree.deepClone();
    EXPECT_NE(deep[0], tree[0]);
    EXPECT_TRUE(deep.equal(tree));
    expression_t swapped = tree.substSymbol(x, y);
    EXPECT_EQ(swapped[0].getSymbol(), y);
    EXPECT_EQ(tree[0].getSymbol(), x);

    frame_t f1 = frame_t::createFrame();
    symbol_t newX = f1.addSymbol("x", prim(INT));
    // Symbols are looked up by name in the given frame, so x becomes that frame's x. A name the
    // frame lacks leaves the identifier with an empty symbol, which callers have to check for.
    EXPECT_EQ(tree.cloneInFrames(f1)[0].getSymbol(), newX);
    EXPECT_TRUE(expression_t::createIdentifier(y).cloneInFrames(f1).getSymbol().empty());

    expression_t replaced = tree.subst(x, num(9));
    EXPECT_EQ(replaced.toString(), "9 + 1");
    // Even when nothing matches, subst returns a new root, so == cannot be used to ask whether a
    // replacement took place. Operands that do not contain the symbol are shared with the
    // original.
    expression_t untouched = tree.subst(y, num(9));
    EXPECT_NE(untouched, tree);
    EXPECT_EQ(untouched[0], tree[0]);
    EXPECT_EQ(untouched[1], tree[1]);
}

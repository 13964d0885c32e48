/*
 * Checks how the variables that a System hands out are read, written, printed, named and visited,
 * and how clock names and zone constraints are looked up. Most tests follow one path: a Fixture
 * supplies a System, its add calls create variables, and an evaluation context, with or without a
 * state behind it, carries the reads and writes. The order of the add calls matters, because
 * expected layout and clock indices follow from it. RecordingContext turns change and read hooks
 * into text, and two small visitors do the same for dispatch, so both are compared as strings.
 */
#include "model/expressions/variable.h"

#include "base/exceptions.h"
#include "model/system/clock_access.h"
#include "model/states/concrete_state.h"
#include "model/test_support.h"
#include "model/expressions/visitors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace {

// Records the meta-variable notifications it receives.
class RecordingContext final : public EvaluationContext
{
public:
    using EvaluationContext::EvaluationContext;
    // Every hook appends an entry that ends in a semicolon, so one string comparison checks the
    // kind, index, number and order of the notifications.
    void metaChanged(std::size_t index) override { log << "changed " << index << ";"; }
    void metaFPChanged(std::size_t index) override { log << "fpchanged " << index << ";"; }
    void metaRead(std::size_t index) override { log << "read " << index << ";"; }
    void metaFPRead(std::size_t index) override { log << "fpread " << index << ";"; }
    // Returns the entries logged since the previous call and empties the log, so each check sees
    // only what happened after the last one.
    std::string take()
    {
        std::string text = log.str();
        log.str("");
        return text;
    }

private:
    std::ostringstream log;
};

// Each test makes its own instance, so variables added in one test do not shift the indices seen
// in another.
struct Fixture
{
    std::shared_ptr<System> system = model::testing::makeSystem();
};

TEST(StateVariable, RefusedWritesAnswerFalseAndWriteNothing)
{
    Fixture f;
    auto v = f.system->addStateVariable("i", 0, 5, 2, false);
    DiscreteState state(*f.system);
    EvaluationContext context(&state);
    // An ASSERT, because every refusal below is judged by the value still being 4.
    ASSERT_TRUE(v->setValue(context, 4, nullptr));
    struct Case
    {
        const char* what;
        // The lambdas capture by reference and run only when the loop calls them, so building the
        // table writes nothing.
        std::function<bool()> write;
    };
    // The range is 0 to 5 and the value 4. 6.7 truncates to 6, and the increment would give 4 + 2
    // = 6, so both overshoot. NaN and 1e12 have no value in a 32-bit int, so they must be refused
    // without relying on a converted result.
    const Case refused[] = {
        {"6", [&] { return v->setValue(context, 6, nullptr); }},
        {"-1", [&] { return v->setValue(context, -1, nullptr); }},
        {"6.7", [&] { return v->setFPValue(context, 6.7, nullptr); }},
        {"NaN", [&] { return v->setFPValue(context, std::nan(""), nullptr); }},
        {"1e12", [&] { return v->setFPValue(context, 1e12, nullptr); }},
        {"increment 2", [&] { return v->increment(context, 2); }},
    };
    for (const Case& c : refused) {
        EXPECT_FALSE(c.write()) << c.what;
        EXPECT_EQ(v->evaluate(context), 4) << c.what;
    }
    // Accepted although 5.9 exceeds the maximum of 5: the truncated value is what has to lie in
    // range.
    EXPECT_TRUE(v->setFPValue(context, 5.9, nullptr));  // truncated toward zero
    EXPECT_EQ(v->evaluate(context), 5);
    EXPECT_FALSE(v->increment(context, 1));  // at the maximum
    // 5 - 5 = 0 lands exactly on the minimum, which is still allowed.
    EXPECT_TRUE(v->increment(context, -5));
    EXPECT_EQ(v->evaluate(context), 0);
}

TEST(StateBitVariable, TouchesOnlyItsBit)
{
    Fixture f;
    const std::vector<bool> bits(5, false);
    auto elements = f.system->addBitVariable("b", 0, bits, false);
    DiscreteState state(*f.system);
    EvaluationContext context(&state);
    Variable& third = *elements[3];
    // 0x41 sets bit 0, which is element 0, and bit 6, which lies beyond the five elements and must
    // survive the writes.
    state.intValues[0] = 0x41;
    // Any non-zero value sets the bit, so 2 is stored as 1: 0x41 | 0x08 = 0x49. Writing 0 later
    // clears bit 3 alone and gives 0x41 again.
    EXPECT_TRUE(third.setValue(context, 2, nullptr));
    EXPECT_EQ(state.intValues[0], 0x49);
    EXPECT_EQ(third.evaluate(context), 1);
    EXPECT_EQ(elements[0]->evaluate(context), 1);
    EXPECT_TRUE(third.setValue(context, 0, nullptr));
    EXPECT_EQ(state.intValues[0], 0x41);
    EXPECT_EQ(third.evaluate(context), 0);
}

TEST(ClockVariable, EvaluatesToItsIndexAndReadsItsValueThroughTheContext)
{
    Fixture f;
    auto x = f.system->addClock("x", false, false, 0.0);
    ConcreteState state(*f.system);
    ConcreteEvalContext context(&state);
    // As an integer a clock yields its index, not its time. The same 2 addresses the clock in the
    // state further down.
    EXPECT_EQ(x->evaluate(context), 2);
    EXPECT_TRUE(x->setFPValue(context, 2.5, nullptr));
    EXPECT_EQ(x->getFPValue(context, nullptr), 2.5);
    // A negative time is refused, and the earlier 2.5 stays in place.
    EXPECT_FALSE(x->setValue(context, -1, nullptr));
    EXPECT_EQ(x->getFPValue(context, nullptr), 2.5);
    EXPECT_TRUE(x->setValue(context, 3, nullptr));
    EXPECT_EQ(state.getClockValue(2), 3.0);
    EXPECT_TRUE(x->isConstant());
}

TEST(SystemMetaVariable, HooksFireOnReadsAndOnRealChangesOnly)
{
    Fixture f;
    auto meta = f.system->addSystemMetaVariable("m", false, 0, 10, 3, false);
    auto hidden = f.system->addSystemMetaVariable("h", true, 0, 10, 3, false);
    const std::string index = std::to_string(meta->getIndex());
    RecordingContext context;
    EXPECT_EQ(meta->evaluate(context), 0);  // the current value starts at the minimum
    EXPECT_EQ(context.take(), "read " + index + ";");
    // Current value and written value are both 0, so the write succeeds without a notification.
    EXPECT_TRUE(meta->setValue(context, 0, nullptr));
    EXPECT_EQ(context.take(), "");
    // The initial value 3 differs from the current 0: it takes effect only once it is written.
    EXPECT_TRUE(meta->setValue(context, meta->getInitial(), nullptr));
    EXPECT_EQ(context.take(), "changed " + index + ";");
    EXPECT_FALSE(meta->setValue(context, 11, nullptr));
    EXPECT_EQ(meta->evaluate(context), 3);
    // Drops the read entry left by the evaluate above, so that the last check concerns the hidden
    // variable alone.
    context.take();
    // Created with the hidden flag set, this variable stores and returns 7 but reports neither the
    // write nor the read.
    EXPECT_TRUE(hidden->setValue(context, 7, nullptr));
    EXPECT_EQ(hidden->evaluate(context), 7);
    EXPECT_EQ(context.take(), "");
}

TEST(SystemMetaFPVariable, NaNOverNaNCountsAsAChange)
{
    Fixture f;
    auto meta = f.system->addSystemMetaFPVariable("d", false, false, std::nan(""));
    const std::string index = std::to_string(meta->getIndex());
    RecordingContext context;
    // NaN compares unequal to everything, itself included, so an equality test cannot suppress
    // this notification.
    EXPECT_TRUE(meta->setFPValue(context, std::nan(""), nullptr));
    EXPECT_EQ(context.take(), "fpchanged " + index + ";");
    EXPECT_TRUE(meta->setFPValue(context, -2.5, nullptr));
    // Repeats the value just written, so the two writes together leave a single entry.
    EXPECT_TRUE(meta->setFPValue(context, -2.5, nullptr));
    EXPECT_EQ(context.take(), "fpchanged " + index + ";");
    EXPECT_EQ(meta->getFPValue(context, nullptr), -2.5);
    // Truncation goes toward zero, giving -2 where rounding down would give -3. The integer read
    // reports through its own hook, separate from the floating-point one.
    EXPECT_EQ(meta->evaluate(context), -2);
    EXPECT_EQ(context.take(), "fpread " + index + ";read " + index + ";");
}

TEST(Variables, DoublesAndConstantsReadAsTheirKindSays)
{
    Fixture f;
    auto d = f.system->addFPVariable("d", false, 1.5);
    auto fpConstant = f.system->addFPConstant(false, 3.25);
    auto seven = f.system->addConstant(7, false);
    auto dynamicSeven = f.system->addConstant(7, true);
    DiscreteState state(*f.system);
    EvaluationContext context(&state);
    EXPECT_TRUE(d->setFPValue(context, -2.7, nullptr));
    EXPECT_EQ(d->evaluate(context), -2);
    EXPECT_EQ(d->getFPValue(context, nullptr), -2.7);
    EXPECT_EQ(d->getFPInitial(), 1.5);
    // The integer reading of a floating-point constant is 0, not the truncated 3.
    EXPECT_EQ(fpConstant->evaluate(context), 0);
    EXPECT_EQ(fpConstant->getFPValue(context, nullptr), 3.25);
    EXPECT_EQ(seven->evaluate(context), 7);
    EXPECT_TRUE(seven->isConstant());
    // A dynamic constant holds a fixed number too, yet does not report itself as constant.
    EXPECT_FALSE(dynamicSeven->isConstant());
    EXPECT_TRUE(dynamicSeven->isDynamic());
}

TEST(Variables, WritesThatNoModelMakesAreDefects)
{
    Fixture f;
    auto seven = f.system->addConstant(7, false);
    auto i = f.system->addStateVariable("i", 0, 5, 0, false);
    EvaluationContext context;
    // Unlike an out-of-range write, which answers false, writing to a constant throws.
    EXPECT_THROW(seven->setValue(context, 1, nullptr), Bug);
    EXPECT_THROW(seven->setFPValue(context, 1.0, nullptr), Bug);
    EXPECT_THROW(i->getFPInitial(), Bug);
    // The throw itself is established above; the call is repeated to compare the message.
    try {
        seven->setValue(context, 1, nullptr);
    } catch (const Bug& bug) {
        EXPECT_STREQ(bug.what(), "Variable::setValue() should never be called.");
    }
    // setInitial is the one way shown to alter a constant, and its minimum and maximum move along
    // with the value.
    seven->setInitial(context, 9);
    EXPECT_EQ(seven->evaluate(context), 9);
    EXPECT_EQ(seven->getMin(), 9);
    EXPECT_EQ(seven->getMax(), 9);
}

TEST(Variables, PrintTheirLayoutLines)
{
    Fixture f;
    System& s = *f.system;
    Location* urgent = s.locationTable.addLocation(0, 0, "U", false, true, false);
    Location* plain = s.locationTable.addLocation(0, 1, "P", false, false, false);
    struct Case
    {
        std::shared_ptr<Variable> variable;
        const char* expected;
    };
    // The leading number is the layout index. Initializers in braces run left to right, so indices
    // rise in table order, and inserting or moving a row renumbers those after it. The
    // floating-point constant prints no index but uses up 3, so the clock gets 4; the 2 in its
    // line is the clock index. For "i", -1, 5 and 2 are minimum, maximum and initial value.
    const Case cases[] = {
        {s.addConstant(7, false), "2:const:7"},
        {s.addFPConstant(false, 0.5), "const:0.5"},
        {s.addClock("x", false, false, 0.0), "4:clock:2:x"},
        {s.addStateVariable("i", -1, 5, 2, false), "5:var:-1:5:2:0:i"},
        {s.addStateMetaVariable("#depth", 0, 9, 0), "6:meta:0:9:0:0:#depth"},
        {s.addBitVariable("b", 0, {true}, false)[0], "7:var:0:1:1:1:b[0]"},
        {s.addFPVariable("d", false, 1.5), "8:fpvar:1.5:0:d"},
        {s.addLocationVariable(0, urgent, false), "9:location:urgent:U"},
        {s.addLocationVariable(0, plain, false), "10:location::P"},
        {s.addSystemMetaVariable("m", false, 0, 3, 1, false), "11:sys_meta:0:3:m"},
        {s.addSystemMetaFPVariable("g", false, false, 2.5), "12:sys_meta_fpvar:2.5:g"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        c.variable->print(out);
        EXPECT_EQ(out.str(), c.expected);
    }
}

// Counts the visits per operation; only the generic operation is overridden in the first.
class GenericVisitor : public VariableVisitor
{
public:
    void visitVariable(Variable& v) override { names += v.getName() + ";"; }
    std::string names;
};

class ClockOnlyVisitor : public GenericVisitor
{
public:
    // Does not forward to visitVariable, so a clock leaves this marker instead of its name, while
    // other kinds still reach the inherited operation.
    void visitClockVariable(ClockVariable&) override { names += "clock;"; }
};

// The variables of calls compiled at every call site repeat the same few names tens of
// thousands of times: equal names are one string, whatever the kind, while any bears it.
TEST(Variables, EqualNamesShareOneString)
{
    const struct
    {
        std::string first;
        std::string second;
        bool shared;
    } cases[] = {
        {"return return value", "return return value", true},
        {"mix17::r", "mix17::r", true},
        {"#scratch copy 3", "#scratch copy 3", true},
        {"", "", true},
        {"mix17::r", "mix17::k", false},
        {"a", "a ", false},
    };
    for (const auto& c : cases) {
        SystemMetaVariable meta(0, -5, 5, c.first, false);
        StateVariable state(0, 0, 9, c.second, 0);
        EXPECT_EQ(meta.getName(), c.first);
        EXPECT_EQ(state.getName(), c.second);
        // Compares addresses, not text: equal names must be the same string object even across two
        // variable classes.
        EXPECT_EQ(&meta.getName() == &state.getName(), c.shared) << c.first << "|" << c.second;
        // A leading '#' makes a name hidden. The empty name is not hidden and is tested first,
        // before its first character is looked at.
        EXPECT_EQ(meta.hasHiddenName(), !c.first.empty() && c.first[0] == '#');
    }
    // A name outlives the variable that made it while another bears it, and is made anew when
    // none does.
    std::string kept;
    {
        auto first = std::make_shared<SystemMetaVariable>(0, 0, 1, "a name no other test uses", true);
        SystemMetaVariable second(0, 0, 1, "a name no other test uses", true);
        // From here only the second variable bears the name, which must remain readable.
        first.reset();
        kept = second.getName();
    }
    EXPECT_EQ(kept, "a name no other test uses");
    SystemMetaVariable again(0, 0, 1, "a name no other test uses", true);
    EXPECT_EQ(again.getName(), kept);
    // Many short-lived names: each variable still reads its own, and the sweeps they cause
    // keep the names that live variables and their copies bear.
    auto lasting = std::make_shared<SystemMetaVariable>(0, 0, 1, "a name that lives through sweeps", true);
    const SystemMetaVariable copy(*lasting);
    for (int k = 0; k < 5000; ++k) {
        SystemMetaVariable temporary(0, 0, 1, "name " + std::to_string(k), true);
        ASSERT_EQ(temporary.getName(), "name " + std::to_string(k));
    }
    // Leaves the copy as the sole bearer during the second round of short-lived names.
    lasting.reset();
    for (int k = 0; k < 5000; ++k)
        SystemMetaVariable(0, 0, 1, "other name " + std::to_string(k), true);
    EXPECT_EQ(copy.getName(), "a name that lives through sweeps");
    const SystemMetaVariable twin(0, 0, 1, "a name that lives through sweeps", true);
    // Equal text would not be enough here: a new variable must still find the very string that the
    // copy bears.
    EXPECT_EQ(&twin.getName(), &copy.getName());
}

TEST(VariableVisitor, KindOperationsDefaultToTheGenericOne)
{
    Fixture f;
    auto i = f.system->addStateVariable("i", 0, 1, 0, false);
    auto x = f.system->addClock("x", false, false, 0.0);
    GenericVisitor generic;
    i->acceptVariable(generic);
    x->acceptVariable(generic);
    EXPECT_EQ(generic.names, "i;x;");
    ClockOnlyVisitor clocks;
    i->acceptVariable(clocks);
    x->acceptVariable(clocks);
    EXPECT_EQ(clocks.names, "i;clock;");
}

TEST(SystemClockAccessor, NamesEveryClockByIndexAlsoWithSeveralHybridClocks)
{
    auto system = std::make_shared<System>();
    // Set before any clock is added, because hybrid clocks are numbered downward from this limit
    // and ordinary ones upward from 0. Thus h1 gets 4 and h2 gets 3, while "#t(0)", "#time" and
    // "x" get 0, 1 and 2.
    system->setFreeClockIndex(5);  // three ordinary and two hybrid clocks
    system->addClock("#t(0)", false, false, 0.0);
    system->addClock("#time", false, false, 0.0);
    system->addClock("h1", false, true, 0.0);
    system->addClock("x", false, false, 0.0);
    system->addClock("h2", false, true, 0.0);
    DiscreteState state(*system);
    SystemClockAccessor names(*system, state);
    const char* expected[] = {"#t(0)", "#time", "x", "h2", "h1"};
    for (std::uint32_t clock = 0; clock < 5; ++clock) {
        EXPECT_EQ(names.getClockName(clock), expected[clock]) << clock;
        EXPECT_EQ(system->getClockVariable(clock)->getName(), expected[clock]) << clock;
    }
}

TEST(ZoneConstraintIterator, WalksEveryEntryOrTheMinimalGraph)
{
    const dbm::raw_t bounds[] = {1, 1, 1, 11, 1, 11, 11, 1, 1};  // x = y, x <= 5
    dbm::zone_t zone(bounds, 3);
    ZoneConstraintIterator all(zone, false);
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::int32_t>> seen;
    for (auto p = all.begin(); p != all.end(); p = all.next(p)) {
        const auto e = all.get(p);
        seen.emplace_back(e.i, e.j, e.bound);
    }
    // The full walk covers all 3 * 3 entries row by row, diagonal included, so position 3 is row
    // 1, column 0.
    ASSERT_EQ(seen.size(), 9u);
    EXPECT_EQ(seen.front(), std::make_tuple(0u, 0u, 0));
    EXPECT_EQ(seen[3], std::make_tuple(1u, 0u, 10));  // <= 5 written with the low bit clear
    EXPECT_EQ(seen.back(), std::make_tuple(2u, 2u, 0));

    ZoneConstraintIterator minimal(zone, true);
    std::size_t count = 0;
    for (auto p = minimal.begin(); p != minimal.end(); p = minimal.next(p)) {
        const auto e = minimal.get(p);
        // The minimal walk leaves out the diagonal, whose entries compare a clock with itself.
        EXPECT_NE(e.i, e.j);
        ++count;
    }
    EXPECT_GT(count, 0u);
    EXPECT_LT(count, 9u);

    ZoneConstraintIterator empty(dbm::zone_t::empty(3), true);
    // An empty zone has nothing to walk, so a loop over it ends before its first step.
    EXPECT_EQ(empty.begin(), empty.end());
}

}  // namespace

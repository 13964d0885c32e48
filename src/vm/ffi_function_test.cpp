/*
 * Calls native functions of a sample shared library through FFIFunction and compares what the
 * native side received with what the model's variables hold afterwards. A test declares variables
 * in the harness, builds a declared type with the small type helpers, binds a result or parameter
 * variable and then calls. Result and scalar or array reference variables hold the index of the
 * variable they stand for, while a parameter passed by value is read directly from its own
 * variable. The library remembers its latest arguments, so the last... readers must run before
 * another call that records the same kind of value.
 */
#include "vm/ffi_function.h"

#include "base/exceptions.h"
#include "model/expressions/evaluation_context.h"
#include "model/expressions/evaluation_error.h"
#include "model/system/system.h"
#include "model/expressions/variable.h"
#include "tirna/language/type.h"
#include "vm/compiler_callbacks.h"
#include "vm/testing/harness.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

// The external functions come from a shared library built with the tests and opened here,
// as the functions a model imports are.
class SampleLibrary
{
public:
    static void* symbol(const char* name)
    {
        // Opened by the first lookup and kept until the program exits, so addresses handed out
        // earlier stay valid through all tests. If opening throws, the next lookup tries again.
        static SampleLibrary library;
        void* address = dlsym(library.handle, name);
        if (address == nullptr)
            throw std::runtime_error(std::string("missing symbol ") + name);
        return address;
    }

    template <typename Signature>
    static Signature* function(const char* name)
    {
        // Nothing checks Signature against the library's function; a mismatch compiles and makes
        // the call undefined.
        return reinterpret_cast<Signature*>(symbol(name));
    }

private:
    // RTLD_NOW resolves the library's own undefined symbols here, so a broken build fails at
    // opening and not in the middle of a test. RTLD_LOCAL keeps its names out of the lookup of
    // libraries loaded later.
    SampleLibrary() : handle(dlopen(VASKEL_FFI_SAMPLE_LIBRARY, RTLD_NOW | RTLD_LOCAL))
    {
        if (handle == nullptr)
            throw std::runtime_error(std::string("cannot open the sample library: ") + dlerror());
    }
    // A constructor that throws leaves no object to destroy, so dlclose does not get a null
    // handle.
    ~SampleLibrary() { dlclose(handle); }

    void* handle;
};

double lastReal()
{
    return SampleLibrary::function<double()>("sampleLastReal")();
}

std::int32_t lastInteger()
{
    return SampleLibrary::function<std::int32_t()>("sampleLastInteger")();
}

std::int32_t lastElement(std::int32_t k)
{
    return SampleLibrary::function<std::int32_t(std::int32_t)>("sampleLastElement")(k);
}

const char* lastText()
{
    return SampleLibrary::function<const char*()>("sampleLastText")();
}

using TIRNA::type_t;
using vmtest::Harness;

// Supplies array bounds by reading the value straight out of the expression, which is enough
// because intArray and the other types here build their bounds with createConstant. Spawning is a
// stub that the interface demands.
struct BoundsFromConstants : CompilerCallbacks
{
    std::int32_t evaluateConstant(const TIRNA::expression_t& expression) override { return expression.getValue(); }
    void spawnProcess(std::int32_t, const std::vector<std::int32_t>&, EvaluationContext&,
                      const TIRNA::position_t&) override
    {}
};

type_t primitive(TIRNA::kind_t kind)
{
    return type_t::createPrimitive(kind);
}

type_t referenceTo(const type_t& type)
{
    return type.createPrefix(TIRNA::REF);
}

// Both bounds are inclusive: intArray(0, 2) describes the three elements 0, 1 and 2.
type_t intArray(std::int32_t lower, std::int32_t upper)
{
    const type_t index = type_t::createRange(primitive(TIRNA::INT), TIRNA::expression_t::createConstant(lower),
                                             TIRNA::expression_t::createConstant(upper));
    return type_t::createArray(primitive(TIRNA::INT), index);
}

// Each parameter gets the same name, since the tests bind variables by position through
// setParameterVariable.
type_t function(const type_t& result, const std::vector<type_t>& parameters)
{
    return type_t::createExternalFunction(result, parameters, std::vector<std::string>(parameters.size(), "p"));
}

class FFIFunctionTest : public ::testing::Test
{
protected:
    // A variable whose value names where the result goes, and one per parameter.
    std::shared_ptr<Variable> holder(const std::string& name, std::int32_t value)
    {
        // The range only has to be wide enough for the variable and string indices stored here.
        // setParameterVariable keeps a bare pointer, so the variable has to live on in the system
        // once the returned handle is dropped.
        h.intVariable(name, -1000000, 1000000, value);
        return h.system().getVariableHandle(h.indexOf(name));
    }

    void call(FFIFunction& external)
    {
        // The context works on the harness's own state, so what a call writes can be read
        // afterwards with h.value and h.doubleValue.
        EvaluationContext context(&h.state());
        external.call(context, h.system(), position);
    }

    Harness h;
    BoundsFromConstants compiler;
    // An arbitrary place, distinct enough to recognise when an error hands it back.
    const TIRNA::position_t position{40, 50};
};

TEST_F(FFIFunctionTest, ADoubleGoesInAndItsResultIsStored)
{
    h.doubleVariable("x", 2.5);
    h.doubleVariable("out");
    FFIFunction halve(function(primitive(TIRNA::DOUBLE), {primitive(TIRNA::DOUBLE)}),
                      SampleLibrary::symbol("sampleHalve"), compiler);
    // The holder contains the index of "out", so the 1.25 lands in "out" and not in "return".
    halve.setResultVariable(holder("return", static_cast<std::int32_t>(h.indexOf("out"))));
    halve.setParameterVariable(0, h.system().getVariable(h.indexOf("x")));
    call(halve);
    EXPECT_EQ(lastReal(), 2.5);
    EXPECT_EQ(h.doubleValue("out"), 1.25);
}

TEST_F(FFIFunctionTest, AReferenceIsWrittenBackUnlessItsParameterIsConstant)
{
    h.intVariable("v", 0, 10, 4);
    FFIFunction addOne(function(primitive(TIRNA::VOID_TYPE), {referenceTo(primitive(TIRNA::INT))}),
                       SampleLibrary::symbol("sampleAddOne"), compiler);
    // The value of "p" is the index of "v": the function gets a pointer to a cell holding 4, and
    // the cell's 5 is copied back to "v".
    addOne.setParameterVariable(0, holder("p", static_cast<std::int32_t>(h.indexOf("v"))).get());
    call(addOne);
    EXPECT_EQ(lastInteger(), 4);
    EXPECT_EQ(h.value("v"), 5);

    // The same target, now named by a constant: the function sees 5 and raises its cell to 6, but
    // "v" must still read 5 afterwards.
    h.constant("constantParameter", static_cast<std::int32_t>(h.indexOf("v")));
    addOne.setParameterVariable(0, h.system().getVariable(h.indexOf("constantParameter")));
    call(addOne);
    EXPECT_EQ(lastInteger(), 5);
    EXPECT_EQ(h.value("v"), 5);
}

TEST_F(FFIFunctionTest, ArraysTravelByReference)
{
    // The elements occupy consecutive indices from first on, which is why first + 1 and first + 2
    // address a[1] and a[2]. The empty result shows that the stores ran without an error and left
    // nothing on the stack.
    const std::uint32_t first = h.intArray("a", 3, -100, 100);
    EXPECT_EQ(h.run("storeIPop " + std::to_string(first) + " 1; storeIPop " + std::to_string(first + 1) +
                    " -2; storeIPop " + std::to_string(first + 2) + " 3; halt"),
              "");
    FFIFunction doubleAll(function(primitive(TIRNA::VOID_TYPE), {referenceTo(intArray(0, 2))}),
                          SampleLibrary::symbol("sampleDoubleAll"), compiler);
    doubleAll.setParameterVariable(0, holder("p", static_cast<std::int32_t>(first)).get());
    call(doubleAll);
    // The library noted the elements as they arrived, 1, -2 and 3, while the model's array now
    // holds the doubled values.
    EXPECT_EQ(lastElement(0), 1);
    EXPECT_EQ(lastElement(1), -2);
    EXPECT_EQ(lastElement(2), 3);
    EXPECT_EQ(h.value("a[0]"), 2);
    EXPECT_EQ(h.value("a[1]"), -4);
    EXPECT_EQ(h.value("a[2]"), 6);
}

TEST_F(FFIFunctionTest, APointerResultFillsTheTwoFieldsOfAStruct)
{
    // Each half can be any 32-bit pattern, so both variables need the full range. The minimum is
    // written as a subtraction because 2147483648 does not fit an int.
    h.intVariable("low", -2147483647 - 1, 2147483647);
    h.intVariable("high", -2147483647 - 1, 2147483647);
    const type_t handle =
        type_t::createRecord({primitive(TIRNA::INT), primitive(TIRNA::INT)}, {"low", "high"});
    FFIFunction pointer(function(handle, {}), SampleLibrary::symbol("samplePointer"), compiler);
    // Only the index of the first field is given; the second half goes to the variable declared
    // right after it, so "low" and "high" must stay adjacent and in this order.
    pointer.setResultVariable(holder("return", static_cast<std::int32_t>(h.indexOf("low"))));
    call(pointer);
    // Together the halves make the address 1 * 4294967296 + 2 = 4294967298.
    EXPECT_EQ(h.value("low"), 2);
    EXPECT_EQ(h.value("high"), 1);
}

TEST_F(FFIFunctionTest, StringsAndBooleans)
{
    h.system().strings = {"first", "second!"};
    h.intVariable("n", 0, 100);
    FFIFunction length(function(primitive(TIRNA::INT), {referenceTo(primitive(TIRNA::STRING))}),
                       SampleLibrary::symbol("sampleLength"), compiler);
    length.setResultVariable(holder("return", static_cast<std::int32_t>(h.indexOf("n"))));
    // For a string the parameter's value is an index into the system's strings: 1 selects
    // "second!", whose length is 7.
    length.setParameterVariable(0, holder("s", 1).get());
    call(length);
    EXPECT_STREQ(lastText(), "second!");
    EXPECT_EQ(h.value("n"), 7);

    h.intVariable("flag", 0, 1, 0);
    FFIFunction negation(function(primitive(TIRNA::BOOL), {primitive(TIRNA::BOOL)}),
                         SampleLibrary::symbol("sampleNot"), compiler);
    // "flag" is both argument and result target. Each call reads it anew before storing, so two
    // calls turn 0 into 1 and back into 0.
    negation.setResultVariable(holder("to", static_cast<std::int32_t>(h.indexOf("flag"))));
    negation.setParameterVariable(0, h.system().getVariable(h.indexOf("flag")));
    call(negation);
    EXPECT_EQ(h.value("flag"), 1);
    call(negation);
    EXPECT_EQ(h.value("flag"), 0);
}

TEST_F(FFIFunctionTest, ARefusedResultIsAnOutOfRangeError)
{
    h.intVariable("small", 0, 5);
    h.doubleVariable("x", 7);
    FFIFunction halve(function(primitive(TIRNA::DOUBLE), {primitive(TIRNA::DOUBLE)}),
                      SampleLibrary::symbol("sampleHalve"), compiler);
    halve.setResultVariable(holder("return", static_cast<std::int32_t>(h.indexOf("small"))));
    halve.setParameterVariable(0, h.system().getVariable(h.indexOf("x")));
    EXPECT_EQ(h.value("small"), 0);
    h.doubleVariable("big", 100);
    // Rebinding replaces the earlier variable. Half of 100 is 50, outside the 0 to 5 of "small".
    halve.setParameterVariable(0, h.system().getVariable(h.indexOf("big")));
    try {
        call(halve);
        // FAIL returns from the test, so the checks after the block run only when the error was
        // thrown.
        FAIL() << "no error";
    } catch (const CannotEvaluateExpression& error) {
        EXPECT_STREQ(error.what(), "Assignment of value '50' to variable 'small' is out of range");
        EXPECT_EQ(error.getPosition(), position);
    }
    EXPECT_EQ(h.value("small"), 0);

    // "w" already stands at its upper bound, so the write-back of 5 is refused and the old 4 must
    // remain. This covers refusal on the way back through a reference, as opposed to a result.
    h.intVariable("w", 0, 4, 4);
    FFIFunction addOne(function(primitive(TIRNA::VOID_TYPE), {referenceTo(primitive(TIRNA::INT))}),
                       SampleLibrary::symbol("sampleAddOne"), compiler);
    addOne.setParameterVariable(0, holder("p", static_cast<std::int32_t>(h.indexOf("w"))).get());
    EXPECT_THROW(call(addOne), CannotEvaluateExpression);
    EXPECT_EQ(h.value("w"), 4);

    // Array elements go back in order until one is refused.
    const std::uint32_t first = h.intArray("n", 3, 0, 5);
    EXPECT_EQ(h.run("storeIPop " + std::to_string(first) + " 1; storeIPop " + std::to_string(first + 1) +
                    " 2; storeIPop " + std::to_string(first + 2) + " 3; halt"),
              "");
    FFIFunction doubleAll(function(primitive(TIRNA::VOID_TYPE), {referenceTo(intArray(0, 2))}),
                          SampleLibrary::symbol("sampleDoubleAll"), compiler);
    doubleAll.setParameterVariable(0, holder("q", static_cast<std::int32_t>(first)).get());
    try {
        call(doubleAll);
        FAIL() << "no error";
    } catch (const CannotEvaluateExpression& error) {
        EXPECT_STREQ(error.what(), "Assignment of value '6' to variable 'n[2]' is out of range");
    }
    // The elements written before the refusal are not rolled back: 2 and 4 stay, and n[2] keeps
    // its original 3 because 6 exceeds 5.
    EXPECT_EQ(h.value("n[0]"), 2);
    EXPECT_EQ(h.value("n[1]"), 4);
    EXPECT_EQ(h.value("n[2]"), 3);
}

TEST_F(FFIFunctionTest, DeclarationsThatCannotBeCalledAreRefused)
{
    // A declared type and the exact text its refusal must carry; rewording a message in the
    // constructor means changing it here too.
    struct Refusal
    {
        type_t type;
        const char* message;
    };
    const type_t triple = type_t::createRecord({primitive(TIRNA::INT), primitive(TIRNA::INT), primitive(TIRNA::INT)},
                                               {"a", "b", "c"});
    // Two int fields are accepted as a pointer by value, as the struct result above shows; the
    // table uses this type behind a reference, where it is refused.
    const type_t pair = type_t::createRecord({primitive(TIRNA::INT), primitive(TIRNA::INT)}, {"a", "b"});
    // Its element kind is what gets it refused, since a reference to an int array is accepted.
    const type_t clockArray = type_t::createArray(
        primitive(TIRNA::CHANNEL), type_t::createRange(primitive(TIRNA::INT), TIRNA::expression_t::createConstant(0),
                                                       TIRNA::expression_t::createConstant(1)));
    const Refusal table[] = {
        {function(primitive(TIRNA::VOID_TYPE), {intArray(0, 2)}), "Arrays have to be send as refferences!"},
        {function(referenceTo(primitive(TIRNA::INT)), {}),
         "Reference return-type for external function not yet supported"},
        {function(primitive(TIRNA::VOID_TYPE), {primitive(TIRNA::SCALAR)}),
         "Type for external function not yet supported"},
        {function(primitive(TIRNA::VOID_TYPE), {referenceTo(pair)}), "Type for external function not yet supported"},
        {function(primitive(TIRNA::VOID_TYPE), {referenceTo(clockArray)}),
         "Array type not supported for Foreign Functions"},
        {function(primitive(TIRNA::VOID_TYPE), {triple}),
         "Records are currently used for external pointers - thus must have one integer-field for 32 bit "
         "platform, two for a 64 bit platform."},
    };
    for (const Refusal& refusal : table) {
        try {
            // The refusal has to come from the constructor, so any existing symbol will do; it is
            // not called. ADD_FAILURE, unlike FAIL, lets the remaining rows run.
            FFIFunction refused(refusal.type, SampleLibrary::symbol("samplePointer"), compiler);
            ADD_FAILURE() << "accepted: " << refusal.message;
        } catch (const LogicError& error) {
            EXPECT_STREQ(error.what(), refusal.message);
        }
    }
}

TEST_F(FFIFunctionTest, TheEcallInstructionCallsThroughTheProgram)
{
    h.doubleVariable("x", 3);
    h.doubleVariable("out");
    auto halve = std::make_unique<FFIFunction>(function(primitive(TIRNA::DOUBLE), {primitive(TIRNA::DOUBLE)}),
                                               SampleLibrary::symbol("sampleHalve"), compiler);
    halve->setResultVariable(holder("return", static_cast<std::int32_t>(h.indexOf("out"))));
    halve->setParameterVariable(0, h.system().getVariable(h.indexOf("x")));
    // The program takes ownership, so the variables are bound before the move, after which the
    // local pointer is empty. The constant gives the returned number a name that the instruction
    // text can push.
    h.constant("halve", h.program().addExternal(std::move(halve)));
    // ecall consumes the pushed function number and leaves the 5 below it; the result travels
    // through "out" and not through the stack.
    EXPECT_EQ(h.run("push 5; push halve; ecall; halt"), "5");
    EXPECT_EQ(h.doubleValue("out"), 1.5);
}

}  // namespace

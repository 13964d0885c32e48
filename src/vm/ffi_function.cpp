/*
 * Calls native functions through libffi on behalf of a running model. Construction translates the
 * declared function type into a libffi call description and gives each argument fixed storage,
 * whose address libffi reads on every call. A call then copies model variables into that storage,
 * runs the function, stores its result, and finally copies arguments passed by reference back into
 * their variables. The storage is reused from call to call, and the list of referenced variables
 * filled while passing arguments is walked in the same order when writing back. Construction does
 * not set the arguments' variables or the result variable, so they must be in place before the
 * first call.
 */
#include "vm/ffi_function.h"

#include "base/exceptions.h"
#include "model/expressions/evaluation_context.h"
#include "model/expressions/evaluation_error.h"
#include "model/system/system.h"
#include "model/expressions/variable.h"
#include "tirna/language/type.h"
#include "vm/compiler_callbacks.h"
#include "vm/floating_point.h"

#include <charconv>
#include <cstdlib>
#include <string>

namespace {

using TIRNA::type_t;

const char* const unsupportedType = "Type for external function not yet supported";

// The type without its typedef names and const qualifiers.
type_t unwrapped(type_t type)
{
    // Labels and const qualifiers can be nested in either order, so both are peeled in one loop.
    while (type.getKind() == TIRNA::LABEL || type.getKind() == TIRNA::CONSTANT)
        type = type[0];
    return type;
}

// BOOL is left out because it travels as one byte, not as a 32-bit integer.
bool isIntegerKind(TIRNA::kind_t kind)
{
    return kind == TIRNA::INT || kind == TIRNA::RANGE;
}

bool isDoubleKind(TIRNA::kind_t kind)
{
    return kind == TIRNA::DOUBLE || kind == TIRNA::CLOCK;
}

// Kinds whose reference is passed as a pointer to characters. They are input only: writeBack skips
// them.
bool isNameKind(TIRNA::kind_t kind)
{
    return kind == TIRNA::STRING || kind == TIRNA::CHANNEL || kind == TIRNA::BROADCAST;
}

// Returns the address of one of libffi's own type objects, and callers compare that address to
// recognise pointers. Both a record by value and any accepted reference therefore look the same
// here; Argument::passing tells them apart.
ffi_type* nativeTypeOf(const type_t& declared)
{
    const type_t type = unwrapped(declared);
    switch (type.getKind()) {
    case TIRNA::VOID_TYPE: return &ffi_type_void;
    case TIRNA::CLOCK:
    case TIRNA::DOUBLE: return &ffi_type_double;
    case TIRNA::INT:
    case TIRNA::RANGE: return &ffi_type_sint32;
    case TIRNA::BOOL: return &ffi_type_uint8;
    case TIRNA::STRING:
    case TIRNA::CHANNEL:
    case TIRNA::BROADCAST: return &ffi_type_sint8;
    case TIRNA::RECORD:
        // A native pointer kept in two integer fields, low half first.
        if (type.getRecordSize() != 2)
            throw LogicError("Records are currently used for external pointers - thus must have one "
                             "integer-field for 32 bit platform, two for a 64 bit platform.");
        return &ffi_type_pointer;
    // An array is accepted before the recursive call, which would throw for it; its element kind
    // is checked later by elementSize. For other kinds the recursion rejects unsupported types,
    // and a pointer result means a reference to a record or to another reference, which is
    // refused.
    case TIRNA::REF: {
        const type_t referenced = unwrapped(type[0]);
        if (referenced.getKind() == TIRNA::ARRAY || referenced.getKind() == TIRNA::STRING)
            return &ffi_type_pointer;
        if (nativeTypeOf(referenced) == &ffi_type_pointer)
            throw LogicError(unsupportedType);
        return &ffi_type_pointer;
    }
    case TIRNA::ARRAY: throw LogicError("Arrays have to be send as refferences!");
    default: throw LogicError(unsupportedType);
    }
}

// Bytes per element of an array passed by reference.
std::size_t elementSize(TIRNA::kind_t kind)
{
    // A record element is two 32-bit halves of a pointer, so it takes 8 bytes like a double.
    if (isDoubleKind(kind) || kind == TIRNA::RECORD)
        return 8;
    if (isIntegerKind(kind))
        return 4;
    if (kind == TIRNA::BOOL)
        return 1;
    throw LogicError("Array type not supported for Foreign Functions");
}

// to_chars writes the shortest text that reads back as the same double, so 0.1 stays 0.1. It adds
// no terminator, hence the length comes from result.ptr.
std::string shortest(double value)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

[[noreturn]] void refused(const std::string& value, const Variable& variable, const TIRNA::position_t& position)
{
    throw CannotEvaluateExpression(
        "Assignment of value '" + value + "' to variable '" + variable.getName() + "' is out of range", position, {},
        -1);
}

// A false return from setValue means the variable did not accept the value, and it is turned into
// an evaluation error, so callers need no check of their own.
void store(EvaluationContext& context, Variable& variable, std::int32_t value, const TIRNA::position_t& position)
{
    if (!variable.setValue(context, value, &position))
        refused(std::to_string(value), variable, position);
}

void storeDouble(EvaluationContext& context, Variable& variable, double value, const TIRNA::position_t& position)
{
    if (!variable.setFPValue(context, value, &position))
        refused(shortest(value), variable, position);
}

// The index is 64 bits wide so that callers can form sums such as first + 2 * element without
// 32-bit overflow.
Variable& variableAt(const System& system, std::int64_t index)
{
    return *system.getVariable(static_cast<std::uint64_t>(index));
}

}  // namespace

FFIFunction::FFIFunction(const TIRNA::type_t& type, void* function, CompilerCallbacks& compiler)
    : function(function)
{
    // type[0] is the return type and parameter i is type[i + 1], so a function of two parameters
    // has size 3.
    const std::size_t count = type.size() - 1;
    argTypes.resize(count);
    argValues.resize(count);
    // Sized once, before the loop: argValues will hold addresses inside these elements, and a
    // later resize could leave them dangling.
    arguments.resize(count);

    // Must be refused here, because nativeTypeOf maps a reference to the pointer type and the
    // result would then be handled like a record holding a pointer.
    if (unwrapped(type[0]).getKind() == TIRNA::REF)
        throw LogicError("Reference return-type for external function not yet supported");
    returnType = *nativeTypeOf(type[0]);

    for (std::size_t i = 0; i < count; ++i) {
        const type_t parameter = type[static_cast<std::uint32_t>(i + 1)];
        Argument& argument = arguments[i];
        argTypes[i] = nativeTypeOf(parameter);
        const type_t declared = unwrapped(parameter);
        // By-value arguments, records included, live in the cell itself, which passArguments
        // refills for each call.
        if (declared.getKind() != TIRNA::REF) {
            argument.kind = declared.getKind();
            argValues[i] = &argument.cell;
            continue;
        }
        const type_t referenced = unwrapped(declared[0]);
        if (referenced.getKind() == TIRNA::ARRAY) {
            // The bounds are evaluated once, so the element count and the buffer size are fixed
            // for the life of this object.
            const auto [lower, upper] = referenced.getArraySize().getRange();
            const std::int64_t lowest = compiler.evaluateConstant(lower);
            const std::int64_t highest = compiler.evaluateConstant(upper);
            argument.passing = Argument::Passing::ArrayReference;
            argument.kind = unwrapped(referenced[0]).getKind();
            // Bounds 0 and 9 give 10 elements; an empty range such as 3 to 2 gives 0 instead of a
            // negative count.
            argument.elementCount = highest >= lowest ? static_cast<std::uint64_t>(highest - lowest + 1) : 0;
            // The extra byte keeps the buffer non-empty even for zero elements, and the trailing
            // parentheses zero it. Three records need 3 * 8 + 1 = 25 bytes.
            argument.buffer.reset(new std::uint8_t[argument.elementCount * elementSize(argument.kind) + 1]());
            argument.pointer = argument.buffer.get();
        } else {
            argument.passing = Argument::Passing::Reference;
            argument.kind = referenced.getKind();
        }
        // libffi wants the address of each argument's value, and here the value is the pointer.
        // passArguments can thus redirect argument.pointer without touching argValues.
        argValues[i] = &argument.pointer;
    }

    // libffi keeps the addresses of returnType and the argTypes array in the cif instead of
    // copying them, so both must stay in place for as long as the cif is used.
    if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, static_cast<unsigned>(count), &returnType, argTypes.data()) != FFI_OK)
        throw LogicError("An error occured when preparing the external function");
}

FFIFunction::~FFIFunction() = default;

void FFIFunction::call(EvaluationContext& context, System& system, const TIRNA::position_t& position)
{
    // Entries left by an earlier call, including one that ended in an exception, would put
    // writeBack out of step with the arguments.
    referenced.clear();
    passArguments(context, system, position);
    callAndStoreResult(context, system, position);
    writeBack(context, system, position);
}

void FFIFunction::passArguments(EvaluationContext& context, System& system, const TIRNA::position_t& position)
{
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        Argument& argument = arguments[i];
        Variable& parameter = *argument.variable;
        if (argTypes[i] != &ffi_type_pointer) {
            if (isDoubleKind(argument.kind))
                argument.cell.real = parameter.getFPValue(context, &position);
            else
                argument.cell.integer = parameter.getValue(context, &position);
            continue;
        }
        switch (argument.passing) {
        case Argument::Passing::Value: {
            // A struct holding a pointer: the previous variable is its first field.
            const auto last = static_cast<std::int64_t>(parameter.getIndex());
            // The parameter variable is the record's last field: if its index is 7, the low half
            // comes from variable 6 and the high half from variable 7.
            argument.cell.halves[0] = variableAt(system, last - 1).getValue(context, &position);
            argument.cell.halves[1] = parameter.getValue(context, &position);
            break;
        }
        case Argument::Passing::ArrayReference: {
            // The parameter's value is the index of the first element's variable. With value 12,
            // three integers are variables 12 to 14, while three records take 12 to 17, two each.
            const std::int64_t first = parameter.getValue(context, &position);
            for (std::uint64_t j = 0; j < argument.elementCount; ++j) {
                const auto element = static_cast<std::int64_t>(j);
                if (isIntegerKind(argument.kind)) {
                    reinterpret_cast<std::int32_t*>(argument.buffer.get())[j] =
                        variableAt(system, first + element).getValue(context, &position);
                } else if (isDoubleKind(argument.kind)) {
                    reinterpret_cast<double*>(argument.buffer.get())[j] =
                        variableAt(system, first + element).getFPValue(context, &position);
                } else if (argument.kind == TIRNA::BOOL) {
                    argument.buffer[j] = variableAt(system, first + element).getValue(context, &position) != 0;
                } else {
                    // Only RECORD gets here, since elementSize rejected the remaining kinds during
                    // construction.
                    auto* halves = reinterpret_cast<std::int32_t*>(argument.buffer.get()) + 2 * j;
                    halves[0] = variableAt(system, first + 2 * element).getValue(context, &position);
                    halves[1] = variableAt(system, first + 2 * element + 1).getValue(context, &position);
                }
            }
            break;
        }
        case Argument::Passing::Reference: {
            // What this number means depends on the kind: an index into the string table, a
            // channel, or the index of the variable referred to.
            const std::int32_t value = parameter.getValue(context, &position);
            if (argument.kind == TIRNA::STRING) {
                argument.pointer = const_cast<char*>(system.strings.at(static_cast<std::size_t>(value)).c_str());
            } else if (argument.kind == TIRNA::CHANNEL || argument.kind == TIRNA::BROADCAST) {
                argument.pointer = const_cast<char*>(system.channelName(value).c_str());
            } else {
                Variable& target = variableAt(system, value);
                if (isDoubleKind(argument.kind))
                    argument.cell.real = target.getFPValue(context, &position);
                else
                    argument.cell.integer = target.getValue(context, &position);
                // The function works on a copy. The variable changes only in writeBack, through
                // the checked stores.
                argument.pointer = &argument.cell;
                referenced.push_back(&target);
            }
            break;
        }
        }
    }
}

void FFIFunction::callAndStoreResult(EvaluationContext& context, System& system, const TIRNA::position_t& position)
{
    // resultVariable is not evaluated for a void function, so it is not needed there.
    if (returnType.type == FFI_TYPE_VOID) {
        ffi_arg ignored = 0;
        ffi_call(&cif, FFI_FN(function), &ignored, argValues.data());
        return;
    }
    // The destination is settled before the function runs and before writeBack changes any
    // variable.
    const std::int64_t targetIndex = resultVariable->evaluate(context);
    Variable& target = variableAt(system, targetIndex);
    switch (returnType.type) {
    case FFI_TYPE_SINT32:
    case FFI_TYPE_UINT8: {
        // libffi widens integer results narrower than a register to ffi_arg, so the buffer must
        // have that width; the cast then keeps the low 32 bits.
        ffi_arg result = 0;
        ffi_call(&cif, FFI_FN(function), &result, argValues.data());
        store(context, target, static_cast<std::int32_t>(result), position);
        break;
    }
    case FFI_TYPE_DOUBLE: {
        double result = 0;
        ffi_call(&cif, FFI_FN(function), &result, argValues.data());
        // The result is stored twice, first in its 32-bit integer form and then as the full
        // double. Either store can refuse the value and end the call.
        store(context, target, fp::truncateToInt32(result), position);
        storeDouble(context, target, result, position);
        break;
    }
    case FFI_TYPE_POINTER: {
        void* result = nullptr;
        ffi_call(&cif, FFI_FN(function), &result, argValues.data());
        // A result of 0x0000000500000010 is stored as 16 in the target and 5 in the next variable.
        // The target index names the first field, whereas a record argument is named by its last.
        const auto bits = reinterpret_cast<std::uintptr_t>(result);
        store(context, target, static_cast<std::int32_t>(bits & 0xffffffffu), position);
        store(context, variableAt(system, targetIndex + 1), static_cast<std::int32_t>(bits >> 32), position);
        break;
    }
    // A type that can be described but not stored, such as a STRING result, is refused here before
    // the function runs.
    default: throw LogicError(unsupportedType);
    }
}

// Values are stored one by one, and a refused value throws at once; stores already made are not
// undone here.
void FFIFunction::writeBack(EvaluationContext& context, System& system, const TIRNA::position_t& position)
{
    auto nextReferenced = referenced.begin();
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        Argument& argument = arguments[i];
        if (argTypes[i] != &ffi_type_pointer || argument.passing == Argument::Passing::Value)
            continue;
        // Names were not added to the referenced list, so they must be skipped before the iterator
        // advances.
        if (argument.passing == Argument::Passing::Reference && isNameKind(argument.kind))
            continue;
        // The variable named by a scalar reference was remembered even when the parameter
        // is constant; keep the two lists in step.
        Variable* target = argument.passing == Argument::Passing::Reference ? *nextReferenced++ : nullptr;
        if (argument.variable->isConstant())
            continue;
        if (target != nullptr) {
            if (isDoubleKind(argument.kind))
                storeDouble(context, *target, argument.cell.real, position);
            else
                store(context, *target, argument.cell.integer, position);
            continue;
        }
        const std::int64_t first = argument.variable->getValue(context, &position);
        for (std::uint64_t j = 0; j < argument.elementCount; ++j) {
            const auto element = static_cast<std::int64_t>(j);
            Variable& variable = variableAt(system, first + element);
            // A constant element ends the copy for the remaining elements as well. Clocks are
            // exempt and are written even when they report themselves constant.
            if (variable.isConstant() && variable.getKind() != Variable::clockKind)
                break;
            if (isIntegerKind(argument.kind)) {
                store(context, variable, reinterpret_cast<std::int32_t*>(argument.buffer.get())[j], position);
            } else if (isDoubleKind(argument.kind)) {
                storeDouble(context, variable, reinterpret_cast<double*>(argument.buffer.get())[j], position);
            } else if (argument.kind == TIRNA::BOOL) {
                // Any non-zero byte counts as true, so 255 is stored as 1.
                store(context, variable, argument.buffer[j] != 0 ? 1 : 0, position);
            } else if (argument.kind == TIRNA::RECORD) {
                // Element 2 uses halves 4 and 5 of the buffer and the variables first + 4 and
                // first + 5, the layout passArguments read from.
                const auto* halves = reinterpret_cast<std::int32_t*>(argument.buffer.get()) + 2 * j;
                store(context, variableAt(system, first + 2 * element), halves[0], position);
                store(context, variableAt(system, first + 2 * element + 1), halves[1], position);
            } else {
                throw LogicError(unsupportedType);
            }
        }
    }
}

#ifndef VASKEL_VM_FFI_FUNCTION_H
#define VASKEL_VM_FFI_FUNCTION_H

// `FFIFunction`: a prepared call of a function that a model imports from a shared library.
//
// The compiler makes one per imported function from the declared type and the resolved
// symbol address, registers it with `Program::addExternal`, and then names the function's
// result variable and each parameter's variable. At run time the `ecall` instruction calls
// `call`, which converts the arguments from the model's variables to native values, calls
// through libffi, stores the result and copies the values behind reference parameters back.
//
// How declared types map to native ones:
//   void -> void; clock, double -> double; int, bounded int -> int32; bool -> uint8;
//   string, chan -> int8; a struct of two int fields -> a pointer (low half in the first
//   field, high half in the second); a reference -> a pointer: to a buffer for an array, to
//   the characters for a string or a channel's name, to a value cell otherwise.
// Declarations outside this table are refused by the constructor with LogicError (the
// compiler reports it as a compile error of the function); so are arrays passed by value.
//
// Arguments, cells and buffers live in the object, so one call of a function must end
// before the next begins (one thread). Owned by its Program.

#include "tirna/language/kinds.h"

#include <ffi.h>

#include <cstdint>
#include <memory>
#include <vector>

class CompilerCallbacks;
class EvaluationContext;
class System;
class Variable;

namespace TIRNA {
class type_t;
}

class FFIFunction
{
public:
    // Prepares the call of the function at `function` whose declared type is `type` (result
    // first, then the parameters); the index bounds of array parameters are evaluated with
    // `compiler`. Throws LogicError for a declaration that cannot be called.
    FFIFunction(const TIRNA::type_t& type, void* function, CompilerCallbacks& compiler);
    virtual ~FFIFunction();
    FFIFunction(const FFIFunction&) = delete;
    FFIFunction& operator=(const FFIFunction&) = delete;

    // The variable whose value names where the result goes.
    void setResultVariable(std::shared_ptr<Variable> variable) { resultVariable = std::move(variable); }
    // The variable through which the caller passes parameter `index`.
    void setParameterVariable(std::size_t index, Variable* variable) { arguments[index].variable = variable; }
    std::size_t getParameterCount() const noexcept { return arguments.size(); }

    // One call. A result or write-back that its variable refuses fails with
    // CannotEvaluateExpression at `position`.
    void call(EvaluationContext& context, System& system, const TIRNA::position_t& position);

private:
    // How a parameter travels, and its native storage.
    struct Argument
    {
        enum class Passing { Value, ArrayReference, Reference };

        Passing passing = Passing::Value;
        // The parameter's kind (wrappers removed) for a value; the element kind for an array
        // reference; the referenced kind for another reference.
        TIRNA::kind_t kind = TIRNA::UNKNOWN;
        std::uint64_t elementCount = 0;
        // A value, a referenced value, or a struct's two halves.
        union {
            std::int32_t integer;
            double real;
            std::int32_t halves[2];
            std::uint64_t raw;
        } cell{};
        // What a reference passes: the buffer, the cell or a name's characters.
        void* pointer = nullptr;
        std::unique_ptr<std::uint8_t[]> buffer;
        Variable* variable = nullptr;
    };

    void passArguments(EvaluationContext& context, System& system, const TIRNA::position_t& position);
    void callAndStoreResult(EvaluationContext& context, System& system, const TIRNA::position_t& position);
    void writeBack(EvaluationContext& context, System& system, const TIRNA::position_t& position);

    void* function;
    ffi_cif cif{};
    ffi_type returnType{};
    std::vector<ffi_type*> argTypes;
    std::vector<void*> argValues;
    std::vector<Argument> arguments;
    std::shared_ptr<Variable> resultVariable;
    // The variables named by scalar references during one call, in parameter order.
    std::vector<Variable*> referenced;
};

#endif

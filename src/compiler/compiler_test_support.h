#pragma once
// Test fixture of the compiler: global declarations parsed into a document, type-checked and
// compiled; expressions over them parsed, typed and compiled into the same program; the
// instructions of a piece of code as text; runs of compiled code over a state.

#include "base/exceptions.h"
#include "compiler/compiler.h"
#include "model/states/discrete_state.h"
#include "model/expressions/evaluation_context.h"
#include "model/system/system.h"
#include "model/expressions/variable.h"
#include "tirna/typechecker/typechecker.h"
#include "tirna/typechecker/typechecker_test_support.h"
#include "vm/program.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

namespace compiler_test {

class CompilerFixture : public ::testing::Test
{
protected:
    // Declares and type-checks the globals; false (with the first error reported) when the
    // document has errors.
    void declare(const std::string& text)
    {
        declarations = text;
        TIRNA::testing_support::declare(document, text);
        ASSERT_FALSE(document.hasErrors()) << document.getErrors().front().message;
        TIRNA::TypeChecker checker(document);
        document.accept(checker);
        ASSERT_FALSE(document.hasErrors()) << document.getErrors().front().message;
        compiler = std::make_unique<Compiler>(&document);
    }

    // Declares and compiles the globals.
    void compile(const std::string& text)
    {
        declare(text);
        system = compiler->compileSystem();
    }

    // Declares and compiles the globals that fail to compile: the error's message and the
    // declaration text it points at ("no error" when they compile).
    std::pair<std::string, std::string> failure(const std::string& text)
    {
        declare(text);
        try {
            compiler->compileSystem();
        } catch (const CompileError& error) {
            return {error.what(), textAt(error.getPosition())};
        }
        return {"no error", ""};
    }

    TIRNA::expression_t expression(const std::string& text)
    {
        TIRNA::expression_t e = TIRNA::testing_support::parseExpression(document, text);
        EXPECT_FALSE(e.empty()) << text;
        TIRNA::TypeChecker checker(document);
        EXPECT_TRUE(checker.typeExpression(e)) << text << ": "
                                               << (document.hasErrors() ? document.getErrors().front().message : "");
        return e;
    }

    Program& program() { return *compiler->getProgram(); }

    // The instructions from `from` to the end: "push 5; halt".
    std::string instructionsFrom(std::size_t from) const
    {
        const Program& code = *compiler->getProgram();
        std::string text;
        for (std::size_t p = from; p < code.size();) {
            const Opcode op = code.opcodeAt(p);
            if (!text.empty())
                text += "; ";
            text += opcode::mnemonic(op);
            const std::size_t operands = opcode::operandCount(op);
            for (std::size_t i = 1; i <= operands; ++i)
                text += " " + std::to_string(static_cast<std::int32_t>(code.word(p + i)));
            p += 1 + operands;
        }
        return text;
    }

    // Compiles the expression as a value and answers its instructions.
    std::string valueCode(const std::string& text)
    {
        const std::size_t start = program().markLabel();
        compiler->compileValue(expression(text));
        return instructionsFrom(start);
    }

    // Compiles the expression and answers its instructions.
    std::string code(const std::string& text)
    {
        const std::size_t start = program().markLabel();
        compiler->compileExpression(expression(text));
        return instructionsFrom(start);
    }

    // Compiles the expression as a value, runs it over the fixture's state and answers the
    // top of the stack.
    std::int32_t run(const std::string& text)
    {
        const std::size_t start = program().markLabel();
        const TIRNA::expression_t e = expression(text);
        compiler->compileValue(e);
        program().emit(e.getPosition(), Opcode::Halt);
        EvaluationContext context(&currentState());
        const std::uint32_t top = program().execute(context, static_cast<std::int32_t>(start));
        return program().getIntStack()[top];
    }

    DiscreteState& currentState()
    {
        if (!state) {
            state = std::make_unique<DiscreteState>(*system);
            EvaluationContext context(state.get());
            for (Variable* variable : system->storedVariables) {
                if (variable->getKind() == Variable::fpKind)
                    variable->setFPValue(context, variable->getFPInitial(), nullptr);
                else
                    variable->setValue(context, variable->getInitial(), nullptr);
            }
        }
        return *state;
    }

    std::int32_t value(const std::string& name)
    {
        EvaluationContext context(&currentState());
        return system->findVariable(name)->getValue(context, nullptr);
    }

    std::uint64_t address(const std::string& name) const
    {
        const auto& variable = system->findVariable(name);
        if (!variable)
            throw std::runtime_error("no variable named " + name);
        return variable->getIndex();
    }

    std::string variables() const
    {
        std::ostringstream out;
        system->printVariables(out);
        return out.str();
    }

    // The declaration text that a position covers.
    std::string textAt(const TIRNA::position_t& position) const
    {
        const std::uint32_t start = document.findPosition(position.start).position;
        if (position.start < start || position.end < position.start || position.end - start > declarations.size())
            return "<" + std::to_string(position.start) + "," + std::to_string(position.end) + ">";
        return declarations.substr(position.start - start, position.end - position.start);
    }

    std::string declarations;
    TIRNA::TimedAutomataSystem document;
    std::unique_ptr<Compiler> compiler;
    std::shared_ptr<System> system;
    std::unique_ptr<DiscreteState> state;
};

}  // namespace compiler_test

#pragma once
// Test support of the compiler: a whole model written as text, parsed, type-checked and
// compiled the way the engine does it; expressions over its globals compiled into the same
// program.

#include "compiler/compiler.h"
#include "model/system/system.h"
#include "tirna/loading/loaders.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace compiler_test {

struct CompiledModel
{
    // Loads the model text; the document's first error, if any, becomes a runtime_error.
    explicit CompiledModel(const std::string& text)
    {
        if (!loadXTAString(text.c_str(), &document, true))
            throw std::runtime_error("model refused: " +
                                     (document.hasErrors() ? document.getErrors().front().message : text));
        compiler = std::make_unique<Compiler>(&document);
    }

    // The compilation the engine runs.
    System& compile()
    {
        system = compiler->compileSystem();
        return *system;
    }

    // An expression over the globals, type-checked.
    TIRNA::expression_t expression(const std::string& text)
    {
        TIRNA::expression_t e = parseCheckedExpression(text.c_str(), &document, true);
        if (e.empty())
            throw std::runtime_error("expression refused: " + text);
        return e;
    }

    ExpressionAnalyser& analyser() { return compiler->getAnalyser(); }

    // The messages of the errors recorded in the document, separated by blanks.
    std::string errors()
    {
        std::string text;
        for (const auto& error : document.getErrors())
            text += (text.empty() ? "" : " ") + error.message;
        return text;
    }

    TIRNA::TimedAutomataSystem document;
    std::unique_ptr<Compiler> compiler;
    std::shared_ptr<System> system;
};

// The message of the CompileError that compiling the model raises; "" when none.
inline std::string compileErrorOf(const std::string& text)
{
    CompiledModel model(text);
    try {
        model.compile();
    } catch (const CompileError& error) {
        return error.what();
    }
    return "";
}

}  // namespace compiler_test

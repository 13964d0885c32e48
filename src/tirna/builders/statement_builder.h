#pragma once
// The builder layer of declarations and function bodies: array and structure types, type
// definitions, variables with their initialisers, parameters, functions with their statement
// trees, and functions imported from shared libraries.
//
// The class is abstract: where a variable or a function goes (the global declarations, a
// template's, a function's locals) is for the derived builder to say through addVariable and
// addFunction. Everything else works on the stacks of the expression layer; errors are
// reported through handleError, at the current position, except where an operation says it
// throws a TypeException (which the grammar action reports the same way).
//
// While a function body is built, `blocks` holds the open blocks, innermost last: the bottom
// entry is the function's body, owned by its function record; the entries above it are owned
// by this builder until blockEnd attaches each to its enclosing block.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tirna/builders/expression_builder.h"
#include "tirna/language/statement.h"

namespace TIRNA {

class StatementBuilder : public ExpressionBuilder
{
public:
    /// Imported libraries are searched in the given directories, then by the platform
    /// loader's own search (an empty path is appended to the list).
    StatementBuilder(TimedAutomataSystem& document, std::vector<std::filesystem::path> librarySearchPaths);
    ~StatementBuilder() override;

    // Types.
    void typeArrayOfSize(uint32_t n) override;
    void typeArrayOfType(uint32_t n) override;
    void typeStruct(int32_t prefix, uint32_t fields) override;
    void structField(const char* name) override;

    // Declarations.
    void declTypeDef(const char* name) override;
    void declVar(const char* name, bool hasInitialiser) override;
    void declInitialieserList(uint32_t fields) override;
    void declFieldInit(const char* name) override;
    void declParameter(const char* name, bool isReference) override;
    void declFuncBegin(const char* name) override;
    void declFuncEnd() override;
    void dynamicLoad(const char* library) override;
    void declExternalFunc(const char* name, const char* alias) override;

    // Blocks and statements.
    void blockBegin() override;
    void blockEnd() override;
    void emptyStatement() override;
    void forBegin() override;
    void forEnd() override;
    void iterationBegin(const char* name) override;
    void iterationEnd(const char* name) override;
    void whileBegin() override;
    void whileEnd() override;
    void doWhileBegin() override;
    void doWhileEnd() override;
    void ifBegin() override;
    void ifCondition() override;
    void ifThen() override;
    void ifThenElse(bool hasElse) override;
    void exprStatement() override;
    void returnStatement(bool hasValue) override;
    void assertStatement() override;
    /// The inherited operation, then the check that a function does not call itself.
    void exprCallBegin() override;

    /// Adds a variable where the derived builder keeps declarations. Inside a function body
    /// its symbol must go into the innermost frame.
    virtual variable_t* addVariable(type_t type, const std::string& name, expression_t initialiser) = 0;
    /// Adds a function and makes its record currentFunction; false when the name was already
    /// declared there (the record is made all the same).
    virtual bool addFunction(type_t type, const std::string& name) = 0;

protected:
    /// True when a const prefix lies anywhere along the type's first children or in any field
    /// of a record.
    static bool hasConstantPart(const type_t& type);
    /// True when every leaf of the type is of one value class (0 integral, 1 clock, 2 double),
    /// strings fitting every class; arrays over scalar sets never pass.
    static bool isUniformValueType(type_t type, int valueClass);
    /// The types a variable may be initialised: uniform in one of the three classes.
    static bool isInitialisableType(const type_t& type);
    /// Adds to `target` the dependencies of the bounds of every range inside the type.
    static void addTypeDependencies(std::set<symbol_t>& target, const type_t& type);

    /// Closes a function body that a broken text left open (the parser gave up inside it, or
    /// its error recovery skipped the end): drops its open blocks and scopes, without checks.
    /// Does nothing outside function bodies.
    void abandonOpenFunction();

    /// Root frame collecting the parameters of the next function, template or instantiation.
    frame_t parameters;
    /// The function whose body is being built; null outside function bodies. Not owned.
    function_t* currentFunction = nullptr;
    /// The open blocks, innermost last (ownership as told above).
    std::vector<BlockStatement*> blocks;
    /// Fields declared and not yet taken by typeStruct; the two always have the same length.
    std::vector<type_t> fieldTypes;
    std::vector<std::string> fieldNames;
    std::vector<std::filesystem::path> librarySearchPaths;

private:
    BlockStatement& innermostBlock() { return *blocks.back(); }
    void append(std::unique_ptr<Statement> statement);
    /// Takes the last statement off the innermost block; an empty statement when the block
    /// is empty, which only a broken text can cause.
    std::unique_ptr<Statement> takeLast();
    /// A new frame for a function about to be opened: a sub-frame of the innermost one.
    frame_t functionFrame() const { return frame_t::createSubFrame(frames.back()); }
    /// Declares the function, opens its frame (made by functionFrame), moves the collected
    /// parameters into it and installs the body, which is over that frame.
    void openFunction(type_t type, const std::string& name, frame_t frame, std::unique_ptr<BlockStatement> body);
    /// Pops the return type and answers the function type (FUNCTION, or FUNCTION_EXTERNAL for
    /// an imported one) over it and the collected parameters.
    type_t popFunctionType(bool external);

    /// Depth of the frame stack before the current function's frame was pushed.
    size_t functionFrameDepth = 0;
    /// The library of the import being read; null when its loading failed.
    void* importedLibrary = nullptr;
};

}  // namespace TIRNA

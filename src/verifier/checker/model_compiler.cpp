/*
 * Forwards the checker's compile requests to one Compiler built over the caller's document. Calls
 * that compile a model or a query expression run inside translated(), which lets results through
 * and rethrows compile errors in the form the checker expects. The same Compiler serves every call
 * on an adapter, so query expressions are compiled against the state that compileSystem() left in
 * it.
 */
#include "verifier/checker/model_compiler.h"

#include "compiler/compiler.h"
#include "model/expressions/evaluation_error.h"

namespace {

// The model compiler behind the checker's interface. Its compile errors become
// CannotEvaluateExpression with the same message and position, an empty context text and
// no trace index, which the checker records in the document as the compiler's own.
class CompilerAdapter final : public ModelCompiler
{
public:
    explicit CompilerAdapter(TIRNA::TimedAutomataSystem& document) : compiler(&document) {}

    std::shared_ptr<System> compileSystem() override
    {
        return translated([&] { return compiler.compileSystem(); });
    }
    // This and the two scalarset getters bypass translated(), so an exception from them would
    // reach the caller unchanged. They describe the last compiled System, so compileSystem() has
    // to come first.
    std::int32_t largestClockAssignment() const override { return compiler.largestClockAssignment(); }
    bool hasScalarsets() const override { return compiler.hasScalarsets(); }
    // The address is passed on without its type, so the reader must cast it back to exactly the
    // type the compiler returns.
    const void* getScalarsetInfo() const override { return &compiler.getScalarsetInfo(); }
    std::int32_t evaluateConstant(const TIRNA::expression_t& expression) override
    {
        return translated([&] { return compiler.evaluateConstant(expression); });
    }
    std::shared_ptr<Expression> makeExpression(const TIRNA::expression_t& expression, bool isDouble) override
    {
        return translated([&] { return compiler.makeExpression(expression, isDouble); });
    }
    std::shared_ptr<Expression> makeZonePredicate(const TIRNA::expression_t& expression,
                                                  const std::shared_ptr<Expression>& deadlock) override
    {
        return translated([&] { return compiler.makeZonePredicate(expression, deadlock); });
    }
    std::shared_ptr<Expression> makeClockSup(const TIRNA::expression_t& clock) override
    {
        return translated([&] { return compiler.makeClockSup(clock); });
    }
    std::shared_ptr<Expression> makeClockInf(const TIRNA::expression_t& clock) override
    {
        return translated([&] { return compiler.makeClockInf(clock); });
    }
    std::shared_ptr<Expression> makeMitlFormula(const TIRNA::expression_t& formula) override
    {
        return translated([&] { return compiler.makeMitlFormula(formula); });
    }
    std::pair<std::int32_t, std::int32_t> getRange(const TIRNA::expression_t& expression) override
    {
        // Fetching the analyser happens inside the lambda too, so a compile error raised there is
        // also translated.
        const ValueRange range = translated([&] { return compiler.getAnalyser().getRange(expression); });
        return {range.lower, range.upper};
    }

private:
    // The return type follows the lambda's, so one wrapper serves integers, shared pointers and
    // ranges alike. Exceptions other than CompileError pass through untouched.
    template <typename Operation>
    static auto translated(Operation operation) -> decltype(operation())
    {
        try {
            return operation();
        } catch (const CompileError& error) {
            throw CannotEvaluateExpression(error.what(), error.getPosition(), "", -1);
        }
    }

    // The queries of the compiler that do not change it are not all marked const.
    mutable Compiler compiler;
};

}  // namespace

std::unique_ptr<ModelCompiler> makeModelCompiler(TIRNA::TimedAutomataSystem& document)
{
    return std::make_unique<CompilerAdapter>(document);
}

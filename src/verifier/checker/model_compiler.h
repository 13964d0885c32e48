#ifndef VASKEL_VERIFIER_CHECKER_MODEL_COMPILER_H
#define VASKEL_VERIFIER_CHECKER_MODEL_COMPILER_H

// ModelCompiler: what the model checker needs of the model compiler, and the one place
// where the compiler of this build is made for a document.
//
// The model checker makes one compiler per loaded document and keeps it as long as the
// compiled System: queries are compiled later against the compiler's symbol tables. It asks
// for the System (once per document), for facts the search assembly
// depends on, and for run-time expressions of query formulas.
//
// Failures: faults of the model or the query are thrown as CannotEvaluateExpression with
// the position of the fault (an adapter turns the compiler's own compile errors into that
// exception with an empty context text and no trace index, which the checker records the
// same way); internal errors as Bug.

#include "tirna/language/expression.h"
#include "tirna/document/system.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

class Expression;
class System;

class ModelCompiler
{
public:
    virtual ~ModelCompiler() = default;

    // Compiles the document into a new System.
    virtual std::shared_ptr<System> compileSystem() = 0;
    // The largest magnitude of a value an update of the last compiled System may assign a
    // clock (clock copies not counted); 0 when every clock assignment is a reset.
    virtual std::int32_t largestClockAssignment() const = 0;
    // Some update of the last compiled System assigns a clock a value other than 0.
    bool hasNonZeroClockAssignment() const { return largestClockAssignment() != 0; }
    // The last compiled System declares scalarsets; their description for the symmetry
    // stage (pipeline::key::SCALARSET_INFO).
    virtual bool hasScalarsets() const = 0;
    virtual const void* getScalarsetInfo() const = 0;

    // The integer value of a constant expression.
    virtual std::int32_t evaluateConstant(const TIRNA::expression_t& expression) = 0;
    // The run-time expression of an integer (or, with `isDouble`, double) expression.
    virtual std::shared_ptr<Expression> makeExpression(const TIRNA::expression_t& expression, bool isDouble) = 0;
    // The run-time predicate of a boolean formula with clock constraints; the keyword
    // deadlock becomes `deadlock` (which may be null when the formula has none).
    virtual std::shared_ptr<Expression> makeZonePredicate(const TIRNA::expression_t& expression,
                                                          const std::shared_ptr<Expression>& deadlock) = 0;
    // The supremum and infimum expressions of a clock for sup and inf queries.
    virtual std::shared_ptr<Expression> makeClockSup(const TIRNA::expression_t& clock) = 0;
    virtual std::shared_ptr<Expression> makeClockInf(const TIRNA::expression_t& clock) = 0;
    virtual std::shared_ptr<Expression> makeMitlFormula(const TIRNA::expression_t& formula) = 0;
    // The value range (lower end, upper end) of an integer expression.
    virtual std::pair<std::int32_t, std::int32_t> getRange(const TIRNA::expression_t& expression) = 0;
};

// Makes the compiler for a document (owned by the caller), or null when none can be made.
using ModelCompilerFactory = std::function<std::unique_ptr<ModelCompiler>(TIRNA::TimedAutomataSystem& document)>;

// The model compiler (src/compiler) for the document; the document must outlive it.
std::unique_ptr<ModelCompiler> makeModelCompiler(TIRNA::TimedAutomataSystem& document);

#endif

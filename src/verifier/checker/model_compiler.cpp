#include "verifier/checker/model_compiler.h"

// The adapter over the model compiler (src/compiler) belongs here: it makes the compiler for
// the document and forwards each operation, turning the compiler's compile errors into
// CannotEvaluateExpression. This build has no model compiler to adapt.
std::unique_ptr<ModelCompiler> makeModelCompiler(TIRNA::TimedAutomataSystem&)
{
    return nullptr;
}

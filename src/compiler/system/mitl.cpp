// MITL formulas of statistical queries become the run-time formula tree that the statistical
// checker monitors along simulated runs. Operands are compiled right before left, so a right
// atom's code lies before the left atom's in the program.

#include "base/exceptions.h"
#include "compiler/compiler.h"
#include "model/expressions/mitl.h"
#include "model/system/system.h"

#include <climits>

using TIRNA::expression_t;

namespace {

// The root of a compiled sub-formula as a formula node.
MitlExpr::Ptr asFormula(const std::shared_ptr<Expression>& compiled)
{
    auto formula = std::dynamic_pointer_cast<MitlExpr>(compiled);
    if (!formula)
        throw Bug("Not an MITL formula");
    return formula;
}

}  // namespace

std::shared_ptr<Expression> Compiler::makeMitlFormula(const expression_t& e)
{
    std::shared_ptr<Expression> result;
    switch (e.getKind()) {
    case TIRNA::MITL_UNTIL:
    case TIRNA::MITL_RELEASE: {
        const double upper = evaluateConstant(e.get(2));
        const double lower = evaluateConstant(e.get(1));
        MitlExpr::Ptr right = asFormula(makeMitlFormula(e.get(3)));
        MitlExpr::Ptr left = asFormula(makeMitlFormula(e.get(0)));
        if (e.getKind() == TIRNA::MITL_UNTIL)
            result = std::make_shared<MitlUntil>(std::move(left), std::move(right), lower, upper);
        else
            result = std::make_shared<MitlRelease>(std::move(left), std::move(right), lower, upper);
        break;
    }
    case TIRNA::MITL_CONJ:
    case TIRNA::MITL_DISJ: {
        MitlExpr::Ptr right = asFormula(makeMitlFormula(e.get(1)));
        MitlExpr::Ptr left = asFormula(makeMitlFormula(e.get(0)));
        if (e.getKind() == TIRNA::MITL_CONJ)
            result = std::make_shared<MitlConj>(std::move(left), std::move(right));
        else
            result = std::make_shared<MitlDisj>(std::move(left), std::move(right));
        break;
    }
    case TIRNA::MITL_NEXT: result = std::make_shared<MitlNext>(asFormula(makeMitlFormula(e.get(0)))); break;
    case TIRNA::MITL_ATOM: result = std::make_shared<MitlAtom>(makeZonePredicate(e.get(0), {}), e.get(0)); break;
    case TIRNA::MITL_EXISTS:
    case TIRNA::MITL_FORALL: {
        // One loop variable per quantifier occurrence; it holds the instance the body is
        // evaluated for.
        const bool exists = e.getKind() == TIRNA::MITL_EXISTS;
        std::shared_ptr<Variable> loopVariable =
            system->addStateMetaVariable(exists ? "EXISTS" : "FORALL", -1, INT_MAX, -1);
        loopVariable->setInternal(true);
        TIRNA::template_t& templ = dynamicTemplateNamed(e.get(1));
        pushDynamicBinding(e.get(0), loopVariable.get(), templ);
        MitlExpr::Ptr body;
        try {
            body = asFormula(makeMitlFormula(e.get(2)));
        } catch (...) {
            popDynamicBinding(e.get(0));
            throw;
        }
        popDynamicBinding(e.get(0));
        if (exists)
            result = std::make_shared<MitlExists>(std::move(loopVariable), std::move(body), templ.dynamicIndex);
        else
            result = std::make_shared<MitlForall>(std::move(loopVariable), std::move(body), templ.dynamicIndex);
        break;
    }
    default: throw Bug("Not an MITL formula");
    }
    result->setPosition(e.getPosition());
    return result;
}

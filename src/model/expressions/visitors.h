#ifndef VASKEL_MODEL_VISITORS_H
#define VASKEL_MODEL_VISITORS_H

// Visitors over run-time variables and expressions, through which the analyses (read and
// write sets, extrapolation bounds, memory regions) walk a compiled model.
//
// `VariableVisitor`: one operation per variable kind, each defaulting to the generic
// `visitVariable`, so a visitor that treats all variables alike overrides that one alone.
// `ExpressionVisitor` adds one abstract operation per expression class. A composite
// expression visits its operands first (through their own `accept`) and then calls its own
// operation; `DoubleConstant`, `ForeachExpr`, `DynamicSumExpression` and MITL formulas call
// nothing. No class calls `visitUnaryWrapper`; implement it like `visitClockSupExpr`.

class Variable;
class ConstantVariable;
class ConstantFPVariable;
class StateVariable;
class StateBitVariable;
class FPVariable;
class StateMetaVariable;
class StateMetaBitVariable;
class SystemMetaFPVariable;
class SystemMetaVariable;
class LocationVariable;
class ClockVariable;

class Product;
class CommaExpression;
class Constant;
class NotExpression;
class DeadlockExpr;
class NotDeadlockExpr;
class ClockExpr;
class AndExpr;
class OrExpr;
class SumExpr;
class SimpleConstraintExpr;
class ClockSupExpr;
class DoubleClockExpr;
class ProgramExpression;

class VariableVisitor
{
public:
    virtual ~VariableVisitor() = default;

    virtual void visitVariable(Variable& variable) = 0;
    virtual void visitConstantVariable(ConstantVariable& variable);
    virtual void visitConstantFPVariable(ConstantFPVariable& variable);
    virtual void visitStateVariable(StateVariable& variable);
    virtual void visitStateBitVariable(StateBitVariable& variable);
    virtual void visitFPVariable(FPVariable& variable);
    virtual void visitStateMetaVariable(StateMetaVariable& variable);
    virtual void visitStateMetaBitVariable(StateMetaBitVariable& variable);
    virtual void visitSystemMetaFPVariable(SystemMetaFPVariable& variable);
    virtual void visitSystemMetaVariable(SystemMetaVariable& variable);
    virtual void visitLocationVariable(LocationVariable& variable);
    virtual void visitClockVariable(ClockVariable& variable);
};

class ExpressionVisitor : public VariableVisitor
{
public:
    virtual void visitProduct(Product& expression) = 0;
    virtual void visitCommaExpression(CommaExpression& expression) = 0;
    virtual void visitConstant(Constant& expression) = 0;
    virtual void visitNotExpression(NotExpression& expression) = 0;
    virtual void visitDeadlockExpr(DeadlockExpr& expression) = 0;
    virtual void visitNotDeadlockExpr(NotDeadlockExpr& expression) = 0;
    virtual void visitClockExpr(ClockExpr& expression) = 0;
    virtual void visitAndExpr(AndExpr& expression) = 0;
    virtual void visitOrExpr(OrExpr& expression) = 0;
    virtual void visitSumExpr(SumExpr& expression) = 0;
    virtual void visitSimpleConstraintExpr(SimpleConstraintExpr& expression) = 0;
    virtual void visitClockSupExpr(ClockSupExpr& expression) = 0;
    virtual void visitUnaryWrapper(ClockSupExpr& expression) = 0;
    virtual void visitDoubleClockExpr(DoubleClockExpr& expression) = 0;
    virtual void visitProgramExpression(ProgramExpression& expression) = 0;
};

// An ExpressionVisitor whose every operation does nothing: a base for visitors that care
// about a few classes only.
class EmptyExpressionVisitor : public ExpressionVisitor
{
public:
    void visitVariable(Variable&) override {}
    void visitProduct(Product&) override {}
    void visitCommaExpression(CommaExpression&) override {}
    void visitConstant(Constant&) override {}
    void visitNotExpression(NotExpression&) override {}
    void visitDeadlockExpr(DeadlockExpr&) override {}
    void visitNotDeadlockExpr(NotDeadlockExpr&) override {}
    void visitClockExpr(ClockExpr&) override {}
    void visitAndExpr(AndExpr&) override {}
    void visitOrExpr(OrExpr&) override {}
    void visitSumExpr(SumExpr&) override {}
    void visitSimpleConstraintExpr(SimpleConstraintExpr&) override {}
    void visitClockSupExpr(ClockSupExpr&) override {}
    void visitUnaryWrapper(ClockSupExpr&) override {}
    void visitDoubleClockExpr(DoubleClockExpr&) override {}
    void visitProgramExpression(ProgramExpression&) override {}
};

#endif

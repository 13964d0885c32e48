#include "compiler/expressions/symbolic_faults.h"

#include "model/expressions/clock_constraints.h"
#include "model/expressions/expression.h"
#include "model/expressions/variable.h"
#include "model/expressions/visitors.h"
#include "model/system/system.h"
#include "vm/opcode.h"
#include "vm/program.h"
#include "vm/program_expression.h"

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

// Reading a variable of these kinds reads a word of the state (or a constant): nothing a
// symbolic state can refuse. Clocks and doubles are read through the context, which refuses
// them on a symbolic state.
bool readsSafely(const Variable& variable)
{
    switch (variable.getKind()) {
    case Variable::constantKind:
    case Variable::stateKind:
    case Variable::bitKind:
    case Variable::metaBitKind:
    case Variable::locationKind:
    case Variable::systemMetaKind:
        return true;
    default:
        return false;
    }
}

// The instructions that fail in no state: integer arithmetic (which wraps) but division and
// shifts, comparisons, stack moves, double arithmetic but division and the library functions.
// Reads of variables, clock tests and jumps are judged by their operands.
bool neverFails(Opcode op)
{
    switch (op) {
    case Opcode::Push:
    case Opcode::Copy:
    case Opcode::Pop:
    case Opcode::Swap:
    case Opcode::Nop:
    case Opcode::Plus:
    case Opcode::Minus:
    case Opcode::Mult:
    case Opcode::Band:
    case Opcode::Bor:
    case Opcode::Bxor:
    case Opcode::And:
    case Opcode::Xor:
    case Opcode::Lt:
    case Opcode::Le:
    case Opcode::Eq:
    case Opcode::Min:
    case Opcode::Max:
    case Opcode::Uminus:
    case Opcode::Not:
    case Opcode::Abs:
    case Opcode::LoadL:
    case Opcode::DoublePush:
    case Opcode::Int2Double:
    case Opcode::Double2Int:
    case Opcode::DoubleRet:
    case Opcode::DoublePlus:
    case Opcode::DoubleMinus:
    case Opcode::DoubleMul:
    case Opcode::DoubleNeg:
    case Opcode::DoubleEQ:
    case Opcode::DoubleLT:
    case Opcode::DoubleLE:
    case Opcode::DoubleMin:
    case Opcode::DoubleMax:
        return true;
    default:
        return false;
    }
}

// Reads the code of one entry along every path to its halts.
class CodeReader
{
public:
    CodeReader(const Program& program, const System& system) : program(program), system(system) {}

    bool mayFail(std::size_t entry)
    {
        std::vector<std::size_t> pending{entry};
        std::unordered_set<std::size_t> seen;
        while (!pending.empty()) {
            const std::size_t start = pending.back();
            pending.pop_back();
            if (seen.insert(start).second && pathMayFail(start, pending))
                return true;
        }
        return false;
    }

private:
    // Follows one path from `start` to its halt (or to a jump), queueing the targets of
    // jumps; true at the first instruction that may fail.
    bool pathMayFail(std::size_t start, std::vector<std::size_t>& pending)
    {
        std::optional<std::int64_t> pushed;  // the operand of the `push` just before, if any
        std::optional<std::int64_t> pushedBefore;
        for (std::size_t at = start; at < program.size();) {
            const Opcode op = program.opcodeAt(at);
            const std::size_t next = at + 1 + Program::operandCount(opcode::number(op));
            const auto operand = [&](std::size_t k) { return static_cast<std::int64_t>(program.word(at + k)); };
            switch (op) {
            case Opcode::Halt:
                return false;
            case Opcode::Jmp:
            case Opcode::Jmpz: {
                // Only a jump back can loop (and reach the machine's instruction limit).
                const auto target = static_cast<std::size_t>(static_cast<std::uint32_t>(operand(1)));
                if (target <= at)
                    return true;
                pending.push_back(target);
                if (op == Opcode::Jmp)
                    return false;
                break;
            }
            case Opcode::Lid:
                if (!readable(operand(1), 1))
                    return true;
                break;
            case Opcode::Load:
                if (!pushed || !readable(*pushed, 1))
                    return true;
                break;
            case Opcode::LoadN:
                if (!pushed || !readable(*pushed, operand(1)))
                    return true;
                break;
            case Opcode::CompareN:
                if (!pushed || !pushedBefore || !readable(*pushed, operand(1)) ||
                    !readable(*pushedBefore, operand(1)))
                    return true;
                break;
            case Opcode::Cexpri:
                if (!inZones(operand(1)) || !inZones(operand(2)))
                    return true;
                break;
            default:
                if (!neverFails(op))
                    return true;
            }
            pushedBefore = op == Opcode::Push ? pushed : std::nullopt;
            pushed = op == Opcode::Push ? std::optional<std::int64_t>(operand(1)) : std::nullopt;
            at = next;
        }
        return true;  // ran off the code: nothing is known of what follows
    }

    bool readable(std::int64_t first, std::int64_t count) const
    {
        if (first < 0 || count < 0 || static_cast<std::uint64_t>(first + count) > system.variableCount())
            return false;
        for (std::int64_t k = first; k < first + count; ++k)
            if (!readsSafely(*system.getVariable(static_cast<std::uint64_t>(k))))
                return false;
        return true;
    }

    bool inZones(std::int64_t clock) const
    {
        return clock >= 0 && static_cast<std::uint64_t>(clock) < system.clocks.size();
    }

    const Program& program;
    const System& system;
};

class FaultFinder final : public ExpressionVisitor
{
public:
    explicit FaultFinder(const System& system) : system(system) {}

    bool found() const noexcept { return mayFail; }

    void visitVariable(Variable& variable) override { note(!readsSafely(variable)); }
    void visitProduct(Product&) override {}
    void visitCommaExpression(CommaExpression&) override {}
    void visitConstant(Constant&) override {}
    void visitNotExpression(NotExpression&) override {}
    // Deadlock tests compute successors, where the model's own errors lie.
    void visitDeadlockExpr(DeadlockExpr&) override { note(true); }
    void visitNotDeadlockExpr(NotDeadlockExpr&) override { note(true); }
    void visitClockExpr(ClockExpr& expression) override
    {
        for (const ClockTerm& term : expression.getTerms()) {
            note(!inZones(*term.iExpression, term.iClockRanges()) || !inZones(*term.jExpression, term.jClockRanges()));
            for (const auto* part : {&term.iExpression, &term.jExpression, &term.boundExpression})
                (*part)->accept(*this);
        }
    }
    void visitAndExpr(AndExpr&) override {}
    void visitOrExpr(OrExpr&) override {}
    void visitSumExpr(SumExpr&) override {}
    void visitSimpleConstraintExpr(SimpleConstraintExpr& expression) override
    {
        const dbm::diff_constraint_t& constraint = expression.getConstraint();
        note(constraint.i >= system.clocks.size() || constraint.j >= system.clocks.size());
    }
    // Suprema and infima, and double bounds, which a symbolic state refuses.
    void visitClockSupExpr(ClockSupExpr&) override { note(true); }
    void visitUnaryWrapper(ClockSupExpr&) override { note(true); }
    void visitDoubleClockExpr(DoubleClockExpr&) override { note(true); }
    void visitProgramExpression(ProgramExpression& expression) override
    {
        if (!mayFail)
            note(CodeReader(expression.getProgram(), system).mayFail(static_cast<std::size_t>(expression.getEntry())));
    }

private:
    void note(bool fallible) noexcept { mayFail = mayFail || fallible; }

    // Whether the clock a side of a term names is one the zones hold: a constant side names
    // its clock (0, the reference clock, for a side without clock), any other side one of the
    // clocks its ranges list.
    bool inZones(const Expression& side, std::span<const std::pair<std::int32_t, std::int32_t>> ranges) const
    {
        if (const auto* constant = dynamic_cast<const Constant*>(&side))
            return constant->getValue() >= 0 && static_cast<std::uint64_t>(constant->getValue()) < system.clocks.size();
        if (ranges.empty())
            return false;
        for (const auto& [first, last] : ranges)
            if (first < 0 || last < first || static_cast<std::uint64_t>(last) >= system.clocks.size())
                return false;
        return true;
    }

    const System& system;
    bool mayFail = false;
};

}  // namespace

bool mayFailOnSymbolicStates(Expression& expression, const System& system)
{
    FaultFinder finder(system);
    expression.accept(finder);
    return finder.found();
}

/*
 * Turns a byte-code entry point into an expression and runs it. `Program::makeExpression` first
 * looks for a constant or variable that can stand for the code; otherwise it interns the two index
 * sets and builds a ProgramExpression that points to their shared record. Evaluation settles the
 * direct form once, tries it, and falls back to the program's machine when there is none or it
 * gives no answer.
 */
#include "vm/program_expression.h"

#include "model/expressions/evaluation_context.h"
#include "model/expressions/evaluation_error.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "model/expressions/visitors.h"
#include "vm/direct_update.h"
#include "vm/index_ranges.h"
#include "vm/program.h"

#include <bit>
#include <map>
#include <utility>

namespace {

// The shared constants of constant entry points, one object per value for every program of
// the process. Doubles are keyed by their bit pattern, so that -0.0 and 0.0 stay apart and
// a NaN finds itself.
std::shared_ptr<Expression> sharedConstant(std::int32_t value)
{
    static std::map<std::int32_t, std::shared_ptr<Constant>> cache;
    // `operator[]` inserts a null pointer for a value not seen before, so one lookup serves both
    // the search and the insertion.
    std::shared_ptr<Constant>& entry = cache[value];
    if (!entry)
        entry = std::make_shared<Constant>(value);
    return entry;
}

std::shared_ptr<Expression> sharedDoubleConstant(double value)
{
    static std::map<std::uint64_t, std::shared_ptr<DoubleConstant>> cache;
    // A double as key would also break the map's ordering, since a NaN compares false with
    // everything.
    std::shared_ptr<DoubleConstant>& entry = cache[std::bit_cast<std::uint64_t>(value)];
    if (!entry)
        entry = std::make_shared<DoubleConstant>(value);
    return entry;
}

}  // namespace

ProgramExpression::ProgramExpression(Program& program, std::int32_t entry, const IndexRanges& reads,
                                     const IndexRanges& writes)
    : ProgramExpression(program, entry, intervalSetOf(reads), intervalSetOf(writes))
{}

// The table must keep an interned set at a fixed address, because only the address is kept from
// here on.
ProgramExpression::ProgramExpression(Program& program, std::int32_t entry, IndexIntervalSet reads,
                                     IndexIntervalSet writes)
    : ProgramExpression(program, entry, &program.sharedIndexSet(std::move(reads)),
                        &program.sharedIndexSet(std::move(writes)))
{}

ProgramExpression::ProgramExpression(Program& program, std::int32_t entry, const IndexIntervalSet* sharedReads,
                                     const IndexIntervalSet* sharedWrites)
    : entry(entry), sets(&program.sharedReadsAndWrites(sharedReads, sharedWrites))
{}

// Checked here, where the record's type is complete: an object of at most 40 bytes takes, with
// the shared count that `make_shared` puts before it, 56 bytes, an allocation of 64.
static_assert(sizeof(ProgramExpression) <= 40);

Program& ProgramExpression::getProgram() const noexcept { return *sets->program; }

const IndexIntervalSet& ProgramExpression::getReads() const noexcept { return *sets->reads; }

const IndexIntervalSet& ProgramExpression::getWrites() const noexcept { return *sets->writes; }

ProgramExpression::~ProgramExpression()
{
    // The markers are addresses inside a static array, so only a recognised form may be deleted.
    if (direct != unrecognised() && direct != noDirectForm())
        delete direct;
}

void ProgramExpression::accept(ExpressionVisitor& visitor)
{
    visitor.visitProgramExpression(*this);
}

void ProgramExpression::recognise()
{
    if (direct != unrecognised())
        return;
    // The code up to its halt is final once the expression exists: the halt closed the
    // optimiser's window, and straight-line code has no jumps to patch.
    const std::optional<DirectUpdate> recognised = DirectUpdate::recognise(getProgram(), entry);
    // Failure is remembered too: the second marker keeps later calls from analysing the code
    // again.
    direct = recognised ? new DirectUpdate(*recognised) : noDirectForm();
}

bool ProgramExpression::valueOfIntegersOnly() { return integerReading() != nullptr; }

const DirectUpdate* ProgramExpression::integerReading()
{
    const DirectUpdate* form = directForm();
    return form != nullptr && form->readsOnly() ? form : nullptr;
}

std::int32_t ProgramExpression::evaluate(EvaluationContext& context)
{
    recognise();
    std::uint32_t top = 0;
    try {
        // An empty answer sends the code to the machine, which starts over from the entry; `apply`
        // must therefore leave no increment behind when it declines, or it would count twice.
        if (direct != noDirectForm())
            if (const std::optional<std::int32_t> answer = direct->apply(context))
                return *answer;
        top = getProgram().execute(context, entry);
    } catch (const CannotEvaluateExpression& error) {
        // The error is rebuilt here because the trace index comes from the context.
        const SymbolicState* state = context.getSymbolicState();
        throw CannotEvaluateExpression(error.what(), error.getPosition(), error.getContextText(),
                                       state != nullptr ? state->getTraceIndex() : -1);
    }
    // `execute` returns an index into the stack, where 0 means that nothing was left, as after a
    // bare `halt`.
    return top == 0 ? 0 : getProgram().getIntStack()[top];
}

std::shared_ptr<Expression> Program::constantExpression(std::int32_t value)
{
    return sharedConstant(value);
}

std::shared_ptr<Expression> Program::makeExpression(std::int32_t entry, const IndexRanges& reads,
                                                    const IndexRanges& writes)
{
    return makeExpression(entry, intervalSetOf(reads), intervalSetOf(writes));
}

std::shared_ptr<Expression> Program::makeExpression(std::int32_t entry, IndexIntervalSet reads,
                                                    IndexIntervalSet writes)
{
    // Taken before any interning, so a constant or variable adds no set to the program's tables.
    if (std::shared_ptr<Expression> known = entryShortcut(entry))
        return known;
    const IndexIntervalSet& sharedReads = sharedIndexSet(std::move(reads));
    return makeProgramExpression(entry, &sharedReads, &sharedIndexSet(std::move(writes)));
}

std::shared_ptr<Expression> Program::entryShortcut(std::int32_t entry) const
{
    const auto start = static_cast<std::size_t>(entry);
    const auto startsWith = [&](Opcode first, std::size_t length, Opcode second) {
        // The bound comes first, so nothing past the end is read: with start 10 and length 2 the
        // code needs at least 13 words.
        return start + length < code.size() && opcodeAt(start) == first && opcodeAt(start + length) == second;
    };
    if (startsWith(Opcode::Push, 2, Opcode::Halt))
        return sharedConstant(static_cast<std::int32_t>(code[start + 1]));
    // The value takes two words after the opcode, which puts the `DoubleRet` at start + 3.
    if (startsWith(Opcode::DoublePush, 3, Opcode::DoubleRet))
        return sharedDoubleConstant(doubleAt(start + 1));
    if (startsWith(Opcode::Lid, 2, Opcode::Halt))
        return system->getVariableHandle(code[start + 1]);
    return nullptr;
}

void Program::beginExpressionBlocks()
{
    expressionBlocks = std::make_shared<std::deque<ProgramExpression>>();
}

// Throws std::bad_weak_ptr when no shared pointer holds the program. The expression receives a
// plain reference and does not keep the program alive.
std::shared_ptr<Expression> Program::makeProgramExpression(std::int32_t entry, const IndexIntervalSet* reads,
                                                           const IndexIntervalSet* writes)
{
    // The program names itself by a shared pointer: it must be held by one.
    const std::shared_ptr<Program> self = shared_from_this();
    if (expressionBlocks == nullptr)
        return std::make_shared<ProgramExpression>(*self, entry, reads, writes);
    // A deque does not move its elements when it grows at the end, so pointers to earlier
    // expressions stay valid.
    ProgramExpression& made = expressionBlocks->emplace_back(*self, entry, reads, writes);
    // Points at one element but shares ownership of the whole deque: the block lives until its
    // last expression is gone.
    return std::shared_ptr<Expression>(expressionBlocks, &made);
}

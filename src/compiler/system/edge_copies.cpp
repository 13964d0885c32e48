// Parts of edges repeated across the copies of an edge (see edge_copies.h): recording two
// compilations of a part, comparing them, and repeating the second for the later copies.

#include "compiler/compiler.h"

#include "model/system/system.h"
#include "model/expressions/variable.h"
#include "vm/program.h"

#include <algorithm>

using TIRNA::expression_t;

namespace {

// Instructions whose operands a repetition could not move: jumps name code positions, and
// the instructions of spawned processes depend on more than the part's own variables.
bool unrepeatable(Opcode op)
{
    return op == Opcode::Jmp || op == Opcode::Jmpz ||
           (opcode::number(op) >= opcode::number(Opcode::OpSpawn) &&
            opcode::number(op) <= opcode::number(Opcode::OpDynProcessIndex));
}

}  // namespace

std::shared_ptr<Variable> Compiler::addMetaVariable(MetaVariableRequest request)
{
    // The System takes the name; only a recording keeps the request (most names are longer
    // than a string holds without an allocation).
    std::string name = recording != nullptr ? request.name : std::move(request.name);
    std::shared_ptr<Variable> made =
        request.floating
            ? system->addSystemMetaFPVariable(std::move(name), request.hidden, request.dynamic, request.floatingInitial)
            : system->addSystemMetaVariable(std::move(name), request.hidden, request.lower, request.upper,
                                            request.initial, request.dynamic);
    if (recording != nullptr) {
        request.index = static_cast<std::uint64_t>(made->getIndex());
        recording->variables.push_back(std::move(request));
    }
    return made;
}

void Compiler::emitPart(const expression_t& e, PartMode mode)
{
    switch (mode) {
    case PartMode::Update: compileExpression(e); break;
    case PartMode::Value: compileValue(e); break;
    case PartMode::Double:
        compileDouble(e, true);
        program->emit(e.getPosition(), Opcode::DoubleRet);
        break;
    }
    program->emit(e.getPosition(), Opcode::Halt);
}

void Compiler::compilePart(const expression_t& e, PartMode mode)
{
    // A constant (the weight of most edges) compiles faster than it is repeated.
    if (edgeCopySources.empty() || recording != nullptr || e.getKind() == TIRNA::CONSTANT ||
        std::find(edgeCopySources.begin(), edgeCopySources.end(), e) == edgeCopySources.end()) {
        emitPart(e, mode);
        return;
    }
    auto part = std::find_if(edgeCopyParts.begin(), edgeCopyParts.end(),
                             [&](const EdgeCopyPart& known) { return known.source == e && known.mode == mode; });
    if (part == edgeCopyParts.end()) {
        edgeCopyParts.push_back({e, mode, recordPart(e, mode), {}, false});
        return;
    }
    if (part->replay) {
        repeatPart(*part->replay);
    } else if (part->compiled || part->first->spoiled) {
        part->compiled = true;
        part->first.reset();
        emitPart(e, mode);
    } else {
        const PartRecording second = recordPart(e, mode);
        part->replay = planReplay(*part->first, second);
        part->compiled = !part->replay;
        part->first.reset();
    }
}

namespace {

// Points the compiler and the program at a recording while a part is compiled, and away
// from it on every exit.
class RecordingScope
{
public:
    RecordingScope(PartRecording*& current, Program& program, PartRecording& recording)
        : current(current), program(program)
    {
        current = &recording;
        program.logStackGrowth(&recording.growth);
    }
    ~RecordingScope()
    {
        current = nullptr;
        program.logStackGrowth(nullptr);
    }
    RecordingScope(const RecordingScope&) = delete;
    RecordingScope& operator=(const RecordingScope&) = delete;

private:
    PartRecording*& current;
    Program& program;
};

}  // namespace

PartRecording Compiler::recordPart(const expression_t& e, PartMode mode)
{
    return recordCompilation([&] { emitPart(e, mode); });
}

PartRecording Compiler::recordCompilation(const std::function<void()>& compile)
{
    PartRecording made;
    // Room for the stack growth of a typical part at once: the log is appended to at every
    // emitted push.
    made.growth.reserve(32);
    made.start = program->size();
    made.firstVariable = nextAddress();
    {
        const RecordingScope scope(recording, *program, made);
        compile();
    }
    made.end = program->size();
    made.nonLinear = nonLinearExpression;
    made.clockCopy = system->hasClockCopy;
    // The part's variables must be exactly the ones logged, in order: a variable made some
    // other way, or made and dropped again by scratch code, is not repeated.
    const std::uint64_t created = nextAddress() - made.firstVariable;
    if (created != made.variables.size())
        made.spoiled = true;
    for (std::size_t k = 0; k < made.variables.size() && !made.spoiled; ++k)
        if (made.variables[k].index != made.firstVariable + k || made.variables[k].dynamic)
            made.spoiled = true;
    for (Symbol* entry : made.touched)
        if (std::none_of(made.layouts.begin(), made.layouts.end(),
                         [&](const SymbolLayout& known) { return known.entry == entry; }))
            made.layouts.push_back({entry, entry->offset, entry->size, entry->lower, entry->upper});
    made.touched.clear();
    return made;
}

std::optional<PartReplay> Compiler::planReplay(const PartRecording& first, const PartRecording& second) const
{
    if (first.spoiled || second.spoiled || first.end - first.start != second.end - second.start ||
        first.growth != second.growth || first.nonLinear != second.nonLinear ||
        first.clockCopy != second.clockCopy || first.variables.size() != second.variables.size() ||
        first.layouts.size() != second.layouts.size())
        return std::nullopt;
    for (std::size_t k = 0; k < first.variables.size(); ++k)
        if (!first.variables[k].sameRequest(second.variables[k]))
            return std::nullopt;
    const auto shift = static_cast<std::int64_t>(second.firstVariable - first.firstVariable);
    // A word that names a variable of the part: within the first's variables, and as far
    // from it in the second as the second's variables are from the first's.
    const auto movesWithVariables = [&](std::int64_t before, std::int64_t after) {
        const auto lowest = static_cast<std::int64_t>(first.firstVariable);
        return after - before == shift && before >= lowest &&
               before < lowest + static_cast<std::int64_t>(first.variables.size());
    };

    PartReplay replay;
    replay.start = second.start;
    replay.end = second.end;
    replay.firstVariable = second.firstVariable;
    for (std::size_t k = 0; k < first.layouts.size(); ++k) {
        const SymbolLayout& before = first.layouts[k];
        SymbolLayout after = second.layouts[k];
        if (before.entry != after.entry || before.size != after.size || before.lower != after.lower ||
            before.upper != after.upper)
            return std::nullopt;
        if (before.offset != after.offset) {
            // Only an entry laid out over the part's own variables moves with them.
            if (static_cast<std::int64_t>(after.offset) - static_cast<std::int64_t>(before.offset) != shift ||
                first.variables.empty())
                return std::nullopt;
            after.shifted = true;
        }
        replay.layouts.push_back(after);
    }
    for (std::size_t at = second.start; at < second.end; at += 1 + Program::operandCount(opcode::number(program->opcodeAt(at))))
        if (unrepeatable(program->opcodeAt(at)))
            return std::nullopt;
    if (!program->samePositions(first.start, second.start, second.end - second.start))
        return std::nullopt;
    for (std::size_t k = 0; k < second.end - second.start; ++k) {
        const auto before = static_cast<std::int64_t>(program->word(first.start + k));
        const auto after = static_cast<std::int64_t>(program->word(second.start + k));
        if (before == after)
            continue;
        if (!movesWithVariables(before, after))
            return std::nullopt;
        replay.shifted.push_back(static_cast<std::uint32_t>(k));
    }
    replay.variables = second.variables;
    replay.growth = second.growth;
    replay.nonLinear = second.nonLinear;
    replay.clockCopy = second.clockCopy;
    return replay;
}

void Compiler::repeatPart(PartReplay& replay)
{
    const std::uint64_t firstVariable = nextAddress();
    const auto shift = static_cast<std::int64_t>(firstVariable - replay.firstVariable);
    for (const MetaVariableRequest& request : replay.variables)
        addMetaVariable(request);
    for (const SymbolLayout& layout : replay.layouts) {
        layout.entry->offset = layout.shifted ? static_cast<std::uint32_t>(layout.offset + shift) : layout.offset;
        layout.entry->size = layout.size;
        layout.entry->lower = layout.lower;
        layout.entry->upper = layout.upper;
    }
    program->repeatStackGrowth(replay.growth);
    program->appendCopy(replay.start, replay.end, replay.shifted, shift, replay.sourceRun);
    if (replay.nonLinear)
        nonLinearExpression = true;
    if (replay.clockCopy)
        system->hasClockCopy = true;
}

std::array<bool, 3> Compiler::systemFlags() const
{
    return {nonLinearExpression, system->hasClockCopy, system->usesDoubleClockBounds};
}

std::shared_ptr<Expression> Compiler::clockConstraintOfCopy(const expression_t& e)
{
    const auto known = std::find_if(clockConstraintCopies.begin(), clockConstraintCopies.end(),
                                    [&](const ClockConstraintCopy& copy) { return copy.source == e; });
    std::shared_ptr<Expression> made;
    const auto record = [&] { return recordCompilation([&] { made = makeClockConstraint(e); }); };
    if (known == clockConstraintCopies.end()) {
        PartRecording first = record();
        clockConstraintCopies.push_back({e, std::move(first), {}, {}, false});
        return made;
    }
    ClockConstraintCopy& copy = *known;
    if (copy.replay) {
        // Compiling would start the code of the predicate's first expression with a label.
        if (copy.replay->end > copy.replay->start)
            program->markLabel();
        repeatPart(*copy.replay);
        return copy.made;
    }
    if (copy.compiled)
        return makeClockConstraint(e);
    const PartRecording second = record();
    std::optional<PartReplay> replay = planReplay(*copy.first, second);
    copy.first.reset();
    // Shared only when the code names nothing of its own: the predicate made the second
    // time then evaluates code that is word for word that of every later copy.
    if (replay && replay->variables.empty() && replay->shifted.empty()) {
        copy.replay = std::move(replay);
        copy.made = made;
    } else {
        copy.compiled = true;
    }
    return made;
}

namespace {

// Logs the program's emissions while it lives, and stops on every exit.
class EmissionLogScope
{
public:
    EmissionLogScope(Program& program, Program::EmissionLog& log) : program(program) { program.logEmission(&log); }
    ~EmissionLogScope() { program.logEmission(nullptr); }
    EmissionLogScope(const EmissionLogScope&) = delete;
    EmissionLogScope& operator=(const EmissionLogScope&) = delete;

private:
    Program& program;
};

}  // namespace

void Compiler::compileClockComparisonOfCopy(const expression_t& e)
{
    const auto known = std::find_if(clockComparisonCopies.begin(), clockComparisonCopies.end(),
                                    [&](const ClockComparisonCopy& copy) { return copy.source == e; });
    if (known != clockComparisonCopies.end() && known->replay) {
        if (known->run && program->windowMatches(*known->run)) {
            program->repeatStackGrowth(known->growth);
            program->appendRun(*known->run);
        } else {
            program->replayEmission(*known->replay);
        }
        return;
    }
    if (known != clockComparisonCopies.end() && known->compiled) {
        compileClockComparison(e);
        return;
    }
    // Logs one compilation, with the run of code it made and that run's stack growth; true
    // when emitting the logged calls again would do all it did.
    Program::FixedRun run;
    bool fixed = false;
    Program::StackGrowthLog growth;
    const auto logged = [&](Program::EmissionLog& log) {
        const std::array<bool, 3> flags = systemFlags();
        program->beginRun(run);
        PartRecording made = recordCompilation([&] {
            const EmissionLogScope scope(*program, log);
            compileClockComparison(e);
        });
        fixed = program->endRun(run);
        growth = std::move(made.growth);
        return !made.spoiled && made.variables.empty() && made.layouts.empty() && !log.otherChanges &&
               systemFlags() == flags &&
               std::none_of(log.calls.begin(), log.calls.end(),
                            [](const Program::EmissionLog::Call& call) { return unrepeatable(call.op); });
    };
    Program::EmissionLog log;
    const bool repeatable = logged(log);
    if (known == clockComparisonCopies.end()) {
        clockComparisonCopies.push_back({e, {}, {}, {}, {}, !repeatable});
        if (repeatable)
            clockComparisonCopies.back().first = std::move(log);
        return;
    }
    if (repeatable && log.calls == known->first->calls) {
        known->replay = std::move(log);
        if (fixed) {
            known->run = std::move(run);
            known->growth = std::move(growth);
        }
    } else {
        known->compiled = true;
    }
    known->first.reset();
}

#ifndef VASKEL_VM_PROGRAM_EXPRESSION_H
#define VASKEL_VM_PROGRAM_EXPRESSION_H

// `ProgramExpression`: the run-time expression whose evaluation runs compiled byte code from
// an entry point (made by `Program::makeExpression` for every entry that is not a plain
// constant or variable).
//
// Evaluation returns the integer the code leaves on top at its `halt` (0 when it leaves
// nothing); double-valued code hands its value over through the context's result register.
// A run error leaves as CannotEvaluateExpression carrying the failing instruction's position
// and the trace index of the context's symbolic state (-1 without one); the copy thrown is
// always of that class.
//
// It also carries what the compiler computed the code reads and writes (variable indexes),
// for the read/write analysis; equal sets are stored once, in the program. Reaches its
// Program, which must outlive it, through the program's record of those two sets.
//
// Code that writes only constants and increments, or computes sums of integer variables and
// compares them (`DirectUpdate`), is recognised at its first evaluation and from then on
// applied without the machine, with the same effect and answer; the machine still runs it
// when a value is out of range, to report the error. That first evaluation (or the first
// `valueOfIntegersOnly`) writes the expression's cache: not to be used from two threads at
// once.

#include "model/expressions/expression.h"
#include "model/expressions/interval_set.h"

#include <cstdint>
#include <memory>
#include <utility>

class DirectUpdate;
class Program;
struct ProgramReadsAndWrites;

class ProgramExpression final : public TrivialExpression
{
public:
    ProgramExpression(Program& program, std::int32_t entry, const IndexRanges& reads, const IndexRanges& writes);
    // The same with the indexes already merged into sets.
    ProgramExpression(Program& program, std::int32_t entry, IndexIntervalSet reads, IndexIntervalSet writes);
    // The same with sets the program's table holds already (`Program::sharedIndexSet`).
    ProgramExpression(Program& program, std::int32_t entry, const IndexIntervalSet* sharedReads,
                      const IndexIntervalSet* sharedWrites);
    ~ProgramExpression() override;

    void accept(ExpressionVisitor& visitor) override;
    std::int32_t evaluate(EvaluationContext& context) override;
    // Whether the code writes nothing and only computes a value from static integer variables
    // and constants (a sum, or a comparison of two sums): its value changes only when one of
    // the variables it reads does, and evaluating it draws nothing and changes nothing, so a
    // value taken earlier in the same state stands for a new evaluation.
    bool valueOfIntegersOnly();
    // The straight-line form of such code, which reads the value from a discrete state
    // without a context (`DirectUpdate::valueIn`); null for any other code.
    const DirectUpdate* integerReading();
    // The straight-line form of the code whatever it leaves (what `evaluate` applies when
    // every value is in range); null for code the machine runs.
    const DirectUpdate* directForm()
    {
        if (direct == unrecognised())
            recognise();
        return direct != noDirectForm() ? direct : nullptr;
    }

    Program& getProgram() const noexcept;
    std::int32_t getEntry() const noexcept { return entry; }
    // The variable indexes the code may read and write, merged into sorted sets.
    const IndexIntervalSet& getReads() const noexcept;
    const IndexIntervalSet& getWrites() const noexcept;

    // One owner per straight-line form: neither copied nor assigned.
    ProgramExpression(const ProgramExpression&) = delete;
    ProgramExpression& operator=(const ProgramExpression&) = delete;

private:
    // Two values `direct` takes besides an owned straight-line form; never dereferenced.
    // Inline: `directForm` compares with them at every update a run fires.
    static DirectUpdate* unrecognised() noexcept
    {
        return reinterpret_cast<DirectUpdate*>(const_cast<char*>(&markers[0]));
    }
    static DirectUpdate* noDirectForm() noexcept
    {
        return reinterpret_cast<DirectUpdate*>(const_cast<char*>(&markers[1]));
    }
    // Distinct addresses for the two markers.
    static constexpr char markers[2] = {};

    // Settles `direct` on the first call.
    void recognise();

    // A large model has tens of thousands of these: the entry fills the room the base
    // leaves after its last field, and the program is named by the record of the sets, so
    // that the object takes 40 bytes (in a block of the system's expressions, or an
    // allocation of 64 with its shared count).
    std::int32_t entry;
    // The pair of sets and the program, kept in the program's tables
    // (`Program::sharedReadsAndWrites`).
    const ProgramReadsAndWrites* sets;
    // The straight-line form, owned (deleted with the expression), or one of the two markers.
    DirectUpdate* direct = unrecognised();
};

#endif

#ifndef VASKEL_COMPILER_EDGE_COPIES_H
#define VASKEL_COMPILER_EDGE_COPIES_H

// What compiling one part of an edge (its guard, update, synchronisation or weight) did, so
// that the later copies of the edge (one per combination of select values) can repeat it
// without compiling the part again when the part names no select.
//
// A part that names no select is the same expression in every copy, in the same scope, and
// compiles to the same code but for the meta variables its calls create (return values,
// temporaries of values passed by reference): each copy creates its own, at the next free
// addresses, and its code names them. The compiler records two copies of such a part, and
// when the second differs from the first only by the distance between their first new
// variables, in exactly the words that name new variables, it repeats the second for every
// further copy: the same variables are created, the code and its positions copied with those
// words moved by the new distance, the stack bounds raised as compiling would have, and the
// symbol-table entries the calls laid out left as compiling would have left them. Anything the
// comparison cannot account for (jumps, which name code positions; spawned processes; a part
// whose variables are not all its own) keeps the part compiled in every copy. The clock
// comparisons of a guard that names a select are repeated the same way (see the end).

#include "vm/program.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Expression;
class Symbol;

// One meta variable as the compiler asks the System for it, and the index it got.
struct MetaVariableRequest
{
    std::string name;
    bool hidden = true;
    bool floating = false;
    std::int32_t lower = 0;
    std::int32_t upper = 0;
    std::int32_t initial = 0;
    double floatingInitial = 0.0;
    bool dynamic = false;
    std::uint64_t index = 0;

    bool sameRequest(const MetaVariableRequest& other) const
    {
        return name == other.name && hidden == other.hidden && floating == other.floating &&
               lower == other.lower && upper == other.upper && initial == other.initial &&
               floatingInitial == other.floatingInitial && dynamic == other.dynamic;
    }
};

// The layout fields of a symbol-table entry after a part was compiled.
struct SymbolLayout
{
    Symbol* entry = nullptr;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    std::int32_t lower = 0;
    std::int32_t upper = 0;
    // Set in a replay plan: the offset moves with the new variables.
    bool shifted = false;
};

// One compilation of a part, as it happened.
struct PartRecording
{
    std::size_t start = 0;
    std::size_t end = 0;
    // The address of the first variable the part could create.
    std::uint64_t firstVariable = 0;
    std::vector<MetaVariableRequest> variables;
    // Entries laid out while compiling, in order of first change (possibly repeated until
    // the recording ends).
    std::vector<Symbol*> touched;
    std::vector<SymbolLayout> layouts;
    Program::StackGrowthLog growth;
    bool nonLinear = false;
    bool clockCopy = false;
    // Something happened that a repetition would not do again.
    bool spoiled = false;
};

// How to repeat a part: the code of its latest recording, with the words that name its new
// variables.
struct PartReplay
{
    std::size_t start = 0;
    std::size_t end = 0;
    std::uint64_t firstVariable = 0;
    std::vector<std::uint32_t> shifted;
    std::vector<MetaVariableRequest> variables;
    std::vector<SymbolLayout> layouts;
    Program::StackGrowthLog growth;
    bool nonLinear = false;
    bool clockCopy = false;
    // The run of the program's source positions that holds word `start`, as the last
    // repetition found it (see `SourcePositions::appendCopy`).
    std::size_t sourceRun = SourcePositions::noRun;
};

// How a part is compiled: as an update, a value or a double.
enum class PartMode : std::uint8_t { Update, Value, Double };

// The state of one part of the edge whose copies are being compiled.
struct EdgeCopyPart
{
    TIRNA::expression_t source;
    PartMode mode = PartMode::Update;
    std::optional<PartRecording> first;
    std::optional<PartReplay> replay;
    // Compiled in every copy: the two recordings differed in a way no replay covers.
    bool compiled = false;
};

// A clock comparison in the guards of the copies that is the same expression in each (it
// names no select), made into a zone predicate: recorded twice like a part; when the two
// agree and made no variables, the later copies repeat the code and share the predicate
// made the second time, which evaluates that same code.
struct ClockConstraintCopy
{
    TIRNA::expression_t source;
    std::optional<PartRecording> first;
    std::optional<PartReplay> replay;
    std::shared_ptr<Expression> made;
    bool compiled = false;
};

// Such a comparison compiled inside a guard's code, where the instructions before it stay in
// the optimiser's window: the compiler's emissions are logged twice, and when the two logs
// agree and nothing else happened (no variables, labels or patches, no flags raised), the
// later copies emit the logged instructions again without analysing the comparison. Where
// the window before it is the one the second copy had (the same words at the same
// positions, as in a guard whose earlier terms name no select), emitting them again would
// make the same words: the second copy's code is appended instead, with its stack growth.
struct ClockComparisonCopy
{
    TIRNA::expression_t source;
    std::optional<Program::EmissionLog> first;
    std::optional<Program::EmissionLog> replay;
    std::optional<Program::FixedRun> run;
    Program::StackGrowthLog growth;
    bool compiled = false;
};

#endif

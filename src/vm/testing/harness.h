#ifndef VASKEL_VM_TESTING_HARNESS_H
#define VASKEL_VM_TESTING_HARNESS_H

// The byte-code test harness: a small hand-built System with named variables, a Program over
// it, an assembler that reads instructions as mnemonic text and emits them, and a runner that
// prints what a run left or the error it raised with its position.
//
// Text: instructions separated by ';' or newlines, each a mnemonic and its operands
// ("push 7; halt"). An operand is an integer, a declared name (a variable, constant or
// function stands for its variable index; a label for its code position) or, for
// `doublePush` and the bound of `cdexpri`, a double ("-2.5", "nan", "inf"). "name:" marks a
// label (a barrier for the optimiser) that jumps may name before it is defined; "function
// name:" marks a label and makes the constant variable `name` whose value is that entry, for
// `call`. Instruction k of a text (counting from 0 over all texts of one harness) is emitted
// with the source position (k, k + 1), so errors name the instruction.
//
// Results: the integer-stack slots 1..k left at `halt`, blank-separated; then each double
// left on the double stack as "d:" and its value; then the context's result register as
// "r:" and its value when a run set it. An evaluation error prints as
// "error @k: " and its message, k being the start of its position ("@-" for none).

#include "model/expressions/evaluation_context.h"
#include "model/system/system.h"
#include "vm/program.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vmtest {

// A continuous part that holds one double per clock; constraints are tests on the values.
class ClockValues : public ContinuousState
{
public:
    explicit ClockValues(std::size_t count = 8) : values(count, 0.0) {}

    bool tighten(const dbm::diff_constraint_t* constraints, std::size_t count) override;
    bool tightenDouble(std::uint32_t i, std::uint32_t j, bool strict, double bound,
                       const TIRNA::position_t* position) override;
    bool satisfies(std::uint32_t i, std::uint32_t j, dbm::ebound_t bound) override;
    bool satisfiesDouble(std::uint32_t i, std::uint32_t j, bool strict, double bound,
                         const TIRNA::position_t* position) override;
    void setClock(std::uint32_t clock, std::int32_t value) override { values.at(clock) = value; }
    void copyClock(std::uint32_t destination, std::uint32_t source) override
    {
        values.at(destination) = values.at(source);
    }
    void setClockDouble(std::uint32_t clock, const TIRNA::position_t*, double value) override
    {
        values.at(clock) = value;
    }
    void getClock(std::uint32_t clock, double* value, const TIRNA::position_t*) override { *value = values.at(clock); }

    std::vector<double> values;
};

class Harness
{
public:
    // How instructions reach the program: through the optimiser as a compiler emits them, or
    // each behind a label, so that no rule sees more than that one instruction and the code
    // runs as written (up to the one-instruction rewrites, which keep its meaning).
    enum class Emission { Optimised, Literal };

    explicit Harness(Emission emission = Emission::Optimised);

    // Declarations; each answers the variable's index.
    std::uint32_t intVariable(const std::string& name, std::int32_t minimum, std::int32_t maximum,
                              std::int32_t initial = 0);
    // Elements name[0], name[1], ... at consecutive indexes; answers the first.
    std::uint32_t intArray(const std::string& name, std::size_t count, std::int32_t minimum, std::int32_t maximum);
    // The same as one state array (the compiler's form of a large array): integer words,
    // packed booleans, integers the array holds itself (a meta array) or doubles in slots of
    // the state. Every cell starts at the minimum (0 for booleans and doubles).
    enum class ArrayForm { words, bits, held, doubles };
    std::uint32_t stateArray(const std::string& name, ArrayForm form, std::uint32_t count, std::int32_t minimum,
                             std::int32_t maximum);
    // Cell k of the array declared as `name` (by either call above), read without making its
    // variable when it is a state array's.
    std::int32_t cellValue(const std::string& name, std::uint32_t k);
    double cellDouble(const std::string& name, std::uint32_t k);
    std::uint32_t doubleVariable(const std::string& name, double initial = 0.0);
    // Double elements name[0], name[1], ... at consecutive indexes, each 0; answers the first.
    std::uint32_t doubleArray(const std::string& name, std::size_t count);
    std::uint32_t constant(const std::string& name, std::int32_t value);
    // A clock variable whose value (as an expression) is its clock number.
    std::uint32_t clock(const std::string& name);
    std::uint32_t indexOf(const std::string& name) const;

    // Emits the instructions of `text` and answers the position of its first instruction.
    std::size_t assemble(std::string_view text);
    // Assembles `text` and runs it from its start.
    std::string run(std::string_view text);
    // Runs the code from `entry`.
    std::string runFrom(std::size_t entry);
    // The listing of the whole program.
    std::string listing() const;
    // The instructions from `from` on in assembler text: "push 5; halt".
    std::string instructionsFrom(std::size_t from = 0) const;

    Program& program() { return *code; }
    System& system() { return *model; }
    // The state the runs work on (sized for the variables declared so far).
    DiscreteState& state();
    ClockValues& clocks() { return clockValues; }
    std::int32_t value(const std::string& name);
    double doubleValue(const std::string& name);

private:
    struct Fixup
    {
        std::size_t word;
        std::string label;
    };

    std::int64_t operandValue(std::string_view token, std::size_t word);
    void emitLine(std::string_view line);
    void defineLabel(const std::string& name);

    std::shared_ptr<System> model;
    std::shared_ptr<Program> code;
    std::map<std::string, std::uint32_t> names;
    std::map<std::string, std::size_t> labels;
    std::vector<Fixup> fixups;
    Emission emission;
    std::uint32_t instructions = 0;
    DiscreteState discrete;
    ClockValues clockValues;
};

// The text of a finished run, as described above (exposed for the runners of other tests).
std::string describeRun(const Program& program, std::uint32_t top, const EvaluationContext& context);

}  // namespace vmtest

#endif

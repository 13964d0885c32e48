/*
 * Turns short assembler text into byte code over a small hand-declared system, runs it and prints
 * the outcome as one line of text. Declarations add variables or arrays to the system and record
 * their first index by name; the assembler then resolves operands through that table and through
 * the labels met so far. Text passes from splitting into lines, through label handling and operand
 * lookup, to emission, after which execution works on one discrete state and one set of clock
 * values shared by the runs of a harness. Declarations must precede the text that names them,
 * since an unknown operand name is taken for a label still to come.
 */
#include "vm/testing/harness.h"

#include "base/exceptions.h"
#include "model/expressions/evaluation_error.h"
#include "model/expressions/variable.h"
#include "model/system/variable_table.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace vmtest {
namespace {

// x_i - x_j against an encoded bound (twice the constant, plus one when non-strict).
bool within(double difference, dbm::ebound_t bound)
{
    // The shift rounds down, so negative bounds decode too: 7 gives 3 and non-strict, 6 gives 3
    // and strict, -5 gives -3 and non-strict.
    const double constant = static_cast<double>(bound >> 1);
    return (bound & 1) != 0 ? difference <= constant : difference < constant;
}

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Keeps empty parts: "a;;b" gives "a", "" and "b", and an empty text gives one empty part. The
// parts are views into `text`, so its characters must outlive them.
std::vector<std::string_view> split(std::string_view text, std::string_view separators)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Equality is allowed so that a separator at the very end still yields a last, empty part;
    // `substr` accepts a start equal to the size.
    while (start <= text.size()) {
        const auto end = text.find_first_of(separators, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return parts;
}

// Drops the empty parts that runs of blanks produce, so callers may look at the first or last
// character of a word without checking its length.
std::vector<std::string_view> words(std::string_view text)
{
    std::vector<std::string_view> result;
    for (std::string_view part : split(text, " \t"))
        if (!part.empty())
            result.push_back(part);
    return result;
}

// The shortest text that reads back as the value; every NaN is "nan".
std::string shortest(double value)
{
    // Handled apart because the sign or payload of a NaN could otherwise show in the text and make
    // equal outcomes compare as different.
    if (std::isnan(value))
        return "nan";
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

double parseDouble(std::string_view token)
{
    // `strtod` needs a terminated string, which a view into a longer text does not give, hence the
    // copy.
    const std::string text(token);
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Refuses both a token with no number at its start and one with something left over, such as
    // "1.5x".
    if (end == text.c_str() || *end != '\0')
        throw std::invalid_argument("not a double: " + text);
    return value;
}

// Carries the bits of a double unchanged through operands typed as integers; a numeric conversion
// would lose the fraction and the NaN payload.
std::int64_t pattern(double value)
{
    return static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(value));
}

std::string describeError(const CannotEvaluateExpression& error)
{
    std::ostringstream out;
    out << "error @";
    // An error without a position has no meaningful start to print. Otherwise the start is the
    // instruction number that `emitLine` put in the position.
    if (error.getPosition() == Program::noPosition)
        out << '-';
    else
        out << error.getPosition().start;
    out << ": " << error.what();
    return out.str();
}

}  // namespace

// Stops at the first constraint that fails and leaves the values as they were, as a single point
// cannot be narrowed. No constraints at all count as satisfied.
bool ClockValues::tighten(const dbm::diff_constraint_t* constraints, std::size_t count)
{
    for (std::size_t k = 0; k < count; ++k)
        if (!satisfies(constraints[k].i, constraints[k].j, constraints[k].value))
            return false;
    return true;
}

bool ClockValues::tightenDouble(std::uint32_t i, std::uint32_t j, bool strict, double bound,
                                const TIRNA::position_t* position)
{
    return satisfiesDouble(i, j, strict, bound, position);
}

bool ClockValues::satisfies(std::uint32_t i, std::uint32_t j, dbm::ebound_t bound)
{
    return within(values.at(i) - values.at(j), bound);
}

bool ClockValues::satisfiesDouble(std::uint32_t i, std::uint32_t j, bool strict, double bound,
                                  const TIRNA::position_t*)
{
    // `at` throws for a clock number beyond the values held. A NaN difference fails both the
    // strict and the non-strict test.
    const double difference = values.at(i) - values.at(j);
    return strict ? difference < bound : difference <= bound;
}

// `code` is built from `model`, which works because `model` is declared first in the class. The
// state keeps only a plain pointer to the system, whose lifetime the harness holds through its
// shared pointer.
Harness::Harness(Emission emission)
    : model(std::make_shared<System>()), code(std::make_shared<Program>(model)), emission(emission)
{
    discrete.system = model.get();
}

std::uint32_t Harness::intVariable(const std::string& name, std::int32_t minimum, std::int32_t maximum,
                                   std::int32_t initial)
{
    const std::shared_ptr<Variable> variable = model->addStateVariable(name, minimum, maximum, initial, false);
    // `state()` must come after the variable is added: it grows the value vectors to the new
    // counts, giving the write below a place to go.
    EvaluationContext context(&state());
    variable->setValue(context, initial, nullptr);
    names[name] = static_cast<std::uint32_t>(variable->getIndex());
    return names[name];
}

// The elements start at the minimum. With "b" at index 0, six cells of "arr" take indexes 1 to 6,
// and both "arr" and "arr[0]" name index 1, so "push arr; push 3; plus" leaves the index of
// "arr[3]".
std::uint32_t Harness::intArray(const std::string& name, std::size_t count, std::int32_t minimum,
                                std::int32_t maximum)
{
    std::uint32_t first = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t index = intVariable(name + "[" + std::to_string(i) + "]", minimum, maximum, minimum);
        if (i == 0)
            first = index;
    }
    names[name] = first;
    return first;
}

std::uint32_t Harness::stateArray(const std::string& name, ArrayForm form, std::uint32_t count,
                                  std::int32_t minimum, std::int32_t maximum)
{
    using Storage = StateArray::Storage;
    const StateArray::Dimension level{0, count};
    const auto arrayOf = [&](const StateArray::Shape& element) {
        return StateArray::Shape::array(level, element);
    };
    // The range applies to the word and held forms only; packed booleans and doubles ignore
    // `minimum` and `maximum` and start at 0.
    const StateArray& array =
        form == ArrayForm::words     ? model->addStateArray(name, {level}, minimum, maximum, {minimum})
        : form == ArrayForm::bits    ? model->addStateArray(name, StateArray::Shape::bits(level), {0}, {})
        : form == ArrayForm::doubles ? model->addStateArray(name, arrayOf(StateArray::Shape::cell(Storage::slot, 0, 0)),
                                                            {0}, {0.0})
                                     : model->addSystemMetaArray(
                                           name, arrayOf(StateArray::Shape::cell(Storage::held, minimum, maximum)),
                                           {minimum}, {});
    EvaluationContext context(&state());
    // New state words are zero, which is not the initial value of an array whose minimum is, say,
    // -10, so the cells are written one by one.
    for (std::uint32_t k = 0; k < count; ++k)
        array.writeInitial(context, k);
    // Only the array's own name is recorded. Unlike with `intArray`, a text cannot name "arr[2]"
    // and has to compute the index from "arr".
    names[name] = array.firstIndex();
    return array.firstIndex();
}

std::int32_t Harness::cellValue(const std::string& name, std::uint32_t k)
{
    EvaluationContext context(&state(), &clockValues);
    const std::uint32_t index = indexOf(name) + k;
    // Asking the table for the array first avoids `getVariable`, which would be the route through
    // a cell's variable. The array is read by offset: index 9 in an array starting at 7 is its
    // cell 2. `k` is not checked here and must be below the cell count.
    if (const StateArray* array = model->variables.arrayAt(index))
        return array->read(context, index - array->firstIndex());
    return model->getVariable(index)->evaluate(context);
}

double Harness::cellDouble(const std::string& name, std::uint32_t k)
{
    EvaluationContext context(&state(), &clockValues);
    const std::uint32_t index = indexOf(name) + k;
    if (const StateArray* array = model->variables.arrayAt(index))
        return array->readDouble(context, index - array->firstIndex());
    return model->getVariable(index)->getFPValue(context, nullptr);
}

std::uint32_t Harness::doubleVariable(const std::string& name, double initial)
{
    const std::shared_ptr<Variable> variable = model->addFPVariable(name, false, initial);
    EvaluationContext context(&state());
    variable->setFPValue(context, initial, nullptr);
    names[name] = static_cast<std::uint32_t>(variable->getIndex());
    return names[name];
}

std::uint32_t Harness::doubleArray(const std::string& name, std::size_t count)
{
    std::uint32_t first = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t index = doubleVariable(name + "[" + std::to_string(i) + "]");
        if (i == 0)
            first = index;
    }
    names[name] = first;
    return first;
}

std::uint32_t Harness::constant(const std::string& name, std::int32_t value)
{
    const auto index = static_cast<std::uint32_t>(model->addConstant(value, false)->getIndex());
    names[name] = index;
    return index;
}

std::uint32_t Harness::clock(const std::string& name)
{
    const auto index = static_cast<std::uint32_t>(model->addClock(name, false, false, 0.0)->getIndex());
    names[name] = index;
    return index;
}

std::uint32_t Harness::indexOf(const std::string& name) const
{
    auto it = names.find(name);
    // Throws instead of using `names[name]`, which would insert an unknown name with index 0.
    if (it == names.end())
        throw std::invalid_argument("unknown name: " + name);
    return it->second;
}

// Resizing keeps the values already there and appends zeros, so variables may be declared between
// runs without losing earlier results. It may also move the vectors' storage, so pointers into
// them must not be kept across a declaration.
DiscreteState& Harness::state()
{
    discrete.intValues.resize(model->intWordCount + model->dynamicIntWordCount, 0);
    discrete.metaValues.resize(model->metaWordCount, 0);
    discrete.doubleValues.resize(model->fpCount + model->dynamicFpCount, 0.0);
    discrete.locations.resize(model->processCount(), nullptr);
    return discrete;
}

std::int32_t Harness::value(const std::string& name)
{
    EvaluationContext context(&state(), &clockValues);
    return model->getVariable(indexOf(name))->evaluate(context);
}

double Harness::doubleValue(const std::string& name)
{
    EvaluationContext context(&state(), &clockValues);
    return model->getVariable(indexOf(name))->getFPValue(context, nullptr);
}

void Harness::defineLabel(const std::string& name)
{
    const std::size_t position = code->markLabel();
    labels[name] = position;
    // Fills in the jumps that named this label early. If "jmp done" has its operand at word 11 and
    // "done" turns out to be position 25, word 11 becomes 25. `erase` answers the next entry, so
    // the iterator advances only when nothing was removed.
    for (auto it = fixups.begin(); it != fixups.end();) {
        if (it->label == name) {
            code->patchWord(it->word, static_cast<std::int32_t>(position));
            it = fixups.erase(it);
        } else {
            ++it;
        }
    }
}

// Tries a whole-token integer, then a declared name, then a known label. As names win over labels,
// `f` after "function f:" gives the index of its constant, not its code position. A label defined
// by an earlier text of the same harness resolves at once to that position.
std::int64_t Harness::operandValue(std::string_view token, std::size_t word)
{
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), number);
    if (error == std::errc{} && end == token.data() + token.size())
        return number;
    const std::string name(token);
    if (auto variable = names.find(name); variable != names.end())
        return variable->second;
    if (auto label = labels.find(name); label != labels.end())
        return static_cast<std::int64_t>(label->second);
    // A label defined further on: patched when it is.
    fixups.push_back({word, name});
    return 0;
}

void Harness::emitLine(std::string_view line)
{
    std::vector<std::string_view> tokens = words(line);
    // Leading labels: "name:" or "function name:".
    while (!tokens.empty()) {
        // The second word must end in a colon, or "function" is treated like any other first word.
        const bool function = tokens.size() >= 2 && tokens[0] == "function" && tokens[1].back() == ':';
        std::string_view label = function ? tokens[1] : tokens[0];
        if (label.back() != ':')
            break;
        const std::string name(label.substr(0, label.size() - 1));
        defineLabel(name);
        // Needs the label defined just above, because the constant's value is the entry position
        // stored in `labels`.
        if (function)
            constant(name, static_cast<std::int32_t>(labels[name]));
        tokens.erase(tokens.begin(), tokens.begin() + (function ? 2 : 1));
    }
    // A blank line, or one holding only labels, emits nothing and uses up no instruction number;
    // such labels mark the place of the next instruction.
    if (tokens.empty())
        return;
    const std::optional<Opcode> op = opcode::named(tokens[0]);
    if (!op)
        throw std::invalid_argument("unknown mnemonic: " + std::string(tokens[0]));
    const std::size_t operands = tokens.size() - 1;
    // `doublePush` is written with one double, whatever number of words its encoding takes, so the
    // opcode's own count does not apply to its text.
    const std::size_t expected = *op == Opcode::DoublePush ? 1 : opcode::operandCount(*op);
    if (operands != expected)
        throw std::invalid_argument("wrong operand count: " + std::string(line));

    if (emission == Emission::Literal)
        code->markLabel();
    const TIRNA::position_t position{instructions, instructions + 1};
    ++instructions;
    // The opcode goes to the current end of the code and its operands follow, so operand i lies at
    // `first + i`. A fixup records that word before it is emitted.
    const std::size_t first = code->size() + 1;
    std::int64_t w[4] = {};
    if (*op == Opcode::DoublePush) {
        const double value = parseDouble(tokens[1]);
        // The last argument is the upper half of the bits: for 1.5 the pattern is
        // 0x3FF8000000000000 and the shifted value 0x3FF80000.
        code->emit(position, *op, pattern(value), pattern(value) >> 32);
        return;
    }
    // The third operand of `cdexpri` is its bound, read as a double and passed as a bit pattern;
    // operands not written stay 0.
    for (std::size_t i = 0; i < operands; ++i)
        w[i] = *op == Opcode::Cdexpri && i == 2 ? pattern(parseDouble(tokens[3])) : operandValue(tokens[1 + i], first + i);
    code->emit(position, *op, w[0], w[1], w[2], w[3]);
}

std::size_t Harness::assemble(std::string_view text)
{
    // Code is appended after earlier texts, so the entry is the size before anything is emitted.
    const std::size_t start = code->size();
    for (std::string_view line : split(text, ";\n"))
        emitLine(trimmed(line));
    return start;
}

std::string Harness::run(std::string_view text)
{
    std::size_t entry = 0;
    try {
        // Emitting can itself raise an evaluation error, which is reported in the same form as one
        // from the run. Malformed text raises `std::invalid_argument`, which is not caught and
        // reaches the caller.
        entry = assemble(text);
    } catch (const CannotEvaluateExpression& error) {
        return describeError(error);
    }
    return runFrom(entry);
}

std::string Harness::runFrom(std::size_t entry)
{
    // The context is made anew for a run, but the state and clock values are the harness's own, so
    // a later run sees what earlier ones wrote.
    EvaluationContext context(&state(), &clockValues);
    try {
        const std::uint32_t top = code->execute(context, static_cast<std::int32_t>(entry));
        return describeRun(*code, top, context);
    } catch (const CannotEvaluateExpression& error) {
        return describeError(error);
    }
}

std::string Harness::listing() const
{
    std::ostringstream out;
    printProgram(out, *code);
    return out.str();
}

// `from` must be the position of an opcode, since the walk finds the next instruction by adding
// the operand count: "push 7" at 0 takes words 0 and 1, and the next opcode is at 2. Jump targets
// print as positions, not label names.
std::string Harness::instructionsFrom(std::size_t from) const
{
    std::string text;
    for (std::size_t position = from; position < code->size();) {
        const Opcode op = code->opcodeAt(position);
        const std::size_t operands = opcode::operandCount(op);
        if (!text.empty())
            text += "; ";
        text += opcode::mnemonic(op);
        if (op == Opcode::DoublePush) {
            text += " " + shortest(code->doubleAt(position + 1));
        } else {
            for (std::size_t i = 1; i <= operands; ++i) {
                // Operand words count from 1 here, so the bound that `emitLine` stores as `w[2]`
                // is word 3.
                const auto word = static_cast<std::int64_t>(code->word(position + i));
                text += " " + (op == Opcode::Cdexpri && i == 3 ? shortest(code->boundAt(position + i))
                                                               : std::to_string(word));
            }
        }
        position += 1 + operands;
    }
    return text;
}

std::string describeRun(const Program& program, std::uint32_t top, const EvaluationContext& context)
{
    std::string text;
    const auto add = [&](const std::string& item) {
        if (!text.empty())
            text += ' ';
        text += item;
    };
    // Integer slots are numbered from 1 and `top` is the last one used, so a `top` of 0 prints
    // none; double slots start at 0. Slots 3 and 4 with one double 1.5 print as "3 4 d:1.5", and a
    // run that leaves nothing gives an empty text.
    for (std::uint32_t slot = 1; slot <= top; ++slot)
        add(std::to_string(program.getIntStack()[slot]));
    for (std::size_t slot = 0; slot < program.doubleResultCount(); ++slot)
        add("d:" + shortest(program.getDoubleStack()[slot]));
    if (context.hasResult())
        add("r:" + shortest(context.getResult()));
    return text;
}

}  // namespace vmtest

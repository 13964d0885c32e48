// Printing of expressions as model and query text, with the fewest parentheses that keep
// the shape of the tree.

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "tirna/language/expression.h"

namespace TIRNA {

namespace {

// Indexed by kind minus FIRST_LIBRARY_FUNCTION, so the entries must stand in the order of the
// enumerators. A kind inserted in the middle without its name at the same place here would give
// each later function its neighbour's name.
constexpr const char* libraryNames[] = {
    "abs",      "fabs",     "fmod",     "fma",       "fmax",     "fmin",       "fdim",       "exp",
    "exp2",     "expm1",    "ln",       "log",       "log10",    "log2",       "log1p",      "pow",
    "sqrt",     "cbrt",     "hypot",    "sin",       "cos",      "tan",        "asin",       "acos",
    "atan",     "atan2",    "sinh",     "cosh",      "tanh",     "asinh",      "acosh",      "atanh",
    "erf",      "erfc",     "tgamma",   "lgamma",    "ceil",     "floor",      "trunc",      "round",
    "fint",     "ldexp",    "ilogb",    "logb",      "nextafter", "copysign",  "fpclassify", "isfinite",
    "isinf",    "isnan",    "isnormal", "signbit",   "isunordered", "random",  "normal",
};
// Catches a name added or forgotten, but not two names swapped: the check compares counts and says
// nothing of the order.
static_assert(std::size(libraryNames) == END_LIBRARY_FUNCTION - FIRST_LIBRARY_FUNCTION);

bool isLibraryFunction(kind_t kind) { return kind >= FIRST_LIBRARY_FUNCTION && kind < END_LIBRARY_FUNCTION; }

// Infix text of the binary operators that print as "left op right".
const char* infixText(kind_t kind, bool oldSyntax)
{
    // The blanks are part of each text, as the caller adds none. A kind not listed gives a null
    // pointer, which sends print on to its other forms.
    switch (kind) {
    case PLUS: return " + ";
    case MINUS: return " - ";
    case MULT: return " * ";
    case DIV: return " / ";
    case MOD: return " % ";
    case BIT_AND: return " & ";
    case BIT_OR: return " | ";
    case BIT_XOR: return " ^ ";
    case BIT_LSHIFT: return " << ";
    case BIT_RSHIFT: return " >> ";
    case AND: return " && ";
    case OR: return " || ";
    case MIN: return " <? ";
    case MAX: return " >? ";
    case FRACTION: return " : ";
    case LT: return " < ";
    case LE: return " <= ";
    case EQ: return " == ";
    case NEQ: return " != ";
    case GE: return " >= ";
    case GT: return " > ";
    case ASSIGN: return oldSyntax ? " := " : " = ";
    case ASSPLUS: return " += ";
    case ASSMINUS: return " -= ";
    case ASSDIV: return " /= ";
    case ASSMOD: return " %= ";
    case ASSMULT: return " *= ";
    case ASSAND: return " &= ";
    case ASSOR: return " |= ";
    case ASSXOR: return " ^= ";
    case ASSLSHIFT: return " <<= ";
    case ASSRSHIFT: return " >>= ";
    default: return nullptr;
    }
}

// Reached for a kind that has a precedence but no text. Kinds without a precedence fail earlier,
// in precedenceOf, with another message.
[[noreturn]] void notSupported() { throw std::logic_error("Support is not implemented for the given expression type"); }

// A double as text that reads back as the same double: "%f" where that is exact enough
// (0.9 prints 0.900000), the shortest round-trip form otherwise (1e-07).
std::string doubleText(double value)
{
    // The longest "%f" text of a double has a sign, 309 digits, a point and 6 decimals, 317
    // characters in all, so 512 leaves nothing cut off.
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%f", value);
    // Reading the text back decides. 0.9 gives "0.900000", which reads as the same double and is
    // kept; 1e-7 gives "0.000000", which reads as 0 and is dropped. A NaN equals nothing, itself
    // included, and so takes the second form as well.
    if (std::strtod(buffer, nullptr) == value)
        return buffer;
    // to_chars writes no terminating null, so the length of the text has to come from the end
    // pointer.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    // A bare row of digits would read back as an integer, so it gets a fraction. The n in the
    // search set keeps "nan" and "inf" from gaining one.
    if (text.find_first_of(".eEn") == std::string::npos)
        text += ".0";
    return text;
}

// Walks one tree recursively and appends to a single string. A child goes through operand where
// precedence decides on parentheses, and straight to print where it is written as it stands.
class Printer
{
public:
    explicit Printer(bool oldSyntax): oldSyntax(oldSyntax) {}

    std::string take() { return std::move(out); }

    // An absent operand (an empty handle) prints as nothing: such trees come from error
    // recovery and from copies whose names resolved nowhere, and are shown all the same.
    void print(const expression_t& x)
    {
        if (x.empty())
            return;
        const kind_t kind = x.getKind();
        // Looked up before anything is written, even for kinds that make no use of h. A new kind
        // therefore needs an entry in precedenceOf as well as a text here, or it throws.
        const int h = expression_t::precedenceOf(kind);
        if (const char* op = infixText(kind, oldSyntax); op != nullptr && kind != XOR) {
            // The left side may bind as loosely as the operator itself, the right side may not: (a
            // - b) - c prints as "a - b - c", while a - (b + c) keeps its parentheses because 70
            // equals 70.
            operand(x[0], h, false);
            out += op;
            operand(x[1], h, true);
            return;
        }
        if (isLibraryFunction(kind)) {
            out += libraryNames[kind - FIRST_LIBRARY_FUNCTION];
            out += '(';
            for (uint32_t i = 0; i < x.getSize(); ++i) {
                if (i > 0)
                    out += ',';
                print(x[i]);
            }
            out += ')';
            return;
        }
        switch (kind) {
        case XOR:
            out += '(';
            print(x[0]);
            out += ") xor (";
            print(x[1]);
            out += ')';
            break;
        case RATE:
            print(x[0]);
            out += '\'';
            break;
        case NOT:
            out += '!';
            operand(x[0], h, false);
            break;
        case UNARY_MINUS: unaryMinus(x, h); break;
        case PRE_INCREMENT:
            out += "++";
            operand(x[0], h, false);
            break;
        case PRE_DECREMENT:
            out += "--";
            operand(x[0], h, false);
            break;
        case POST_INCREMENT:
            operand(x[0], h, false);
            out += "++";
            break;
        case POST_DECREMENT:
            operand(x[0], h, false);
            out += "--";
            break;
        case ARRAY:
            operand(x[0], h, false);
            out += '[';
            print(x[1]);
            out += ']';
            break;
        case FORALL:
        case EXISTS:
        case SUM: {
            out += kind == FORALL ? "forall (" : kind == EXISTS ? "exists (" : "sum (";
            if (const symbol_t variable = x[0].getSymbol(); !variable.empty()) {
                out += variable.getName();
                out += ':';
                // The declared range, as model text reads it back (the structural type
                // text would not parse).
                out += boundVariableTypeText(variable.getType());
            }
            out += ") ";
            // The body runs on to the right without parentheses. What keeps it apart from a
            // surrounding operator is the quantifier's own low precedence of 8, which puts the
            // whole form in parentheses: "a && (exists (s:S) s)".
            print(x[1]);
            break;
        }
        case EF: prefixed("E<> ", x[0]); break;
        case EG: prefixed("E[] ", x[0]); break;
        case AF: prefixed("A<> ", x[0]); break;
        case AG: prefixed("A[] ", x[0]); break;
        case LEADSTO:
            print(x[0]);
            out += " --> ";
            print(x[1]);
            break;
        case A_UNTIL:
        case A_WEAKUNTIL:
            out += "A[";
            print(x[0]);
            out += kind == A_UNTIL ? " U " : " W ";
            print(x[1]);
            out += "] ";
            break;
        case A_BUCHI:
            out += "A[] ((";
            print(x[0]);
            out += ") and A<> ";
            print(x[1]);
            out += ") ";
            break;
        case PROBA_QUALITATIVE_BOX:
        case PROBA_QUALITATIVE_DIAMOND:
        case PROBA_QUANTITATIVE_BOX:
        case PROBA_QUANTITATIVE_DIAMOND: probability(x); break;
        case PROBA_EXP:
            out += "E[";
            // Operands are bound kind, bound, the number after the semicolon, the expression and a
            // flag; a flag other than 0 means max. With 1, 10, 100, x and 1 this gives "E[<=10;
            // 100] (max: x)".
            bound(x[0], x[1]);
            out += "; ";
            print(x[2]);
            out += "] (";
            out += x[4].getValue() != 0 ? "max: " : "min: ";
            print(x[3]);
            out += ')';
            break;
        case SIMULATE:
            out += "simulate[";
            print(x[0]);
            out += "x ";
            bound(x[1], x[2]);
            out += "]{";
            for (uint32_t i = 3; i < x.getSize(); ++i) {
                if (i > 3)
                    out += ", ";
                print(x[i]);
            }
            out += '}';
            break;
        case CONTROL: prefixed("control: ", x[0]); break;
        case PO_CONTROL:
            out += "{ ";
            print(x[0]);
            out += "} control: ";
            print(x[1]);
            break;
        case EF_CONTROL: prefixed("E<> control: ", x[0]); break;
        case CONTROL_T2:
            out += "control_t*(";
            print(x[0]);
            out += ',';
            print(x[1]);
            out += "): ";
            print(x[2]);
            break;
        case CONTROL_T1:
            out += "control_t*(";
            print(x[0]);
            out += "): ";
            print(x[1]);
            break;
        case CONTROL_T0: prefixed("control_t*: ", x[0]); break;
        case BOUNDED_CONTROL:
            out += "control[";
            bound(x[0], x[1]);
            out += "]: ";
            print(x[2]);
            break;
        case SAVE_STRAT: out += "saveStrategy (...)"; break;
        case LOAD_STRAT:
            out += "loadStrategy (";
            print(x[0]);
            // A single operand that is true drops both lists. The tests expect an empty handle as
            // x[1] to have the same effect.
            if (!x[1].isTrue() && !x[2].isTrue()) {
                out += ", {";
                print(x[1]);
                out += "} -> {";
                print(x[2]);
                out += '}';
            }
            out += ')';
            break;
        case SUP_VAR:
        case INF_VAR:
            out += kind == SUP_VAR ? "sup{" : "inf{";
            print(x[0]);
            out += "}: ";
            print(x[1]);
            break;
        case CONSTANT:
        case VAR_INDEX: constant(x); break;
        case IDENTIFIER:
            if (const symbol_t symbol = x.getSymbol(); !symbol.empty())
                out += symbol.getName();
            break;
        case LIST:
            for (uint32_t i = 0; i < x.getSize(); ++i) {
                if (i > 0)
                    out += ", ";
                print(x[i]);
            }
            break;
        case DOT: member(x, h); break;
        case INLINE_IF:
            // All three parts count an equal precedence as too loose, so a nested conditional gets
            // parentheses in whichever place it stands: "(a ? b : c) ? d : e".
            operand(x[0], h, true);
            out += " ? ";
            operand(x[1], h, true);
            out += " : ";
            operand(x[2], h, true);
            break;
        case COMMA:
            print(x[0]);
            out += ", ";
            print(x[1]);
            break;
        case SYNC:
            print(x[0]);
            if (x.getSync() == 0)
                out += '?';
            else if (x.getSync() == 1)
                out += '!';
            break;
        case DEADLOCK: out += "deadlock"; break;
        case FUNCALL:
        case FUNCALL_EXT:
            print(x[0]);
            out += '(';
            // Operand 0 is the callee, so the arguments start at 1, and a node with one operand
            // prints as "a()".
            for (uint32_t i = 1; i < x.getSize(); ++i) {
                if (i > 1)
                    out += ", ";
                print(x[i]);
            }
            out += ')';
            break;
        case MITL_FORMULA: prefixed("MITL: ", x[0]); break;
        case MITL_RELEASE:
        case MITL_UNTIL:
            print(x[0]);
            // Release and until must stay distinguishable when read back.
            out += kind == MITL_UNTIL ? "U[" : "R[";
            // Operands 1 and 2 are the interval and 3 is the right side: x, 0, 5, y gives
            // "xU[0;5]y".
            print(x[1]);
            out += ';';
            print(x[2]);
            out += ']';
            print(x[3]);
            break;
        case MITL_CONJ:
        case MITL_DISJ:
            print(x[0]);
            out += kind == MITL_CONJ ? "/\\" : "\\/";
            print(x[1]);
            break;
        case MITL_NEXT:
            out += "X(";
            print(x[0]);
            out += ')';
            break;
        case MITL_ATOM:
        case PROCESSVAR: print(x[0]); break;
        case SPAWN:
            // Written as the model writes it, so that an update that spawns reads back.
            out += "spawn ";
            print(x[0]);
            out += '(';
            for (uint32_t i = 1; i < x.getSize(); ++i) {
                if (i > 1)
                    out += ", ";
                print(x[i]);
            }
            out += ')';
            break;
        case EXIT: out += "exit()"; break;
        case NUMOF:
            out += "numof(";
            print(x[0]);
            out += ')';
            break;
        case FORALL_DYNAMIC:
        case EXISTS_DYNAMIC:
        case SUM_DYNAMIC:
        case FOREACH_DYNAMIC:
            out += kind == FORALL_DYNAMIC   ? "forall ("
                   : kind == EXISTS_DYNAMIC ? "exists ("
                   : kind == SUM_DYNAMIC    ? "sum ("
                                            : "foreach (";
            print(x[0]);
            out += " : ";
            print(x[1]);
            out += " )( ";
            print(x[2]);
            out += ')';
            break;
        case DOT_DYNAMIC:
            // The operands are stored the other way round from how they are written: with x and y
            // the text is "y.x".
            print(x[1]);
            out += '.';
            print(x[0]);
            break;
        default: notSupported();  // MINIMIZE, MAXIMIZE, SCENARIO, OBSERVER_QUERY
        }
    }

private:
    // An operand, in parentheses when it binds more loosely than its parent (or, with
    // `alsoEqual`, equally loosely).
    void operand(const expression_t& x, int parent, bool alsoEqual)
    {
        if (x.empty())
            return;
        const int p = x.getPrecedence();
        // A larger number binds tighter. Under * (80), a + b (70) gets parentheses; under + (70),
        // b * c (80) gets none. Between two sums, 70 against 70, alsoEqual decides.
        const bool parenthesise = p < parent || (alsoEqual && p == parent);
        if (parenthesise)
            out += '(';
        print(x);
        if (parenthesise)
            out += ')';
    }

    void prefixed(const char* text, const expression_t& x)
    {
        out += text;
        print(x);
    }

    // A minus before an operand text that itself begins with a minus would read back as a
    // decrement (--x); such an operand gets parentheses: -(-x).
    void unaryMinus(const expression_t& x, int h)
    {
        out += '-';
        // Precedence alone does not catch this: the constant -5 ranks 110, and -x ranks the same
        // 90 as its parent, so neither gets parentheses from operand. The position is kept so that
        // the finished text can be looked at instead. For a minus over -5, start is 1, the text
        // becomes "--5", and the two additions turn it into "-(-5)".
        const size_t start = out.size();
        operand(x[0], h, false);
        if (out.size() > start && out[start] == '-') {
            out.insert(start, 1, '(');
            out += ')';
        }
    }

    void bound(const expression_t& kindOperand, const expression_t& value)
    {
        // There are three outcomes: an expression prints itself, as in "y<=5"; the constant 0
        // prints "#<=5"; another constant prints the plain "<=5".
        if (kindOperand.getKind() != CONSTANT) {
            // A printer of its own, set to the new syntax, so an assignment here reads "y = 1"
            // even while the surrounding text uses ":=".
            Printer inner(false);
            inner.print(kindOperand);
            out += inner.take();
        } else if (kindOperand.getValue() == 0) {
            out += '#';
        }
        out += "<=";
        print(value);
    }

    // A comparison with a probability holds bound kind, bound, path formula and the
    // probability; an estimate holds bound kind, the left formula of an until (the constant
    // true for a plain [] or <> path), bound and the path formula, as the query builder
    // lays them out.
    void probability(const expression_t& x)
    {
        const kind_t kind = x.getKind();
        const bool box = kind == PROBA_QUALITATIVE_BOX || kind == PROBA_QUANTITATIVE_BOX;
        out += "Pr[";
        if (kind == PROBA_QUALITATIVE_BOX || kind == PROBA_QUALITATIVE_DIAMOND) {
            bound(x[0], x[1]);
            out += box ? "]([] " : "](<> ";
            print(x[2]);
            out += ") >= ";
            out += doubleText(x[3].getDoubleValue());
            return;
        }
        // The bound stands at index 2 here, not 1 as above, because index 1 holds the left
        // formula.
        bound(x[0], x[2]);
        // For a box the left formula is not looked at. For a diamond it shows when it is not the
        // constant true: g gives "](g U x)", true gives "](<> x)".
        if (box || x[1].isTrue()) {
            out += box ? "]([] " : "](<> ";
        } else {
            out += "](";
            print(x[1]);
            out += " U ";
        }
        print(x[3]);
        out += ") ?";
    }

    void constant(const expression_t& x)
    {
        // The type picks the form, not the kind. A type that is none of double, string and int
        // falls through to true or false, which is how a constant created without a type prints
        // "false".
        const type_t type = x.getType();
        if (type.is(DOUBLE)) {
            out += doubleText(x.getDoubleValue());
        } else if (type.is(STRING)) {
            out += "string#" + std::to_string(x.getRawValue());
        } else if (type.is(INT)) {
            out += std::to_string(x.getRawValue());
        } else {
            out += x.getRawValue() != 0 ? "true" : "false";
        }
    }

    void member(const expression_t& x, int h)
    {
        // An empty handle is not asked for its type; the default type_t then fails both tests
        // below, and the whole member expression prints as nothing, without even the dot.
        const type_t type = x[0].empty() ? type_t() : x[0].getType();
        if (!type.is(PROCESS) && !type.is(RECORD))
            return;
        operand(x[0], h, false);
        out += '.';
        // The node holds a position, not a name; the label comes from the type of the left side.
        // With labels a and b, index 1 on r gives "r.b".
        out += type.getRecordLabel(static_cast<uint32_t>(x.getIndex()));
    }

    const bool oldSyntax;
    std::string out;
};

}  // namespace

// Ranks a kind by how tightly its text binds, from 110 for what stands on its own down to -1. The
// same numbers serve for parent and operand in Printer, so moving one kind can change the
// parentheses around it and inside it. The range tests at the top rely on the order of the
// enumerators: a kind inserted inside a range silently takes that range's rank.
int expression_t::precedenceOf(kind_t kind)
{
    if (isLibraryFunction(kind))
        return 100;
    if (kind >= ASSIGN && kind <= ASSRSHIFT)
        return 10;
    if (kind >= CONTROL && kind <= INF_VAR)
        return 3;
    // A spawn and an exit are written like calls and bind as tightly.
    if (kind == SPAWN || kind == EXIT)
        return 110;
    if ((kind >= MITL_FORMULA && kind <= MITL_ATOM) || (kind >= SPAWN && kind <= PROCESSVAR))
        return -1;
    switch (kind) {
    case VAR_INDEX:
    case IDENTIFIER:
    case CONSTANT:
    case DEADLOCK:
    case FUNCALL:
    case FUNCALL_EXT: return 110;
    case RATE:
    case ARRAY:
    case POST_INCREMENT:
    case PRE_INCREMENT:
    case POST_DECREMENT:
    case PRE_DECREMENT:
    case DOT: return 100;
    case NOT:
    case UNARY_MINUS: return 90;
    case MULT:
    case DIV:
    case MOD: return 80;
    case PLUS:
    case MINUS: return 70;
    case BIT_LSHIFT:
    case BIT_RSHIFT: return 60;
    case MIN:
    case MAX: return 55;
    case LT:
    case LE:
    case GE:
    case GT:
    case SIMULATE: return 50;
    case EQ:
    case NEQ: return 40;
    case BIT_AND: return 37;
    case BIT_XOR: return 35;
    case BIT_OR: return 30;
    case AND: return 25;
    case OR: return 22;
    case XOR: return 20;
    case INLINE_IF: return 15;
    // Just below INLINE_IF, so a fraction inside a conditional gets parentheses and its colon
    // cannot be taken for that of the conditional.
    case FRACTION: return 14;
    case FORALL:
    case EXISTS:
    case SUM: return 8;
    case A_UNTIL:
    case A_WEAKUNTIL:
    case A_BUCHI: return 7;
    case EF:
    case EG:
    case AF:
    case AG: return 6;
    case LEADSTO:
    case SCENARIO:
    case OBSERVER_QUERY: return 5;
    case COMMA: return 4;
    case PROBA_QUALITATIVE_BOX:
    case PROBA_QUALITATIVE_DIAMOND:
    case PROBA_QUANTITATIVE_BOX:
    case PROBA_QUANTITATIVE_DIAMOND:
    case PROBA_EXP: return 3;
    case SYNC: return 0;
    case LIST: return -1;
    default: throw std::logic_error("Unknown precedence of the expression");
    }
}

int expression_t::getPrecedence() const { return precedenceOf(getKind()); }

std::string expression_t::toString(bool oldSyntax) const
{
    if (empty())
        return {};
    Printer printer(oldSyntax);
    printer.print(*this);
    return printer.take();
}

}  // namespace TIRNA

/*
 * Registers functions in a scope and turns stored declarations back into model text. A frame holds
 * the symbols with their types, and a symbol may carry a pointer to its record, which the printing
 * of locals casts back to read the initialiser. Text is built bottom up: initialisers go into
 * variables, variables and statements into functions, and these into the sections of the whole
 * document.
 */
#include "tirna/document/declarations.h"

#include "tirna/language/statement.h"

namespace TIRNA {

function_t::function_t() = default;
function_t::function_t(function_t&&) noexcept = default;
function_t& function_t::operator=(function_t&&) noexcept = default;
function_t::~function_t() = default;

bool declarations_t::addFunction(type_t type, const std::string& name, function_t*& out)
{
    // Looked up before addSymbol, since afterwards the name would be found every time. A duplicate
    // is still added and gets its own out pointer; only the false result reports it.
    const bool fresh = frame.getIndexOf(name) == -1;
    function_t& function = functions.emplace_back();
    out = &function;
    // The symbol is given the address of the stored entry, so that entry must stay in place while
    // the symbol is in use.
    function.uid = frame.addSymbol(name, std::move(type), &function);
    return fresh;
}

namespace {

// An initialiser as written: a list of element or field initialisers in braces (its record
// type names the fields that were given by name), anything else as the expression.
std::string initialiserText(const expression_t& init)
{
    if (init.empty() || init.getKind() != LIST)
        return init.toString();
    const type_t fields = init.getType();
    std::string out = "{";
    for (uint32_t i = 0; i < init.getSize(); ++i) {
        if (i > 0)
            out += ", ";
        // The bound on i covers lists longer than their record type. With labels "x" and "" and
        // values 1 and 2, the result is "{x: 1, 2}".
        if (fields.getKind() == RECORD && i < fields.size() && !fields.getLabel(i).empty())
            out += fields.getLabel(i) + ": ";
        out += initialiserText(init[i]);
    }
    return out + "}";
}

}  // namespace

std::string variable_t::toString() const
{
    std::string out = declaratorText(uid.getType(), uid.getName());
    if (!init.empty())
        out += " = " + initialiserText(init);
    return out;
}

std::string localDeclarationsText(const frame_t& frame, const std::string& indent)
{
    std::string out;
    for (uint32_t i = 0; i < frame.getSize(); ++i) {
        symbol_t symbol = frame[static_cast<int32_t>(i)];
        if (symbol.getType().getKind() == TYPEDEF)
            out += indent + symbol.getType().toDeclarationString() + ";\n";
        else if (const void* record = symbol.getDataConst())
            out += indent + static_cast<const variable_t*>(record)->toString() + ";\n";
    }
    return out;
}

std::string function_t::toString() const
{
    const type_t type = uid.getType();
    std::string out = type[0].toDeclarationString() + " " + uid.getName() + "(";
    bool anyParameter = false;
    // Index 0 is the return type, so parameters start at 1.
    for (uint32_t i = 1; i < type.size(); ++i) {
        if (type.getLabel(i).empty())
            continue;
        out += declaratorText(type[i], type.getLabel(i)) + ", ";
        anyParameter = true;
    }
    // Without a printed parameter there is no separator to cut, and "void f(" would shrink to
    // "void ".
    if (anyParameter)
        out.resize(out.size() - 2);  // the last ", "
    out += ")\n{\n";
    if (body != nullptr) {
        // The body's scope holds the parameters (no record) and the function's own locals;
        // locals of nested blocks are printed with their blocks.
        out += localDeclarationsText(body->frame, "    ");
        out += body->statementsText("\t");
    } else {
        for (const variable_t& variable : variables)
            out += "    " + variable.toString() + ";\n";
    }
    return out + "}";
}

std::string declarations_t::constantsText() const
{
    if (variables.empty())
        return {};
    std::string out = "// constants\n";
    for (const variable_t& variable : variables)
        if (variable.uid.getType().getKind() == CONSTANT)
            out += variable.toString() + ";\n";
    return out;
}

std::string declarations_t::typedefsText() const
{
    std::string out;
    for (uint32_t i = 0; i < frame.getSize(); ++i) {
        const type_t type = frame[static_cast<int32_t>(i)].getType();
        if (type.getKind() == TYPEDEF)
            out += type.toDeclarationString() + ";\n";
    }
    // The heading depends on the text found, because a non-empty frame may hold no typedefs.
    return out.empty() ? out : "// type definitions\n" + out;
}

std::string declarations_t::variablesText() const
{
    if (variables.empty())
        return {};
    std::string out = "// variables\n";
    for (const variable_t& variable : variables)
        if (variable.uid.getType().getKind() != CONSTANT)
            out += variable.toString() + ";\n";
    return out;
}

std::string declarations_t::functionsText() const
{
    if (functions.empty())
        return {};
    std::string out = "// functions\n";
    for (const function_t& function : functions)
        out += function.toString() + "\n\n";
    return out;
}

std::string declarations_t::toString() const
{
    // Empty sections still leave their separators, so an empty document gives three newlines.
    return constantsText() + "\n" + typedefsText() + "\n" + variablesText() + "\n" + functionsText();
}

}  // namespace TIRNA

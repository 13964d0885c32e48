#pragma once
// Declaration blocks: what one scope of a model declares.
//
// The document's globals, every template and every block statement of a function body are
// declaration blocks. Each record is reached through its symbol, whose user data points at
// it, so records never move once added: the lists are node-based.

#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tirna/language/expression.h"
#include "tirna/document/symbols.h"
#include "tirna/language/type.h"

namespace TIRNA {

class BlockStatement;

/// A variable: its symbol (user data = this record) and its initialiser (may be empty).
struct variable_t
{
    symbol_t uid;
    expression_t init;

    /// Declaration text, e.g. "int x[3]" or "int x = 0".
    std::string toString() const;
};

/// A function: its symbol (type FUNCTION or FUNCTION_EXTERNAL, user data = this record),
/// the symbols it may write and read (filled by the type checker), its local variables and
/// its body, which the record owns.
struct function_t
{
    symbol_t uid;
    std::set<symbol_t> changes;
    std::set<symbol_t> depends;
    std::list<variable_t> variables;
    std::unique_ptr<BlockStatement> body;

    function_t();
    function_t(function_t&&) noexcept;
    function_t& operator=(function_t&&) noexcept;
    ~function_t();

    /// Header, local variables and body as model text.
    std::string toString() const;
};

/// A progress measure; the guard may be empty.
struct progress_t
{
    expression_t guard;
    expression_t measure;
};

struct gantt_entry_t
{
    frame_t parameters;
    expression_t predicate;
    expression_t mapping;
};

struct gantt_t
{
    std::string name;
    frame_t parameters;
    std::list<gantt_entry_t> mapping;

    gantt_t() = default;
    explicit gantt_t(std::string name): name(std::move(name)) {}
};

struct iodecl_t
{
    std::string instanceName;
    std::vector<expression_t> param;
    std::list<expression_t> inputs;
    std::list<expression_t> outputs;
    std::list<expression_t> csp;
};

/// The declarations of a local scope as model text, one per line, each preceded by
/// `indent`: type definitions and variables (symbols whose user data is a variable record),
/// in frame order. Parameters carry no record and are left out.
std::string localDeclarationsText(const frame_t& frame, const std::string& indent);

/// One scope: its frame and the records of what it declares, in declaration order.
struct declarations_t
{
    frame_t frame;
    std::list<variable_t> variables;
    std::list<function_t> functions;
    std::list<progress_t> progress;
    std::list<iodecl_t> iodecls;
    std::list<gantt_t> ganttCharts;

    /// Appends a function record with a symbol of `name` and `type` in the frame and stores
    /// its address in `out`. Answers false when the frame already held the name (the record
    /// and symbol are added all the same).
    bool addFunction(type_t type, const std::string& name, function_t*& out);

    // Text forms of the block's sections, and of the whole block (constants, type
    // definitions, variables, functions, separated by empty lines).
    std::string constantsText() const;
    std::string typedefsText() const;
    std::string variablesText() const;
    std::string functionsText() const;
    std::string toString() const;
};

}  // namespace TIRNA

#ifndef VASKEL_COMPILER_SYMBOL_H
#define VASKEL_COMPILER_SYMBOL_H

// `Symbol`: the compiler's symbol table of state variables. One tree of entries describes
// every global, process member, parameter and function local of the model being compiled,
// with the storage layout of each (slots occupied, first slot relative to the parent, index
// bounds of arrays). An entry is at once a node and a scope: its children are what it
// declares (a record's fields, an array's one element entry, a reference's referenced layout,
// a process's parameters and locals, a function's return value and locals).
//
// Ownership: the root is held by the Compiler; every other entry is owned by its parent
// through the first-child and sibling handles, and points back with a plain pointer.
// Entries are only added, never removed or moved, so plain pointers to them stay valid
// while the root lives.
//
// Lookups: `resolve` finds the entry that stands for a document symbol along the scope
// chain, the earliest child of the innermost scope winning. Each scope indexes its children
// by document symbol in a hash table, so a lookup costs one probe per scope instead of a walk
// of the child list; the table is made when the first child with a symbol is indexed (most
// entries are variables, which index nothing). Layout fields are filled by the compiler's
// layout pass.
//
// A large model has thousands of entries, all kept while queries are compiled: the fields
// are laid out without holes (a static_assert in symbol.cpp holds the size).

#include "tirna/language/statement_visitors.h"
#include "tirna/document/system.h"

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>

class Symbol : public TIRNA::AbstractStatementVisitor
{
public:
    Symbol() = default;
    ~Symbol() override;
    Symbol(const Symbol&) = delete;
    Symbol& operator=(const Symbol&) = delete;

    // A new entry owned by this one, appended after the last child.
    Symbol* addChild(const std::string& name, const TIRNA::type_t& type);
    // The entries for one declaration of that type (see the table in symbol.cpp); the outer
    // entry made, or null when the type makes none.
    Symbol* addVariable(const std::string& name, const TIRNA::type_t& type, void* data);
    // `addVariable` for every symbol of the frame, in order; each entry made gets the
    // symbol's position as `index` and the symbol itself.
    void addFrame(const TIRNA::frame_t& frame);
    // A nameless process entry for a template (processes made at run time).
    Symbol* addDynamicProcess(TIRNA::template_t* templ);

    // The entry standing for a document symbol, searched here and then up the parents; null
    // when none. The empty symbol finds the first child carrying no symbol.
    Symbol* resolve(const TIRNA::symbol_t& symbol);
    // The first direct child whose `index` is `position`; null when none.
    Symbol* findChild(std::uint32_t position) const;

    // The absolute first slot: own offset plus every ancestor's.
    std::uint32_t getOffset() const noexcept;
    // Stores the absolute slot relative to the parent's first slot.
    void setOffset(std::uint32_t absolute) noexcept;

    const TIRNA::symbol_t& getSymbol() const noexcept { return symbol; }
    // Sets the document symbol the entry stands for and indexes it in the parent's scope.
    void setSymbol(const TIRNA::symbol_t& value);

    // Writes the entry and its subtree to standard output, children indented by four blanks.
    void print(const std::string& prefix) const;
    void print(std::ostream& out, const std::string& prefix) const;
    // Prints the whole tree from the root.
    void printAll() const;

    // Statement walk over a function body: block frames and iteration variables become
    // children of this entry.
    std::int32_t visitBlockStatement(TIRNA::BlockStatement* statement) override;
    std::int32_t visitIterationStatement(TIRNA::IterationStatement* statement) override;

    std::string name;
    TIRNA::type_t type;
    TIRNA::expression_t value;
    std::int64_t returnIndex = 0;
    void* data = nullptr;
    std::unique_ptr<Symbol> firstChild;
    std::unique_ptr<Symbol> nextSibling;
    Symbol* lastChild = nullptr;
    Symbol* parent = nullptr;
    std::int32_t lower = 0;
    std::int32_t upper = 0;
    std::uint32_t size = 0;
    std::uint32_t index = 0;
    std::uint32_t offset = 0;
    bool hasValue = false;
    bool isParameter = false;
    bool isReference = false;

private:
    using ChildIndex = std::unordered_map<TIRNA::symbol_t, Symbol*, TIRNA::symbol_t::Hash>;

    Symbol* addProcess(const std::string& name, const TIRNA::type_t& type, TIRNA::instance_t* instance);
    void addProcessMembers(Symbol* process, TIRNA::instance_t& instance);
    Symbol* findOwnChild(const TIRNA::symbol_t& symbol) const;

    // Whether this entry comes before `sibling` among their parent's children.
    bool precedes(const Symbol* sibling) const noexcept;

    TIRNA::symbol_t symbol;
    // The earliest child standing for each document symbol; null until a child is indexed.
    std::unique_ptr<ChildIndex> childBySymbol;
};

#endif

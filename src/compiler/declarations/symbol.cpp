/*
 * Builds a tree of entries from declarations and answers lookups in it. addVariable expands a type
 * into child entries for array elements, record fields, referred types, process members and
 * function locals; the frame methods call it for each member and then attach the member's position
 * and symbol. A function body is walked with the function's entry as the statement visitor, so its
 * locals become children of that entry. Each entry owns its first child and its next sibling,
 * while setSymbol keeps a per-parent index that findOwnChild and resolve search.
 */
#include "compiler/declarations/symbol.h"

#include "tirna/language/statement.h"

#include <iostream>

namespace {

using TIRNA::kind_t;
using TIRNA::type_t;

// Whether a declaration of this type keeps an initial value (its initialiser is the
// entry's value).
bool holdsValue(const type_t& type)
{
    switch (type.getKind()) {
    case TIRNA::CLOCK:
    case TIRNA::INT:
    case TIRNA::DOUBLE:
    case TIRNA::STRING:
    case TIRNA::BOOL: return true;
    case TIRNA::RECORD:
        for (std::size_t i = 0; i < type.size(); ++i)
            if (holdsValue(type[static_cast<std::uint32_t>(i)]))
                return true;
        return false;
    // These kinds are listed because the default case would look into their first child type. A
    // function returning int would then count as holding a value, and addVariable would cast its
    // function_t to variable_t.
    case TIRNA::PROCESS:
    case TIRNA::PROCESS_SET:
    case TIRNA::INSTANCE:
    case TIRNA::FUNCTION:
    case TIRNA::FUNCTION_EXTERNAL:
    case TIRNA::LSC_INSTANCE: return false;
    default: return !type.empty() && type.size() > 0 && holdsValue(type[0]);
    }
}

// Types that make a single leaf entry.
bool isLeafType(const type_t& type)
{
    for (kind_t kind : {TIRNA::CLOCK, TIRNA::CHANNEL, TIRNA::LOCATION, TIRNA::LOCATION_EXPR, TIRNA::SCALAR,
                        TIRNA::COST, TIRNA::DOUBLE, TIRNA::STRING})
        if (type.is(kind))
            return true;
    return type.isIntegral();
}

// The type with every reference level removed, prefixes kept.
type_t withoutReferences(const type_t& type)
{
    // Recurses down to the referred type and puts the prefixes back on the way up, so a const
    // reference to int becomes const int. Labels and ranges are dropped only when a reference lies
    // beneath them; a type without references comes back unchanged.
    if (type.getKind() == TIRNA::REF)
        return withoutReferences(type[0]);
    if (type.isPrefix() || type.getKind() == TIRNA::LABEL || type.getKind() == TIRNA::RANGE) {
        if (!type.is(TIRNA::REF))
            return type;
        type_t inner = withoutReferences(type[0]);
        return type.isPrefix() ? inner.createPrefix(type.getKind(), type.getPosition()) : inner;
    }
    return type;
}

}  // namespace

// An entry per declared variable, array level, record field and function local: a large model
// keeps thousands. 152 bytes take an allocation of 160; grows only with a reason.
static_assert(sizeof(Symbol) <= 152);

Symbol::~Symbol()
{
    // Children are released one by one: a long sibling chain must not unwind recursively.
    std::unique_ptr<Symbol> child = std::move(firstChild);
    lastChild = nullptr;
    // The next sibling is detached before the assignment destroys child, so destructors recurse by
    // nesting depth and not by the number of siblings.
    while (child) {
        std::unique_ptr<Symbol> next = std::move(child->nextSibling);
        child = std::move(next);
    }
}

Symbol* Symbol::addChild(const std::string& childName, const type_t& childType)
{
    auto child = std::make_unique<Symbol>();
    child->name = childName;
    child->type = childType;
    child->parent = this;
    // Taken before the moves below, which leave child null. The pointer returned is only borrowed,
    // as the tree owns the entry.
    Symbol* const added = child.get();
    if (lastChild != nullptr)
        lastChild->nextSibling = std::move(child);
    else
        firstChild = std::move(child);
    lastChild = added;
    return added;
}

// What entryData must point to depends on the type: an instance_t for processes, a function_t for
// functions, a variable_t for types that hold a value. The result is null for unhandled types and
// also for void, although void does add an entry, so callers must check it.
Symbol* Symbol::addVariable(const std::string& entryName, const type_t& entryType, void* entryData)
{
    Symbol* entry = nullptr;
    if (entryType.is(TIRNA::REF)) {
        entry = addChild(entryName, entryType);
        entry->isReference = true;
        // The child repeats the name with the referred type. That type has no reference left, so
        // the call does not take this branch again.
        entry->addVariable(entryName, withoutReferences(entryType), nullptr);
    } else if (isLeafType(entryType)) {
        entry = addChild(entryName, entryType);
    } else if (entryType.is(TIRNA::ARRAY)) {
        entry = addChild(entryName, entryType);
        // The data is passed down, so each level gets the same initialiser: int a[2][3] makes a,
        // an unnamed child for int[3] and an unnamed grandchild for int, all with the value of a.
        entry->addVariable("", entryType.stripArrayLevel(), entryData);
    } else if (entryType.is(TIRNA::RECORD)) {
        entry = addChild(entryName, entryType);
        const std::size_t fields = entryType.getRecordSize();
        for (std::uint32_t i = 0; i < fields; ++i) {
            // Fields get no data and so no value of their own; the initialiser stays on the
            // record's entry.
            Symbol* field =
                entry->addVariable(entryType.getRecordLabel(i), entryType.getSubKeepPrefix(i), nullptr);
            if (field != nullptr)
                field->index = i;
        }
    } else if (entryType.is(TIRNA::PROCESS) || entryType.is(TIRNA::PROCESS_SET)) {
        entry = addProcess(entryName, entryType, static_cast<TIRNA::instance_t*>(entryData));
    } else if (entryType.is(TIRNA::FUNCTION) || entryType.is(TIRNA::FUNCTION_EXTERNAL)) {
        entry = addChild(entryName, entryType);
        entry->addVariable("return value", entryType.strip()[0], nullptr);
        auto* function = static_cast<TIRNA::function_t*>(entryData);
        if (function != nullptr && function->body)
            function->body->accept(entry);
    } else if (entryType.is(TIRNA::VOID_TYPE)) {
        addChild(entryName, entryType);
        return nullptr;
    } else {
        return nullptr;
    }
    entry->data = entryData;
    if (entryData != nullptr && holdsValue(entryType)) {
        entry->hasValue = true;
        entry->value = static_cast<TIRNA::variable_t*>(entryData)->init;
    }
    return entry;
}

Symbol* Symbol::addProcess(const std::string& entryName, const type_t& entryType, TIRNA::instance_t* instance)
{
    Symbol* entry = addChild(entryName, entryType);
    if (instance == nullptr)
        return entry;
    Symbol* level = entry;
    // One more nested entry for each unbound parameter, with the members under the innermost: two
    // unbound parameters give entry, level, level, members. With none, the members sit directly
    // under entry.
    for (std::size_t i = 0; i < instance->unbound; ++i) {
        level = level->addChild(entryName, entryType);
        level->data = instance;
    }
    addProcessMembers(level, *instance);
    return entry;
}

void Symbol::addProcessMembers(Symbol* process, TIRNA::instance_t& instance)
{
    TIRNA::template_t* templ = instance.templ;
    const TIRNA::frame_t& templateFrame = templ->frame;
    for (std::uint32_t i = 0; i < instance.parameters.getSize(); ++i) {
        TIRNA::symbol_t parameter = instance.parameters[static_cast<std::int32_t>(i)];
        Symbol* entry = process->addVariable(parameter.getName(), parameter.getType(), parameter.getData());
        if (entry == nullptr)
            continue;
        const std::int32_t position = templateFrame.indexOf(parameter);
        entry->index = position < 0 ? 0 : static_cast<std::uint32_t>(position);
        entry->setSymbol(parameter);
        entry->hasValue = true;
        entry->isParameter = true;
        // Assigned after addVariable, so the instance's argument replaces any initialiser set
        // there.
        entry->value = instance.mapping[parameter];
    }
    // The template's frame starts with its parameters, which the loop above has handled. With 2
    // parameters in a frame of 5, this adds positions 2, 3 and 4.
    for (std::uint32_t i = templ->parameters.getSize(); i < templateFrame.getSize(); ++i) {
        TIRNA::symbol_t local = templateFrame[static_cast<std::int32_t>(i)];
        Symbol* entry = process->addVariable(local.getName(), local.getType(), local.getData());
        if (entry == nullptr)
            continue;
        entry->index = i;
        entry->setSymbol(local);
        entry->isParameter = false;
    }
}

void Symbol::addFrame(const TIRNA::frame_t& frame)
{
    for (std::uint32_t i = 0; i < frame.getSize(); ++i) {
        TIRNA::symbol_t member = frame[static_cast<std::int32_t>(i)];
        Symbol* entry = addVariable(member.getName(), member.getType(), member.getData());
        if (entry != nullptr) {
            // The index is the position in the frame, not among the children: a member that yields
            // no entry still uses up its number, so findChild can be given frame positions.
            entry->index = i;
            entry->setSymbol(member);
        }
    }
}

Symbol* Symbol::addDynamicProcess(TIRNA::template_t* templ)
{
    Symbol* entry = addChild("", type_t::createProcess(templ->frame));
    entry->data = templ;
    // A template also serves as an instance here, so its own parameters and mapping are used.
    addProcessMembers(entry, *templ);
    return entry;
}

// The entry must already be linked to its parent, whose index is updated here. A root entry or an
// empty symbol is stored but not indexed.
void Symbol::setSymbol(const TIRNA::symbol_t& value)
{
    symbol = value;
    if (parent == nullptr || value.empty())
        return;
    if (!parent->childBySymbol)
        parent->childBySymbol = std::make_unique<ChildIndex>();
    auto [it, inserted] = parent->childBySymbol->emplace(value, this);
    // Two entries of one scope for the same symbol are rare: the order is found by walking.
    if (!inserted && precedes(it->second))
        it->second = this;
}

bool Symbol::precedes(const Symbol* sibling) const noexcept
{
    for (const Symbol* later = nextSibling.get(); later != nullptr; later = later->nextSibling.get())
        if (later == sibling)
            return true;
    return false;
}

Symbol* Symbol::findOwnChild(const TIRNA::symbol_t& wanted) const
{
    // Empty symbols are not in the index, so the first child without a symbol is found by walking.
    if (wanted.empty()) {
        for (Symbol* child = firstChild.get(); child != nullptr; child = child->nextSibling.get())
            if (child->symbol.empty())
                return child;
        return nullptr;
    }
    if (!childBySymbol)
        return nullptr;
    auto it = childBySymbol->find(wanted);
    return it == childBySymbol->end() ? nullptr : it->second;
}

// Searches this entry's own children first and then those of each ancestor, so the nearest scope
// wins.
Symbol* Symbol::resolve(const TIRNA::symbol_t& wanted)
{
    for (Symbol* scope = this; scope != nullptr; scope = scope->parent)
        if (Symbol* found = scope->findOwnChild(wanted))
            return found;
    return nullptr;
}

Symbol* Symbol::findChild(std::uint32_t position) const
{
    for (Symbol* child = firstChild.get(); child != nullptr; child = child->nextSibling.get())
        if (child->index == position)
            return child;
    return nullptr;
}

std::uint32_t Symbol::getOffset() const noexcept
{
    std::uint32_t total = 0;
    for (const Symbol* entry = this; entry != nullptr; entry = entry->parent)
        total += entry->offset;
    return total;
}

// Stores the distance from the parent: with the parent at 14, an absolute 16 is kept as 2, and
// getOffset adds the chain up to 16 again. Moving a parent later therefore moves everything below
// it.
void Symbol::setOffset(std::uint32_t absolute) noexcept
{
    offset = parent == nullptr ? absolute : absolute - parent->getOffset();
}

void Symbol::print(const std::string& prefix) const
{
    print(std::cout, prefix);
}

void Symbol::print(std::ostream& out, const std::string& prefix) const
{
    // The offset printed is the stored one, relative to the parent, not the sum that getOffset
    // returns.
    out << prefix << "name: '" << name << "', array: " << lower << " to " << upper << ", size: " << size
        << ", offset: " << offset << ", ref: " << (isReference ? 1 : 0) << ", type: " << type.toString() << "\n"
        << std::flush;
    for (const Symbol* child = firstChild.get(); child != nullptr; child = child->nextSibling.get())
        child->print(out, prefix + "    ");
}

void Symbol::printAll() const
{
    const Symbol* root = this;
    while (root->parent != nullptr)
        root = root->parent;
    root->print("");
}

std::int32_t Symbol::visitBlockStatement(TIRNA::BlockStatement* statement)
{
    // The block gets no entry of its own: its locals go directly under this one, and their indices
    // start at 0 again for each frame.
    addFrame(statement->frame);
    return AbstractStatementVisitor::visitBlockStatement(statement);
}

std::int32_t Symbol::visitIterationStatement(TIRNA::IterationStatement* statement)
{
    TIRNA::symbol_t variable = statement->variable;
    // No data is passed, so the loop variable has no initial value; its symbol is set so that
    // resolve can find it.
    if (Symbol* entry = addVariable(variable.getName(), variable.getType(), nullptr))
        entry->setSymbol(variable);
    return AbstractStatementVisitor::visitIterationStatement(statement);
}

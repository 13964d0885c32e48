// Channel priorities: each priority declaration is a chain of channel levels ("," keeps the
// level, "<" starts a higher one); the levels become the System's priority relation, closed
// over "default" when a declaration names it. Strict mode (`VASKEL_FORCE_FULL_PRIORITY_ORDER`)
// asks for one declaration whose relation is a total order.

#include "base/exceptions.h"
#include "compiler/compiler.h"
#include "compiler/compiler_switches.h"
#include "model/system/system.h"
#include "vm/program.h"

#include <string>
#include <vector>

namespace {

using Level = std::vector<std::int32_t>;

bool isMarked(const std::vector<std::uint64_t>& marks, std::size_t bit)
{
    return bit / 64 < marks.size() && ((marks[bit / 64] >> (bit % 64)) & 1) != 0;
}

}  // namespace

void Compiler::compileChannelPriorities()
{
    const bool strict = compilerSwitches().strictPriorities;
    std::list<TIRNA::chan_priority_t>& declarations = document->getChanPriorities();
    if (strict && declarations.size() > 1)
        throw CompileError("$Priority_declaration_must_be_on_single_line", Program::noPosition);

    system->hasPriorities = true;
    system->resizePriorities();
    const std::size_t width = system->channels.size() + 1;  // "default" is number 0
    std::vector<std::uint64_t> mentioned((width + 63) / 64, 0);

    for (TIRNA::chan_priority_t& declaration : declarations) {
        // Each level lies below the next one.
        Level current;
        Level below;
        addPriorityChannel(declaration.head, current, mentioned);
        for (auto& [separator, channel] : declaration.tail) {
            if (separator == '<') {
                system->addPriorityRelation(below, current);
                below = std::move(current);
                current.clear();
            }
            addPriorityChannel(channel, current, mentioned);
        }
        system->addPriorityRelation(below, current);
    }

    bool closeOverDefault = isMarked(mentioned, 0);
    if (strict) {
        if (!closeOverDefault && !declarations.empty()) {
            // "default" goes directly below the first level.
            Level first;
            addPriorityChannel(declarations.front().head, first, mentioned);
            system->addPriorityRelation(Level{0}, first);
            mentioned[0] |= 1;
        }
        closeOverDefault = true;
    }
    if (closeOverDefault) {
        std::vector<bool> named(width, false);
        for (std::size_t i = 0; i < width; ++i)
            named[i] = isMarked(mentioned, i);
        system->applyDefaultPriority(named);
    }

    std::string message;
    if (!system->setChannelPriorities(message))
        throw CompileError(message, Program::noPosition);
    if (strict && !system->priorityOrderTotal)
        throw Bug("Priority-order not total");
}

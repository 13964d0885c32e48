/*
 * Reads the environment switches into one constant and acts on them at the end of a system
 * compilation, writing to standard output. When both dump switches are set, the debug dump wins
 * and the process carries on; the layout dump alone writes its report and ends the process. That
 * report joins what the system and program hold at that moment with text gathered earlier in the
 * shared sections, so the sections must be filled before it is written.
 */
#include "compiler/compiler_switches.h"

#include "compiler/compiler.h"
#include "model/system/process.h"
#include "model/system/system.h"
#include "vm/program.h"

#include <cstdlib>
#include <iostream>
#include <ostream>

bool environmentSwitch(const char* name) noexcept { return std::getenv(name) != nullptr; }

namespace {

// Read before main runs, so that every compilation of the process sees the same switches.
const CompilerSwitches switchesAtStartUp{
    environmentSwitch("VASKEL_DEBUG_VM"),
    environmentSwitch("VASKEL_COMPILE_ONLY"),
    environmentSwitch("VASKEL_FORCE_FULL_PRIORITY_ORDER"),
};

}  // namespace

// A later change to the environment does not show here, because the values were copied during
// static initialisation.
const CompilerSwitches& compilerSwitches() noexcept { return switchesAtStartUp; }

LayoutSections& layoutSections() noexcept
{
    static LayoutSections sections;
    return sections;
}

void printIndexList(std::ostream& out, const IndexIntervalSet& indices)
{
    // Stays empty until the first index is out, so no comma leads or trails.
    const char* separator = "";
    indices.forEach([&](std::uint32_t index) {
        out << separator << index;
        separator = ",";
    });
}

void writeLayoutDump(std::ostream& out, const System& system, const Program& program,
                     const LayoutSections& sections)
{
    out << "layout\n"
        << "#index:const:value\n"
        << "#index:clock:nr:name\n"
        << "#index:var:min:max:init:nr:name\n"
        << "#index:meta:min:max:init:nr:name\n"
        << "#index:cost\n"
        << "#index:location:flags:name\n"
        << "#index:meta:min:max:name\n";
    system.printVariables(out);
    out << "\n";

    out << "instructions\n"
        << "#address: opcode\n";
    printProgram(out, program);
    out << "\n";

    out << "processes\n"
        << "#index:initial:name\n";
    for (std::uint64_t i = 0; i < system.processCount(); ++i) {
        out << i << ":";
        // A process with no recorded location keeps its line with an empty middle field, such as
        // "2::R".
        if (i < sections.initialLocations.size())
            out << sections.initialLocations[i];
        out << ":" << system.getProcess(i)->name << "\n";
    }
    out << "\n";

    out << "locations\n"
        << "#index:process:invariant\n"
        << sections.locations.str() << "\n";
    out << "edges\n"
        << "#process:source:target:guard:sync:update\n"
        << sections.edges.str() << "\n";
    // No blank line follows this last section, so the dump ends with the section's own text.
    out << "expressions\n"
        << "#address:reads:writes:text\n"
        << sections.expressions.str();
    out.flush();
}

// ---- The dumps at the end of a system compilation ----------------------------------------------

void Compiler::dumpIfRequested()
{
    const CompilerSwitches& switches = compilerSwitches();
    if (switches.debugDump) {
        rootScope->print(std::cout, "");
        system->printVariables(std::cout);
        std::cout << "\n";
        printProgram(std::cout, *program);
        std::cout << "\n";
        std::cout.flush();
    } else if (switches.layoutDump) {
        writeLayoutDump(std::cout, *system, *program, layoutSections());
        // Exit does not unwind the stack, so destructors of the callers' local objects do not run.
        std::exit(0);
    }
}

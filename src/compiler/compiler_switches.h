#ifndef VASKEL_COMPILER_COMPILER_SWITCHES_H
#define VASKEL_COMPILER_COMPILER_SWITCHES_H

// The environment switches of the model compiler and the layout dump they ask for.
//
// `VASKEL_DEBUG_VM` prints the symbol table, the variables and the byte code after every
// system compilation; `VASKEL_COMPILE_ONLY` prints the compiled layout of the first model in a
// fixed line format and ends the process; `VASKEL_FORCE_FULL_PRIORITY_ORDER` makes channel
// priorities strict. Each is read once, when the program starts, and counts as set when the
// variable exists, whatever its value (the empty string included).
//
// While the layout dump is on, the compilation of locations, edges, expressions and processes
// appends its lines to the process-wide `LayoutSections`; they only grow, and since the dump
// ends the process after the first compilation they hold exactly that compilation's lines.
// One thread; nothing is guarded.

#include "model/expressions/interval_set.h"

#include <cstdint>
#include <iosfwd>
#include <sstream>
#include <vector>

class Program;
class System;

struct CompilerSwitches
{
    bool debugDump = false;
    bool layoutDump = false;
    bool strictPriorities = false;
};

// The switches as the environment set them at start-up.
const CompilerSwitches& compilerSwitches() noexcept;

// Whether the environment variable exists (an empty value counts).
bool environmentSwitch(const char* name) noexcept;

// The sections of the layout dump that the compilation fills.
struct LayoutSections
{
    // "index:process:invariant" per location.
    std::ostringstream locations;
    // "process:source:target:guard:sync:update" per edge.
    std::ostringstream edges;
    // "address:reads:writes:text" per compiled expression.
    std::ostringstream expressions;
    // The symbol-table address of each compiled process's initial location.
    std::vector<std::int32_t> initialLocations;
};

// The process-wide sections.
LayoutSections& layoutSections() noexcept;

// Every index of the set in increasing order, separated by ","; nothing for an empty set.
void printIndexList(std::ostream& out, const IndexIntervalSet& indices);

// The layout dump of a compiled system: headers, variables, program listing, processes with
// their initial locations, then the three sections.
void writeLayoutDump(std::ostream& out, const System& system, const Program& program,
                     const LayoutSections& sections);

#endif

#ifndef VASKEL_DBM_PRINT_H
#define VASKEL_DBM_PRINT_H

// Text forms of zones and federations, and diagnostic printers of raw matrices, bounds and
// constraint lists.
//
// The constraint text of a zone is a conjunction with the clocks' names, e.g.
// (x<=5 && y-x<3); "true" when nothing constrains it, "false" when it is empty. A federation
// joins its zones' texts with " || " ("false" when empty). Clock names come from a
// ClockAccessor; clock 0, the reference clock, is never asked for.
//
// The matrix printers write to a std::ostream or, through io::FileStreamBuffer, to a stdio
// FILE (flushed when done). Two process-wide settings affect the matrix and federation
// printers: a line prefix written before every matrix row, and the federation print style.

#include "dbm/constraints.h"
#include "dbm/fed.h"
#include "dbm/zone.h"

#include <cstdio>
#include <ostream>
#include <string>

namespace dbm {

// Supplies clock names to the printers.
class ClockAccessor
{
public:
    virtual ~ClockAccessor() = default;
    // The name of clock `clock` (>= 1); valid while the accessor lives.
    virtual const std::string& getClockName(cindex_t clock) const = 0;
};

// "INF" for the constant of infinity, "-INF" for its negation, "illegal" beyond them.
std::ostream& printConstant(std::ostream& out, int32_t constant);
// "<=" or "<" and the constant, e.g. "<=5", "<INF".
std::ostream& printBound(std::ostream& out, raw_t bound);
// "(i)-(j)" and the bound for each constraint, separated by blanks.
std::ostream& printConstraintList(std::ostream& out, const diff_constraint_t* constraints, std::size_t count);
std::ostream& printBoundArray(std::ostream& out, const raw_t* bounds, std::size_t count);
std::ostream& printConstantArray(std::ostream& out, const int32_t* constants, std::size_t count);
// Each row: the line prefix, the bounds each followed by a tab, a backslash and a newline.
std::ostream& printMatrix(std::ostream& out, const raw_t* dbm, cindex_t n);
std::ostream& printZone(std::ostream& out, const zone_t& zone);
std::ostream& printFed(std::ostream& out, const fed_t& fed);
// Both matrices, entries that differ from the other one's in bold red.
std::ostream& printDiff(std::ostream& out, const raw_t* a, const raw_t* b, cindex_t n);
// The matrix against its closure (entries the closure changes in red), with a warning
// when the closure finds it empty.
std::ostream& printChecked(std::ostream& out, const raw_t* dbm, cindex_t n);

void printConstant(std::FILE* file, int32_t constant);
void printBound(std::FILE* file, raw_t bound);
void printConstraintList(std::FILE* file, const diff_constraint_t* constraints, std::size_t count);
void printBoundArray(std::FILE* file, const raw_t* bounds, std::size_t count);
void printConstantArray(std::FILE* file, const int32_t* constants, std::size_t count);
void printMatrix(std::FILE* file, const raw_t* dbm, cindex_t n);
void printDiff(std::FILE* file, const raw_t* a, const raw_t* b, cindex_t n);
void printChecked(std::FILE* file, const raw_t* dbm, cindex_t n);

// Null means the empty prefix. The text is copied.
void setLinePrefix(const char* prefix);
void setFedPrintStyle(bool style);

}  // namespace dbm

// "x", i, "-x", j and the bound, e.g. x1-x0<=5.
std::ostream& printDiffConstraint(std::ostream& out, const dbm::diff_constraint_t& constraint);

#endif

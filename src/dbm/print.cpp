// Zone and federation texts, and the diagnostic printers.

#include "dbm/print.h"

#include "dbm/dbm.h"
#include "dbm/mingraph.h"
#include "dbm/scratch.h"

#include "base/file_stream_buffer.h"

#include <vector>

namespace dbm {

namespace {

// Both settings are shared by the whole process: the setters at the end of the file change them,
// and the next print on any stream or FILE follows. The prefix opens each matrix row and the lines
// that printFed starts itself; the constraint texts and the diff printers ignore both.
std::string linePrefix;
bool fedPrintStyle = false;

// Terminal escape sequences, written whatever the stream's target, so a diff sent to a plain file
// contains them too.
constexpr const char* RED = "\x1b[1;31m";
constexpr const char* NORMAL = "\x1b[0;0m";

const char* comparison(raw_t bound) { return isWeak(bound) ? "<=" : "<"; }

// Runs a stream printer on a FILE through an unbuffered stream buffer, flushed at the end.
template <typename Print>
void toFile(std::FILE* file, Print print)
{
    // The buffer is declared before the stream that points to it, so it is destroyed after the
    // stream.
    io::FileStreamBuffer buffer(file);
    std::ostream out(&buffer);
    print(out);
}

}  // namespace

// --- Constraint text -------------------------------------------------------------------------------

std::string zone_t::toString(const ClockAccessor& accessor, bool allConstraints) const
{
    // Marks the entries to print in a bit matrix (bit i * n + j for entry (i, j)), then walks it
    // row by row and joins the constraints with &&. An entry b at (i, j) reads as clock i minus
    // clock j bounded by b, clock 0 being the reference that stands for zero.
    if (isEmpty()) return "false";
    const cindex_t n = dimension();
    const raw_t* d = bounds();
    uint32_t* bits = DBM_STACK_WORDS((std::size_t{n} * n + 31) / 32);
    uint64_t budget;
    if (allConstraints) {
        if (n < 2) return "true";
        // Diagonal and infinite entries say nothing, so they get no bit. For n = 3, k = 4 is row
        // 1, column 1 and is skipped.
        for (cindex_t k = 0; k < n * n; ++k)
            if (k / n != k % n && d[k] != BOUND_INFINITY) setBit(bits, k);
        // An upper limit, not the number of bits set: with infinite entries some of it is left
        // over and the walk ends with the matrix.
        budget = uint64_t{n} * (n - 1);
    } else {
        // Here the budget is the number of constraints left to print, so the walk can stop right
        // after the last one.
        const uint32_t count = bm_analyseMinGraph(d, n, bits);
        budget = bm_dropImpliedLowerBounds(d, n, bits, count);
        if (budget == 0) return "true";
    }
    const auto name = [&](cindex_t clock) -> const std::string& { return accessor.getClockName(clock); };
    std::string text = "(";
    bool first = true;
    for (cindex_t i = 0; i < n && budget > 0; ++i) {
        for (cindex_t j = 0; j < n && budget > 0; ++j) {
            if (!testBit(bits, i * n + j)) continue;
            if (!first) text += " && ";
            first = false;
            const raw_t b = d[i * n + j];
            const raw_t t = d[j * n + i];
            // Opposite bounds that add up to <=0 pin the difference to one value: <=3 at (2, 0)
            // with <=-3 at (0, 2) gives clock 2 == 3. The infinity test comes first to keep an
            // infinite bound out of the sum.
            const bool equality = t != BOUND_INFINITY && addBounds(t, b) == BOUND_LE_ZERO;
            // One == covers both directions, so the opposite entry is unmarked and paid for here;
            // otherwise the walk would print the same equality again from row j. When only one
            // direction was marked, the equality is still recognised from the matrix.
            if (equality && testBit(bits, j * n + i)) {
                clearBit(bits, j * n + i);
                --budget;
            }
            const int32_t c = boundConstant(b);
            // Row 0 holds lower bounds as negated constants: <=-3 at (0, 2) means 0 - x <= -3,
            // printed as 3<=x.
            if (i == 0) {
                if (equality) text += name(j) + "==" + std::to_string(-c);
                else text += std::to_string(-c) + comparison(b) + name(j);
            } else if (j == 0) {
                if (equality) text += name(i) + "==" + std::to_string(c);
                else text += name(i) + comparison(b) + std::to_string(c);
            } else if (equality) {
                if (b == BOUND_LE_ZERO) text += name(i) + "==" + name(j);
                else text += name(i) + "-" + name(j) + "==" + std::to_string(c);
            } else if (c == 0) {
                text += name(i) + comparison(b) + name(j);
            } else {
                text += name(i) + "-" + name(j) + comparison(b) + std::to_string(c);
            }
            // The budget is unsigned; the guard keeps it from wrapping after the extra decrement
            // for an equality.
            if (budget > 0) --budget;
        }
    }
    return text + ")";
}

// Joins the zones' texts with ||. A zone's text is never empty, so an empty string reliably marks
// the first one.
std::string fed_t::toString(const ClockAccessor& accessor, bool allConstraints) const
{
    if (isEmpty()) return "false";
    std::string text;
    for (const zone_t& z : *this) {
        if (!text.empty()) text += " || ";
        text += z.toString(accessor, allConstraints);
    }
    return text;
}

// --- Diagnostic printers -----------------------------------------------------------------------------

std::ostream& printConstant(std::ostream& out, int32_t constant)
{
    // Infinity is tested in both signs before the range check, so "illegal" appears only for
    // constants strictly beyond it.
    if (constant == CONSTANT_INFINITY) return out << "INF";
    if (constant == -CONSTANT_INFINITY) return out << "-INF";
    if (constant > CONSTANT_INFINITY || constant < -CONSTANT_INFINITY) return out << "illegal";
    return out << constant;
}

// The comparison sign comes first, for infinite bounds too: a weak bound of 3 prints <=3, a strict
// one of -2 prints <-2.
std::ostream& printBound(std::ostream& out, raw_t bound)
{
    out << comparison(bound);
    return printConstant(out, boundConstant(bound));
}

std::ostream& printConstraintList(std::ostream& out, const diff_constraint_t* constraints, std::size_t count)
{
    for (std::size_t k = 0; k < count; ++k) {
        if (k > 0) out << ' ';
        out << '(' << constraints[k].i << ")-(" << constraints[k].j << ')';
        printBound(out, constraints[k].value);
    }
    return out;
}

std::ostream& printBoundArray(std::ostream& out, const raw_t* bounds, std::size_t count)
{
    out << '[';
    for (std::size_t k = 0; k < count; ++k) {
        if (k > 0) out << ' ';
        printBound(out, bounds[k]);
    }
    return out << ']';
}

std::ostream& printConstantArray(std::ostream& out, const int32_t* constants, std::size_t count)
{
    out << '[';
    for (std::size_t k = 0; k < count; ++k) {
        if (k > 0) out << ' ';
        printConstant(out, constants[k]);
    }
    return out << ']';
}

// A null matrix prints nothing. Each entry is followed by a tab, the last one included, and each
// row ends in a backslash and a newline.
std::ostream& printMatrix(std::ostream& out, const raw_t* dbm, cindex_t n)
{
    if (dbm == nullptr) return out;
    for (cindex_t i = 0; i < n; ++i) {
        out << linePrefix;
        for (cindex_t j = 0; j < n; ++j) printBound(out, dbm[i * n + j]) << '\t';
        out << "\\\n";
    }
    return out;
}

std::ostream& printZone(std::ostream& out, const zone_t& zone)
{
    // An empty zone leaves the stream untouched, and its bounds are not asked for.
    return zone.isEmpty() ? out : printMatrix(out, zone.bounds(), zone.dimension());
}

std::ostream& printFed(std::ostream& out, const fed_t& fed)
{
    const std::size_t count = fed.size();
    const cindex_t n = fed.dimension();
    if (count == 0) {
        if (fedPrintStyle) return out << "Fed(" << n << ") {}";
        return out << 0 << " DBM " << n << 'x' << n << "{}";
    }
    // The opening has to match the closing at the end: the square bracket is written only in this
    // style and only for more than one zone. Two zones of dimension 3 start as "Fed(3) {" or as "2
    // DBMs 3x3 {".
    if (fedPrintStyle) {
        out << "Fed(" << n << ") {";
        if (count > 1) out << "[\n" << linePrefix;
        out << " matrix\\\n";
    } else {
        out << count << (count == 1 ? " DBM " : " DBMs ") << n << 'x' << n << " {\n";
    }
    if (n == 1) {
        printBound(out, BOUND_LE_ZERO);
        if (fedPrintStyle) return out << " }";
        return out << '\n' << linePrefix << '}';
    }
    bool first = true;
    for (const zone_t& z : fed) {
        // The prefix goes before the separator because the previous matrix ended with a newline.
        if (!first) out << linePrefix << (fedPrintStyle ? ",matrix\\\n" : ",\n");
        first = false;
        printMatrix(out, z.bounds(), n);
    }
    out << linePrefix;
    if (fedPrintStyle && count > 1) return out << "]}";
    return out << '}';
}

namespace {

// Prints the entries of `shown` and colours those that differ from `other`. Raw bounds are
// compared, so <3 against <=3 counts as a difference although the constants agree.
void printDiffRows(std::ostream& out, const raw_t* shown, const raw_t* other, cindex_t n)
{
    for (cindex_t i = 0; i < n; ++i) {
        for (cindex_t j = 0; j < n; ++j) {
            if (j > 0) out << '\t';
            const bool differs = shown[i * n + j] != other[i * n + j];
            if (differs) out << RED;
            printBound(out, shown[i * n + j]);
            if (differs) out << NORMAL;
        }
        out << '\n';
    }
}

}  // namespace

// Prints both matrices in full, a and then b, with the same positions coloured in each.
std::ostream& printDiff(std::ostream& out, const raw_t* a, const raw_t* b, cindex_t n)
{
    out << "DBM diff " << n << 'x' << n << ":\n";
    if (n == 0) return out << '\n';
    printDiffRows(out, a, b, n);
    out << '\n';
    printDiffRows(out, b, a, n);
    return out;
}

std::ostream& printChecked(std::ostream& out, const raw_t* dbm, cindex_t n)
{
    // Closing works on a copy, so the caller's matrix stays as it was and the diff shows which
    // entries the closure changed. The count is widened before multiplying.
    std::vector<raw_t> closed(dbm, dbm + std::size_t{n} * n);
    // The diff follows even after this warning, against whatever the failed closure left in the
    // copy.
    if (!bm_close(closed.data(), n)) out << RED << "Warning: empty DBM!" << NORMAL << ' ';
    return printDiff(out, dbm, closed.data(), n);
}

// The FILE overloads hand an ostream to the overload of the same name, which is how the call
// inside the lambda picks the stream version instead of recursing.
void printConstant(std::FILE* file, int32_t constant)
{
    toFile(file, [&](std::ostream& out) { printConstant(out, constant); });
}
void printBound(std::FILE* file, raw_t bound)
{
    toFile(file, [&](std::ostream& out) { printBound(out, bound); });
}
void printConstraintList(std::FILE* file, const diff_constraint_t* constraints, std::size_t count)
{
    toFile(file, [&](std::ostream& out) { printConstraintList(out, constraints, count); });
}
void printBoundArray(std::FILE* file, const raw_t* bounds, std::size_t count)
{
    toFile(file, [&](std::ostream& out) { printBoundArray(out, bounds, count); });
}
void printConstantArray(std::FILE* file, const int32_t* constants, std::size_t count)
{
    toFile(file, [&](std::ostream& out) { printConstantArray(out, constants, count); });
}
void printMatrix(std::FILE* file, const raw_t* dbm, cindex_t n)
{
    toFile(file, [&](std::ostream& out) { printMatrix(out, dbm, n); });
}
void printDiff(std::FILE* file, const raw_t* a, const raw_t* b, cindex_t n)
{
    toFile(file, [&](std::ostream& out) { printDiff(out, a, b, n); });
}
void printChecked(std::FILE* file, const raw_t* dbm, cindex_t n)
{
    toFile(file, [&](std::ostream& out) { printChecked(out, dbm, n); });
}

// The text is copied, so the caller's buffer may go away afterwards. Null resets the prefix to
// empty, as a std::string cannot be assigned from a null pointer.
void setLinePrefix(const char* prefix) { linePrefix = prefix != nullptr ? prefix : ""; }
void setFedPrintStyle(bool style) { fedPrintStyle = style; }

}  // namespace dbm

// Declared outside the namespace, hence the qualified names. It writes clock indices, as in
// x1-x0<=5, where printConstraintList would write (1)-(0)<=5.
std::ostream& printDiffConstraint(std::ostream& out, const dbm::diff_constraint_t& constraint)
{
    out << 'x' << constraint.i << "-x" << constraint.j;
    return dbm::printBound(out, constraint.value);
}

#ifndef VASKEL_BASE_DECIMAL_TEXT_H
#define VASKEL_BASE_DECIMAL_TEXT_H

// The decimal forms in which doubles leave the program in bulk (the points of simulated
// runs): the protocol's scientific form with 15 digits after the point, as printf's "%.15e"
// writes it (and with one digit more where 15 would not read back as the same double), and the shortest of the plain and the exponent form at 16 (and at 6)
// significant digits, as printf's "%.16g" (and "%.6g") writes it. They round the exact binary
// value to 16 (or 6) significant digits, half to even, exactly as the C library and
// std::to_chars do: the text is byte for byte theirs.
//
// Numbers from about 1e-17 up to 1e16 (1e-27 up to 1e6 for six digits) are rounded with one
// exact 128-bit product and a shift, several times faster than the general algorithm; the
// others (and NaN and the infinities, which the callers write in forms of their own) go to
// std::to_chars.

#include <cstddef>
#include <string>

namespace base {

// The most characters either form takes (-1.797693134862316e+308 has 23).
inline constexpr std::size_t decimalTextLimit = 24;

// Writes the value as printf's "%.15e" writes it (5.000000000000000e-01,
// -0.000000000000000e+00, 1.797693134862316e+308) at `out`, which has room for
// `decimalTextLimit` characters; answers the end of the text.
char* writeScientific15(char* out, double value);

// Writes a finite value in the protocol's scientific form with the fewest digits that read
// back as the same double: as "%.15e" writes it where those 16 significant digits do, else as
// "%.16e" (17 significant digits, which always do). Most values keep the 15-digit form; a
// clock or a window end that 16 digits would move by a unit in the last place gets one more.
// The largest double keeps the form 1.797693134862316e+308, which the protocol's reader takes
// as that double.
char* writeScientificExact(char* out, double value);

// Writes the value as printf's "%.16g" writes it (0.5, 1e+20, 0.0001, 1.234567890123457e-05)
// in the same way.
char* writeGeneral16(char* out, double value);

// Writes the value as printf's "%.6g" writes it (0.333333, 1e+06, 12.5), a stream's default
// form, in the same way.
char* writeGeneral6(char* out, double value);

// The same forms appended to a text.
void appendScientific15(std::string& text, double value);
void appendGeneral16(std::string& text, double value);

}  // namespace base

#endif

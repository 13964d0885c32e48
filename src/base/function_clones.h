#ifndef VASKEL_BASE_FUNCTION_CLONES_H
#define VASKEL_BASE_FUNCTION_CLONES_H

// VASKEL_CLONES_FOR("isa") before a function builds it for that instruction set as well as
// for the baseline, and the loader picks the one the processor supports when the program
// starts (GCC on x86-64; elsewhere only the baseline is built). Used where a wider instruction
// set gives the same results faster; the function's callers see no difference.

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VASKEL_CLONES_FOR(isa) __attribute__((target_clones(isa, "default")))
#else
#define VASKEL_CLONES_FOR(isa)
#endif

#endif

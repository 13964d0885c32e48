#ifndef VASKEL_BASE_FUNCTION_CLONES_H
#define VASKEL_BASE_FUNCTION_CLONES_H

// VASKEL_CLONES_FOR("isa") before a function builds it for that instruction set as well as
// for the baseline, and the loader picks the one the processor supports when the program
// starts (GCC on x86-64; elsewhere only the baseline is built). Used where a wider instruction
// set gives the same results faster; the function's callers see no difference.

//
// Where the wider set needs code of its own (its intrinsics), the function is written twice:
// `VASKEL_VERSION_DEFAULT` before the baseline's definition and, when VASKEL_HAS_VERSIONS,
// `VASKEL_VERSION_FOR("isa")` before the other; the loader picks in the same way.

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VASKEL_CLONES_FOR(isa) __attribute__((target_clones(isa, "default")))
#define VASKEL_HAS_VERSIONS 1
#define VASKEL_VERSION_FOR(isa) __attribute__((target(isa)))
#define VASKEL_VERSION_DEFAULT __attribute__((target("default")))
#else
#define VASKEL_CLONES_FOR(isa)
#define VASKEL_HAS_VERSIONS 0
#define VASKEL_VERSION_DEFAULT
#endif

#endif

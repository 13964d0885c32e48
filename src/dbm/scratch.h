#ifndef VASKEL_DBM_SCRATCH_H
#define VASKEL_DBM_SCRATCH_H

// Short-lived working memory of the matrix operations (clock bit sets, bit matrices,
// resize maps). It lives on the caller's stack, sized by the dimension, so that no matrix
// operation touches the heap. Internal to the dbm library.

#include <alloca.h>
#include <cstdint>
#include <cstring>

// A cleared array of `count` 32-bit words in the current stack frame. Must be a macro:
// the memory belongs to the frame of the function that uses it.
#define DBM_STACK_WORDS(count)                                                              \
    (static_cast<uint32_t*>(std::memset(alloca(((count) > 0 ? (count) : 1) * sizeof(uint32_t)), \
                                        0, ((count) > 0 ? (count) : 1) * sizeof(uint32_t))))

#endif

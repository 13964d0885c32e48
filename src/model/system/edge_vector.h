#ifndef VASKEL_MODEL_EDGE_VECTOR_H
#define VASKEL_MODEL_EDGE_VECTOR_H

// Transitions as interned edge vectors. A transition is the null-terminated array of the
// edges taken, one per moving process, in the order the transition filters list them (the
// same edges in another order are another transition; an empty vector is valid). Interning
// gives every distinct vector one shared immutable copy, so transitions compare by address
// and can be kept anywhere without copying.
//
// The intern table is process-wide and single-threaded; interned copies stay valid until
// `clearEdgeVectorTable`.

#include <cstdint>
#include <ostream>

class Edge;

using EdgeVector = const Edge* const;

// The unique interned copy of a vector equal to `edges` (any temporary array).
const Edge* const* internEdgeVector(const Edge* const* edges);
// Frees every interned copy; every pointer handed out before becomes invalid.
void clearEdgeVectorTable();
// The number of interned vectors.
std::uint64_t edgeVectorTableSize();

// Entries including the terminating null (1 for an empty vector).
std::uint64_t edgeVectorSize(const Edge* const* edges);
bool edgeVectorIsEmpty(const Edge* const* edges);
// The same array, or the same pointers up to and including the first null.
bool edgeVectorEquals(const Edge* const* a, const Edge* const* b);
// Every edge is controllable (true for an empty vector).
bool edgeVectorIsControllable(const Edge* const* edges);
// Each edge printed on its own line.
std::ostream& printEdgeVector(std::ostream& out, const Edge* const* edges);
// The 32-bit folded XXH3 hash of the whole array, terminator included.
std::uint32_t edgeVectorHash(const Edge* const* edges);

#endif

#ifndef VASKEL_DBM_MINGRAPH_H
#define VASKEL_DBM_MINGRAPH_H

// Encoded zones: the compact form in which the state stores keep closed, non-empty DBMs,
// and the minimal-graph analysis of a closed DBM (the constraints not implied by others).
//
// An encoding is an array of 32-bit words. Word 0 is the header:
//   bits 0-15  dimension n (clocks including the reference clock)
//   bit 16     bounds stored as 16-bit values, two per word (first value in the low half)
//   bit 17     kept entries listed as index pairs (minimal graph only)
//   bit 18     minimal graph; clear: plain copy of the matrix without its diagonal
//   bits 19-20 index width of the pairs: 0 = 4 bits (n <= 16), 1 = 8 bits, 2 = 16 bits
//   bit 21     the count of stored constraints is in word 1 (count above 1023)
//   bits 22-31 the count of stored constraints, unsigned (minimal graph, bit 21 clear)
// Short encodings: the header value n for n <= 1, and n + 0x60000 (index pairs, count 0)
// for the initial zone of dimension n. The writer always picks the smallest form; equal
// zones have equal encodings, so equality needs no decoding.
//
// Header bits 16-18 equal to 2 or 3 are never written. An operation that dispatches on the
// form and meets one writes a fatal-error line to standard error and ends the process
// with status 2: the stores hold only encodings they wrote, so such a word means corrupted
// memory and nothing sensible can continue.
//
// Minimal-graph bit matrix: n*n bits in ceil(n*n/32) words, bit i*n + j set when entry
// (i, j) belongs to the minimal graph, together with its count of set bits.
//
// Nothing here validates its arguments (see the DBM contract in dbm.h). DBM buffers hold
// n*n words, bit matrices ceil(n*n/32) words. The only heap memory an operation takes is
// the block a writer obtains from its allocator; scratch bit matrices live on the stack.

#include "dbm/constraints.h"

#include <cstdint>

// Where the writers get their memory from. The writer calls `allocate` once with the total
// size (the caller's prefix plus the encoding); the owner of the encoding gives it back
// with `deallocate` and the same total (prefix + mingraph_sizeInWords).
struct mingraph_allocator_t
{
    void* context;
    int32_t* (*allocate)(uint32_t words, void* context);
    void (*deallocate)(int32_t* block, uint32_t words, void* context);
};

// A read-only encoded zone: pointer to its header word.
using mingraph_t = const int32_t*;

// --- Writing -------------------------------------------------------------------------------

// Encodes a closed, non-empty DBM. `minimal`: allow the minimal-graph forms; `int16`:
// allow 16-bit bounds (used only when every magnitude ORs to at most 32765). Reserves
// `prefix` words ahead of the encoding for the caller; returns the start of the block (the
// encoding begins `prefix` words in).
int32_t* mingraph_write(const dbm::raw_t* dbm, dbm::cindex_t n, bool minimal, bool int16,
                        uint32_t prefix, mingraph_allocator_t allocator);

// As mingraph_write with the minimal-graph option, taking the DBM's minimal graph (bits
// and *count, as from bm_analyseMinGraph) from the caller. The implied lower bounds are
// dropped from the caller's bit matrix and *count is updated to match, so that a cached
// analysis stays coherent (bits and count agree) afterwards.
int32_t* mingraph_writeAnalysed(const dbm::raw_t* dbm, dbm::cindex_t n, uint32_t* bits,
                                uint32_t* count, bool int16, uint32_t prefix,
                                mingraph_allocator_t allocator);

// --- Reading -------------------------------------------------------------------------------

// The low 16 bits of the header.
dbm::cindex_t mingraph_dimension(mingraph_t encoded);
// Size of the encoding in words (without the caller's prefix).
uint32_t mingraph_sizeInWords(mingraph_t encoded);
// Decodes into `out` (n*n words); returns the dimension. The result is closed.
dbm::cindex_t mingraph_read(dbm::raw_t* out, mingraph_t encoded);
// 0 for the header value 1, else by form: 1 plain 32-bit, 4 plain 16-bit, 2 bit matrix
// 32-bit, 5 bit matrix 16-bit, 3 index pairs 32-bit, 6 index pairs 16-bit, 7 invalid.
uint32_t mingraph_formatCode(mingraph_t encoded);

// --- Comparing -----------------------------------------------------------------------------

// Whether the closed DBM and the encoded zone are the same zone (no decoding).
bool mingraph_equals(const dbm::raw_t* dbm, dbm::cindex_t n, mingraph_t encoded);
// As mingraph_equals with the DBM's minimal graph from the caller; implied lower bounds are
// dropped from `bits` and *count is updated to match.
bool mingraph_equalsWithBuffer(const dbm::raw_t* dbm, dbm::cindex_t n, uint32_t* bits,
                               uint32_t* count, mingraph_t encoded);
// Equality by decoding minimal graphs into `scratch` (n*n words). The dimension of the
// encoding is taken for granted.
bool mingraph_equalsByDecoding(const dbm::raw_t* dbm, dbm::cindex_t n, mingraph_t encoded,
                               dbm::raw_t* scratch);
// Relation code of the DBM to the encoded zone. With a scratch (n*n words) the answer is
// exact, decoding only when the direct test leaves it open; without one (null) only
// Subset or Different is answered. A decoded scratch holds (<= 0) at entry (0, 0).
dbm::relation_t mingraph_relation(const dbm::raw_t* dbm, dbm::cindex_t n, mingraph_t encoded,
                                  dbm::raw_t* scratch);
// As mingraph_relation, but a Subset found by the direct test is answered without decoding.
dbm::relation_t mingraph_relationQuick(const dbm::raw_t* dbm, dbm::cindex_t n,
                                       mingraph_t encoded, dbm::raw_t* scratch);

// The DBM becomes the convex hull of itself and the encoded zone; n must be the encoding's
// dimension.
void mingraph_hullInto(dbm::raw_t* dbm, dbm::cindex_t n, mingraph_t encoded, dbm::raw_t* scratch);
// Whether the encoded zone contains the valuation where every clock is 0.
bool mingraph_containsOrigin(mingraph_t encoded);

// --- Minimal graphs ------------------------------------------------------------------------

// The minimal graph of the encoded zone into `bits`, as bm_analyseMinGraph gives it for the
// decoded zone; returns its count. `buffer` (n*n words) receives the decoded zone unless
// `decoded` says it already holds it.
uint32_t mingraph_getMinGraph(uint32_t* bits, mingraph_t encoded, bool decoded, dbm::raw_t* buffer);
// For the first m set bits of the n*n bit matrix, in increasing order, one word
// column * 2^16 + row.
void mingraph_pairList(const uint32_t* bits, uint32_t m, uint32_t* out, dbm::cindex_t n);

// The minimal graph of a closed, non-empty DBM into `bits` (ceil(n*n/32) words); returns its
// number of constraints.
uint32_t bm_analyseMinGraph(const dbm::raw_t* dbm, dbm::cindex_t n, uint32_t* bits);
// Clears the lower bounds that admit 0 (implied by clocks being non-negative) from the
// minimal graph; returns the new count.
uint32_t bm_dropImpliedLowerBounds(const dbm::raw_t* dbm, dbm::cindex_t n, uint32_t* bits,
                                   uint32_t count);
// Undoes bm_dropImpliedLowerBounds on a decoded zone; returns the new count.
uint32_t mingraph_restoreImpliedLowerBounds(uint32_t* bits, const dbm::raw_t* dbm, dbm::cindex_t n,
                                            uint32_t count);

#endif

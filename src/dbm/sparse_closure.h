#ifndef VASKEL_DBM_SPARSE_CLOSURE_H
#define VASKEL_DBM_SPARSE_CLOSURE_H

// The closure of a DBM with few finite entries off the diagonal (a zone given by a short list
// of constraints, such as the minimal graph a client sends back): shortest paths from each
// clock over the graph of its entries, in about n (e + n) log n steps for e finite entries,
// where the full closure (dbm/dbm.h) takes n^3. Unlike the operations of dbm/dbm.h it takes
// O(n + e) words of heap memory (and may throw std::bad_alloc).

#include "dbm/constraints.h"

// As bm_close: false when empty, with the mark in (0, 0). Falls back to bm_close when
// e log n exceeds n^2. Diagonal entries (<= 0) or tighter; pulses within on a large DBM.
bool bm_closeSparse(dbm::raw_t* dbm, dbm::cindex_t n);

#endif

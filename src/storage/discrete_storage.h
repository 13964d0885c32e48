#ifndef VASKEL_STORAGE_DISCRETE_STORAGE_H
#define VASKEL_STORAGE_DISCRETE_STORAGE_H

// storage::DiscreteStorage: keeps one shared, reference-counted copy of every distinct
// location vector, integer-variable vector and meta-variable vector of the discrete states
// a store of symbolic states keeps, named by 64-bit handles (0: an empty part). The caller
// hashes each part (storage/hashing.h); the storage compares encoded bytes.
//
// Two kinds: "HashMap + Copy integers" (kind 0; plain 32-bit values) and "HashMap +
// Compress integers" (any other kind; packed locations and compressed variables). The
// state-independent machinery is storage::IntVectorStorage (storage/int_vector_storage.h).

namespace storage {

// The display name of a discrete storage kind.
const char* discreteStorageName(int kind);

}  // namespace storage

#endif

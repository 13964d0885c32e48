#ifndef VASKEL_PIPELINE_SYMMETRY_SYMMETRY_FILTER_H
#define VASKEL_PIPELINE_SYMMETRY_SYMMETRY_FILTER_H

// SymmetryFilter ("symmetry-filter"): puts every successor into the canonical form of its
// class of states that differ only by renaming the elements of scalarsets, so the passed and
// waiting lists keep one representative per class.
//
// `put` splits the successor's federation into its zones: one new successor per zone after
// the first (a pooled duplicate of the state, the same transition, no attachment), then the
// successor itself with the first zone; each state is canonical when emitted. Answers the
// or of the downstream answers.
//
// Canonical form, per scalarset in order: the elements are sorted by their processes'
// location numbers, then their variables (merged with the scalarset-valued variables by
// variable number), then the order of their clocks in the zone; the state is then rewritten
// by exchanging whole elements (locations, variables, clocks, and the ids held by
// scalarset-valued variables).
//
// Configuration: SCALARSET_INFO (the compiler's ScalarsetInfo; copied) before `init`, and
// SYSTEM (used to look up a process's locations). Single-threaded.

#include "compiler/declarations/scalarset_info.h"
#include "pipeline/pipeline.h"
#include "pipeline/successor.h"

#include <cstdint>
#include <vector>

class EvaluationContext;
class SymbolicState;
class System;

namespace pipeline {

class SymmetryFilter : public AbstractFilter<Successor, Successor>
{
public:
    void setProperty(const char* key, const void* value) override;
    void init() override;
    bool put(Successor* successor) override;

    // Rewrites a state with one zone into its canonical form.
    void canonicalise(SymbolicState& state);

private:
    // 1 when A stays before B, -1 when B goes before A, 0 when they are alike.
    int compare(SymbolicState& state, EvaluationContext& context, const Scalarset& set, const ScalarsetElementData& a,
                const ScalarsetElementData& b) const;
    void exchange(SymbolicState& state, EvaluationContext& context, const Scalarset& set,
                  const ScalarsetElementData& a, const ScalarsetElementData& b) const;
    void sortElements(SymbolicState& state, EvaluationContext& context, const Scalarset& set,
                      std::vector<std::uint64_t>& order) const;

    std::vector<Scalarset> scalarsets;
    std::vector<std::vector<std::uint64_t>> permutations;
    System* system = nullptr;
};

}  // namespace pipeline

#endif

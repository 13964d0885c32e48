#ifndef VASKEL_GAMES_PO_LOCAL_PARTITION_H
#define VASKEL_GAMES_PO_LOCAL_PARTITION_H

// The two buffers that label zones with observation words (items.h gives the bit rule):
//
// - POPartitionFilter cuts one symbolic state into pieces, one per observation class: every
//   property expression in turn splits each piece into the part where it holds (gaining its
//   bit) and the rest. Pieces come out newest first, so with one expression cutting the zone
//   the part where it holds comes out first; a zone satisfying no expression is one piece
//   with word 0.
// - PostDelayFilter takes a delayed successor whose word is the one its source had and cuts
//   the delayed zone where the observation changes: the first piece out is the part where the
//   observation has not changed (the state's own word); every other piece is where delay
//   first leaves that word (the lower boundary of the part where the word differs), labelled
//   with the word that holds there, one piece per word. Clocks that the zone leaves free (the
//   global time clock) do not decide where an observation begins.
//
// Both take the state of a `put` (it goes back to the System's pool) and keep a copy as the
// template of the states they hand out through `get` (discrete part of the template, zone and
// word of the piece). They hold the pieces of one `put` at a time: the owner takes them all
// or clears the buffer before the next `put`. "verifier:JOB" (the property, AbstractJob)
// gives the expressions before the first `put`; `done` forgets them and the template.
// Evaluation errors of an expression leave `put`. Single-threaded.

#include "dbm/fed.h"
#include "games/po/items.h"
#include "pipeline/pipeline.h"
#include "pipeline/successor.h"

#include <cstddef>
#include <list>
#include <vector>

class Expression;
class SymbolicState;

namespace molv {

// A zone set labelled with an observation word.
struct ObservationPiece
{
    dbm::fed_t zone;
    observation_t word = 0;
};
using ObservationPieces = std::list<ObservationPiece>;

// What both buffers share: the expressions, the template, the pieces and handing them out.
class ObservationPieceBuffer
{
public:
    ObservationPieceBuffer() = default;
    ObservationPieceBuffer(const ObservationPieceBuffer&) = delete;
    ObservationPieceBuffer& operator=(const ObservationPieceBuffer&) = delete;
    ~ObservationPieceBuffer();

    // The piece list, front first; the owner may walk and change it.
    ObservationPieces& pieces() noexcept { return held; }
    void clear() noexcept { held.clear(); }

protected:
    void takeExpressions(const void* job);
    void forget();
    // The template becomes a copy of the state.
    void keepTemplate(const SymbolicState& state);
    // The front piece into `out` (template's discrete part, piece zone and word); false when
    // there is none.
    bool takeFront(SymbolicState& out);
    // Restricts the state's zone to where expression i holds; false when it holds nowhere.
    bool holds(std::size_t i, SymbolicState& state) const;
    // Replaces the pieces by the state's zone cut into observation classes, newest first
    // (the state's zone is left changed).
    void cutByWord(SymbolicState& state);

    std::vector<Expression*> expressions;
    SymbolicState* templateState = nullptr;
    ObservationPieces held;
};

class POPartitionFilter : public pipeline::Buffer<SymbolicState, SymbolicState>, public ObservationPieceBuffer
{
public:
    void setProperty(const char* key, const void* value) override;
    void done() override { forget(); }
    // Partitions the state (consumed); always true.
    bool put(SymbolicState* state) override;
    bool get(SymbolicState* out) override { return takeFront(*out); }
    std::size_t size() const override { return held.size(); }
};

class PostDelayFilter : public pipeline::Buffer<Successor, SymbolicState>, public ObservationPieceBuffer
{
public:
    void setProperty(const char* key, const void* value) override;
    void done() override { forget(); }
    // Cuts the delayed zone of the successor's state (consumed); always true.
    bool put(Successor* successor) override;
    bool get(SymbolicState* out) override { return takeFront(*out); }
    std::size_t size() const override { return held.size(); }

    // The states of a delayed piece at which its observation begins: the piece's lower
    // boundary without the faces where a clock is at zero.
    static dbm::fed_t entryFaces(const dbm::fed_t& piece);
};

}  // namespace molv

#endif

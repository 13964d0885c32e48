#include "games/po/local/partition.h"

#include "model/expressions/evaluation_context.h"
#include "model/expressions/expression.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "pipeline/properties.h"
#include "verifier/abstract_job.h"

#include <vector>

namespace molv {

namespace {

// Returns the state to its pool whatever happens.
struct ReturnToPool
{
    SymbolicState* state;
    ~ReturnToPool() { System::releaseSymbolicState(state); }
};

}  // namespace

// --- Shared part ------------------------------------------------------------------------------------

ObservationPieceBuffer::~ObservationPieceBuffer() { forget(); }

void ObservationPieceBuffer::takeExpressions(const void* job)
{
    const auto* property = static_cast<const AbstractJob*>(job);
    expressions.clear();
    // The property keeps the expressions alive for the whole query.
    for (std::size_t i = 0; i < property->expressionCount(); ++i)
        expressions.push_back(property->getExpression(i).get());
}

void ObservationPieceBuffer::forget()
{
    expressions.clear();
    held.clear();
    if (templateState != nullptr)
        System::releaseSymbolicState(templateState);
    templateState = nullptr;
}

void ObservationPieceBuffer::keepTemplate(const SymbolicState& state)
{
    SymbolicState* copy = state.clone();
    if (templateState != nullptr)
        System::releaseSymbolicState(templateState);
    templateState = copy;
}

bool ObservationPieceBuffer::takeFront(SymbolicState& out)
{
    if (held.empty())
        return false;
    templateState->copyTo(out);
    out.setFed(held.front().zone);
    out.setObservation(held.front().word);
    held.pop_front();
    return true;
}

bool ObservationPieceBuffer::holds(std::size_t i, SymbolicState& state) const
{
    SymbolicEvalContext context(&state);
    // A zone predicate that leaves nothing of the zone holds nowhere, whatever it answers.
    return expressions[i]->evaluate(context) != 0 && !state.getFed().isEmpty();
}

void ObservationPieceBuffer::cutByWord(SymbolicState& state)
{
    held.clear();
    held.push_front({state.getFed(), 0});
    for (std::size_t i = 0; i < expressions.size(); ++i) {
        const observation_t bit = observationBit(i);
        // Pieces made during this pass go to the front and are not visited in it.
        const auto firstNew = held.begin();
        for (auto piece = firstNew; piece != held.end(); ++piece) {
            state.setFed(piece->zone);
            if (!holds(i, state))
                continue;
            dbm::fed_t rest = piece->zone;
            rest.subtract(state.getFed());
            if (rest.isEmpty()) {
                piece->zone = state.getFed();
                piece->word |= bit;
            } else {
                held.push_front({state.getFed(), piece->word | bit});
                piece->zone = rest;
            }
        }
    }
}

// --- POPartitionFilter --------------------------------------------------------------------------------

void POPartitionFilter::setProperty(const char* key, const void* value)
{
    if (key == pipeline::key::JOB)
        takeExpressions(value);
}

bool POPartitionFilter::put(SymbolicState* state)
{
    const ReturnToPool pooled{state};
    keepTemplate(*state);
    cutByWord(*state);
    return true;
}

// --- PostDelayFilter ----------------------------------------------------------------------------------

namespace {

// A lower bound that is a face where an observation begins: non-strict and above zero.
bool isEntryBound(dbm::raw_t bound) noexcept { return !dbm::isStrict(bound) && bound != dbm::BOUND_LE_ZERO; }

// The clocks that no zone of the federation constrains (the global time clock, a clock that
// extrapolation freed); flag per clock index, clock 0 never.
std::vector<bool> freeClocks(const dbm::fed_t& zones)
{
    const dbm::cindex_t n = zones.dimension();
    std::vector<bool> free(n, !zones.isEmpty());
    free[0] = false;
    for (const dbm::zone_t& zone : zones) {
        for (dbm::cindex_t k = 1; k < n; ++k) {
            if (!free[k])
                continue;
            dbm::zone_t freed = zone;
            freed.unconstrainClock(k);
            free[k] = freed.equals(zone);
        }
    }
    return free;
}

// The states delay reaches from the zone, with those clocks left free. Delay ties a free
// clock to the others (it grows with them), which no observation reads; kept, that tie
// would make a state look unreached only because of the free clock's value.
dbm::zone_t delayedFree(const dbm::zone_t& zone, const std::vector<bool>& free)
{
    dbm::zone_t later = zone;
    later.delay();
    for (dbm::cindex_t k = 1; k < free.size(); ++k)
        if (free[k])
            later.unconstrainClock(k);
    return later;
}

}  // namespace

// The piece minus every state that delay reaches from another state of the piece: the
// future of each zone with its entry bounds made strict (the future keeps the zone's lower
// bounds). Whatever zones the piece is made of, what is left are the states where the piece
// begins along delay. A lower bound of zero is left as it is: a delayed zone holds a clock at
// zero only where no time has passed, that is inside the delayed state's own zone, whose word
// is not the piece's. Such a face only comes from a clock that no constraint ties to the
// others (the global time clock, or a clock that extrapolation freed); kept, it would put
// states into the new observation that delay never reaches there first (a clock at 0 with
// the others far beyond the boundary), and the successor set would answer for them.
dbm::fed_t PostDelayFilter::entryFaces(const dbm::fed_t& piece)
{
    const dbm::cindex_t n = piece.dimension();
    const std::vector<bool> free = freeClocks(piece);
    dbm::fed_t faces = piece;
    for (const dbm::zone_t& zone : piece) {
        if (faces.isEmpty())
            break;
        dbm::zone_t later = delayedFree(zone, free);
        bool nonEmpty = true;
        for (dbm::cindex_t i = 1; i < n && nonEmpty; ++i)
            if (isEntryBound(zone.bound(0, i)))
                nonEmpty = later.addConstraint(0, i, zone.bound(0, i) - 1);
        if (nonEmpty)
            faces.subtractZone(later);
    }
    return faces.removeIncludedZones();
}

void PostDelayFilter::setProperty(const char* key, const void* value)
{
    if (key == pipeline::key::JOB)
        takeExpressions(value);
}

// The delayed zone is cut by observation word; the other words' part (where the observation
// has changed) begins where delay first leaves the state's own word, and only those states
// are successors of this set: a later change, after another word was seen, is found from the
// set that begins at the first one. Every piece is labelled by what holds in it, so states
// where two observations change at one instant carry both changes.
bool PostDelayFilter::put(Successor* successor)
{
    SymbolicState* state = successor->state;
    const ReturnToPool pooled{state};
    keepTemplate(*state);
    const observation_t own = state->getObservation();
    dbm::fed_t unchanged = state->getFed();
    const dbm::cindex_t dimension = unchanged.dimension();
    cutByWord(*state);

    dbm::fed_t changed(dimension);
    for (const ObservationPiece& piece : held)
        if (piece.word != own)
            changed.unionWith(piece.zone);
    held.remove_if([own](const ObservationPiece& piece) { return piece.word == own; });
    if (!changed.isEmpty()) {
        const dbm::fed_t entries = entryFaces(changed);
        for (auto piece = held.begin(); piece != held.end();) {
            piece->zone.intersectWith(entries);
            if (piece->zone.isEmpty())
                piece = held.erase(piece);
            else
                ++piece;
        }
        const std::vector<bool> free = freeClocks(changed);
        for (const dbm::zone_t& zone : changed)
            unchanged.subtractZone(delayedFree(zone, free));
    }
    held.push_front({unchanged, own});
    return true;
}

}  // namespace molv

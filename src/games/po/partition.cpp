#include "games/po/partition.h"

#include "model/expressions/evaluation_context.h"
#include "model/expressions/expression.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "pipeline/properties.h"
#include "verifier/abstract_job.h"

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
    held.clear();
    held.push_front({state->getFed(), 0});
    for (std::size_t i = 0; i < expressions.size(); ++i) {
        const observation_t bit = observationBit(i);
        // Pieces made during this pass go to the front and are not visited in it.
        const auto firstNew = held.begin();
        for (auto piece = firstNew; piece != held.end(); ++piece) {
            state->setFed(piece->zone);
            if (!holds(i, *state))
                continue;
            dbm::fed_t rest = piece->zone;
            rest.subtract(state->getFed());
            if (rest.isEmpty()) {
                piece->zone = state->getFed();
                piece->word |= bit;
            } else {
                held.push_front({state->getFed(), piece->word | bit});
                piece->zone = rest;
            }
        }
    }
    return true;
}

// --- PostDelayFilter ----------------------------------------------------------------------------------

namespace {

// A lower bound that is a face where an observation begins: non-strict and above zero.
bool isEntryBound(dbm::raw_t bound) noexcept { return !dbm::isStrict(bound) && bound != dbm::BOUND_LE_ZERO; }

}  // namespace

// The faces of the pieces' zones on their non-strict lower bounds, minus the zones made
// strict there (which cover the faces lying inside another zone), as the plain lower boundary
// computes them, but without the faces on a lower bound of zero: a delayed zone holds a clock
// at zero only where no time has passed, that is inside the delayed state's own zone, whose
// word is not the piece's. Such a face only comes from a clock that no constraint ties to the
// others (the global time clock, or a clock that extrapolation freed); kept, it would put
// states into the new observation that delay never reaches there first (a clock at 0 with
// the others far beyond the boundary), and the successor set would answer for them.
dbm::fed_t PostDelayFilter::entryFaces(const dbm::fed_t& piece)
{
    const dbm::cindex_t n = piece.dimension();
    dbm::fed_t faces(n);
    for (const dbm::zone_t& zone : piece) {
        for (dbm::cindex_t i = 1; i < n; ++i) {
            const dbm::raw_t bound = zone.bound(0, i);
            if (!isEntryBound(bound))
                continue;
            dbm::zone_t face = zone;
            if (face.addConstraint(i, 0, 2 - bound))
                faces.pushNode(dbm::fed_node_t::make(face, nullptr));
        }
    }
    if (piece.size() > 1) {
        for (const dbm::zone_t& zone : piece) {
            if (faces.isEmpty())
                break;
            dbm::zone_t open = zone;
            bool nonEmpty = true;
            for (dbm::cindex_t i = 1; i < n && nonEmpty; ++i)
                if (isEntryBound(zone.bound(0, i)))
                    nonEmpty = open.addConstraint(0, i, zone.bound(0, i) - 1);
            if (nonEmpty)
                faces.subtractZone(open);
        }
    }
    return faces.removeIncludedZones();
}

void PostDelayFilter::setProperty(const char* key, const void* value)
{
    if (key == pipeline::key::JOB)
        takeExpressions(value);
}

bool PostDelayFilter::put(Successor* successor)
{
    SymbolicState* state = successor->state;
    const ReturnToPool pooled{state};
    keepTemplate(*state);
    held.clear();
    const observation_t own = state->getObservation();
    dbm::fed_t unchanged = state->getFed();
    const dbm::cindex_t dimension = unchanged.dimension();

    for (std::size_t i = 0; i < expressions.size(); ++i) {
        state->setFed(unchanged);
        SymbolicEvalContext context(state);
        if (expressions[i]->evaluate(context) == 0)
            continue;
        const observation_t bit = observationBit(i);
        // A: where the observation of bit i differs from the state's own, and everything
        // reached from there by delay.
        dbm::fed_t changed(dimension);
        observation_t word = own;
        if ((own & bit) == 0) {
            changed = state->getFed();
            word |= bit;
        } else {
            changed = unchanged;
            changed.subtract(state->getFed());
            if (changed.isEmpty())
                continue;
            word &= ~bit;
        }
        changed.delay();
        // Where an earlier change overlaps, the part that neither change reaches alone (by
        // delay from where it happened first) is where both happen at once: there the word
        // carries both changes. An overlap that covers this change whole (two observations
        // changing at the same instant) is no exception: its states see both changes too.
        for (auto piece = held.begin(); piece != held.end() && !changed.isEmpty();) {
            if (!piece->zone.intersects(changed)) {
                ++piece;
                continue;
            }
            dbm::fed_t both = changed;
            both.intersectWith(piece->zone);
            changed.subtract(both);
            changed.delay();
            piece->zone.subtract(both);
            piece->zone.delay();
            both.subtract(piece->zone);
            both.subtract(changed);
            if (!both.isEmpty())
                held.push_front({both, (piece->word & ~bit) | (word & bit)});
            if (piece->zone.isEmpty())
                piece = held.erase(piece);
            else
                ++piece;
        }
        if (!changed.isEmpty())
            held.push_front({changed, word});
    }
    // Each change keeps only where its observation begins; the rest of the delayed zone
    // keeps the state's own word.
    for (ObservationPiece& piece : held) {
        unchanged.subtract(piece.zone);
        piece.zone = entryFaces(piece.zone);
    }
    held.push_front({unchanged, own});
    return true;
}

}  // namespace molv

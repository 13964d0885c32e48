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
        bool consumed = false;
        // Where an earlier change overlaps, the two changes combine into one word.
        for (auto piece = held.begin(); piece != held.end() && !consumed;) {
            if (!piece->zone.intersects(changed)) {
                ++piece;
                continue;
            }
            dbm::fed_t both = changed;
            both.intersectWith(piece->zone);
            changed.subtract(both);
            if (changed.isEmpty()) {
                consumed = true;
                break;
            }
            changed.delay();
            piece->zone.subtract(both);
            piece->zone.delay();
            both.subtract(piece->zone);
            both.subtract(changed);
            if (!both.isEmpty())
                held.push_front({both, word | piece->word});
            if (piece->zone.isEmpty())
                piece = held.erase(piece);
            else
                ++piece;
        }
        if (!consumed && !changed.isEmpty())
            held.push_front({changed, word});
    }
    // Each change keeps only where its observation begins; the rest of the delayed zone
    // keeps the state's own word.
    for (ObservationPiece& piece : held) {
        unchanged.subtract(piece.zone);
        piece.zone = dbm::fed_t::lowerBoundary(piece.zone);
    }
    held.push_front({unchanged, own});
    return true;
}

}  // namespace molv

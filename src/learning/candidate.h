#ifndef VASKEL_LEARNING_CANDIDATE_H
#define VASKEL_LEARNING_CANDIDATE_H

// `Candidate`: one action a learned strategy may take in a state, with the learner's value
// of it; `CandidateList`: the candidates of one state as the strategy collects them.
//
// Actions are edges of the network (null for waiting). Towards learners, run filters and
// the strategy JSON an action is identified by its action key, the edge's address as an
// unsigned 64-bit number (0 for waiting); keys are compared, never followed.

#include <cstdint>
#include <vector>

class Edge;

struct Candidate
{
    double delay = 0.0;          // time to wait before acting
    const Edge* edge = nullptr;  // null: wait
    double value = 0.0;          // the learner's value or weight (collection puts 1.0)
    std::uint64_t samples = 0;   // how many samples back the value
    double variance = 0.0;
    std::int32_t sync = 0;       // the edge's synchronisation value in the state; 0 for waiting
};

struct CandidateList
{
    std::vector<Candidate> candidates;
    // The largest upper delay bound of the admitted edge candidates (0.0 when none).
    double maxUpper = 0.0;
};

inline std::uint64_t actionKey(const Edge* edge) noexcept { return reinterpret_cast<std::uintptr_t>(edge); }

#endif

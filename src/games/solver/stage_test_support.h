#ifndef VASKEL_GAMES_SOLVER_STAGE_TEST_SUPPORT_H
#define VASKEL_GAMES_SOLVER_STAGE_TEST_SUPPORT_H

// Test support (not part of the library): the forward and backward stages of the game solver
// over a compiled model and its game state set, with states placed by location name and zone,
// the model's transitions by edge, and a log of the items the stages emit.

#include "games/games_test_support.h"
#include "games/solver/solver_harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace games_test {

using Entry = molv::MolvStateSet::entry_t;

// Collects the items put into it.
struct KeyLog : pipeline::Sink<molv::waitingkey_t>
{
    bool put(molv::waitingkey_t* key) override
    {
        keys.push_back(*key);
        return true;
    }
    int count(const Entry* entry, std::int32_t direction) const
    {
        int n = 0;
        for (const molv::waitingkey_t& k : keys)
            n += molv::entryOf(k) == entry && k.direction == direction ? 1 : 0;
        return n;
    }
    std::vector<molv::waitingkey_t> keys;
};

struct StageGame
{
    // The model has one process P and the clock x; `lose` and `win` are the predicates.
    StageGame(const std::string& model, const std::string& lose, const std::string& win) : solver(model)
    {
        job = verifier_test::makeJob(PROPERTY_CONTROL_FIRST);
        job->addExpression({}, lose.empty() ? std::make_shared<Constant>(0) : solver.predicate(lose));
        job->addExpression({}, win.empty() ? std::make_shared<Constant>(0) : solver.predicate(win));
        x = static_cast<std::uint32_t>(solver.system->clocks.size() - 1);
    }

    ~StageGame()
    {
        // Every mark the test left behind.
        set().forEachEntry([this](Entry* e) {
            if (e->has(molv::MolvStateSet::QUEUED_FORWARD))
                set().forwardDone(e);
            if (e->has(molv::MolvStateSet::QUEUED_BACKWARD))
                set().backwardDone(e);
        });
    }

    molv::MolvStorageStateSet& set() { return *solver.stateSet; }
    System& system() { return *solver.system; }

    // lower <= x <= upper on non-negative clocks.
    dbm::fed_t zone(int lower, int upper) const
    {
        dbm::fed_t f(static_cast<dbm::cindex_t>(solver.system->clocks.size()));
        f.setInit();
        f.addConstraint(0, x, dbm::boundLE(-lower));
        f.addConstraint(x, 0, dbm::boundLE(upper));
        return f;
    }

    Location* location(const std::string& name)
    {
        for (Location* l : system().processes[0]->locations)
            if (l->name == name)
                return l;
        throw std::runtime_error("no location " + name);
    }

    // A state of the pool at the location with the zone; the caller hands it on or releases it.
    SymbolicState* state(const std::string& at, const dbm::fed_t& zone)
    {
        SymbolicState* s = system().makeInitialSymbolicState();
        s->setLocation(0, location(at));
        s->setFed(zone);
        return s;
    }

    Entry* add(const std::string& at, const dbm::fed_t& zone)
    {
        SymbolicState* s = state(at, zone);
        Entry* entry = nullptr;
        bool explore = false;
        set().addState(s, &entry, &explore);
        System::releaseSymbolicState(s);
        set().forwardDone(entry);  // no forward item is out for it
        return entry;
    }

    // The transition of the n-th edge from..to of P.
    const Edge* const* transition(const std::string& from, const std::string& to, int n = 0)
    {
        for (const auto& e : system().processes[0]->edges)
            if (e->source->name == from && e->target->name == to && n-- == 0)
                return GameModel::transition({e.get()});
        throw std::runtime_error("no edge " + from + "->" + to);
    }

    void configure(pipeline::Connectable& stage)
    {
        stage.setProperty(molv::key::MOLVSTATESET, &set());
        stage.setProperty(pipeline::key::SYSTEM, &system());
        stage.setProperty(pipeline::key::JOB, job.get());
    }

    GameSolver solver;
    std::shared_ptr<verifier_test::TestJob> job;
    std::uint32_t x;
};

inline bool sameZones(const dbm::fed_t& a, const dbm::fed_t& b) { return a.exactRelation(b) == dbm::Equal; }

}  // namespace games_test

#endif

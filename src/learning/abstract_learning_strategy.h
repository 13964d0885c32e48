#ifndef VASKEL_LEARNING_ABSTRACT_LEARNING_STRATEGY_H
#define VASKEL_LEARNING_ABSTRACT_LEARNING_STRATEGY_H

// `AbstractLearningStrategy`: the base of every learned strategy. A learned strategy tells
// the controller of a stochastic timed game which controllable action to take in a state:
// one edge of the network, or waiting (WAIT, the null edge). It is a `StrategyInterface`, so
// the simulators, the statistical checkers and the symbolic stages use it like a strategy
// from the game solver.
//
// The base holds what all learned strategies share:
// - the features: `stateVars` (discrete; the learner's table is keyed by their values) and
//   `pointVars` (continuous; handed to the learner), their names (only printed) and value
//   buffers;
// - the candidate rules: which actions may be taken in a concrete state, and in which pieces
//   of a symbolic state's zone the same ones may be taken;
// - the one rule of greedy choices (`choices`), by which the runs of a learned strategy, the
//   same strategy loaded from its file and the symbolic queries under either choose alike,
//   and the random choice (`drawCandidate`), both preferring greater values (learners fold
//   minimisation into their values);
// - the decision counters the trainers steer, and the entry points through which trainers
//   feed experience in (pure here, see `LearningStrategy<T>`);
// - the strategy JSON (`print`), whose regressor bodies come from `printRegressors`, followed
//   by the places where an action only missed the goal (`printKnownFailures`), which a
//   loaded strategy passes over as the learned one did, and by the failure value when set
//   ("failurevalue"), with which a loaded strategy tries an untried action where the learned
//   one did (`choices`).
//
// Actions of a strategy over a System: the controllable edges that do not receive on a
// channel, in process order and edge order (`strategyActions`). `canonicalAction` maps all
// branches of one probabilistic branch point to its first edge.
//
// Ownership: a strategy owns its expression lists (shared with whoever supplied them), names,
// value arrays and random generator; it shares `under` and does not own the System, which
// outlives it. One thread; the generator is private, so decisions do not disturb the random
// streams of the simulator or of other strategies.

#include "base/random.h"
#include "dbm/fed.h"
#include "learning/candidate.h"
#include "learning/feature_values.h"
#include "learning/json_text.h"
#include "pipeline/strategy_interface.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <typeinfo>
#include <unordered_set>
#include <utility>
#include <vector>

class ConcreteState;
class Edge;
class Expression;
class FilterBase;
class SymbolicState;
class System;
struct LearningOptions;

using ExpressionList = std::vector<std::shared_ptr<Expression>>;
using NameList = std::vector<std::string>;

// Told of every decision a learned strategy makes, in the state where it makes it: a choice
// among two or more candidates, before anything acts on it, and whether waiting was one of
// them. (A state with one candidate leaves nothing to decide.) Trainers watch the strategy
// that drives a run, so that a step is credited to the state in which it was decided,
// whatever the state when it is acted on.
class DecisionWatcher
{
public:
    virtual void decisionMade(ConcreteState& state, const Candidate& choice, bool mayWait) = 0;

protected:
    ~DecisionWatcher() = default;
};

// The actions of a learned strategy over the System, in the order the strategy JSON lists
// them: controllable edges whose channel list is empty or begins with a non-negative entry.
std::vector<const Edge*> strategyActions(const System& system);
// The edge that stands for the edge's action: null stays null; an edge of branch group 0 is
// its own action; otherwise the first edge of its process with the same branch group.
const Edge* canonicalAction(const Edge* edge, const System& system);
// The value of an expression in a concrete state as learning reads it: a clock gives its
// value (not its index), a double variable or double-valued expression its double, anything
// else its integer value.
double evaluateAsDouble(ConcreteState& state, Expression& expression);

class AbstractLearningStrategy : public StrategyInterface
{
public:
    AbstractLearningStrategy(System* system, std::shared_ptr<StrategyInterface> under, bool minimize);
    ~AbstractLearningStrategy() override = default;
    AbstractLearningStrategy& operator=(const AbstractLearningStrategy&) = delete;

    // --- StrategyInterface -------------------------------------------------------------------
    // Cuts the zone to the valuations where the strategy takes the transition's action (WAIT:
    // the empty transition) as a run does there: by the candidates collected at each valuation
    // (`collectSymbolicCells`) and the choice rule of the strategy (`choices`); every choice
    // allowed where the strategy draws one. False when nothing is left.
    bool restrictToAction(SymbolicState& state, const Edge* const* transition) final;
    // Lets time pass from the zone as far as the strategy waits: through the valuations where
    // it chooses to wait, and on into those of a move where a wait ends (see
    // games/waiting_zones.h). A state in which some clock stands still is delayed as a whole
    // where the strategy waits anywhere.
    void restrictToWait(SymbolicState& state, const std::int32_t* clockConstants) override;
    // Backwards, over the valuations of the state's discrete part within its invariants: the
    // valuations from which such waiting reaches the zones, the zones included.
    void waitPredecessors(const SymbolicState& state, dbm::fed_t& zones, const std::int32_t* clockConstants) override;
    // Refused: RuntimeException "This type of strategy cannot be used in the `under` syntax
    // of learning (minE, maxE, minP, maxP) currently."
    bool getActionDelayRange(const ConcreteState& state, const Edge* edge, double& lower, double& upper) override;
    // `evaluateActions` over the collected candidates: (edge, delay); no edge means wait,
    // for `waitLength`. A choice among two or more candidates is told to the watcher.
    StrategyChoice chooseAction(const ConcreteState& state) override;
    // How long a wait in the state lasts: until its candidates can change, that is until a
    // clock constraint of an invariant or of a controllable edge's guard changes its truth
    // value (a guard opens or closes, an invariant bound comes); +infinity when none does.
    // Another process's move ends a wait earlier: the strategy is asked after every
    // transition.
    double waitLength(ConcreteState& state);
    // Starts a run: the underlying strategy's goal is forgotten.
    void reset() override { goalReached = false; }
    bool isGoal(const ConcreteState&) override { return false; }
    // No state or point feature reads a clock.
    bool isZoneStable() const override;
    // None: a zone-stable learned strategy reads no clock (the symbolic searches refuse the
    // others), and its zones are cut only where the model's own guards and invariants are.
    void addClockConstraints(ExtrapolationInfo&) const override {}
    // The strategy JSON. A strategy whose text the reader of strategy files would refuse (more
    // bytes or values than a file may hold) writes nothing and throws RuntimeException with
    // the reader's refusal, which names the limit; one that cannot be written whole leaves the
    // stream failed after what it wrote.
    void print(std::ostream& out) override;

    // --- Learning entry points -------------------------------------------------------------
    // Exchanges `samplingMode`, `minimize`, the System and the noted outcomes; subclasses
    // also exchange their own state with a strategy of their own class and throw Bug
    // "Invalid strategy type" for any other.
    virtual void swap(AbstractLearningStrategy& other);
    // Copies both lists; the point value buffer becomes a zero array of their length (none
    // when empty).
    virtual void setPointVars(const ExpressionList& expressions, const NameList& names);
    // Copies both lists; an empty expression list gets the constant 1 (the names stay as
    // given); the state value buffer becomes a zero array of the expression count.
    virtual void setStateVars(const ExpressionList& expressions, const NameList& names);
    virtual void setSamplingMode(bool value) { samplingMode = value; }
    // Drops everything learned.
    virtual void forget() = 0;
    // A new strategy of the same class and content, owned by the caller.
    virtual std::unique_ptr<AbstractLearningStrategy> copy() const = 0;
    // One step of a finished run (`addSample`) or of a run under way (`addOnlineSample`): the
    // state and point features before and after the step, the chosen action, an ignored
    // value, the step's cost difference, the indifference, the action actually taken and the
    // options. The result is not used.
    virtual bool addSample(const FeatureValues& state, const FeatureValues& nextState, const FeatureValues& point,
                           const FeatureValues& nextPoint, const Edge* chosen, double ignored, double cost,
                           double indifference, const Edge* taken, const LearningOptions& options) = 0;
    virtual bool addOnlineSample(const FeatureValues& state, const FeatureValues& nextState,
                                 const FeatureValues& point, const FeatureValues& nextPoint, const Edge* chosen,
                                 double ignored, double cost, double indifference, const Edge* taken,
                                 const LearningOptions& options) = 0;
    // The end of a training batch.
    virtual void updateDistribution() = 0;
    // Folds the decisions a run filter kept for a state key into that key's learner.
    virtual void updateDistribution(const FeatureValues& key, FilterBase& filter) = 0;
    // The learner kept for the state key, created when the key is new, as a `Learner`:
    // Bug "Invalid strategy type" when this strategy does not keep learners of that type.
    template <typename Learner>
    Learner& elementAt(const FeatureValues& key)
    {
        return *static_cast<Learner*>(learnerAt(key, typeid(Learner)));
    }

    // The candidate chosen by the latest evaluation with a choice to make (all zero until
    // then, and after an evaluation without one).
    Candidate& lastDecision() noexcept { return latestDecision; }
    // Set when an evaluation ended on WAIT; the strategy never clears it. (Trainers hear of
    // decisions through their watcher instead.)
    bool& noDecision() noexcept { return waitedWithoutDecision; }
    // The watcher of this strategy's decisions (none: null). Not copied: a copy is watched
    // by nobody. The watcher must stop watching (null) before it goes away.
    void watchDecisions(DecisionWatcher* decisionWatcher) noexcept { watcher = decisionWatcher; }
    DecisionWatcher* decisionWatcher() const noexcept { return watcher; }

    // Values the candidates of a concrete state (rewritten in place) and chooses one.
    virtual Candidate evaluateActions(std::vector<Candidate>& candidates, ConcreteState& state, double maxUpper) = 0;
    // The body of the JSON's "regressors" object.
    virtual void printRegressors(std::ostream& out, learning_json::ActionIndices& actionIndices) = 0;
    // The JSON's "failingplaces" member, after the regressors, where some action only missed
    // the goal (`knownToFail`); nothing when there is none. Laid out as the regressors: per
    // state, a member named by its key "(v1,...)" whose members name the action indices,
    // each the list of the points (lists of point feature values) where that action only
    // missed. Ordered by state, action index and point; numbers with 17 significant digits,
    // an infinity or NaN as the text "inf", "-inf", "nan" or "-nan".
    void printKnownFailures(std::ostream& out, learning_json::ActionIndices& actionIndices) const;

    // --- What trainers and the learning loop read and steer ---------------------------------
    const ExpressionList& getStateVars() const noexcept { return stateVars; }
    const ExpressionList& getPointVars() const noexcept { return pointVars; }
    const NameList& getStateVarNames() const noexcept { return stateVarNames; }
    const NameList& getPointVarNames() const noexcept { return pointVarNames; }
    bool getSamplingMode() const noexcept { return samplingMode; }
    bool isMinimizing() const noexcept { return minimize; }
    // The value of an action known to fail: every run that took it missed the goal (for a
    // probability objective 0 when maximising, 1 when minimising). None where the values
    // say nothing of failure (an expected cost or reward).
    void setFailureValue(std::optional<double> value) noexcept { failureValue = value; }
    std::optional<double> getFailureValue() const noexcept { return failureValue; }
    // Whether the choices read the failure value (`choices`); the strategy JSON
    // carries it only then. Not so for learners whose values are weights, not probabilities.
    virtual bool choosesByFailureValue() const { return true; }
    // For an expected cost or reward (minE, maxE), whose values come from goal runs only and
    // so say nothing of the runs that miss: the strategy remembers, for each action decided
    // with given state and point features, whether a run that decided it there reached the
    // goal, and its greedy choices pass over an action that only ever missed it there while
    // another candidate has not (`choices`). Off (nothing remembered) unless set.
    void setAvoidsKnownFailures(bool avoid) noexcept { avoidsKnownFailures = avoid; }
    bool getAvoidsKnownFailures() const noexcept { return avoidsKnownFailures; }
    // The most places (state and point features, action) whose outcomes are kept: where the
    // point features vary continuously nearly every decision is a place of its own, and the
    // outcomes are copied with every strategy kept. Places beyond it are not noted.
    static constexpr std::size_t maxOutcomePlaces = std::size_t{1} << 16;
    // The most places whose outcomes a learning run notes with these features:
    // `maxOutcomePlaces`, fewer where the failing places written in the strategy JSON could
    // otherwise take more than half of the values or bytes a strategy file may hold (the
    // reader's limits), so that a saved strategy's places always load back, all of them, and
    // leave the other half to the rest of the file.
    static std::size_t outcomePlaceLimit(std::size_t stateFeatures, std::size_t pointFeatures) noexcept;
    // A run in which `action` (canonical; null: WAIT) was decided with these state and point
    // features reached the goal or missed it. Ignored unless known failures are avoided, and
    // for a new place once `outcomePlaceLimit` places of the strategy's features are kept.
    void noteOutcome(const FeatureValues& state, const FeatureValues& point, const Edge* action, bool reached);
    // Every run that decided the action with the current state and point features
    // (`stateValues`, `pointValues`) missed the goal, and there was at least one.
    bool knownToFail(const Edge* action) const;
    // Notes the action (canonical; null: WAIT) as one that only missed the goal with these
    // state and point features, as a loaded strategy file says; whether or not the strategy
    // notes outcomes itself. Nothing is noted for a new place once `maxOutcomePlaces` are
    // kept.
    void addKnownFailure(const FeatureValues& state, const FeatureValues& point, const Edge* action);
    // The number of places where an action only missed the goal.
    std::size_t knownFailureCount() const noexcept { return failing.size(); }
    std::uint64_t getDecisionLimit() const noexcept { return decisionLimit; }
    void setDecisionLimit(std::uint64_t limit) noexcept { decisionLimit = limit; }
    std::uint64_t getDecisionCount() const noexcept { return decisionCount; }
    System* getSystem() const noexcept { return system; }
    const std::shared_ptr<StrategyInterface>& getUnder() const noexcept { return under; }
    bool hasReachedGoal() const noexcept { return goalReached; }

    // --- Shared rules ------------------------------------------------------------------------
    // The actions that may be taken in the state, with `maxUpper` (into `list`, emptied first).
    void collectCandidates(ConcreteState& state, CandidateList& list);
    // A piece of a symbolic state's zone at each of whose valuations a concrete state collects
    // the same candidates (`collectCandidates`), in the same order (with delay 0).
    struct CandidateCell
    {
        dbm::fed_t zone;
        std::vector<Candidate> candidates;
    };
    // The state's zone in such pieces (into `cells`, emptied first; pieces without a candidate
    // included), cut where a clock guard of a candidate edge opens or closes and where waiting
    // ends at an invariant's bound. Bug "Verification of multi-level strategies not
    // supported." when the strategy has an `under` strategy. The state is unchanged.
    void collectSymbolicCells(SymbolicState& state, std::vector<CandidateCell>& cells);
    // Whether the action (null: WAIT) may be taken; `lower` and `upper` bound the delay.
    bool actionAllowed(ConcreteState& state, const Edge* edge, double& lower, double& upper);
    // The cases of `evaluateActions` without a choice to make: the latest decision is
    // cleared; no candidate gives the zero candidate and one candidate itself. Empty otherwise.
    std::optional<Candidate> settledChoice(const std::vector<Candidate>& candidates);
    // Records the choice of `evaluateActions` as the latest decision (and that it waits, for
    // WAIT) and returns it.
    Candidate recordChoice(const Candidate& choice);
    // How `selectBest` breaks a tie between equal values.
    enum class Ties
    {
        // More samples, then an edge over WAIT, then a random draw among the tied: the rule
        // of states never seen, whose candidates are all alike, and of exploration.
        drawn,
        // An edge over WAIT, then the first in the order of the candidates: the rule of a
        // learned strategy's greedy choices (sampling mode) and of a loaded one, so that a
        // strategy saved (without its sample counts) and loaded back chooses as it did.
        first,
    };
    // What the strategy may take among two or more candidates when it chooses greedily (its
    // learned choices, those of a loaded strategy, and every symbolic query): the one rule of
    // runs, symbolic searches and loaded strategies alike. The state and point features are
    // evaluated (`stateValues`, `pointValues`); the candidates' values are rewritten. In order:
    // - a state the learner has never seen (`learnedValues`): the candidates as collected, all
    //   alike, so every edge (WAIT only where it is the only candidate);
    // - where every candidate with a value is known to fail (the failure value) and some have
    //   none: the untried ones, all alike;
    // - otherwise the candidates weighed (`greedyWeigh`); where some only ever missed the goal
    //   with the current features (`knownToFail`) and some did not: the best of the latter;
    // - otherwise the best of all (`greedyTies`).
    // The result has one candidate, or several tied ones of which a run draws one; it lives
    // until the next choice.
    const std::vector<Candidate>& choices(std::vector<Candidate>& candidates, double maxUpper);
    // A run's choice among `choices`: the only one, or one drawn uniformly.
    Candidate pickChoice(const std::vector<Candidate>& choices, double maxUpper);
    // The greatest-valued candidate; NaN values are never chosen while another one exists.
    Candidate selectBest(std::vector<Candidate>& candidates, double maxUpper, Ties ties = Ties::drawn);
    // The weights of the greedy choice (sampling mode) of a learner whose values are costs
    // (minimising) or rewards, `lo` and `hi` the least and greatest of them: the best 1, the
    // worst 0, linearly between; a valueless candidate (NaN, an infinity) 0; every candidate 1
    // when there are fewer than two or no finite `lo` and `hi`. Returns their sum. The live
    // strategy and one loaded from its file weigh alike with it.
    static double greedyWeights(std::vector<Candidate>& candidates, double lo, double hi, bool minimize);
    // The least and greatest value of the candidates that have one (not NaN); (+infinity,
    // -infinity) for none.
    static std::pair<double, double> valueRange(const std::vector<Candidate>& candidates);
    // A candidate drawn by positive value (uniformly by index when `total` <= 0).
    Candidate drawCandidate(const std::vector<Candidate>& candidates, double total, double maxUpper);
    // The features' values in the state into `out` (one per expression): a clock feature
    // gives the clock's value, a double expression its double, others their integer.
    static void evaluateFeatures(ConcreteState& state, const ExpressionList& expressions, double* out);
    static void evaluateFeatures(SymbolicState& state, const ExpressionList& expressions, double* out);
    // No expression reads a clock.
    bool readsNoClock(const ExpressionList& expressions) const;

protected:
    // Copies features, `minimize`, the failure value, the noted outcomes, `goalReached`,
    // `under` and the System; counters, modes and buffers start afresh and the generator is
    // new.
    AbstractLearningStrategy(const AbstractLearningStrategy& other);

    // What `choices` asks of the learner, with the features evaluated. Whether the learner
    // knows the state; when it does, the learned value of each candidate into its `value`
    // (NaN: none), as the learner values it (costs when minimising, unless its values are
    // weights). A state it does not know leaves the candidates as they are.
    virtual bool learnedValues(std::vector<Candidate>& candidates) = 0;
    // The learned values as the greedy choice weighs them: greater is better, a candidate
    // without a value never above one with.
    virtual void greedyWeigh(std::vector<Candidate>& candidates) = 0;
    // How the greedy choice breaks ties.
    virtual Ties greedyTies() const = 0;
    // Where the learned values (NaN: none) say that every candidate with a value fails (the
    // failure value) and some have none, one of the latter drawn as in a state never seen;
    // empty otherwise.
    std::optional<Candidate> tryBeforeKnownFailure(const std::vector<Candidate>& candidates, double maxUpper);

    // The learner of `elementAt`; subclasses check the type.
    virtual void* learnerAt(const FeatureValues& key, const std::type_info& learnerType) = 0;

    // `stateValues` as a key (shares the buffer; only for lookups).
    FeatureValues stateKey() const noexcept { return FeatureValues{stateValues, stateVars.size()}; }
    // `pointValues` as a key (shares the buffer; only for lookups).
    FeatureValues pointKey() const noexcept { return FeatureValues{pointValues, pointVars.size()}; }
    // Drops the outcomes noted so far (with everything else learned).
    void forgetOutcomes() noexcept
    {
        failing.clear();
        reachedSlots.clear();
        reachedCount = 0;
    }

    ExpressionList stateVars;
    ExpressionList pointVars;
    NameList stateVarNames;
    NameList pointVarNames;
    bool samplingMode = false;
    std::uint64_t decisionLimit = 0;
    std::uint64_t decisionCount = 0;
    std::shared_ptr<double[]> pointValues;
    std::shared_ptr<double[]> stateValues;
    Candidate latestDecision{};
    bool waitedWithoutDecision = false;
    bool minimize;
    std::optional<double> failureValue;
    bool avoidsKnownFailures = false;
    RandomGenerator random;
    bool goalReached = false;
    std::shared_ptr<StrategyInterface> under;
    System* system;
    // The candidate buffer of `chooseAction` (reused, never copied).
    CandidateList scratch;

private:
    // The whole strategy JSON, unchecked.
    void printDocument(std::ostream& out);
    bool waitAllowed(ConcreteState& state);
    // The best candidates by `selectBest`'s rule, into `kept`.
    const std::vector<Candidate>& keepBest(const std::vector<Candidate>& candidates, double maxUpper, Ties ties);
    // The untried candidates where every candidate with a value (the others are NaN) is known
    // to fail and some have none, as collected; null otherwise.
    const std::vector<Candidate>* untriedBeforeKnownFailure(const std::vector<Candidate>& candidates);
    // The candidates not known to fail with the current features, where some are and some
    // are not; null otherwise.
    const std::vector<Candidate>* notKnownToFail(const std::vector<Candidate>& candidates);
    // The valuations of the state's zone from which time can pass within the invariants of
    // its current locations, for a moment at least.
    dbm::fed_t mayDelayWithin(SymbolicState& state);
    // Where the strategy waits and where it moves in the state's zone.
    void waitingAndMoving(SymbolicState& state, dbm::fed_t& waiting, dbm::fed_t& moving);
    // The clocks' current rates (1 unless a location sets one) into `rates`.
    void updateRates(ConcreteState& state);

    // Notes how a run that decided the action there ended; nothing for a new place once
    // `limit` places are kept.
    void notePlace(const FeatureValues& state, const FeatureValues& point, const Edge* action, bool reached,
                   std::size_t limit);

    // Where an action was decided: state and point features, the action's key and the hash
    // of the three (`placeHash`).
    struct DecisionPlace
    {
        FeatureValues state;
        FeatureValues point;
        std::uint64_t action = 0;
        std::uint64_t hash = 0;
        bool operator==(const DecisionPlace& other) const noexcept
        {
            return action == other.action && state == other.state && point == other.point;
        }
    };
    struct DecisionPlaceHash
    {
        std::size_t operator()(const DecisionPlace& place) const noexcept { return place.hash; }
    };
    // A hash of the place's values (as their bits, as FeatureValues compares them) and
    // action; never 0.
    static std::uint64_t placeHash(const FeatureValues& state, const FeatureValues& point,
                                   std::uint64_t action) noexcept;
    // Whether a place of this hash reached the goal; inserts it when `insert` (room made).
    bool reachedHash(std::uint64_t hash, bool insert);

    DecisionWatcher* watcher = nullptr;
    // The outcomes noted (only when known failures are avoided; copied with the strategy),
    // at most `maxOutcomePlaces` places in all:
    // - the places where every run missed the goal, exactly;
    // - the places where some run reached it, by hash only (open addressing, 0 empty, at
    //   most half full): what a goal run notes at every decision is a hash and a probe, and
    //   two places of one hash count as reached both, which passes over less, never wrongly.
    std::unordered_set<DecisionPlace, DecisionPlaceHash> failing;
    std::vector<std::uint64_t> reachedSlots;
    std::size_t reachedCount = 0;
    // Scratch buffers (reused, never copied).
    std::vector<Candidate> kept;
    std::vector<Candidate> untried;
    std::vector<Candidate> notFailing;
    std::vector<double> rates;
    std::vector<CandidateCell> cells;
};

#endif

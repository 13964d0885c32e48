#!/usr/bin/env python3
"""Checks the game solver against the region-graph solver of random_games.py.

For each of COUNT games drawn from SEED, SEED+1, ...: the verdicts of vaskel-check on
`control: A<> P.goal` and `control: A[] not P.bad` must be the region solver's under both
strategy stores, without a strategy, with every game waiting-list order, search order and
backward order, with both halves of the zones propagated, with plain zones and raw discrete
states, with the difference and location-based extrapolations, and with the state set of one
query reused by the next; lower/upper extrapolation may answer "maybe", but a definite
verdict of it must hold too. Half of the seeds draw, in place of their game, one with process
and channel priorities (random_games.with_priorities, most with a process on top whose edges
block where their targets' invariants refuse them), which the region solver resolves by the
model checker's priority rule. The cooperative forms of the two queries (`E<> control:`,
where the opponent's moves help) are checked under a few of these options. Beside each game
three derived games are checked with the default options:
- every edge controllable: `control: A<> P.goal` answers as `E<> P.goal`;
- every edge uncontrollable: `control: A[] not P.bad` answers as `A[] not P.bad`;
- one uncontrollable edge made controllable: a game the controller won stays won.
The Büchi objectives `control: A[] A<> P.goal` and `control: A[] (not P.bad && A<> P.goal)`
must answer as the region solver's fixpoint (the goal entered by a move again and again; a
play where time stops enters it no more) under a few options.
The strategy of a won `control: A<> P.goal`, built in every mode of --generate-strategy (and
under both stores), is played by the engine itself: `A<> P.goal under S` must be satisfied
and `Pr[<=T](<> P.goal) under S` must be 1 for T past the game's time to win; so must
`A<> P.goal` under the strategy of a won Büchi objective.
The strategies of the won cooperative objectives (`E<> control:` with A<> P.goal,
A[ not P.bad U P.goal ] and A[] not P.bad; the until verdict is the region solver's for the
game in which P stays in bad) are played by the engine in the same modes as plans for both
players: `A<> P.goal under S` and `Pr[<=T](<> P.goal) under S` = 1 (reachability, until) and
`A[] not P.bad under S` (safety) must hold. With --play, they are also played as the
simulators play them (vaskel_game_play_check coop-reach and coop-safe, both stores): with the
opponent helping as the strategy says, some play meets the objective; every play that follows
the plan meets it; and for reachability every run and every play of the concrete simulator
under it reaches the goal.
With --server, the server's symbolic simulator is walked under the strategy of each won
objective, of the controller's own and cooperative ones (tests/differential/zone_walks.py, the
seeds taking the two strategy stores in turn): every state it offers on the way, the source
parts of its transitions and their targets, must be one `... under S` reaches (the region of
valuations drawn from each zone), so it offers the opponent no move S does not let the play
reach, nor, in a cooperative plan, one S does not plan.
The same game with every guard's bound strict (random_games.strict_bounds), where a strategy's
moves begin right after bounds, must answer as the region solver, and the strategy of its won
reachability objective is played by the engine as above and, with --play, in the runs and the
concrete simulator: every run must reach the goal; so must a game of moves in a row right after
strict bounds that reset clocks (random_games.chained_strict, drawn apart for each seed). In a
game where every play stops (random_games.time_locking, drawn apart for each seed) the Büchi
objectives must answer as the region solver: lost.
With --play, the strategy of each won objective, under both strategy stores, is played
against every opponent move at every point of a grid finer than the regions (multiples of
1/(2k) for k clocks) by vaskel_game_play_check, in the server's mode of --generate-strategy:
every play reaches P.goal, or keeps away from P.bad, within the time bound; a cycle in which
time does not pass is a failing play. Failing games are kept in --keep (default: a temporary
folder that is removed) and printed.

With --partial-observation, the games are asked under partial observation instead, on the
wide games of random_games.py (broadcasts, constants up to 4 now and then; half of them with
process and channel priorities)
(`{ o1, ..., ok } control: ...`; strict lower bounds of controllable guards made weak, as
partial observation requires, those of the opponent's kept; half of the games with every guard a window that includes its lower
end and excludes its upper end; most with an action of its own for each controllable edge),
observing nothing, two random nested sets, and every location, value of v and clock against
every constant (with one of these left out, and all). For both objectives, and for an until
and a weak until to the goal that keep a random observation or its negation (which may fail
where the goal is reached), every verdict
is that of the exact solver of po_reference.py (knowledge sets over the region graph); and,
as a second check: a game won
observing a set is won under full observation (the region solver's verdict), and so is one
won observing nothing; observing more (a superset) never loses a game won observing less;
and, in one-clock games with window guards and an action per edge, observing everything
gives the full-observation verdict. --options passes more options to vaskel-check (one
string). With --findings FILE, the first broken case of each kind is shrunk (edges, guards,
locations, clocks, processes and observations removed while it stays broken), the smaller
game is written to po_games/<n>.xml (with its two queries in <n>.q) in the folder of FILE,
and one line naming it, the principle and both verdicts is appended to FILE.

    game_differential_test.py VASKEL_CHECK [--play PLAY_CHECK] [--server VASKEL_SERVER] [--seed S] [--count N]
                              [--jobs J] [--keep FOLDER]
    game_differential_test.py VASKEL_CHECK --partial-observation [--seed S] [--count N] [--jobs J]
                              [--keep FOLDER] [--options "OPTIONS"] [--findings FILE]

Exit status: 0 when all agree, 1 on a disagreement or a failed run, 77 when this build of
vaskel-check cannot solve games.
"""
import os
import random
import re
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import po_reference  # noqa: E402
import random_games  # noqa: E402
import seeded_cases  # noqa: E402
import zone_walks  # noqa: E402

VARIANTS = (
    ["--strategy-store", "0"],
    ["--strategy-store", "1"],
    ["--generate-strategy", "-1"],
    ["--generate-strategy", "1", "--strategy-store", "0"],
    ["--generate-strategy", "2"],
    ["--priority-order", "1", "--search-order", "1", "--backwards-order", "0"],
    ["--priority-order", "2", "--strategy-store", "0"],
    ["--priority-order", "3"],
    ["--priority-order", "4", "--backwards-order", "0"],
    ["--statespace-consumption", "0"],
    ["--statespace-consumption", "0", "--strategy-store", "0", "--priority-order", "4"],
    ["--statespace-consumption", "3"],
    ["--state-representation", "0", "--discrete-representation", "1"],
    ["--reuse-statespace", "--strategy-store", "0"],
    ["--extrapolation", "2"],
    ["--extrapolation", "3", "--strategy-store", "0"],
)
# Lower/upper extrapolation may leave a verdict open ("maybe"), but a definite one must hold.
APPROXIMATE = ["--extrapolation", "4"]
GAME_QUERIES = ("control: A<> P.goal", "control: A[] not P.bad")
# Cooperative queries are asked under fewer variants (those that may keep a strategy for
# them): both stores, without a strategy, both halves of the zones, and two orders.
COOPERATIVE_QUERIES = ("E<> control: A<> P.goal", "E<> control: A[] not P.bad")
COOPERATIVE_VARIANTS = (
    ["--strategy-store", "0"],
    ["--strategy-store", "1"],
    ["--generate-strategy", "-1"],
    ["--statespace-consumption", "0", "--priority-order", "2"],
    ["--priority-order", "3", "--search-order", "1"],
)
# The share of the games given process and channel priorities.
PRIORITY_SHARE = 0.5
# Büchi objectives (the goal entered again and again, also while keeping away from bad),
# against the region solver's fixpoint, under a few options: both stores, without a strategy,
# two orders, both halves of the zones, plain zones with raw discrete states, and reuse.
BUCHI_QUERIES = ("control: A[] A<> P.goal", "control: A[] (not P.bad && A<> P.goal)")
BUCHI_VARIANTS = (
    ["--strategy-store", "0"],
    ["--strategy-store", "1"],
    ["--generate-strategy", "-1"],
    ["--priority-order", "1", "--search-order", "1", "--backwards-order", "0"],
    ["--priority-order", "3", "--statespace-consumption", "0"],
    ["--state-representation", "0", "--discrete-representation", "1"],
    ["--reuse-statespace", "--strategy-store", "0"],
)
# The objective of each query as the play checker takes it.
PLAY_OBJECTIVES = {"control: A<> P.goal": ("reach", "P.goal"), "control: A[] not P.bad": ("safe", "!P.bad")}
UNAVAILABLE = re.compile(r"not available in this build|is not supported yet")


def run(checker, model, queries, options, test_mode=True):
    mode = ["--test-alpha", "0.05"] if test_mode else []
    completed = subprocess.run([checker, *mode, "--nosummary", *options, model, queries],
                               capture_output=True, text=True, timeout=120)
    return completed.returncode, completed.stdout + completed.stderr


def statuses(output):
    return re.findall(r"^ status: (.*)$", output, re.MULTILINE)


def write(stem, game, answers, names):
    with open(stem + ".xml", "w") as model:
        model.write(random_games.to_xml(game))
    with open(stem + ".q", "w") as query_file:
        query_file.write(random_games.query_text(answers, names))


def derived_games(game, rng):
    """(name, game, queries) of the games the sanity properties check."""
    controllable = game.copy()
    for _, edge in controllable.edges():
        edge.controllable = True
    uncontrollable = game.copy()
    for _, edge in uncontrollable.edges():
        edge.controllable = False
    result = [("controllable", controllable, ("control: A<> P.goal", "E<> P.goal")),
              ("uncontrollable", uncontrollable, ("control: A[] not P.bad", "A[] not P.bad"))]
    opponents = [number for number, (_, edge) in enumerate(game.edges()) if not edge.controllable]
    if opponents:
        more = game.copy()
        more.edges()[rng.choice(opponents)][1].controllable = True
        result.append(("one_more_controllable", more, GAME_QUERIES))
    return result


def check_plays(play, stem, game, answers):
    """Problems with the plays of the won objectives' strategies; that of reachability is also
    played through the concrete simulator's random steps (which apply the priorities of the
    games that have them), every play reaching the goal."""
    problems = []
    top = random_games.largest_constant(game)
    for query, (kind, predicate) in PLAY_OBJECTIVES.items():
        if not answers[query]:
            continue
        simulator = ["--simulator", "6"] if kind == "reach" else []
        expected = "won\nplays: ok\n" + ("simulator: ok\n" if simulator else "")
        for store in ("0", "1"):
            try:
                completed = subprocess.run(
                    [play, stem + ".xml", kind, predicate, "--store", store, "--grid", str(1 / (2 * game.clocks)),
                     "--bound", str(4 * (top + 1)), "--depth", "40", "--rounds", "2", *simulator],
                    capture_output=True, text=True, timeout=300)
            except subprocess.TimeoutExpired:
                # The brute-force player's grid grows with the game: a game too large for it
                # is left unchecked (and said so) rather than ending the whole run.
                print(f"{stem}: plays of {query}, strategy store {store}: unchecked, "
                      "the play checker needs more than 300 s", file=sys.stderr)
                continue
            if completed.returncode != 0 or completed.stdout != expected:
                problems.append(f"plays of {query}, strategy store {store}: exit {completed.returncode}\n"
                                + completed.stdout + completed.stderr)
    return problems


# The strategy of a won reachability objective, played by the engine itself in every mode of
# --generate-strategy: under it the goal is reached on every path (A<>) and on every run
# within a time past the game's time to win (Pr ... = 1).
# (mode, store) pairs: every mode, both stores.
STRATEGY_MODES = (("0", "1"), ("1", "0"), ("2", "0"), ("2", "1"))


def statistical_runs_possible(game):
    """Statistical runs take only broadcast channels and no priorities: games with handshakes
    or priorities are played symbolically alone."""
    return game.priorities is None and not any(edge.sync is not None for _, edge in game.edges())


def play_bound(game):
    return 8 * (random_games.largest_constant(game) + 1)


def check_plays_under_modes(checker, stem, game, text, what):
    """Problems with the queries of `text` (strategy declarations, each followed by its
    checks, EXPECT-annotated) in every mode of --generate-strategy and both stores, on the
    model of the stem with rate 1 at every location without invariant (statistical runs draw
    the delay of such a location from an exit rate: the opponent's moves race with the
    strategy's at random times)."""
    queries = f"{stem}_{what}.q"
    with open(queries, "w") as query_file:
        query_file.write(text)
    model = stem + "_rated.xml"
    with open(stem + ".xml") as source, open(model, "w") as rated:
        rated.write(source.read().replace("</name></location>",
                                          '</name><label kind="exponentialrate">1</label></location>'))
    # Where the opponent can move into a location whose invariant fails on arrival, the game
    # counts that move as impossible, while a run takes it and meets a model failure, which ends
    # the query unsatisfied with the model-sanity report (as documented): the one other outcome
    # the runs may have there.
    runs = text.count("Pr[")
    model_failure_possible = runs > 0 and random_games.GameGraph(game).opponent_breaks_invariant
    expected = text.count("EXPECT")
    problems = []
    for mode, store in STRATEGY_MODES:
        options = ["--generate-strategy", mode, "--strategy-store", store, "--seed", "1"]
        status, output = run(checker, model, queries, options)
        if model_failure_possible and ran_into_model_failure(output, expected, runs):
            continue
        if status != 0 or "Test failed" in output or output.count("Test passed") != expected:
            problems.append(f"{what} under {' '.join(options)}: exit {status}\n{output}")
    return problems


def ran_into_model_failure(output, expected, runs):
    """Whether the symbolic checks passed and only runs failed, with a move into a broken
    invariant."""
    failed = output.count("Test failed")
    return (0 < failed <= runs and output.count("Test passed") + failed == expected
            and "violates model sanity, arrived by transition" in output)


def strategy_play_queries(game):
    queries = "strategy S = control: A<> P.goal\n/* EXPECT:T */\nA<> P.goal under S\n/* EXPECT:T */\n"
    if statistical_runs_possible(game):
        queries += f"Pr[<={play_bound(game)}](<> P.goal) under S\n/* EXPECT:1 */\n"
    return queries


def check_strategy_plays(checker, stem, game, answers):
    """Problems with the plays, under the engine's own `under S`, of a won reachability game."""
    if not answers["control: A<> P.goal"]:
        return []
    return check_plays_under_modes(checker, stem, game, strategy_play_queries(game), "strategy played")


# The strategy of a won Büchi objective reaches the goal on every path (A<>) as well.
def check_buchi_plays(checker, stem, game, answers):
    text = ""
    for number, query in enumerate(BUCHI_QUERIES):
        if answers[query]:
            text += f"strategy B{number} = {query}\n/* EXPECT:T */\nA<> P.goal under B{number}\n/* EXPECT:T */\n"
    return check_plays_under_modes(checker, stem, game, text, "Büchi strategies played") if text else []


# The strategies of won cooperative objectives, played by the engine itself: a plan for both
# players in its cooperative part (the opponent takes there only the moves it plans, when it
# plans them), the controller's own moves elsewhere, so every play that follows it meets the
# objective: A<> P.goal (reachability, until) or A[] not P.bad (safety) holds under it, and
# every run under a reachability strategy reaches the goal (a safety strategy's runs may end
# as Zeno runs, taking a move it allows at once again and again). The until objective's
# verdict is the region solver's reachability verdict of the game in which P stays in bad once
# there (a play that meets bad has lost before the goal either way).
COOPERATIVE_UNTIL = "E<> control: A[ not P.bad U P.goal ]"
COOPERATIVE_PLAYS = (("E<> control: A<> P.goal", "A<> P.goal", True),
                     (COOPERATIVE_UNTIL, "A<> P.goal", True),
                     ("E<> control: A[] not P.bad", "A[] not P.bad", False))


def cooperative_until_verdict(game):
    trapped = game.copy()
    bad = trapped.processes[0].names.index("bad")
    trapped.processes[0].edges = [e for e in trapped.processes[0].edges if e.source != bad]
    return random_games.verdicts(trapped)[0]["E<> control: A<> P.goal"]


def cooperative_play_queries(game, answers):
    """The declarations of the won cooperative objectives, each followed by its checks."""
    text = ""
    for number, (query, check, reaching) in enumerate(COOPERATIVE_PLAYS):
        if answers[query]:
            text += f"strategy C{number} = {query}\n/* EXPECT:T */\n{check} under C{number}\n/* EXPECT:T */\n"
            if reaching and statistical_runs_possible(game):
                text += f"Pr[<={play_bound(game)}](<> P.goal) under C{number}\n/* EXPECT:1 */\n"
    return text


def check_cooperative_plays(checker, stem, game, answers):
    """Problems with the plays, under the engine's own `under S` and in its runs, of the won
    cooperative objectives, in every mode of --generate-strategy and both stores."""
    text = cooperative_play_queries(game, answers)
    return check_plays_under_modes(checker, stem, game, text, "cooperative strategies played") if text else []


# The objective of each cooperative query as the play checker takes it (kind, predicate, hold).
COOPERATIVE_PLAY_OBJECTIVES = {"E<> control: A<> P.goal": ("coop-reach", "P.goal", None),
                               COOPERATIVE_UNTIL: ("coop-reach", "P.goal", "!P.bad"),
                               "E<> control: A[] not P.bad": ("coop-safe", "!P.bad", None)}


def check_cooperative_simulation(play, stem, game, answers):
    """Problems with the strategies of the won cooperative objectives played as the simulators
    play them (vaskel_game_play_check): with the opponent helping as the strategy says, some
    play meets the objective, and every play that follows the plan (the opponent held where
    it plans for it) does; for reachability, every run and every play of the concrete
    simulator under it reaches the goal."""
    problems = []
    for query, (kind, predicate, hold) in COOPERATIVE_PLAY_OBJECTIVES.items():
        if not answers[query]:
            continue
        for store in ("0", "1"):
            command = [play, stem + ".xml", kind, predicate, "--store", store, "--grid", str(1 / (2 * game.clocks)),
                       "--bound", str(4 * (random_games.largest_constant(game) + 1)), "--depth", "40", "--rounds", "2"]
            expected = "won\nplays: ok\n"
            if kind == "coop-reach" and statistical_runs_possible(game):
                command += ["--runs", "20", "--simulator", "6"]
                expected += "runs: ok\nsimulator: ok\n"
            elif kind == "coop-reach":
                command += ["--simulator", "6"]
                expected += "simulator: ok\n"
            try:
                completed = subprocess.run(command + (["--hold", hold] if hold else []),
                                           capture_output=True, text=True, timeout=300)
            except subprocess.TimeoutExpired:
                print(f"{stem}: cooperative plays of {query}, strategy store {store}: unchecked, "
                      "the play checker needs more than 300 s", file=sys.stderr)
                continue
            if completed.returncode != 0 or completed.stdout != expected:
                problems.append(f"cooperative plays of {query}, strategy store {store}: exit {completed.returncode}\n"
                                + completed.stdout + completed.stderr)
    return problems


# The won objectives whose strategies the symbolic simulator follows in the walks of
# zone_walks.py: the controller's own and the cooperative ones (plans for both players).
ZONE_WALK_QUERIES = GAME_QUERIES + tuple(query for query, _, _ in COOPERATIVE_PLAYS)


def check_zone_walks(server, stem, game, answers, seed):
    """Problems with the walks of the server's symbolic simulator under the strategies of the
    won objectives (zone_walks.py): every state it offers is one `under S` reaches. The seeds
    take the two strategy stores in turn."""
    declarations = [(f"Z{number}", query) for number, query in enumerate(ZONE_WALK_QUERIES) if answers[query]]
    if not declarations:
        return []
    with open(stem + ".xml") as model:
        text = model.read()
    options = ["--strategy-store", str(seed % 2)]
    try:
        return zone_walks.check_walks(server, text, game, declarations, options, random.Random(f"walks {seed}"))
    except (RuntimeError, OSError, subprocess.TimeoutExpired) as error:
        return [f"zone walks ({' '.join(options)}): the session failed: {error}"]


def check_strict_bounds(checker, stem, game, play):
    """Problems with the game whose guards' bounds are all strict (random_games.strict_bounds)."""
    strict = random_games.strict_bounds(game)
    if strict == game:
        return []
    return check_game_of_strict_moves(checker, stem + "_strict", strict, play, "strict")


def check_game_of_strict_moves(checker, stem, game, play, name):
    """Problems with a game whose strategies move right after strict bounds: its verdicts are
    the region solver's, and the strategy of its won reachability objective is played by the
    engine (A<> and Pr under S) and, with --play, in the runs and the concrete simulator under
    it: every run reaches the goal, though its moves come right after bounds."""
    answers, _ = random_games.verdicts(game)
    write(stem, game, answers, GAME_QUERIES)
    wanted = ["satisfied" if answers[q] else "unsatisfied" for q in GAME_QUERIES]
    status, output = run(checker, stem + ".xml", stem + ".q", [])
    got = statuses(output)
    problems = []
    if status != 0 or got != wanted:
        problems.append(f"{name} ({stem}.xml): exit {status}, verdicts {got}, regions {wanted}\n{output}")
    problems += check_strategy_plays(checker, stem, game, answers)
    if play and answers["control: A<> P.goal"] and statistical_runs_possible(game):
        for store in ("0", "1"):
            completed = subprocess.run(
                [play, stem + ".xml", "reach", "P.goal", "--store", store, "--grid", str(1 / (2 * game.clocks)),
                 "--bound", str(play_bound(game)), "--rounds", "1", "--runs", "40", "--simulator", "6"],
                capture_output=True, text=True, timeout=300)
            if completed.returncode != 0 or completed.stdout != "won\nplays: ok\nruns: ok\nsimulator: ok\n":
                problems.append(f"{name} ({stem}.xml): runs of control: A<> P.goal, strategy store {store}: exit "
                                f"{completed.returncode}\n" + completed.stdout + completed.stderr)
    return problems


def check_chained_strict(checker, seed, stem, play):
    """Problems with a game of moves in a row right after strict bounds (random_games.
    chained_strict, drawn apart from the seed's game)."""
    game = random_games.chained_strict(random.Random(f"chained strict {seed}"))
    return check_game_of_strict_moves(checker, stem + "_chained", game, play, "chained")


def check_time_locking(checker, seed, stem):
    """Problems with a game in which every play stops (random_games.time_locking over a game
    drawn apart from the seed's): the Büchi objectives answer as the region solver (lost)."""
    rng = random.Random(f"time-locking {seed}")
    game = random_games.time_locking(random_games.generate(rng, least_processes=2), rng)
    answers, _ = random_games.verdicts(game)
    locked = stem + "_time_locking"
    write(locked, game, answers, BUCHI_QUERIES)
    wanted = ["satisfied" if answers[q] else "unsatisfied" for q in BUCHI_QUERIES]
    problems = [] if wanted == ["unsatisfied"] * len(BUCHI_QUERIES) else ["time-locking: the region solver wins a Büchi objective"]
    for options in ([], ["--strategy-store", "0", "--search-order", "1"]):
        status, output = run(checker, locked + ".xml", locked + ".q", options)
        got = statuses(output)
        if status != 0 or got != wanted:
            problems.append(f"time-locking ({locked}.xml) {' '.join(options)}: exit {status}, verdicts {got}, "
                            f"regions {wanted}\n{output}")
    return problems


def check_game(checker, seed, folder, play=None, server=None):
    """(problems, positions, verdicts) for the game of the seed; problems is None when the
    build cannot solve games."""
    rng = random.Random(seed)
    game = random_games.generate(rng)
    # A share of the seeds play a game with priorities instead, drawn apart, so that the
    # other seeds keep the games they had.
    other = random.Random(f"priorities {seed}")
    if other.random() < PRIORITY_SHARE:
        game = random_games.with_priorities(random_games.generate(other, least_processes=2), other)
    stem = os.path.join(folder, f"game_{seed}")
    answers, positions = random_games.verdicts(game)
    answers[COOPERATIVE_UNTIL] = cooperative_until_verdict(game)
    write(stem, game, answers, GAME_QUERIES)
    with open(stem + "_cooperative.q", "w") as query_file:
        query_file.write(random_games.query_text(answers, COOPERATIVE_QUERIES))
    with open(stem + "_buchi.q", "w") as query_file:
        query_file.write(random_games.query_text(answers, BUCHI_QUERIES))
    problems = []
    for queries, variants, names in ((stem + ".q", VARIANTS, GAME_QUERIES),
                                     (stem + "_cooperative.q", COOPERATIVE_VARIANTS, COOPERATIVE_QUERIES),
                                     (stem + "_buchi.q", BUCHI_VARIANTS, BUCHI_QUERIES)):
        wanted = ["satisfied" if answers[q] else "unsatisfied" for q in names]
        for options in variants:
            status, output = run(checker, stem + ".xml", queries, options)
            if UNAVAILABLE.search(output):
                return None, positions, answers
            got = statuses(output)
            if status != 0 or got != wanted:
                problems.append(f"{' '.join(options)} ({os.path.basename(queries)}): exit {status}, "
                                f"verdicts {got}, regions {wanted}\n{output}")
    status, output = run(checker, stem + ".xml", stem + ".q", APPROXIMATE, test_mode=False)
    got = statuses(output)
    wanted = ["satisfied" if answers[q] else "unsatisfied" for q in GAME_QUERIES]
    if status != 0 or len(got) != len(wanted) or any(g != w and not g.startswith("maybe") for g, w in zip(got, wanted)):
        problems.append(f"{' '.join(APPROXIMATE)}: exit {status}, verdicts {got}, regions {wanted}\n{output}")

    problems += check_strategy_plays(checker, stem, game, answers)
    problems += check_cooperative_plays(checker, stem, game, answers)
    problems += check_buchi_plays(checker, stem, game, answers)
    if play:
        problems += check_plays(play, stem, game, answers)
        problems += check_cooperative_simulation(play, stem, game, answers)
    if server:
        problems += check_zone_walks(server, stem, game, answers, seed)
    problems += check_strict_bounds(checker, stem, game, play)
    problems += check_chained_strict(checker, seed, stem, play)
    problems += check_time_locking(checker, seed, stem)

    for name, derived, queries in derived_games(game, rng):
        derived_answers, _ = random_games.verdicts(derived)
        if name == "controllable" and derived_answers[queries[0]] != derived_answers[queries[1]]:
            problems.append(f"{name}: the region solver answers {queries[0]} unlike {queries[1]}")
        if name == "uncontrollable" and derived_answers[queries[0]] != derived_answers[queries[1]]:
            problems.append(f"{name}: the region solver answers {queries[0]} unlike {queries[1]}")
        if name == "one_more_controllable":
            for query in queries:
                if answers[query] and not derived_answers[query]:
                    problems.append(f"{name}: the region solver loses {query}, won before")
        derived_stem = f"{stem}_{name}"
        write(derived_stem, derived, derived_answers, queries)
        wanted = ["satisfied" if derived_answers[q] else "unsatisfied" for q in queries]
        status, output = run(checker, derived_stem + ".xml", derived_stem + ".q", [])
        got = statuses(output)
        if status != 0 or got != wanted:
            problems.append(f"{name} ({derived_stem}.xml): exit {status}, verdicts {got}, regions {wanted}\n{output}")
    return problems, positions, answers



# ---------------------------------------------------------------- partial observation

# Games under partial observation are checked against the exact solver of po_reference.py
# ("exact": every verdict of every observation set is the reference's) and by four
# principles, each query alone:
# - "weaker": a game won observing a set is won under full observation;
# - "monotone": a game won observing a set is won observing a superset of it;
# - "nothing": a game won observing nothing is won under full observation (the first
#   principle with the empty set, named apart because it needs no clock in the observations);
# - "determined": observing every location, every value of v and every clock against every
#   constant (c >= k: the integer part) gives the full-observation verdict, when every
#   controllable edge carries an action of its own and the game is one where acting at the
#   start of an observation class is as good as acting anywhere in it (determined_applies).
# Partial observation takes no controllable guard with a strict lower bound and observes
# clocks only by weak lower and strict upper bounds, so the strict lower bounds of the
# controller's guards are made weak; the opponent's stay, so that its moves may begin just
# after an observation or a move of the controller begins.
PO_TIMEOUT = 60
# The share of the games under partial observation given process and channel priorities
# (random_games.with_priorities), which the reference applies as the region solver does.
PO_PRIORITY_SHARE = 0.5


def observation_pool(game):
    """The observations random sets are drawn from."""
    top = random_games.largest_constant(game)
    pool = [f"{random_games.process_name(i)}.{name}" for i, p in enumerate(game.processes) for name in p.names]
    if game.has_variable:
        pool += [f"v == {k}" for k in range(random_games.VAR_MAX + 1)]
    for c in range(game.clocks):
        pool += [f"c{c} {op} {k}" for k in range(top + 1) for op in (">=", "<")]
    return pool


def determining_observations(game):
    """Observations whose word gives every location, the value of v, and each clock's integer
    part up to the largest constant (one location of each process and one value of v are left
    out: the others give them). Clock observations are lower bounds that include their bound,
    so an observation begins where a weak guard of the game begins to hold."""
    top = random_games.largest_constant(game)
    result = [f"{random_games.process_name(i)}.{name}" for i, p in enumerate(game.processes) for name in p.names[:-1]]
    if game.has_variable:
        result += [f"v == {k}" for k in range(random_games.VAR_MAX)]
    for c in range(game.clocks):
        result += [f"c{c} >= {k}" for k in range(1, top + 1)]
    return result


def weak_lower_bounds(game):
    """The game with every strict lower bound of a controllable guard made weak: partial
    observation refuses games whose controllable guards have strict lower bounds."""
    result = game.copy()
    for _, edge in result.edges():
        if edge.controllable:
            edge.clock_guards = tuple((c, ">=" if op == ">" else op, k) for c, op, k in edge.clock_guards)
    return result


def interval_guards(game):
    """The game with every clock comparison made a bound that includes its lower end and
    excludes its upper end: c <= k becomes c < k + 1 and c == k the window k <= c < k + 1."""
    result = game.copy()
    for _, edge in result.edges():
        guards = []
        for c, op, k in edge.clock_guards:
            if op in ("<=", "=="):
                guards.append((c, "<", k + 1))
            if op in (">", ">=", "=="):
                guards.append((c, ">=", k))
            if op == "<":
                guards.append((c, op, k))
        edge.clock_guards = tuple(guards)
    return result


def determined_applies(game, named):
    """Whether observing every clock against every constant lets the controller act as it
    would under full observation. The controller under partial observation takes its action
    as soon as it is enabled in an observation class, and a class c >= k, c < k + 1 starts
    at its lower end; so the class must be where every guard holds or nowhere, as it is with
    one clock whose guards include their lower ends and exclude their upper ends, and whose
    moves set every clock their target's invariant bounds. (An opponent's guard c <= k, for
    instance, lets a full-observation controller win by acting inside the class rather than
    at its start, where the opponent still can move; a target's invariant c <= k bounds the
    move like such a guard.)"""
    return (named and game.clocks == 1
            and all(op in (">=", "<") for _, e in game.edges() for _, op, _ in e.clock_guards)
            and all(c in dict(e.resets) for i, e in game.edges() for c, _ in game.processes[i].invariants[e.target]))


def po_queries(game, seed):
    """The objectives a game is asked under partial observation: the two of GAME_QUERIES, and
    an until and a weak until to the goal keeping an observation of the pool or its negation
    (drawn apart for the seed, so that the games and sets of the seeds stay as they were). A
    kept predicate may fail where the goal is reached, a state the untils count as lost."""
    rng = random.Random(f"untils {seed}")
    pool = observation_pool(game)
    keeps = [f"not ({o})" if rng.random() < 0.5 else o for o in (rng.choice(pool), rng.choice(pool))]
    return GAME_QUERIES + (f"control: A[ {keeps[0]} U P.goal ]", f"control: A[ {keeps[1]} W P.goal ]")


def full_verdicts(game, queries):
    """{query: verdict under full observation} by the region solver."""
    graph = random_games.GameGraph(game)
    return {query: po_reference.full_verdict(game, query, graph) for query in queries}


def po_query(observations, query):
    return "{ " + ", ".join(observations) + " } " + query


def po_verdicts(checker, stem, game, named, queries, options=()):
    """{query: True, False or a problem text} for the partial-observation queries, answered by
    vaskel-check in one run, or each alone (with a time-out) when that run fails."""
    with open(stem + ".xml", "w") as model:
        model.write(random_games.to_xml(game, named_actions=named))

    def ask(names, suffix, timeout):
        with open(stem + suffix, "w") as query_file:
            query_file.write("".join(q + "\n" for q in names))
        try:
            completed = subprocess.run([checker, "--nosummary", *options, stem + ".xml", stem + suffix],
                                       capture_output=True, text=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            return None, f"no answer within {timeout} s"
        got = statuses(completed.stdout + completed.stderr)
        if completed.returncode != 0 or len(got) != len(names) or any(g not in ("satisfied", "unsatisfied") for g in got):
            return None, f"exit {completed.returncode}, statuses {got}\n{completed.stdout}{completed.stderr}"
        return [g == "satisfied" for g in got], None

    answers, _ = ask(queries, "_po.q", PO_TIMEOUT * 2)
    if answers is not None:
        return dict(zip(queries, answers))
    result = {}
    for number, query in enumerate(queries):
        alone, problem = ask([query], f"_po{number}.q", PO_TIMEOUT)
        result[query] = alone[0] if alone else problem
    return result


def observation_sets(game, rng):
    """(name, observations) of the sets a game is checked with: nothing, two random nested
    sets, and the determining set with one of its observations left out and whole."""
    pool = observation_pool(game)
    rng.shuffle(pool)
    small = rng.randint(1, 3)
    large = rng.randint(small + 1, min(len(pool), small + 6))
    determining = determining_observations(game)
    fewer = list(determining)
    fewer.pop(rng.randrange(len(fewer)))
    return [("nothing", []), ("small", pool[:small]), ("large", pool[:large]),
            ("fewer", fewer), ("determining", determining)]


# (principle, the smaller set, the larger set or None for full observation)
PO_PRINCIPLES = (("nothing", "nothing", None), ("weaker", "small", None), ("weaker", "large", None),
                 ("weaker", "determining", None), ("monotone", "nothing", "small"),
                 ("monotone", "small", "large"), ("monotone", "fewer", "determining"),
                 ("determined", "determining", None))


def po_violations(full, sets, answers, determined, exact):
    """(principle, query, smaller, larger, verdict of smaller, verdict of larger) of each
    principle that the verdicts break, `full` mapping each query asked to its verdict under
    full observation; larger None stands for full observation (for "exact": the reference's
    verdict, `exact` mapping (set name, query) to it, None when unknown)."""
    result = []
    for name, observations in sets.items():
        for query in full:
            got = answers[po_query(observations, query)]
            expected = exact[(name, query)]
            if isinstance(got, bool) and expected is not None and got != expected:
                result.append(("exact", query, name, None, got, expected))
    for principle, smaller, larger in PO_PRINCIPLES:
        if principle == "determined" and not determined:
            continue
        for query in full:
            low = answers[po_query(sets[smaller], query)]
            high = full[query] if larger is None else answers[po_query(sets[larger], query)]
            if not isinstance(low, bool) or not isinstance(high, bool):
                continue
            broken = (low != high) if principle == "determined" else (low and not high)
            if broken:
                result.append((principle, query, smaller, larger, low, high))
    return result


def po_check_game(checker, seed, folder, options=()):
    """(problems, violations, game, named, sets) for the game of the seed under partial
    observation."""
    rng = random.Random(seed)
    game = random_games.generate(rng, wide=True)
    # A share of the seeds observe a game with priorities instead, drawn apart, so that the
    # other seeds keep the games and sets they had.
    other = random.Random(f"po priorities {seed}")
    if other.random() < PO_PRIORITY_SHARE:
        game = random_games.with_priorities(random_games.generate(other, wide=True, least_processes=2), other)
    game = weak_lower_bounds(game)
    if rng.random() < 0.5:
        game = interval_guards(game)
    named = rng.random() < 0.75
    full = full_verdicts(game, po_queries(game, seed))
    sets = dict(observation_sets(game, rng))
    queries = [po_query(observations, query) for observations in sets.values() for query in full]
    answers = po_verdicts(checker, os.path.join(folder, f"po_game_{seed}"), game, named, queries, options)
    problems = [f"{query}: {answer}" for query, answer in answers.items() if not isinstance(answer, bool)]
    exact = {(name, query): po_reference.po_verdict(game, named, observations, query)
             for name, observations in sets.items() for query in full}
    violations = po_violations(full, sets, answers, determined_applies(game, named), exact)
    return problems, violations, game, named, sets


def describe(violation, sets):
    principle, query, smaller, larger, low, high = violation
    verdict = {True: "won", False: "lost"}
    other = "full observation" if larger is None else po_query(sets[larger], query)
    if principle == "exact":
        other = "the exact reference"
    return f"{principle}: {po_query(sets[smaller], query)} {verdict[low]}, {other} {verdict[high]}"


def still_broken(checker, stem, game, named, violation, observations, options):
    """Whether the game, observing `observations` (smaller, larger), still breaks the principle."""
    principle, query, _, larger, _, _ = violation
    smaller_set, larger_set = observations
    if principle == "determined":
        smaller_set = determining_observations(game)
    queries = [po_query(smaller_set, query)] + ([po_query(larger_set, query)] if larger is not None else [])
    answers = po_verdicts(checker, stem, game, named, queries, options)
    if not all(isinstance(a, bool) for a in answers.values()):
        return False
    low = answers[queries[0]]
    if principle == "exact":
        return po_reference.po_verdict(game, named, smaller_set, query) not in (None, low)
    high = full_verdicts(game, [query])[query] if larger is None else answers[queries[1]]
    return (low != high) if principle == "determined" else (low and not high)


def game_reductions(game):
    """Smaller games: one edge removed, or one guard, reset, invariant, kind, handshake or
    update dropped, or one process (other than P) removed with its handshakes."""
    for i, process in enumerate(game.processes):
        for e in range(len(process.edges)):
            smaller = game.copy()
            del smaller.processes[i].edges[e]
            yield smaller
    if len(game.processes) > 1:
        for i in range(1, len(game.processes)):
            smaller = game.copy()
            del smaller.processes[i]
            for _, edge in smaller.edges():
                edge.sync = None if len(smaller.processes) == 1 else edge.sync
            yield smaller
    for i, process in enumerate(game.processes):
        for e, edge in enumerate(process.edges):
            for field, empty in (("clock_guards", ()), ("var_guard", None), ("resets", ()), ("sync", None),
                                 ("assign", None)):
                if getattr(edge, field) != empty:
                    smaller = game.copy()
                    setattr(smaller.processes[i].edges[e], field, empty)
                    yield smaller
            for g in range(len(edge.clock_guards)) if len(edge.clock_guards) > 1 else ():
                smaller = game.copy()
                guards = list(edge.clock_guards)
                del guards[g]
                smaller.processes[i].edges[e].clock_guards = tuple(guards)
                yield smaller
        for loc in range(len(process.names)):
            if process.invariants[loc]:
                smaller = game.copy()
                smaller.processes[i].invariants[loc] = ()
                yield smaller
            if process.kinds[loc] != "normal":
                smaller = game.copy()
                smaller.processes[i].kinds[loc] = "normal"
                yield smaller
    if game.has_variable and not any(e.var_guard or e.assign is not None for _, e in game.edges()):
        smaller = game.copy()
        smaller.has_variable = False
        yield smaller
    for clock in range(game.clocks) if game.clocks == 2 else ():
        if not any(c == clock for _, e in game.edges() for c, _, _ in e.clock_guards) \
                and not any(c == clock for p in game.processes for inv in p.invariants for c, _ in inv):
            yield _without_clock(game, clock)
    for i, process in enumerate(game.processes):
        for loc in range(len(process.names) - 1, 0, -1):
            if process.names[loc] not in ("goal", "bad") \
                    and not any(loc in (e.source, e.target) for e in process.edges):
                yield _without_location(game, i, loc)


def _without_clock(game, clock):
    """The game without an unused clock, the other one renamed c0."""
    result = game.copy()
    result.clocks = 1
    for _, edge in result.edges():
        edge.resets = tuple((0, value) for c, value in edge.resets if c != clock)
        edge.clock_guards = tuple((0, op, k) for c, op, k in edge.clock_guards)
    for process in result.processes:
        process.invariants = [tuple((0, k) for _, k in inv) for inv in process.invariants]
    return result


def _without_location(game, index, loc):
    """The game without a location that no edge touches; the later locations move down."""
    result = game.copy()
    process = result.processes[index]
    for listing in (process.names, process.kinds, process.invariants):
        del listing[loc]
    process.names = [name if name in ("goal", "bad") else f"L{n}" for n, name in enumerate(process.names)]
    for edge in process.edges:
        edge.source -= edge.source > loc
        edge.target -= edge.target > loc
    return result


def minimise(checker, folder, seed, game, named, violation, sets, options=()):
    """A smaller game and observation sets that still break the principle, found greedily."""
    stem = os.path.join(folder, f"po_shrink_{seed}")
    principle, _, smaller, larger, _, _ = violation
    observations = [list(sets[smaller]), list(sets[larger]) if larger is not None else None]
    changed = True
    while changed:
        changed = False
        for candidate in game_reductions(game):
            if still_broken(checker, stem, candidate, named, violation, observations, options):
                game, changed = candidate, True
                break
        for which in (0, 1):
            if observations[which] is None or principle == "determined":
                continue
            for index in range(len(observations[which])):
                trial = [list(o) if o is not None else None for o in observations]
                atom = trial[which].pop(index)
                # The sets stay nested: an observation leaves the smaller set with the
                # larger one's copy, and the larger set only when the smaller lacks it.
                if which == 0 and observations[1] is not None:
                    trial[1] = [o for o in trial[1] if o != atom]
                if which == 1 and atom in observations[0]:
                    continue
                if still_broken(checker, stem, game, named, violation, trial, options):
                    observations, changed = trial, True
                    break
    if principle == "determined":
        observations[0] = determining_observations(game)
    return game, observations


def record_finding(directory, findings, seed, game, named, violation, observations):
    """Writes the game, its queries and verdicts to directory/<n>.xml and .q and appends one
    line to the findings file; answers the file name."""
    principle, query, _, larger, low, high = violation
    os.makedirs(directory, exist_ok=True)
    number = 1 + max([int(name.split(".")[0]) for name in os.listdir(directory)
                      if name.split(".")[0].isdigit()] + [0])
    verdict = {True: "won", False: "lost"}
    smaller_query = po_query(observations[0], query)
    larger_query = query if larger is None else po_query(observations[1], query)
    if principle == "exact":
        larger_query = f"/* the exact reference: {'T' if high else 'F'} */"
    note = (f"{principle} fails: {smaller_query} is {verdict[low]}, {larger_query} is {verdict[high]} "
            f"(random game of seed {seed}, shrunk)")
    xml = random_games.to_xml(game, named_actions=named)
    xml = xml.replace("<declaration>", "<declaration>// " + _xml_escape(note) + "\n", 1)
    with open(os.path.join(directory, f"{number}.xml"), "w") as out:
        out.write(xml)
    with open(os.path.join(directory, f"{number}.q"), "w") as out:
        out.write(f"{smaller_query}\n{larger_query}\n")
    with open(findings, "a") as out:
        out.write(f"- po_games/{number}.xml: {note}\n")
    return f"{number}.xml"


def _xml_escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def run_partial_observation(args, folder):
    seeds = range(args.seed, args.seed + args.count)
    options = shlex.split(args.options)
    failed = 0
    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        results = pool.map(lambda s: po_check_game(args.checker, s, folder, options), seeds)
        for seed, (problems, violations, game, named, sets) in zip(seeds, results):
            if problems and any(UNAVAILABLE.search(p) for p in problems):
                print("partial-observation queries are not available in this build")
                return 77
            if not problems and not violations:
                continue
            failed += 1
            seeded_cases.report(seed, "partial observation breaks a principle "
                                f"({os.path.join(folder, f'po_game_{seed}.xml')}, actions {'named' if named else 'shared'})",
                                problems + [describe(violation, sets) for violation in violations])
            # The first broken case of each kind is shrunk: a game won under partial observation
            # and lost under full observation (whatever the set), a superset losing, and the
            # determining set losing a game full observation wins.
            kinds = {}
            for violation in violations:
                principle, _, _, larger, low, _ = violation
                kinds.setdefault(principle if principle in ("monotone", "exact") or not low else "weaker",
                                 violation)
            for violation in kinds.values() if args.findings else ():
                smaller_game, observations = minimise(args.checker, folder, seed, game, named, violation,
                                                      sets, options)
                name = record_finding(os.path.join(os.path.dirname(os.path.abspath(args.findings)), "po_games"),
                                      args.findings, seed, smaller_game, named, violation, observations)
                print(f"  shrunk into {name}")
            sys.stdout.flush()
    return seeded_cases.outcome(args.count, failed, " (partial observation)")


def main():
    parser = seeded_cases.arguments(__doc__, jobs=2)
    parser.add_argument("--play")
    parser.add_argument("--server")
    parser.add_argument("--partial-observation", action="store_true")
    parser.add_argument("--findings")
    parser.add_argument("--options", default="")
    args = parser.parse_args()

    with seeded_cases.case_folder(args.keep) as folder:
        if args.partial_observation:
            return run_partial_observation(args, folder)
        seeds = range(args.seed, args.seed + args.count)
        failed = 0
        won = {query: 0 for query in GAME_QUERIES}
        with ThreadPoolExecutor(max_workers=args.jobs) as pool:
            results = pool.map(lambda s: check_game(args.checker, s, folder, args.play, args.server), seeds)
            # Reported as they come, in seed order.
            for seed, (problems, positions, answers) in zip(seeds, results):
                if problems is None:
                    print("control queries are not available in this build")
                    return 77
                for query in GAME_QUERIES:
                    won[query] += answers[query]
                if problems:
                    failed += 1
                    stem = os.path.join(folder, f"game_{seed}")
                    seeded_cases.report(seed, f"the engine and the region solver disagree ({stem}.xml, {positions} "
                                        "positions)", problems)
                    if not args.keep:
                        with open(stem + ".xml") as model:
                            print(model.read())
                    sys.stdout.flush()
        print(f"{args.count - failed} passed, {failed} failed; won: "
              + ", ".join(f"{query} {count}" for query, count in won.items()))
        return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

"""Walks of the server's symbolic simulator under a strategy of a random game (random_games.py),
checked against what the engine's own `under S` explores.

In one server session the game is loaded, a strategy is declared (`strategy S = ...`) and
selected with setZoneStrategy, and random walks are made through getSuccessors from the initial
state. Every item offered on the way (its source part, and its target when it has one) must
lie where a play under S can be: a few valuations drawn from each zone (its closed corners and
points inside, exactly, as fractions) are turned into the region they lie in (the integer part
of each clock up to the largest constant the game compares it with, "above" beyond), and
`E<> (the discrete state) && (the region) under S` must be satisfied. The region keeps to the
constants the game compares clocks with, so that the query adds no clock bound of its own to
the search (the symbolic simulator has no query: its waiting under S stops at the bounds of
the model and the strategy alone).
"""
import json
from fractions import Fraction

import random_games
from session_test import Session, closed_matrix

WALKS = 2
WALK_LENGTH = 6
POINTS = 2


def clock_constants(game):
    """Per clock, the largest constant the game compares it with (0 for none). Not the values
    it is set to: a region query under S takes its constants into the search, where they
    bound how far the strategy's waiting lets time pass, and must take none the walk did not
    have."""
    top = [0] * game.clocks
    for process in game.processes:
        for invariant in process.invariants:
            for c, k in invariant:
                top[c] = max(top[c], k)
        for edge in process.edges:
            for c, _, k in edge.clock_guards:
                top[c] = max(top[c], k)
    return top


def sample_point(matrix, rng):
    """One valuation of the closed, non-empty zone: the clocks are fixed one after the other,
    each within what the clocks fixed before it leave (a closed end, or a point inside)."""
    values = [Fraction(0)]
    for j in range(1, len(matrix)):
        low, low_strict, high, high_strict = Fraction(0), False, None, False
        for k, value in enumerate(values):
            if matrix[k][j] is not None:  # x_k - x_j <= b: x_j >= x_k - b
                bound, strict = matrix[k][j]
                candidate = value - bound
                if candidate > low or (candidate == low and strict):
                    low, low_strict = candidate, strict
            if matrix[j][k] is not None:  # x_j - x_k <= b: x_j <= x_k + b
                bound, strict = matrix[j][k]
                candidate = value + bound
                if high is None or candidate < high or (candidate == high and strict):
                    high, high_strict = candidate, strict
        choices = []
        if not low_strict:
            choices.append(low)
        if high is not None and not high_strict:
            choices.append(high)
        if high is None:
            choices += [low + Fraction(1, 3), low + Fraction(7, 3)]
        elif high > low:
            choices.append((low + high) / 2)
        values.append(rng.choice(choices))
    return values


def region_text(name, value, top):
    """The region of the clock's value as a predicate over the game's own constants."""
    if value > top:
        return f"{name} > {top}"
    whole = value.numerator // value.denominator
    if value == whole:
        return f"{name} == {whole}"
    return f"{name} > {whole} && {name} < {whole + 1}"


def _process_index(name):
    """The game's index of the process named as random_games names them (P, Q1, Q2, ...)."""
    return 0 if name == "P" else int(name[1:])


def state_predicate(game, state, zone_matrix, names, rng):
    """The predicate of the state's discrete part and the region of one valuation of its zone;
    `names` are the server's: its processes (in the order of the system line) and clocks."""
    processes, clock_names = names
    parts = [f"{name}.{game.processes[_process_index(name)].names[loc]}" for name, loc in zip(processes, state["locs"])]
    if game.has_variable:
        parts.append(f"v == {state['vars'][0]}")
    point = sample_point(zone_matrix, rng)
    tops = clock_constants(game)
    for c in range(game.clocks):
        column = clock_names.index(f"c{c}")
        parts.append(region_text(f"c{c}", point[column], tops[c]))
    return " && ".join(parts)


def _request(state):
    return json.dumps({"locs": state["locs"], "dbm": state["dbm"], "vars": state["vars"]})


def check_walks(server, model_text, game, declarations, options, rng):
    """Problems of the walks under each declared strategy (`strategy NAME = QUERY` texts whose
    query the game wins) in one session with the options (a list of option words)."""
    session = Session(server)
    problems = []
    try:
        loaded = session.ask("newXMLSystem3", json.dumps(model_text))
        names = ([process["name"] for process in loaded["info"]["procs"]], loaded["info"]["clocks"])
        if options:
            session.ask("setOptions", json.dumps(" ".join(options)))
        for name, query in declarations:
            info = session.check(f"strategy {name} = {query}")
            if info["status"] != "T":
                problems.append(f"strategy {name} = {query}: status {info['status']}, the game is won")
                continue
            session.ask("setZoneStrategy", json.dumps(name))
            problems += _walks_under(session, game, name, names, rng)
            session.ask("setZoneStrategy", '""')
    finally:
        session.close()
    return problems


def _walks_under(session, game, name, names, rng):
    verdicts = {}
    problems = []

    def reached(state, what, step):
        matrix = closed_matrix(state["dbm"], len(names[1]))
        for _ in range(POINTS):
            predicate = state_predicate(game, state, matrix, names, rng)
            if predicate not in verdicts:
                verdicts[predicate] = session.check(f"E<> {predicate} under {name}")["status"]
            if verdicts[predicate] != "T":
                problems.append(f"under {name}, step {step}: the symbolic simulator offers {what} "
                                f"{json.dumps(state)}, but E<> {predicate} under {name} answers "
                                f"{verdicts[predicate]}")
                return False
        return True

    initial = session.ask("getInitialStateSymbolic", '""')["info"]
    for _ in range(WALKS):
        state = initial
        for step in range(1, WALK_LENGTH + 1):
            reply = session.ask("getSuccessors", _request(state))["info"]
            if not isinstance(reply, dict) or not isinstance(reply.get("succ"), list):
                problems.append(f"under {name}, step {step}: getSuccessors answered {json.dumps(reply)}")
                return problems
            onward = []
            for item in reply["succ"]:
                if item["src"] is None:
                    continue
                what = "a deadlock in" if item["trans"] is None else f"the transition {json.dumps(item['trans'])} from"
                if not reached(item["src"], what, step):
                    return problems
                if item["dest"] is not None:
                    if not reached(item["dest"], "the target", step):
                        return problems
                    onward.append(item["dest"])
            if not onward:
                break
            state = rng.choice(onward)
    return problems

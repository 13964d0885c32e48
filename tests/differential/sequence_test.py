#!/usr/bin/env python3
"""Checks that an answer of vaskel-server never depends on the queries asked before it.

For each of COUNT random games drawn from SEED, SEED+1, ... (tests/differential/random_games.py),
one server session asks a random sequence of queries of every family: symbolic E<> and A[],
queries under a declared strategy, strategy declarations, control queries of every form
(reachability, safety, until, weak until, Büchi, cooperative, partial observation,
time-optimal), suprema and infima of the clocks, each on objectives drawn from the game's
locations. Some queries are asked
twice, some strategies declared again with another objective, and now and then an option text
that changes no verdict comes between two queries. Every answer of the sequence
must be the answer the same query gets alone, in a fresh session that first declares the
strategies the query names as the sequence last declared them; a supremum or an infimum must
give the same values too. The sequence is asked under every trace option (none, some,
shortest, fastest: an option that asks for a trace never changes an answer), and each answer
compared with the query's alone without a trace. A session that does not answer within the
time limit counts as a disagreement.

The verdicts themselves are not judged here (the other differential tests compare them with
exact solvers): only that each is the one the query has alone.

With --double-guards one clock guard of each game compares with a double variable, which the
symbolic engines refuse: a query whose search evaluates that guard ends in an error, one that
answers before it does not, and which of the two a query gets must not depend on the queries
before it either.

With --failing-queries the games have their integer v (and an array w of two cells), and about
half the queries are E<> and A[] queries, some under a strategy, whose condition fails in some
reachable states and holds or not in others (w[v] where v is 2, 1 / (v - 1) where v is 1): the
first of those states a search tests decides between the error and the verdict. Such a query
must get the same answer in the sequence as alone, under the same options: the sequence is
asked under every trace option, each with a state-space reduction (--statespace-consumption
0 to 3) and, but for the fastest trace, a search order (0 to 2) that vary with the seed, and
each answer is compared with the query's alone under those options. An error is compared with
its message.

With --wide the games have three processes and may broadcast
(random_games.generate(wide=True)), where searches meet more states at more times.

With --trace-options the sequences are of symbolic queries alone (E<>, A[], sup, inf) on random
networks (tests/differential/random_networks.py), each asked under a trace option of its own
(none, some, shortest, fastest, some with the reuse of stored states, some under a random
search order) in an order where every option follows every other, itself included: a search
must be prepared from its own options, whatever the one before prepared. Each reply, its trace
and its message included, must be the reply the query gets under the same option in a fresh
session: a trace is part of the answer (a search that records one never builds on the states
of another, and a random order starts from the seed in every search). --length does not
apply: a sequence holds each pair of options once (37 queries).

With --strategy-options the sequences are of strategy declarations and queries under the
strategies (E<>, A[] and A<> under S, and Pr under the strategies of won reachability games
where statistical runs are possible) on the random games, mixed with plain symbolic queries,
each asked under an option text of its own: the trace options (the shortest trace and the
optimal order grow the System by a hidden variable), another extrapolation and zone
representation, the other discrete storage and strategy store, a random order. The texts come
in an order where every one follows every other (65 queries): a strategy is declared under
each and played under each. Each reply must be the one the query gets in a fresh session that
declares the strategy it names under the text the sequence declared it under, then asks the
query under its own text; the reply is compared whole (trace included) but for Pr, whose
status and message are compared (all runs reach the goal), and for a declaration, whose
status is (its message names the play of the current strategy, which a lost game keeps).

    sequence_test.py VASKEL_SERVER [--seed S] [--count N] [--length L] [--jobs J] [--keep FOLDER]
                     [--double-guards | --failing-queries | --trace-options | --strategy-options] [--wide]

Exit status: 0 when all agree, 1 on a disagreement or a failed run, 77 when this build of
the server has no game engine.
"""
import argparse
import concurrent.futures
import json
import os
import random
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import random_games  # noqa: E402
import random_networks  # noqa: E402
from differential_test import _quoted, _replies  # noqa: E402
from game_differential_test import play_bound, statistical_runs_possible  # noqa: E402

SESSION_TIMEOUT = 60
STRATEGY_NAMES = ("S1", "S2")
# Option texts that change no verdict: state-space reuse off (an empty text) or on, a trace.
OPTION_TEXTS = ("", "--reuse-statespace", "--reuse-statespace --diagnostic 0", "--diagnostic 0", "--diagnostic 1",
                "--diagnostic 2 --reuse-statespace")
# The trace options the whole sequence is asked under: none, some, the shortest, the fastest.
TRACE_OPTIONS = (None, "0", "1", "2")
# The fastest trace under the other search orders too: every search of the sequence ends
# within the time limit and answers as without the option. (Where a search may meet a guard
# it refuses, the order decides whether it does before it answers: not with double guards.)
# These sequences keep their options throughout (the option texts between queries would
# take the order back to the first). A supremum or an infimum may be answered by one order
# and refused by another (see "sup" in docs/queries.md), and the random orders differ from
# run to run: under these orders it only has to be answered.
FASTEST_ORDERS = tuple(f"2 --search-order {order}" for order in (1, 2, 3, 4))


def locations(game):
    return [f"{random_games.process_name(i)}.{name}" for i, p in enumerate(game.processes) for name in p.names]


def observations(rng, game):
    pool = locations(game)
    if game.has_variable:
        pool += [f"v == {k}" for k in range(random_games.VAR_MAX + 1)]
    pool += [f"c{c} >= {k}" for c in range(game.clocks) for k in range(1, random_games.MAX_CONSTANT + 1)]
    return "{ " + ", ".join(rng.sample(pool, rng.randint(0, min(3, len(pool))))) + " }"


def objectives(rng, game):
    """A target p and a condition q to keep, mostly the game's own goal and bad."""
    places = locations(game)
    target = "P.goal" if rng.random() < 0.6 else rng.choice(places)
    kept = "not P.bad" if rng.random() < 0.6 else "not " + rng.choice(places)
    return target, kept


def control_objective(rng, game):
    p, q = objectives(rng, game)
    return rng.choice([f"A<> {p}", f"A[] {q}", f"A[ {q} U {p} ]", f"A[ {q} W {p} ]"])


def draw_query(rng, game, declared, start=None):
    """One query; `declared` names the strategies declared so far in the sequence. With a
    `start` (a location), now and then E<> of it, which holds at once."""
    if start is not None and rng.random() < 0.25:
        return f"E<> {start}"
    p, q = objectives(rng, game)
    if rng.random() < 0.12:
        bound = rng.choice(["sup", "inf"])
        clocks = ", ".join(f"c{c}" for c in range(game.clocks))
        return rng.choice([f"{bound}{{{p}}}: c0", f"{bound}: {clocks}", f"{bound}{{not {p}}}: c{game.clocks - 1}"])
    roll = rng.random()
    if roll < 0.2:
        return rng.choice([f"E<> {p}", f"A[] {q}"])
    if roll < 0.35 and declared:
        name = rng.choice(sorted(declared))
        return rng.choice([f"E<> {p} under {name}", f"A[] {q} under {name}"])
    if roll < 0.5:
        declared_query = rng.choice([f"control: {control_objective(rng, game)}"] * 4 + [
            f"control: A[] A<> {p}", f"E<> control: {control_objective(rng, game)}",
            f"{observations(rng, game)} control: {control_objective(rng, game)}", f"control_t*: A<> {p}"])
        return f"strategy {rng.choice(STRATEGY_NAMES)} = {declared_query}"
    if roll < 0.7:
        return f"control: {control_objective(rng, game)}"
    if roll < 0.78:
        return f"control: A[] A<> {p}"
    if roll < 0.88:
        return f"E<> control: {control_objective(rng, game)}"
    if roll < 0.96:
        return f"{observations(rng, game)} control: {control_objective(rng, game)}"
    return f"control_t*: A<> {p}"


def draw_sequence(rng, game, length, start=None):
    """Queries, and now and then option texts (as a client sends before its queries), which
    must not change an answer either: `setOptions` keeps the strategies, and reuse on or off
    and a trace give the same verdicts. `start` as for draw_query."""
    queries, declared, options = [], set(), {}
    while len(queries) < length:
        if queries and rng.random() < 0.15:
            query = rng.choice(queries)  # the same query again
        else:
            query = draw_query(rng, game, declared, start)
        if query.startswith("strategy "):
            declared.add(query.split()[1])
        if rng.random() < 0.15:
            options[len(queries)] = rng.choice(OPTION_TEXTS)
        queries.append(query)
    return queries, options


def answer_of(query, reply):
    """A query's answer: its status letter, with the values of a supremum or an infimum, or
    with the message of an error."""
    info = reply.get("info")
    if not isinstance(info, dict) or "status" not in info:
        return json.dumps(reply)
    if query.startswith(("sup", "inf")):
        return f"{info['status']} {info.get('message', '')}"
    if info["status"] == "E" and isinstance(info.get("error"), dict):
        return f"E {info['error'].get('msg', '')}"
    return info["status"]


def in_force(text, base, search):
    """An option text of a sequence as it is sent: with the trace option `base` where it names
    none, and with the option text `search`, which every text keeps."""
    if base is not None and "--diagnostic" not in text:
        text = f"{text} {base}".strip()
    if search:
        text = f"{text} {search}".strip()
    return text


def ask(server, document, queries, options=None, trace=None, search=None, answer=answer_of):
    """The answers (`answer`, answer_of by default) of the queries asked in one fresh session, or
    None when the session did not answer them all in time. `options` maps a query's position to
    an option text sent before it; `trace` is the trace option ("--diagnostic") in force from the
    start and after every such text that names none; `search`, an option text in force from the
    start and after every such text."""
    options = options or {}
    requests = [("newXMLSystem3", document)]
    base = f"--diagnostic {trace}" if trace is not None else None
    if base is not None or search:
        requests.append(("setOptions", f"{base or ''} {search or ''}".strip()))
    for position, query in enumerate(queries):
        if position in options:
            requests.append(("setOptions", in_force(options[position], base, search)))
        requests.append(("modelCheck", query))
    text = "".join('{"cmd":%s,"args":%s}\n' % (_quoted(c), _quoted(a)) for c, a in requests)
    text += '{"cmd":"close","args":""}\n'
    try:
        completed = subprocess.run([server], input=text, capture_output=True, text=True, timeout=SESSION_TIMEOUT)
    except subprocess.TimeoutExpired:
        return None
    replies = [r for r in _replies(completed.stdout) if r.get("res") != "prog"]
    # The option replies are dropped (an option text the server refuses shows in the answers).
    replies = [r for r in replies[1:] if r.get("info") != ""]
    answers = [answer(query, reply) for query, reply in zip(queries, replies)]
    return answers if len(answers) == len(queries) else None


def alone(query, sequence, position):
    """The requests that ask `query` (at `position` of the sequence) alone: the last
    declarations before it of the strategies it names, then the query."""
    named = query.split(" under ")[1:] if " under " in query else []
    prefix = []
    for name in named:
        for earlier in reversed(sequence[:position]):
            if earlier.startswith(f"strategy {name} = "):
                prefix.append(earlier)
                break
    return prefix + [query]


def with_double_guard(rng, game):
    """The document of the game with one clock guard compared with the double d = 1.5: the
    first clock guard of an edge (or a new one), of an edge that leaves P's initial location
    where there is one, so that every search that goes past the initial state meets it."""
    edges = [edge for i, edge in game.edges() if i == 0 and edge.source == 0] or [edge for _, edge in game.edges()]
    edge = rng.choice(edges)
    guards = list(edge.clock_guards)
    if guards:
        clock, op, _ = guards[0]
        guards[0] = (clock, op, "d")
    else:
        guards.append((rng.randrange(game.clocks), rng.choice((">=", "<=")), "d"))
    edge.clock_guards = tuple(guards)
    return random_games.to_xml(game).replace("<declaration>", "<declaration>double d = 1.5;\n", 1)


# The option texts between failing queries: those of OPTION_TEXTS that do not name the reuse of
# stored states, which search_variants adds, and can be combined with it (not the shortest
# trace).
FAILING_OPTION_TEXTS = ("", "--diagnostic 0", "--diagnostic 2")


def failing_query(rng, game, declared):
    """An E<> or A[] query (now and then under a declared strategy) whose condition fails in
    the reachable states where v is 2 (the index of w), 1 (the divisor v - 1) or 0 (the divisor
    v, as in the initial state), joined to a location so that it may hold, or not, in other
    states first."""
    place = rng.choice(locations(game))
    condition = rng.choice([f"{place} || w[v] == 1", f"{place} && w[v] == 0", "w[v] == 0",
                            f"{place} || 1 / (v - 1) == 2", f"not {place} || 1 / (v - 1) >= 0",
                            f"{place} || 2 / v == 1", f"not {place} || 2 / v >= 1"])
    query = f"{rng.choice(['E<>', 'A[]'])} {condition}"
    if declared and rng.random() < 0.3:
        query += f" under {rng.choice(sorted(declared))}"
    return query


def draw_failing_sequence(rng, game, length):
    """A sequence of E<> and A[] queries of which about half fail in some states and the others
    do not (their stored states are what a later query may build on), some under strategies
    declared in between, with the option texts of draw_sequence now and then."""
    queries, declared, options = [], set(), {}
    while len(queries) < length:
        roll = rng.random()
        if roll < 0.15:
            name = rng.choice(STRATEGY_NAMES)
            query = f"strategy {name} = control: {control_objective(rng, game)}"
            declared.add(name)
        elif roll < 0.6:
            query = failing_query(rng, game, declared)
        else:
            p, q = objectives(rng, game)
            query = rng.choice([f"E<> {p}", f"A[] {q}"])
            if declared and rng.random() < 0.3:
                query += f" under {rng.choice(sorted(declared))}"
        if rng.random() < 0.15:
            options[len(queries)] = rng.choice(FAILING_OPTION_TEXTS)
        queries.append(query)
    return queries, options


def search_variants(seed):
    """The options a sequence of failing queries is asked under: every trace option, each with
    a state-space reduction and (but under the fastest trace) a search order, turned with the
    seed so that the seeds together take every pair; the reuse of stored states stays on (an
    option text that does not name it turns it off) but under the shortest trace, which refuses
    it."""
    variants = []
    for k, trace in enumerate(TRACE_OPTIONS):
        text = f"--statespace-consumption {(seed + k) % 4}"
        if trace != "1":
            text = "--reuse-statespace " + text
        if trace != "2":
            text += f" --search-order {(seed + 2 * k) % 3}"
        variants.append((trace, text))
    return variants


def with_failing_queries(rng):
    """A game with its integer v, and its document with the array w[2] declared."""
    game = random_games.generate(rng)
    while not game.has_variable:
        game = random_games.generate(rng)
    return game, random_games.to_xml(game).replace("<declaration>", "<declaration>int w[2];\n", 1)


def check_game(server, seed, length, keep, double_guards=False, failing=False, wide=False):
    if failing:
        return check_failing_game(server, seed, length, keep)
    rng = random.Random(seed)
    game = random_games.generate(rng, wide=True, least_processes=3) if wide else random_games.generate(rng)
    # The guard is drawn apart, so that the game stays that of the seed. Among its queries,
    # E<> of P's initial location holds before any search meets the guard.
    document = with_double_guard(random.Random(-seed), game) if double_guards else random_games.to_xml(game)
    start = f"{random_games.process_name(0)}.{game.processes[0].names[0]}" if double_guards else None
    sequence, options = draw_sequence(rng, game, length, start)
    problems = []
    answers_alone = {}
    for trace in TRACE_OPTIONS + (() if double_guards else FASTEST_ORDERS):
        in_sequence = ask(server, document, sequence, {} if trace in FASTEST_ORDERS else options, trace)
        under = f" under --diagnostic {trace}" if trace is not None else ""
        if in_sequence is None:
            problems.append(f"seed {seed}: the session of the sequence{under} did not answer every query")
            continue
        for position, query in enumerate(sequence):
            if trace in FASTEST_ORDERS and query.startswith(("sup", "inf")):
                continue
            requests = alone(query, sequence, position)
            if position not in answers_alone:
                single = ask(server, document, requests)
                answers_alone[position] = None if single is None else single[-1]
            answer = answers_alone[position]
            if answer != in_sequence[position]:
                problems.append(f"seed {seed}: query {position + 1} '{query}': {in_sequence[position]} in the "
                                f"sequence{under}, {answer} alone without a trace (after {requests[:-1]})")
    keep_sequence(keep, seed, document, sequence, options, problems)
    return problems


def options_in_force(length, options, trace, search):
    """The option text in force at each position of a sequence asked as `ask` asks it (None
    where the session's defaults are)."""
    base = f"--diagnostic {trace}" if trace is not None else None
    current = f"{base or ''} {search or ''}".strip() or None
    texts = []
    for position in range(length):
        if position in options:
            current = in_force(options[position], base, search)
        texts.append(current)
    return texts


def alone_under(query, sequence, position, texts):
    """The requests of `alone`, with the option texts each was asked under in the sequence:
    the order of a search, and so which failing state it meets first, depends on them."""
    requests, options = [], {}
    for request in alone(query, sequence, position):
        at = position if request == query else max(i for i in range(position) if sequence[i] == request)
        if texts[at] is not None:
            options[len(requests)] = texts[at]
        requests.append(request)
    return requests, options


def check_failing_game(server, seed, length, keep):
    """check_game for --failing-queries: each answer against the query's alone under the options
    it was asked under."""
    rng = random.Random(seed)
    game, document = with_failing_queries(rng)
    sequence, options = draw_failing_sequence(rng, game, length)
    problems = []
    for trace, search in search_variants(seed):
        under = f" under --diagnostic {trace} {search}" if trace is not None else f" under {search}"
        in_sequence = ask(server, document, sequence, options, trace, search)
        if in_sequence is None:
            problems.append(f"seed {seed}: the session of the sequence{under} did not answer every query")
            continue
        texts = options_in_force(len(sequence), options, trace, search)
        for position, query in enumerate(sequence):
            requests, asked_under = alone_under(query, sequence, position, texts)
            single = ask(server, document, requests, asked_under)
            answer = None if single is None else single[-1]
            if answer != in_sequence[position]:
                problems.append(f"seed {seed}: query {position + 1} '{query}': {in_sequence[position]} in the "
                                f"sequence{under}, {answer} alone under {asked_under} (after {requests[:-1]})")
    keep_sequence(keep, seed, document, sequence, options, problems)
    return problems


# The trace options of --trace-options, as the option texts that set them (with the reuse of
# stored states, and under a random order drawn from a seed, for some trace).
TRACE_TEXTS = ("", "--diagnostic 0", "--diagnostic 1", "--diagnostic 2", "--diagnostic 0 --reuse-statespace",
               "--diagnostic 0 --search-order 2 --seed 5")


def every_pair_once(symbols):
    """A sequence over range(symbols) in which every ordered pair of symbols, a symbol twice
    included, follows once: the de Bruijn sequence of order 2, its first symbol again at the
    end (symbols ** 2 + 1 long)."""
    word, sequence = [0] * (2 * symbols + 1), []

    def extend(t, p):
        if t > 2:
            if 2 % p == 0:
                sequence.extend(word[1:p + 1])
            return
        word[t] = word[t - p]
        extend(t + 1, p)
        for symbol in range(word[t - p] + 1, symbols):
            word[t] = symbol
            extend(t + 1, t)

    extend(1, 1)
    return sequence + sequence[:1]


def symbolic_query(rng, network):
    """An E<> or A[] query, or a supremum or an infimum of the network's clocks, over its
    locations (sup and inf half of the time: their searches follow clocks the furthest)."""
    i = rng.randrange(len(network.processes))
    place = f"P{i}.L{rng.randrange(len(network.processes[i].kinds))}"
    clocks = ", ".join(f"c{c}" for c in range(network.clocks))
    bounded = f"c{rng.randrange(network.clocks)} <= {rng.randint(0, network.max_constant())}"
    return rng.choice([f"E<> {place}", f"A[] {place} imply {bounded}",
                       f"sup{{{place}}}: c{rng.randrange(network.clocks)}", f"sup: {clocks}",
                       f"inf{{{place}}}: {clocks}", f"sup{{not {place}}}: c{network.clocks - 1}"])


def whole_reply(query, reply):
    """A reply's info as written (status, message, error and trace), keys in order."""
    return json.dumps(reply.get("info"), sort_keys=True)


def check_trace_options(server, seed, keep):
    """Symbolic queries on the random network of the seed, each under a trace option, the
    options in an order where every one follows every other: each reply as in a fresh session
    under the same option. The queries are asked in one session, and each two in a row again in
    a session of their own, where the first is the first search of the session; each E<> and
    A[] query also after `A[] true` under its own option, which stores every state a search of
    it could build on."""
    rng = random.Random(seed)
    network = random_networks.generate(rng)
    document = random_networks.to_xml(network)
    order = every_pair_once(len(TRACE_TEXTS))
    turn = seed % len(TRACE_TEXTS)
    texts = [TRACE_TEXTS[(symbol + turn) % len(TRACE_TEXTS)] for symbol in order]
    sequence = [symbolic_query(rng, network) for _ in order]
    alone_replies = {}

    def alone(position):
        key = sequence[position], texts[position]
        if key not in alone_replies:
            single = ask(server, document, [key[0]], {0: key[1]}, answer=whole_reply)
            alone_replies[key] = None if single is None else single[0]
        return alone_replies[key]

    problems = []
    sessions = [(list(range(len(sequence))), "the sequence")]
    sessions += [([p - 1, p], f"a session of queries {p} and {p + 1}") for p in range(1, len(sequence))]
    everything = len(sequence)
    sessions += [([everything, p], f"a session of A[] true and query {p + 1}") for p in range(len(sequence))
                 if sequence[p].startswith(("E<>", "A[]"))]
    for positions, name in sessions:
        queries = [sequence[p] if p < everything else "A[] true" for p in positions]
        # A[] true is asked under the option of the query after it.
        options = {i: texts[p if p < everything else positions[-1]] for i, p in enumerate(positions)}
        replies = ask(server, document, queries, options, answer=whole_reply)
        if replies is None:
            problems.append(f"seed {seed}: {name} did not answer every query")
            continue
        for i, position in enumerate(positions):
            if position == everything:
                continue
            query, text, reply, answer = sequence[position], texts[position], replies[i], alone(position)
            if answer != reply:
                before = f"'{options[i - 1]}'" if i > 0 else "nothing"
                problems.append(f"seed {seed}: query {position + 1} '{query}' under '{text}' (after {before}) in "
                                f"{name}: {reply}, alone {answer}")
    keep_sequence(keep, seed, document, sequence, dict(enumerate(texts)), problems)
    return problems


# The option texts of --strategy-options.
STRATEGY_OPTION_TEXTS = ("", "--diagnostic 0", "--diagnostic 1", "--diagnostic 2", "--diagnostic 1 --search-order 3",
                         "--extrapolation 3 --state-representation 0",
                         "--discrete-representation 1 --strategy-store 1", "--search-order 2 --seed 3")


def strategy_query(rng, game, declared, runs_under):
    """A declaration, a query under a declared strategy or a plain symbolic query. `declared`
    maps the names declared so far to their objectives; `runs_under(name)` tells whether Pr
    under the strategy of that name is asked (won reachability with runs possible)."""
    p, q = objectives(rng, game)
    roll = rng.random()
    if not declared or roll < 0.25:
        objective = rng.choice(["control: A<> P.goal"] * 3 + [f"control: {control_objective(rng, game)}",
                                                             f"E<> control: A<> {p}", f"control: A[] A<> {p}"])
        return f"strategy {rng.choice(STRATEGY_NAMES)} = {objective}"
    if roll < 0.45:
        clocks = ", ".join(f"c{c}" for c in range(game.clocks))
        return rng.choice([f"E<> {p}", f"A[] {q}", f"sup: {clocks}"])
    name = rng.choice(sorted(declared))
    queries = [f"E<> {p} under {name}", f"A[] {q} under {name}", f"A<> P.goal under {name}"]
    if runs_under(name):
        queries.append(f"Pr[<={play_bound(game)}](<> P.goal) under {name}")
    return rng.choice(queries)


def check_strategy_options(server, seed, keep):
    """Strategies declared and played under every option text after every other, on the
    random game of the seed: each reply as in a fresh session that declares the strategy under
    the text the sequence declared it under and asks the query under its own."""
    rng = random.Random(seed)
    game = random_games.generate(rng)
    # Statistical runs draw the delay of a location without invariant from its exit rate.
    document = random_games.to_xml(game).replace("</name></location>",
                                                 '</name><label kind="exponentialrate">1</label></location>')
    answers, _ = random_games.verdicts(game)
    runs = statistical_runs_possible(game) and not random_games.GameGraph(game).opponent_breaks_invariant
    order = every_pair_once(len(STRATEGY_OPTION_TEXTS))
    turn = seed % len(STRATEGY_OPTION_TEXTS)
    texts = [STRATEGY_OPTION_TEXTS[(symbol + turn) % len(STRATEGY_OPTION_TEXTS)] for symbol in order]
    sequence, declared, declared_at = [], {}, {}
    for position in range(len(order)):
        query = strategy_query(rng, game, declared,
                               lambda name: runs and answers["control: A<> P.goal"] and declared[name] == "A<> P.goal")
        if query.startswith("strategy "):
            name, objective = query.split()[1], query.split(" = ", 1)[1]
            declared[name] = objective[len("control: "):] if objective.startswith("control: ") else objective
        sequence.append(query)

    def answer(query, reply):
        # A declaration's message names the play of the current strategy, which a lost game
        # leaves as it was: only its status is its own.
        if query.startswith("strategy "):
            return answer_of(query, reply)
        info = reply.get("info")
        if query.startswith("Pr[") and isinstance(info, dict):
            return f"{info.get('status')} {info.get('message')}"
        return whole_reply(query, reply)

    problems = []
    replies = ask(server, document, sequence, dict(enumerate(texts)), answer=answer)
    if replies is None:
        return [f"seed {seed}: the sequence did not answer every query"]
    for position, query in enumerate(sequence):
        requests, options = [], {}
        if " under " in query:
            name = query.rsplit(" under ", 1)[1]
            at = max(i for i in range(position) if sequence[i].startswith(f"strategy {name} = "))
            options[0] = texts[at]
            requests.append(sequence[at])
        options[len(requests)] = texts[position]
        requests.append(query)
        single = ask(server, document, requests, options, answer=answer)
        alone = None if single is None else single[-1]
        if alone != replies[position]:
            problems.append(f"seed {seed}: query {position + 1} '{query}' under '{texts[position]}' in the sequence: "
                            f"{replies[position]}, alone {alone} (after {requests[:-1]} under {options})")
    keep_sequence(keep, seed, document, sequence, dict(enumerate(texts)), problems)
    return problems


def keep_sequence(keep, seed, document, sequence, options, problems):
    """Writes the model and the requests of a sequence that disagreed into the folder `keep`."""
    if problems and keep:
        os.makedirs(keep, exist_ok=True)
        stem = os.path.join(keep, f"sequence_{seed}")
        with open(stem + ".xml", "w") as out:
            out.write(document)
        with open(stem + ".requests.jsonl", "w") as out:
            out.write('{"cmd":"newXMLSystem3","args":%s}\n' % _quoted(document))
            for position, query in enumerate(sequence):
                if position in options:
                    out.write('{"cmd":"setOptions","args":%s}\n' % _quoted(options[position]))
                out.write('{"cmd":"modelCheck","args":%s}\n' % _quoted(query))
            out.write('{"cmd":"close","args":""}\n')


def has_game_engine(server, document):
    return ask(server, document, ["control: A<> P.goal"]) not in (None, ["E"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("server")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--count", type=int, default=20)
    parser.add_argument("--length", type=int, default=10)
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--keep", default=None, help="folder for the sessions that disagree")
    parser.add_argument("--double-guards", action="store_true")
    parser.add_argument("--failing-queries", action="store_true")
    parser.add_argument("--trace-options", action="store_true")
    parser.add_argument("--strategy-options", action="store_true")
    parser.add_argument("--wide", action="store_true")
    args = parser.parse_args()
    if args.trace_options:
        return report(args, lambda seed: check_trace_options(args.server, seed, args.keep))
    if not has_game_engine(args.server, random_games.to_xml(random_games.generate(random.Random(args.seed)))):
        print("this build answers no control query", file=sys.stderr)
        return 77
    if args.strategy_options:
        return report(args, lambda seed: check_strategy_options(args.server, seed, args.keep))
    return report(args, lambda seed: check_game(args.server, seed, args.length, args.keep, args.double_guards,
                                                args.failing_queries, args.wide))


def report(args, check):
    """Runs `check` (the problems of one seed) on every seed and prints the problems and the
    counts; the exit status."""
    seeds = range(args.seed, args.seed + args.count)
    problems = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for found in pool.map(check, seeds):
            problems += found
    for problem in problems:
        print(problem)
    failed = len({problem.split(":")[0] for problem in problems})
    what = ("the trace options' sequences" if args.trace_options else
            "the strategies' sequences under every option" if args.strategy_options else
            f"sequences of {args.length} queries")
    print(f"{what} on the models of seeds {args.seed}..{args.seed + args.count - 1}:")
    print(f"{args.count - failed} passed, {failed} failed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""An exact solver of the random games of random_games.py under partial observation.

A controller that sees the game only through observations o1, ..., ok (and whether the
objective's own predicates hold) knows the sequence of observation words it has seen, not
how long each lasted nor what happened while the word stayed the same. On each change of the
word it picks one action, or waiting, and keeps it until the word changes again:
- under an action, a move of the controller with that action (the action of its first edge,
  the sender of a handshake) is taken as soon as one is enabled; which one, when several
  are, is not the controller's choice;
- the opponent may move whenever one of its moves is enabled, before the controller at the
  same instant;
- where time cannot pass (an urgent or committed location, or a clock at the bound of an
  invariant of a current location) and the chosen action is not enabled, every enabled move
  may happen, the controller's too;
- otherwise time passes.
Under process and channel priorities (random_games.with_priorities) a move is enabled only
where no move of higher priority is (the model checker's rule, as random_games.GameGraph
applies it, whoever's the moves are and whatever the controller plays), in each of the rules
above.
The solver works on knowledge sets: the positions of the region graph (random_games.py) at
which the play may enter an observation word, given what the controller has seen and
played. From a knowledge set K with word w, an action a leads to the knowledge sets of the
words the play may leave w for (the positions at which it enters each), and it may also keep
the play inside w for ever: by a cycle of positions of word w, or at a position with no way
on (a time-lock, or every clock above the largest constant with time passing). A
reachability objective is won from K when some action never keeps the play inside w for ever
and leads only to won knowledge sets (least fixpoint; the goal's word is won, a lost word is
lost); a safety objective when some action leads only to knowledge sets that are not lost
(greatest fixpoint; a word that breaks the objective is lost).

    po_verdict(game, named, observations, query) -> True, False, or None when the knowledge
    sets outgrow LIMIT.

Observations are the texts game_differential_test.py writes: "P.L1", "v == 1", "c0 >= 2",
"c0 < 2". Queries: "control: A<> P.goal", "control: A[] not P.bad", and the until and weak
until "control: A[ q U p ]" and "control: A[ q W p ]" with q and p observation texts, either
one perhaps negated ("not P.bad", "not (c0 < 2)"). In the untils a word where p holds and q
does not is lost (q must hold where p is reached), like a word where q does not hold; a word
where both hold is won, for the weak until too (what follows no longer matters).
"""
import re

import random_games

LIMIT = 20000
WAIT = None


def _observation(game, regions, text):
    """A function of a position (locations, v, region) that evaluates the observation."""
    match = re.fullmatch(r"(P|Q\d+)\.(\w+)", text)
    if match:
        index = 0 if match.group(1) == "P" else int(match.group(1)[1:])
        location = game.processes[index].names.index(match.group(2))
        return lambda position: position[0][index] == location
    match = re.fullmatch(r"v == (\d+)", text)
    if match:
        value = int(match.group(1))
        return lambda position: position[1] == value
    match = re.fullmatch(r"c(\d+) (>=|<) (\d+)", text)
    if match:
        clock, op, k = int(match.group(1)), match.group(2), int(match.group(3))
        return lambda position: regions.compare(position[2], clock, op, k)
    raise ValueError(f"observation not understood: {text}")


def _predicate(game, regions, text):
    """_observation, or its negation written "not P.bad" or "not (c0 < 2)"."""
    match = re.fullmatch(r"not (?:\((.+)\)|(.+))", text)
    if match:
        inner = _observation(game, regions, match.group(1) or match.group(2))
        return lambda position: not inner(position)
    return _observation(game, regions, text)


def objective(game, regions, query):
    """(safety, win, lose) of a query: whether it is a safety objective, and the predicates of
    the positions where it is decided won and lost (a position of both counts as lost)."""
    never = lambda position: False  # noqa: E731
    if query == "control: A<> P.goal":
        return False, _observation(game, regions, "P.goal"), never
    if query == "control: A[] not P.bad":
        return True, never, _observation(game, regions, "P.bad")
    match = re.fullmatch(r"control: A\[ (.+) ([UW]) (.+) \]", query)
    if not match:
        raise ValueError(f"query not understood: {query}")
    keep = _predicate(game, regions, match.group(1))
    reach = _predicate(game, regions, match.group(3))
    return match.group(2) == "W", reach, lambda position: not keep(position)


def _action_names(game, named):
    """{(process, edge index): action} of the controllable edges: an action of its own per
    edge when named (as random_games.to_xml names them), else one nameless action."""
    names = {}
    count = 0
    for i, process in enumerate(game.processes):
        for n, edge in enumerate(process.edges):
            if edge.controllable:
                names[(i, n)] = f"a{count}" if named else ""
                count += 1
    return names


class Solver:
    def __init__(self, game, named, observations, query):
        self.graph = random_games.GameGraph(game)
        graph = self.graph
        observed = [_observation(game, graph.regions, text) for text in observations]
        self.safety, wins, loses = objective(game, graph.regions, query)

        def word(position):
            lost = loses(position)
            return (tuple(o(position) for o in observed), wins(position) and not lost, lost)

        self.words = [word(p) for p in graph.positions]
        self.names = _action_names(game, named)
        self.actions = sorted(set(self.names.values())) + [WAIT]

    def successors(self, q, action):
        """(successors, stays): the positions the play may go on to from q under the action,
        and whether it may also stay at q for ever."""
        graph = self.graph
        moves = graph.moves[q]
        mine = [s for (c, _, s), first in zip(moves, graph.first_edges[q])
                if c and action is not WAIT and self.names[first] == action]
        theirs = [s for c, _, s in moves if not c]
        if mine:
            return mine + theirs, False
        if graph.time_stops[q]:
            result = theirs + [s for c, _, s in moves if c]
            return result, not result
        if graph.later[q] is None:
            return theirs, True
        return theirs + [graph.later[q]], False

    def explore(self, knowledge, action):
        """(stays, exits): whether the play may stay in the word of the knowledge set for ever
        under the action, and {word: knowledge set} of the words it may enter next."""
        w = self.words[next(iter(knowledge))]
        inside = {}
        exits = {}
        stays = False
        todo = list(knowledge)
        seen = set(knowledge)
        while todo:
            q = todo.pop()
            following, forever = self.successors(q, action)
            stays = stays or forever
            inside[q] = []
            for s in following:
                if self.words[s] != w:
                    exits.setdefault(self.words[s], set()).add(s)
                    continue
                inside[q].append(s)
                if s not in seen:
                    seen.add(s)
                    todo.append(s)
        stays = stays or _has_cycle(inside)
        return stays, {word: frozenset(qs) for word, qs in exits.items()}

    def solve(self):
        start = frozenset((0,))
        expansions = {}
        todo = [start]
        while todo:
            knowledge = todo.pop()
            if knowledge in expansions:
                continue
            if len(expansions) > LIMIT:
                return None
            w = self.words[next(iter(knowledge))]
            if w[1] or w[2]:
                expansions[knowledge] = []
                continue
            expansions[knowledge] = [self.explore(knowledge, a) for a in self.actions]
            for _, exits in expansions[knowledge]:
                todo.extend(k for k in exits.values() if k not in expansions)
        won = self._won(expansions)
        return won[start]

    def _won(self, expansions):
        """{knowledge set: whether the controller wins from it}."""
        def decided(k):
            w = self.words[next(iter(k))]
            return w[1] or w[2]

        if self.safety:
            good = {k: not self.words[next(iter(k))][2] for k in expansions}
            changed = True
            while changed:
                changed = False
                for k, options in expansions.items():
                    if good[k] and not decided(k) and \
                            not any(all(good[e] for e in exits.values()) for _, exits in options):
                        good[k] = False
                        changed = True
            return good
        won = {k: self.words[next(iter(k))][1] for k in expansions}
        changed = True
        while changed:
            changed = False
            for k, options in expansions.items():
                if not won[k] and not decided(k) and \
                        any(not stays and all(won[e] for e in exits.values()) for stays, exits in options):
                    won[k] = True
                    changed = True
        return won


def _has_cycle(graph):
    """Whether the directed graph {node: [successors]} has a cycle."""
    colour = {}
    for root in graph:
        if root in colour:
            continue
        stack = [(root, iter(graph[root]))]
        colour[root] = 1
        while stack:
            node, following = stack[-1]
            step = next(following, None)
            if step is None:
                colour[node] = 2
                stack.pop()
            elif colour.get(step) == 1:
                return True
            elif step not in colour:
                colour[step] = 1
                stack.append((step, iter(graph.get(step, ()))))
    return False


def po_verdict(game, named, observations, query):
    return Solver(game, named, observations, query).solve()


def full_verdict(game, query, graph=None):
    """The verdict of the query under full observation, by the region solver of
    random_games.py: the controller reaches a won position before a lost one (reachability),
    or the opponent cannot reach a lost position before a won one (safety). `graph`: the
    game's random_games.GameGraph when it is made already."""
    graph = graph or random_games.GameGraph(game)
    safety, wins, loses = objective(game, graph.regions, query)
    won = lambda position: wins(position) and not loses(position)  # noqa: E731
    if safety:
        return not random_games.solve(graph, loses, True, dead=won)[0]
    return random_games.solve(graph, won, False, dead=loses)[0]

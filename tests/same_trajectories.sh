#!/usr/bin/env bash
# Runs the simulate queries of a model through vaskel-check and compares, run by run, the
# trajectories of every series named "E + 0 * C" (C a clock) with those of the series "E":
# the first reads a clock, so it is recorded as a value that may change while time passes;
# the second, when E reads only integers, as a value that only transitions change. Both must
# draw the same points. Fails when a pair differs, when a series has no partner or no points,
# or when there is no pair at all.
#   same_trajectories.sh VASKEL_CHECK MODEL.xml QUERIES.q [OPTIONS...]
set -u
checker=$1 model=$2 queries=$3
shift 3
output=$("$checker" --nosummary --silence-progress -O std "$@" "$model" "$queries") || exit 1
printf '%s\n' "$output" | awk '
  /^[^ [].*:$/ { name = substr($0, 1, length($0) - 1); names[name] = 1; next }
  /^\[[0-9]+\]: / { run = substr($0, 1, index($0, ":") - 1); points[name SUBSEP run] = substr($0, index($0, ":") + 2); next }
  END {
    pairs = 0
    for (n in names) {
      if (n !~ / \+ 0 \* [A-Za-z0-9.]+$/) continue
      base = n; sub(/ \+ 0 \* [A-Za-z0-9.]+$/, "", base)
      if (!(base in names)) { print "no series " base; exit 1 }
      for (key in points) {
        split(key, part, SUBSEP)
        if (part[1] != n) continue
        if (points[key] == "") { print "no points: " n " " part[2]; exit 1 }
        if (points[key] != points[base SUBSEP part[2]]) { print "different points: " base " " part[2]; exit 1 }
      }
      ++pairs
    }
    if (pairs == 0) { print "no pair of series"; exit 1 }
    print pairs " pairs of series draw the same points"
  }'

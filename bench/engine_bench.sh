#!/usr/bin/env bash
# The engine benchmark: generated Fischer (3 to 10 processes), CSMA/CD (4 to 10 stations) and
# train crossing (3 to 6 trains), each checked with one query of every family (E<> with an
# unreachable goal, so that the whole state space is explored; A[]; A<>; leads-to) by
# vaskel-check on one core. Prints one table: seconds, peak resident memory and the status.
# Run on an idle machine; set TIMEOUT (seconds per query, default 300).
#   engine_bench.sh BUILD_DIR [fischer|csma|train ...]
set -u
build=${1:?usage: engine_bench.sh BUILD_DIR [fischer|csma|train ...]}
shift
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(fischer csma train)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
declare -A sizes=([fischer]="3 4 5 6 7 8 9 10" [csma]="4 5 6 7 8 9 10" [train]="3 4 5 6")
printf '%-8s %-4s %-6s %-10s %-12s %s\n' model N query seconds peak_KiB status
for kind in "${kinds[@]}"; do
  for n in ${sizes[$kind]}; do
    for family in 'E<>' 'A[]' 'A<>' '-->'; do
      model="$work/$kind$n.xml"
      python3 "$here/engine_models.py" "$kind" "$n" "$family" "$model"
      /usr/bin/time -f '%e %M' -o "$work/time" timeout "${TIMEOUT:-300}" taskset -c 0 \
        "$build/bin/vaskel-check" --nosummary "$model" > "$work/out" 2>&1
      read -r seconds peak < "$work/time" || { seconds=timeout; peak=-; }
      status=$(grep -m1 -o 'status: .*\|not checked.*' "$work/out" || echo "no answer")
      printf '%-8s %-4s %-6s %-10s %-12s %s\n' "$kind" "$n" "$family" "$seconds" "$peak" "$status"
    done
  done
done

#!/usr/bin/env bash
# The engine benchmark: generated Fischer (3 to 10 processes), CSMA/CD (4 to 10 stations) and
# train crossing (3 to 6 trains), each checked with one query of every family (E<> with an
# unreachable goal, so that the whole state space is explored; A[]; A<>; leads-to) by
# vaskel-check on one core; and, asked for by name, the games of games_family.py (2 to 8
# each): "games" (stations with deadlines) with its control queries (safety, reachability,
# time-optimal, Buchi, and the safety game saved as a strategy file), "line" (a production
# line of machines: safety, reachability and time-optimal, all won), "po" (sensors half
# observed: a safety game under partial observation), "pogame" (five small random games,
# N = 1 to 5, each under partial and under full observation), "array" (a model declaring an array of 10^N integers, N = 4 to
# 6: loading it and reaching the state after one edge), see engine_models.py; and "learning": a learning query on the
# two-route model under each learning method (see learning_rows). Prints one table: the
# status, elapsed and user CPU seconds, peak
# resident memory, the states explored and stored (the driver's --summary; searches whose
# store publishes no size show "-"), and the bytes per stored state: the peak memory above
# that of the same model answering "E<> true" at its initial state (load, compilation and
# the empty store), divided by the stored states.
# Run on an idle machine; set TIMEOUT (seconds per query, default 300), CPU (the core the
# driver is pinned to, default 0), FAMILIES (the query families, default every family of
# the model: `engine_models.py --families MODEL`), LEARNING_RUNS (see learning_rows) and SIZES (the sizes of every model
# asked for, instead of each model's own range).
#   engine_bench.sh BUILD_DIR [fischer|csma|train|games|line|po|pogame|array|learning ...]
set -u
build=${1:?usage: engine_bench.sh BUILD_DIR [fischer|csma|train|games|line|po|pogame|array|learning ...]}
shift
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(fischer csma train)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
declare -A sizes=([fischer]="3 4 5 6 7 8 9 10" [csma]="4 5 6 7 8 9 10" [train]="3 4 5 6" [games]="2 3 4 5 6 7 8"
                  [line]="2 3 4 5 6 7 8" [po]="2 3 4 5 6 7 8" [pogame]="1 2 3 4 5"
                  [array]="4 5 6")

# Runs the driver on MODEL.xml with its .q file; sets seconds, cpu, peak and out.
measure() {
  /usr/bin/time -f '%e %U %M' -o "$work/time" timeout "${TIMEOUT:-300}" taskset -c "${CPU:-0}" \
    "$build/bin/vaskel-check" --nosummary --summary "$1" > "$work/out" 2>&1
  local status=$?
  read -r seconds cpu peak < "$work/time" 2>/dev/null
  if [ "$status" -eq 124 ] || [ -z "${peak:-}" ]; then
    seconds=">${TIMEOUT:-300}"; cpu=-; peak=-
  fi
}

# The learning rows, in a table of their own: one learning query on the two-route model per
# learning method (1 splitting, 3 naive, 4 Q-learning, 5 model learning), with LEARNING_RUNS
# training runs (default 4000: ten iterations of a tenth of them, every run reaching the
# goal) and 100 evaluation runs after each iteration; the runs the query simulated (training
# and evaluation, as the driver reports them) and the runs per CPU second.
learning_rows() {
  local runs=${LEARNING_RUNS:-4000}
  local batch=$((runs / 10))
  local model="$here/../tests/fixtures/statistical/learning_two_routes.xml"
  echo 'strategy Best = minE(cost) [<=100] {cost} -> {x} : <> P.G' > "$work/learning.q"
  printf '\n%-8s %-6s %-9s %-10s %9s %9s %9s %8s %10s\n' model method training status seconds cpu_s peak_KiB runs runs/cpu_s
  for method in 1 3 4 5; do
    /usr/bin/time -f '%e %U %M' -o "$work/time" timeout "${TIMEOUT:-300}" taskset -c "${CPU:-0}" \
      "$build/bin/vaskel-check" --nosummary --learning-method "$method" --good-runs "$batch" --total-runs "$batch" \
      --max-iterations 10 --reset-no-better 10 --eval-runs 100 "$model" "$work/learning.q" > "$work/out" 2>&1
    local status=$? seconds cpu peak
    read -r seconds cpu peak < "$work/time" 2>/dev/null
    local simulated rate=-
    simulated=$(grep -m1 -o '^([0-9]* runs)' "$work/out" | grep -o '[0-9]*' || echo -)
    if [ "$simulated" != - ] && [ "$status" -eq 0 ]; then
      rate=$(python3 -c "print(round($simulated / max($cpu, 0.01)))")
    fi
    printf '%-8s %-6s %-9s %-10s %9s %9s %9s %8s %10s\n' two-route "$method" "$runs" \
      "$(grep -m1 -o 'status: .*' "$work/out" | sed 's/^status: //')" "$seconds" "$cpu" "$peak" "$simulated" "$rate"
  done
}

count() { grep -m1 -o "$1 states: [0-9]*" "$work/out" | grep -o '[0-9]*$' || echo -; }

printf '%-8s %-3s %-12s %-22s %9s %9s %9s %10s %10s %8s\n' \
  model N query status seconds cpu_s peak_KiB explored stored B/state
for kind in "${kinds[@]}"; do
  if [ "$kind" = learning ]; then
    learning_rows
    continue
  fi
  # Every family of the model unless FAMILIES names them.
  read -r -a families <<< "${FAMILIES:-$(python3 "$here/engine_models.py" --families "$kind")}"
  for n in ${SIZES:-${sizes[$kind]}}; do
    model="$work/$kind$n.xml"
    python3 "$here/engine_models.py" "$kind" "$n" "${families[0]}" "$model"
    echo 'E<> true' > "$work/$kind$n.q"
    measure "$model"
    base=$peak
    for family in "${families[@]}"; do
      python3 "$here/engine_models.py" "$kind" "$n" "$family" "$model"
      measure "$model"
      # The last query's status (the save family runs the game first, then the save).
      status=$(grep -o 'status: .*\|not checked.*' "$work/out" | tail -n 1 | sed 's/^status: //')
      [ "$seconds" = ">${TIMEOUT:-300}" ] && status="capped"
      explored=$(count explored)
      stored=$(count stored)
      per_state=-
      if [ "$stored" != - ] && [ "$stored" -gt 0 ] && [ "$peak" != - ] && [ "$base" != - ]; then
        per_state=$(( (peak - base) * 1024 / stored ))
      fi
      printf '%-8s %-3s %-12s %-22s %9s %9s %9s %10s %10s %8s\n' "$kind" "$n" "$family" "${status:-no answer}" \
        "$seconds" "$cpu" "$peak" "$explored" "$stored" "$per_state"
    done
  done
done

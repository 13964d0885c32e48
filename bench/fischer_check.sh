#!/usr/bin/env bash
# Measures the model checker through its driver on Fischer's protocol for 6 to 10 processes
# (or the counts given): wall time and peak resident memory of checking A[] mutual
# exclusion, which explores the whole state space. Run on an idle machine, one at a time.
#   fischer_check.sh BUILD_DIR [N...]
set -eu
build=${1:?usage: fischer_check.sh BUILD_DIR [N...]}
shift
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(6 7 8 9 10)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%-4s %-10s %-12s %s\n' N seconds peak_KiB status
for n in "${counts[@]}"; do
  python3 "$here/fischer_model.py" "$n" "$work/fischer$n.xml"
  set +e
  /usr/bin/time -f '%e %M' -o "$work/time$n" "$build/bin/vaskel-check" --nosummary --summary \
    "$work/fischer$n.xml" > "$work/out$n" 2>&1
  status=$?
  set -e
  read -r seconds peak < "$work/time$n"
  printf '%-4s %-10s %-12s %s\n' "$n" "$seconds" "$peak" "$(grep -m1 'status:\|not checked' "$work/out$n" || echo "exit $status")"
done

#!/usr/bin/env bash
# One end-to-end case of the model checker: runs vaskel-check in test mode on a model (whose
# queries and EXPECT annotations are in the .q file beside it, or in the query file given)
# with the given options. Passes when every query's verdict is " -- Test passed." and, when a
# .expected file lies beside the query file, each of its lines appears in the output (where
# file names are written without their folder). Exit 77 (skipped) when the build lacks a part of the engine that
# the queries need (the driver exits with 77, or the compiler or checker says that a
# feature is not supported yet or not available), unless a query that was checked failed
# its test (the driver exits with 2): that fails the case at once. A query that ends in an
# error makes the driver exit with 3; that passes only when every query that ends in an
# error expects it (EXPECT:E) and every expectation is met.
#   run_checker_case.sh VASKEL_CHECK MODEL.xml [QUERIES.q] [OPTIONS...]
set -u
checker=$1
model=$2
shift 2
queries="${model%.xml}.q"
if [ $# -gt 0 ] && [[ $1 == *.q ]]; then
  queries=$1
  shift
fi
output=$("$checker" --test-alpha 0.05 --nosummary "$@" "$model" "$queries" 2>&1)
status=$?
# Problems name their file: the lines of a .expected file name it without its folder.
output=${output//"$(dirname "$model")/"/}
output=${output//"$(dirname "$queries")/"/}
printf '%s\n' "$output"
if [ "$status" -eq 2 ]; then
  echo "FAILED: a verdict differs from its EXPECT annotation"
  exit 1
fi
if [ "$status" -eq 77 ] || printf '%s\n' "$output" | grep -q 'is not supported yet\|not available in this build'; then
  exit 77
fi
expected_errors=$(grep -Ec 'EXPECT: *(E|ERR|ERROR) ' "$queries")
errors=$(printf '%s\n' "$output" | grep -cx ' status: error')
if [ "$status" -eq 3 ] && [ "$expected_errors" -gt 0 ] && [ "$errors" -eq "$expected_errors" ]; then
  status=0
fi
if [ "$status" -ne 0 ]; then
  echo "FAILED: vaskel-check ended with status $status"
  exit 1
fi
expected_verdicts=$(grep -c 'EXPECT' "$queries")
passed=$(printf '%s\n' "$output" | grep -cx ' -- Test passed\.')
if [ "$passed" -ne "$expected_verdicts" ]; then
  echo "FAILED: $passed of $expected_verdicts queries passed"
  exit 1
fi
lines="${queries%.q}.expected"
if [ -f "$lines" ]; then
  while IFS= read -r line; do
    if ! printf '%s\n' "$output" | grep -qxF -- "$line"; then
      echo "FAILED: missing line: $line"
      exit 1
    fi
  done < "$lines"
fi

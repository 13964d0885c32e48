#!/usr/bin/env bash
# Checks that what README.md tells a new user works:
# - the script of its first command builds every program the README names (build/bin/NAME);
# - every simulate query it and docs/architecture.md (where the description of the libraries
#   moved) write in backticks (a span that starts with "simulate " or "simulate[") is read by
#   the model checker, on tests/fixtures/readme/buffer.xml (whose variable is buf).
#   readme_check.sh SOURCE_DIR VASKEL_CHECK
set -u
source_dir=$1
checker=$2
readme=$source_dir/README.md
failed=0

# The first indented command after the heading "## Two commands".
first_command=$(awk '/^## Two commands/ { found = 1 } found && /^    [^ ]/ { print $1; exit }' "$readme")
script=$source_dir/$first_command
if [ ! -f "$script" ]; then
  echo "the first command of the README is not a script of the repository: $first_command"
  exit 1
fi
for program in $(grep -o 'build/bin/[A-Za-z0-9_-]*' "$readme" | sort -u | sed 's|build/bin/||'); do
  if grep -q -- '--target' "$script" && ! grep -- '--target' "$script" | grep -qw -- "$program"; then
    echo "$first_command does not build $program, which the README names"
    failed=1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
grep -ho '`simulate[ [][^`]*`' "$readme" "$source_dir/docs/architecture.md" | tr -d '`' > "$work/queries.q"
if [ ! -s "$work/queries.q" ]; then
  echo "neither the README nor docs/architecture.md shows a simulate query"
  failed=1
else
  # Read means not refused: a run may still meet a time-lock of the model (exit status 3,
  # the query answered with the report).
  "$checker" --nosummary --seed 1 "$source_dir/tests/fixtures/readme/buffer.xml" "$work/queries.q" > "$work/out" 2>&1
  status=$?
  if { [ "$status" -ne 0 ] && [ "$status" -ne 3 ]; } || grep -qx ' status: error' "$work/out"; then
    echo "a simulate query of the README or docs/architecture.md is refused:"
    cat "$work/out"
    failed=1
  fi
fi
exit $failed

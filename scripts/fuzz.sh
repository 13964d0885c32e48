#!/usr/bin/env bash
# Fuzzes the readers of untrusted input.
#
#   scripts/fuzz.sh [MINUTES]
#     Builds the libFuzzer targets (fuzz preset, clang) and runs each of them for a share of
#     MINUTES (default 10), starting from its seed corpus; with MINUTES = 0 each seed corpus is
#     only replayed once. FUZZ_TARGETS="a b" runs only those targets. Inputs found are kept in
#     build-fuzz/corpus/<target>/, crashes in build-fuzz/crashes/.
#   scripts/fuzz.sh ci [SECONDS]
#     What CI runs: builds the protocol and session targets with g++, the sanitizers and
#     assertions (fuzz-ci preset, no libFuzzer) and runs each for SECONDS (default 60): its
#     seeds replayed, then mutated at random. Crashes are kept in build-fuzz-ci/crashes/.
# Exit status 1 when a target failed.
set -euo pipefail
cd "$(dirname "$0")/.."

# run TARGET BUILD SECONDS OPTIONS...: one target from its seeds (and corpus folder, if any).
run() {
  local target=$1 build=$2 seconds=$3
  shift 3
  mapfile -t seeds < "$build/fuzz/$target.seeds"
  mkdir -p "$build/crashes"
  echo "== $target: $seconds s"
  "$build/bin/$target" -max_total_time="$seconds" -timeout=60 -artifact_prefix="$build/crashes/" "$@" "${seeds[@]}"
}

if [ "${1:-}" = ci ]; then
  seconds=${2:-60}
  cmake --preset fuzz-ci >/dev/null
  cmake --build --preset fuzz-ci -j "${FUZZ_JOBS:-$(nproc)}"
  status=0
  for target in protocol_fuzz session_fuzz; do
    # The replay driver prints every input it replays: only the end is of interest.
    run "$target" build-fuzz-ci "$seconds" > "build-fuzz-ci/$target.log" 2>&1 || status=1
    tail -n 3 "build-fuzz-ci/$target.log"
    [ $status = 0 ] || { tail -n 60 "build-fuzz-ci/$target.log"; break; }
  done
  exit $status
fi

minutes=${1:-10}
command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ is needed (apt-get install clang)"; exit 1; }
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=1
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${FUZZ_JOBS:-3}"
if [ "$minutes" = 0 ]; then
  ctest --test-dir build-fuzz --output-on-failure
  exit
fi
all_targets="xml_model_fuzz model_text_fuzz query_fuzz option_text_fuzz protocol_fuzz symbolic_state_fuzz
  concrete_state_fuzz control_query_fuzz strategy_file_fuzz learning_options_fuzz session_fuzz"
read -r -d '' -a targets <<< "${FUZZ_TARGETS:-$all_targets}" || true
seconds=$(( minutes * 60 / ${#targets[@]} ))
[ "$seconds" -gt 0 ] || seconds=1
status=0
for target in "${targets[@]}"; do
  [ -x "build-fuzz/bin/$target" ] || continue
  corpus=build-fuzz/corpus/$target
  mkdir -p "$corpus"
  run "$target" build-fuzz "$seconds" "$corpus" || status=1
done
exit $status

#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset, clang) and runs each of them for a share of
# MINUTES (default 10), starting from its seed corpus; with MINUTES = 0 each seed corpus is
# only replayed once. Inputs found are kept in build-fuzz/corpus/<target>/, crashes in
# build-fuzz/crashes/. Exit status 1 when a target failed.
#   scripts/fuzz.sh [MINUTES]
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-10}
command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ is needed (apt-get install clang)"; exit 1; }
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=1
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${FUZZ_JOBS:-3}"
if [ "$minutes" = 0 ]; then
  ctest --test-dir build-fuzz --output-on-failure
  exit
fi
targets=(xml_model_fuzz model_text_fuzz query_fuzz option_text_fuzz protocol_fuzz symbolic_state_fuzz concrete_state_fuzz
         control_query_fuzz strategy_file_fuzz learning_options_fuzz)
seconds=$(( minutes * 60 / ${#targets[@]} ))
[ "$seconds" -gt 0 ] || seconds=1
status=0
for target in "${targets[@]}"; do
  [ -x "build-fuzz/bin/$target" ] || continue
  corpus=build-fuzz/corpus/$target
  mkdir -p "$corpus" build-fuzz/crashes
  mapfile -t seeds < "build-fuzz/fuzz/$target.seeds"
  echo "== $target: $seconds s"
  "build-fuzz/bin/$target" -max_total_time="$seconds" -timeout=60 -artifact_prefix=build-fuzz/crashes/ \
    "$corpus" "${seeds[@]}" || status=1
done
exit $status

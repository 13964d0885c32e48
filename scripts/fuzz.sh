#!/usr/bin/env bash
# Fuzzes the readers of untrusted input.
#
#   scripts/fuzz.sh [MINUTES]
#     Builds the libFuzzer targets (fuzz preset, clang) and runs each of them for a share of
#     MINUTES (default 10), starting from its seed corpus; with MINUTES = 0 each seed corpus is
#     only replayed once. FUZZ_TARGETS="a b" runs only those targets. Inputs found are kept in
#     build-fuzz/corpus/<target>/, crashes in build-fuzz/crashes/. These runs also start from
#     fuzz/seeds/pending/<target>/ when it exists: inputs the server cannot yet answer within
#     the replay's bounds, kept out of the replay by CTest and of the ci and sanitize runs until
#     it can; then they move to a seed folder of fuzz/CMakeLists.txt.
#   scripts/fuzz.sh ci [SECONDS]
#     The protocol and session targets of the normal build (build/, built if missing) each
#     for SECONDS (default 60): their seeds replayed, then mutated at random by the replay
#     driver (from FUZZ_SEED, default 1). Crashes are kept in build/fuzz-crashes/. CI runs it
#     in place of the sanitized run on a machine too slow to build that one in time.
#   scripts/fuzz.sh sanitize [SECONDS]
#     What CI runs after the test command: the same under the sanitizers, the two targets
#     built with g++, ASan + UBSan, assertions and -O1 (fuzz-ci preset, build-fuzz-ci/, only
#     the libraries the two targets need; no libFuzzer, so no clang needed). Crashes are kept
#     in build-fuzz-ci/fuzz-crashes/.
# Exit status 1 when a target failed.
set -euo pipefail
cd "$(dirname "$0")/.."

# run TARGET BUILD SECONDS CRASHES OPTIONS...: one target from its seeds (and the corpus folder
# among the options, if any).
# The target runs in a folder of its own, so that the files its requests write by relative
# names (strategies, learned data) land there and not in the checkout.
run() {
  local target=$1 build=$2 seconds=$3 crashes=$4
  shift 4
  mapfile -t seeds < "$build/fuzz/$target.seeds"
  mkdir -p "$crashes" "$build/fuzz-work/$target"
  crashes=$(cd "$crashes" && pwd)
  echo "== $target: $seconds s"
  (cd "$build/fuzz-work/$target" &&
    "$OLDPWD/$build/bin/$target" -max_total_time="$seconds" -timeout=60 -artifact_prefix="$crashes/" "$@" "${seeds[@]}")
}

# mutate BUILD SECONDS: the protocol and session targets of a build with the replay driver,
# from the mutation seed FUZZ_SEED (default 1, so that a run repeats the one before it).
mutate() {
  local build=$1 seconds=$2 status=0
  for target in protocol_fuzz session_fuzz; do
    # The replay driver names every input it replays: only the end is of interest.
    run "$target" "$build" "$seconds" "$build/fuzz-crashes" -seed="${FUZZ_SEED:-1}" > "$build/$target.log" 2>&1 \
      || status=1
    tail -n 2 "$build/$target.log"
    [ $status = 0 ] || { tail -n 60 "$build/$target.log"; return 1; }
  done
}

case "${1:-}" in
  ci)
    cmake --preset default >/dev/null
    cmake --build --preset default --target protocol_fuzz session_fuzz
    mutate build "${2:-60}"
    exit ;;
  sanitize)
    cmake --preset fuzz-ci >/dev/null
    cmake --build --preset fuzz-ci -j "${FUZZ_JOBS:-$(nproc)}"
    mutate build-fuzz-ci "${2:-60}"
    exit ;;
esac

minutes=${1:-10}
command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ is needed (apt-get install clang)"; exit 1; }
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=1
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${FUZZ_JOBS:-3}"
if [ "$minutes" = 0 ]; then
  ctest --test-dir build-fuzz --output-on-failure
  exit
fi
all_targets="xml_model_fuzz model_text_fuzz query_fuzz query_file_fuzz option_text_fuzz protocol_fuzz symbolic_state_fuzz
  concrete_state_fuzz control_query_fuzz strategy_file_fuzz learning_options_fuzz session_fuzz"
read -r -d '' -a targets <<< "${FUZZ_TARGETS:-$all_targets}" || true
seconds=$(( minutes * 60 / ${#targets[@]} ))
[ "$seconds" -gt 0 ] || seconds=1
status=0
for target in "${targets[@]}"; do
  [ -x "build-fuzz/bin/$target" ] || continue
  corpus=$PWD/build-fuzz/corpus/$target
  mkdir -p "$corpus"
  # Inputs the target does not answer within the bounds of the replay yet start these runs too.
  pending=()
  [ -d "fuzz/seeds/pending/$target" ] && pending=("$PWD/fuzz/seeds/pending/$target")
  run "$target" build-fuzz "$seconds" build-fuzz/crashes "$corpus" "${pending[@]}" || status=1
done
exit $status

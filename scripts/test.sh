#!/usr/bin/env bash
# Installs what is missing, builds Vaskel and its benchmarks and runs every test (unit and end
# to end).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# The benchmarks are built too, so that a change that breaks one is seen here.
cmake --preset default -DVASKEL_BUILD_BENCH=ON >/dev/null
cmake --build --preset default
ctest --preset default -j "$(nproc)"

#!/usr/bin/env bash
# Installs what is missing, builds the server and vaskel-check, and runs the server on the
# bundled sample session.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target vaskel-server vaskel-check
build/bin/vaskel-server < tests/protocol/sample-session.in

#!/usr/bin/env bash
# Installs every Debian 12 package needed to build and test Vaskel.
# Idempotent: does nothing (and prints nothing) when all packages are present.
set -euo pipefail

packages=(
  g++ cmake ninja-build ccache pkg-config bison flex python3
  libxml2-dev libboost-dev libboost-program-options-dev libboost-math-dev
  liblinear-dev libffi-dev libxxhash-dev
  libgtest-dev libgmock-dev libbenchmark-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

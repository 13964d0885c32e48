#!/usr/bin/env bash
# Fails when the repository tracks an editor's temporary or backup file (a "*.tmp", "*.swp",
# "*.swo", "*~" or "*.orig" file). Skipped (77) outside a git checkout.
#   no_editor_files.sh SOURCE_DIR
set -u
cd "$1" || exit 1
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || exit 77
found=$(git ls-files -- '*.tmp' '*.swp' '*.swo' '*~' '*.orig')
if [ -n "$found" ]; then
  echo "editor files are tracked:"
  printf '%s\n' "$found"
  exit 1
fi

#!/usr/bin/env bash
# Outline and text-statistics benchmark, run by hand (not in CI):
#   bench/outline/run.sh [RUNS]
# Bundles the page's outline and counting code with the note generator and runs it in Node.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$here/apps/desktop/web" && npx rolldown "$here/bench/outline/outline_bench.ts" --format esm --platform node \
  --file "$out/outline_bench.mjs" >/dev/null)
node "$out/outline_bench.mjs" "$@"

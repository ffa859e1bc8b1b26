#!/usr/bin/env bash
# The page with a 100k-note vault and 10 MB / 100 MB notes, run by hand (not in CI):
#   bench/bigvault/run.sh [--label NAME] [--saves N] [--listings N] [--skip memory,ten,hundred]
# Builds the page and mirefolio (BUILD_DIR, default build/release), makes the generated
# 100k vault once ($MF_BENCH_DIR, default /tmp/mf-bench) and runs the program on a fresh
# copy of it under Xvfb with a private session bus. Results go to bench/out/bigvault/NAME.json.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$here/build/release}
bench_dir=${MF_BENCH_DIR:-/tmp/mf-bench}
notes=${NOTES:-100000}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
built=$(cd "$here/apps/desktop/web" && npm run --silent build 2>&1) || { echo "$built"; exit 1; }
cmake --build "$build" --target mirefolio mf_gen_vault
vault="$bench_dir/page-vault-$notes"
if [ ! -d "$vault" ]; then
  mkdir -p "$bench_dir"
  "$build/bench/mf_gen_vault" --notes "$notes" --seed 42 "$vault.tmp"
  mv "$vault.tmp" "$vault"
fi
exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- \
  node "$here/bench/bigvault/bigvault_bench.mjs" --binary "$build/apps/desktop/mirefolio" --vault "$vault" "$@"

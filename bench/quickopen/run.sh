#!/usr/bin/env bash
# Quick open over a large vault, by hand only (not in CI):
#   bench/quickopen/run.sh [SIZE] [--rounds N] [--label NAME]
# SIZE: notes of the generated vault (default 100000). Builds the page, mirefolio and the vault
# generator (BUILD_DIR, default build/release), makes the vault once under MF_BENCH_DIR (default
# /tmp/mf-bench) and a copy of it that the program opens, then types into quick open in the real
# window under Xvfb with a private session bus. Results go to bench/out/quickopen/NAME.json.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$here/build/release}
work=${MF_BENCH_DIR:-/tmp/mf-bench}
n=100000
if [ $# -gt 0 ] && [[ $1 != --* ]]; then n=$1; shift; fi
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
(cd "$here/apps/desktop/web" && npm run --silent build)
cmake --build "$build" --target mirefolio mf_gen_vault
mkdir -p "$work"
. "$here/bench/vault.sh"
generated_vault "$build" "$work" "$n"
# Opening a vault writes its identity into it: the program gets a copy of its own.
own_copy "$work" "$n" quickopen
exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- \
  node "$here/bench/quickopen/quickopen_bench.mjs" --binary "$build/apps/desktop/mirefolio" --vault "$work/quickopen-$n" "$@"

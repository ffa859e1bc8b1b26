#!/usr/bin/env bash
# The 100k-vault benchmark in the real program, by hand only (about 15 minutes; never in CI):
#   bench/bigcore/run.sh [--saves N] [--quiet-saves N] [--listings N] [--label NAME]
# BUILD_DIR (default build/release), BINARY (default the build's mirefolio), MF_BENCH_DIR (default /tmp/mf-bench: the generated vault,
# made once and reused), NOTES (default 100000). Each run works on a fresh copy of the vault with
# an empty local data folder, so the first index build runs while the note is clicked.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$here/build/release}
work=${MF_BENCH_DIR:-/tmp/mf-bench}
notes=${NOTES:-100000}
mkdir -p "$work"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
(cd "$here/apps/desktop/web" && npm run --silent build)
cmake --build "$build" --target mirefolio mf_gen_vault mf_session_bench
. "$here/bench/vault.sh"
generated_vault "$build" "$work" "$notes"
binary=${BINARY:-$build/apps/desktop/mirefolio}
copy="$work/bigcore-$notes"
trap 'rm -rf "$copy" "$work/bigcore-local"' EXIT
rm -rf "$copy" "$work/bigcore-local"
cp -a "$work/vault-$notes" "$copy"
find "$copy" -type f >/dev/null  # page cache warm for both sides

# Baseline: the core's own open_vault, the first of a fresh process (median of 3).
core_ms=$(for i in 1 2 3; do
  rm -rf "$work/bigcore-local"
  "$build/bench/session/mf_session_bench" open "$copy" "$work/bigcore-local" | awk '$1 == "sample" { print $3 }'
done | sort -n | sed -n 2p)
rm -rf "$work/bigcore-local"
echo "core open_vault: $core_ms ms" >&2

xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- \
  node "$here/bench/bigcore/core_bench.mjs" --binary "$binary" --vault "$copy" \
  --core-open-ms "$core_ms" "$@"

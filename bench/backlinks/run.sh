#!/usr/bin/env bash
# backlinks and incoming_links of a hub note that 1000 notes link to, and folder_info(""), on the
# synthetic vault (100k notes by default), against a text search listing the files that hold the
# hub's name in the same run (goal: within 1x). By hand only (minutes, a few GB of disk).
#
#   bench/backlinks/run.sh [SIZES...]   (default: 100000)
#   BUILD_DIR (default build/bench), MF_BENCH_DIR (default /tmp/mf-bench; the generated vaults
#   are kept there), RUNS (default 7)
# The search is ripgrep (`rg -l -F`); without it, `grep -rlF`, and the script says so.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$here/build/bench}
work=${MF_BENCH_DIR:-/tmp/mf-bench}
runs=${RUNS:-7}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100000)
out="$here/bench/out/backlinks"
mkdir -p "$out" "$work"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j8 --target mf_gen_vault mf_backlinks_bench
bench="$build/bench/backlinks/mf_backlinks_bench"

search=rg
if ! command -v rg >/dev/null; then
  search=grep
  echo "ripgrep (rg) is not installed: the baseline is grep -rlF, which is slower (scripts/setup installs ripgrep)" >&2
fi

for n in "${sizes[@]}"; do
  if [ ! -d "$work/vault-$n" ]; then
    rm -rf "$work/vault-$n.partial"
    "$build/bench/mf_gen_vault" --notes "$n" --seed 42 "$work/vault-$n.partial"
    mv "$work/vault-$n.partial" "$work/vault-$n"
  fi
  # The hub's links change the vault: a fresh copy and local data folder each run.
  rm -rf "$work/backlinks-$n" "$work/backlinks-local-$n"
  cp -a "$work/vault-$n" "$work/backlinks-$n"
  "$bench" prepare "$work/backlinks-$n"
  echo
  "$bench" run "$work/backlinks-$n" "$work/backlinks-local-$n" --search "$search" --runs "$runs" |
    tee "$out/result-$n.txt" | grep -v '^sample '
  rm -rf "$work/backlinks-$n" "$work/backlinks-local-$n"
done

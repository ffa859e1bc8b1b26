#!/usr/bin/env bash
# Link-aware moves, by hand only (tens of minutes and a few GB of disk at 100k; never in CI): on
# copies of the generated 10k and 100k vaults, the rename of a hub note that 1000 notes link to
# and the move of a folder holding about 10 % of the notes, previewed and carried out, against a
# baseline in the same run that reads the notes the move rewrote and writes them back with the
# same durable steps (goal: within 3x); the registry lock's hold time is reported.
#
#   bench/links/run.sh     BUILD_DIR (default build/bench), MF_BENCH_DIR (default /tmp/mf-bench;
#                          the generated vaults are kept there), RUNS (default 2; RUNS_100K,
#                          default 1, at 100k),
#                          SIZES (default "10000 100000"), FOLDER_100K (default 1; 0 leaves out
#                          the folder move at 100k, the longest part)
# The summary is printed and written to bench/out/links/summary.md.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$here/build/bench}
work=${MF_BENCH_DIR:-/tmp/mf-bench}
runs=${RUNS:-2}
runs_100k=${RUNS_100K:-1}
sizes=${SIZES:-"10000 100000"}
folder_100k=${FOLDER_100K:-1}
out="$here/bench/out/links"
mkdir -p "$out" "$work"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j8 --target mf_gen_vault mf_links_bench
bench="$build/bench/links/mf_links_bench"

results=()
for n in $sizes; do
  if [ ! -d "$work/vault-$n" ]; then
    rm -rf "$work/vault-$n.partial"
    "$build/bench/mf_gen_vault" --notes "$n" --seed 42 "$work/vault-$n.partial"
    mv "$work/vault-$n.partial" "$work/vault-$n"
  fi
  rm -rf "$work/links-$n" "$work/links-local-$n"
  cp -a "$work/vault-$n" "$work/links-$n"
  only=()
  n_runs=$runs
  if [ "$n" = 100000 ]; then
    n_runs=$runs_100k
    if [ "$folder_100k" = 0 ]; then only=(--only hub); fi
  fi
  echo "== $n notes" >&2
  "$bench" "$work/links-$n" "$work/links-local-$n" --runs "$n_runs" "${only[@]}" | tee "$out/links-$n.txt"
  results+=("$out/links-$n.txt")
  rm -rf "$work/links-$n" "$work/links-local-$n"
done

python3 "$here/bench/links/summary.py" "${results[@]}" | tee "$out/summary.md"

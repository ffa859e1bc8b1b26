#!/usr/bin/env bash
# Full-text search against ripgrep, by hand only (minutes, a few GB of disk; never in CI): the
# whole search_notes command (its refresh included) and `rg -l -F -i` over the same folder,
# interleaved, for each query of search_bench.cpp.
#
#   bench/search/run.sh [SIZE]      SIZE: notes of the generated vault (default 100000)
#   BUILD_DIR (default build/bench), MF_BENCH_DIR (default /tmp/mf-bench; the generated vaults,
#   the copy searched and its local data folder with the index are kept there), ROUNDS (default
#   7), WALK_ROUNDS (default 3: the same queries with the folder watch stopped, so that every
#   search walks the vault first)
# The summary is printed and written to bench/out/search/summary-SIZE.md.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$here/build/bench}
work=${MF_BENCH_DIR:-/tmp/mf-bench}
n=${1:-100000}
rounds=${ROUNDS:-7}
walk_rounds=${WALK_ROUNDS:-3}
out="$here/bench/out/search"
mkdir -p "$out" "$work"
command -v rg >/dev/null || { echo "ripgrep (rg) is missing: scripts/setup installs it" >&2; exit 1; }

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target mf_gen_vault mf_search_bench

. "$here/bench/vault.sh"
generated_vault "$build" "$work" "$n"
# A copy of its own (the index of the copy is kept with it), so that nothing else touches it.
own_copy "$work" "$n" search

"$build/bench/search/mf_search_bench" "$work/search-$n" "$work/search-local-$n" --rounds "$rounds" \
  --walk-rounds "$walk_rounds" --store | tee "$out/run-$n.txt"
python3 "$here/bench/search/summary.py" "$out/run-$n.txt" | tee "$out/summary-$n.md"

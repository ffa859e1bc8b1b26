#!/usr/bin/env bash
# The index refresh that finds one note edited, renamed, deleted or added, on a stored index of
# the generated vault (100k notes by default). By hand only (minutes, a few GB of disk).
#
#   bench/index_write/run.sh [SIZE]
#   BUILD_DIR (default build/bench), MF_BENCH_DIR (default /tmp/mf-bench; the generated vault, the
#   copy measured and its index are kept there), RUNS (default 7: each step's median of RUNS),
#   ROUNDS (default 3)
#   COMPARE=REV: the same benchmark built over REV's core too (a copy of REV with this tree's
#   benchmark, in MF_BENCH_DIR), run alternately with this tree's, ROUNDS rounds each, on the
#   same vault and index; the summary gives each step's range over the rounds.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$here/build/bench}
work=${MF_BENCH_DIR:-/tmp/mf-bench}
n=${1:-100000}
runs=${RUNS:-7}
rounds=${ROUNDS:-3}
out="$here/bench/out/index_write"
mkdir -p "$out" "$work"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j8 --target mf_gen_vault mf_index_write_bench
declare -A benches=([this]="$build/bench/index_write/mf_index_write_bench")
labels=(this)
if [ -n "${COMPARE:-}" ]; then
  rev=$(git -C "$here" rev-parse --short "$COMPARE")
  tree="$work/index-write-$rev"
  if [ ! -x "$tree/build/bench/index_write/mf_index_write_bench" ]; then
    rm -rf "$tree"
    mkdir -p "$tree"
    git -C "$here" archive "$rev" | tar -x -C "$tree"
    rm -rf "$tree/bench/index_write"
    cp -a "$here/bench/index_write" "$here/bench/bench_timing.h" "$tree/bench/"
    grep -q 'add_subdirectory(index_write)' "$tree/bench/CMakeLists.txt" ||
      echo 'add_subdirectory(index_write)' >>"$tree/bench/CMakeLists.txt"
    launcher=()
    if command -v ccache >/dev/null; then
      launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S "$tree" -B "$tree/build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
    cmake --build "$tree/build" -j8 --target mf_index_write_bench
  fi
  benches[$rev]="$tree/build/bench/index_write/mf_index_write_bench"
  labels=("$rev" this)
fi

if [ ! -d "$work/vault-$n" ]; then
  rm -rf "$work/vault-$n.partial"
  "$build/bench/mf_gen_vault" --notes "$n" --seed 42 "$work/vault-$n.partial"
  mv "$work/vault-$n.partial" "$work/vault-$n"
fi
if [ ! -d "$work/index-write-vault-$n" ]; then
  cp -a "$work/vault-$n" "$work/index-write-vault-$n.partial"
  mv "$work/index-write-vault-$n.partial" "$work/index-write-vault-$n"
fi
local_dir="$work/index-write-local-$n"

result="$out/run-$n.txt"
: >"$result"
for ((round = 1; round <= rounds; round++)); do
  for label in "${labels[@]}"; do
    "${benches[$label]}" "$work/index-write-vault-$n" "$local_dir" --runs "$runs" --label "$label" |
      tee -a "$result" | grep -v '^sample \|^median ' || true
  done
done

echo
echo "$n notes: each step's median of $runs, range over $rounds rounds (ms)"
awk '/^median / { key = $2 " " $3; v = $4 + 0
       if (!(key in lo) || v < lo[key]) lo[key] = v
       if (!(key in hi) || v > hi[key]) hi[key] = v
       if (!($3 in seen)) { seen[$3] = 1; steps[++nsteps] = $3 }
       if (!($2 in had)) { had[$2] = 1; names[++nnames] = $2 } }
     END { printf "| step |"; for (j = 1; j <= nnames; j++) printf " %s |", names[j]; printf "\n|---|"
           for (j = 1; j <= nnames; j++) printf "---:|"; printf "\n"
           for (i = 1; i <= nsteps; i++) { printf "| %s |", steps[i]
             for (j = 1; j <= nnames; j++) { k = names[j] " " steps[i]; printf " %.0f–%.0f |", lo[k], hi[k] }
             printf "\n" } }' "$result" | tee "$out/summary-$n.md"

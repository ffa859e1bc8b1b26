#!/usr/bin/env bash
# Builds the benchmarks in release mode, makes the synthetic vaults (1k, 10k and 100k notes, seed
# 42; kept between runs) and runs the index benchmark on each. By hand only: it takes minutes and
# several GB of disk.
#
#   bench/run_index_bench.sh [SIZES...]      (default: 1000 10000 100000)
#   BUILD_DIR (default build/bench), MF_BENCH_DIR (default /tmp/mf-bench)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build/bench}
work=${MF_BENCH_DIR:-/tmp/mf-bench}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 10000 100000)

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target mf_gen_vault mf_index_bench
mkdir -p "$work"

declare -A build_ms
for n in "${sizes[@]}"; do
  vault="$work/vault-$n"
  if [ ! -d "$vault" ]; then
    "$build/bench/mf_gen_vault" --notes "$n" --seed 42 "$vault"
  fi
  # Touched notes change the vault: start each run from a fresh copy.
  rm -rf "$work/run-$n"
  cp -a "$vault" "$work/run-$n"
  echo
  "$build/bench/mf_index_bench" "$work/run-$n" "$work/index-$n" | tee "$work/result-$n.txt"
  build_ms[$n]=$(awk -F'|' '/first build: open \+ scan \+ refresh/ {gsub(/ /, "", $3); print $3}' "$work/result-$n.txt")
  rm -rf "$work/run-$n" "$work/index-$n"
done

if [ -n "${build_ms[10000]:-}" ] && [ -n "${build_ms[100000]:-}" ]; then
  echo
  awk -v a="${build_ms[100000]}" -v b="${build_ms[10000]}" \
    'BEGIN { printf "first build 100k / 10k: %.2f (goal <= 12)\n", a / b }'
fi

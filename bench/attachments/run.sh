#!/usr/bin/env bash
# The attachment benchmarks, by hand only (minutes, a few GB of disk; never in CI):
#   - save_attachment of a 10 MB file against creating the same bytes as a new durable file
#     (goal: within 1.5x), alternating runs in one process;
#   - unlinked_attachments on the synthetic 100k vault against ripgrep listing the target of
#     every link of its notes (goal: within 2x), alternating runs.
#
#   bench/attachments/run.sh [SIZES...]   (vault sizes for the unlinked scan; default 100000)
#   BUILD_DIR (default build/bench), MF_BENCH_DIR (default /tmp/mf-bench; the generated vaults
#   are kept there), RUNS (default 9)
# Without ripgrep the baseline is grep -r -o, which is slower (scripts/setup installs ripgrep).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$here/build/bench}
work=${MF_BENCH_DIR:-/tmp/mf-bench}
runs=${RUNS:-9}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100000)
out="$here/bench/out/attachments"
mkdir -p "$out" "$work"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target mf_gen_vault mf_attachments_bench
bench="$build/bench/attachments/mf_attachments_bench"

search=rg
if ! command -v rg >/dev/null; then
  search=grep
  echo "ripgrep (rg) is not installed: the baseline is grep -r -o (scripts/setup installs ripgrep)" >&2
fi

echo "== save_attachment"
"$bench" save "$work/attachments-save" --runs "$runs" | tee "$out/save.txt" | grep -v '^sample '

for n in "${sizes[@]}"; do
  if [ ! -d "$work/vault-$n" ]; then
    rm -rf "$work/vault-$n.partial"
    "$build/bench/mf_gen_vault" --notes "$n" --seed 42 "$work/vault-$n.partial"
    mv "$work/vault-$n.partial" "$work/vault-$n"
  fi
  echo "== unlinked_attachments, $n notes"
  # The scan only reads: the generated vault is used as it is.
  "$bench" unlinked "$work/vault-$n" --runs "$runs" --search "$search" | tee "$out/unlinked-$n.txt" |
    grep -v '^sample '
done

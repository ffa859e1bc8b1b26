#!/usr/bin/env bash
# The vault window's benchmarks, by hand only (minutes, a few GB of disk; never in CI):
#   - open_vault and list_files on the synthetic 10k and 100k vaults against a stat walk of the
#     same tree (goal: within 2x);
#   - an explicit save (with a recovery point) of a 10 KB and a 1 MB note against
#     mf_save_baseline, which does only the durable steps (goal: within 1.3x), alternating
#     rounds of both so that both see the same disk;
#   - one traced save of each size (every file primitive timed);
#   - the first open_vault of a fresh process, and its peak memory with the vault open and
#     indexed.
#
#   bench/session/run.sh            BUILD_DIR (default build/bench), MF_BENCH_DIR (default
#                                   /tmp/mf-bench; the generated vaults are kept there),
#                                   ROUNDS (default 5), SAVES (saves per round, default 10)
# The summary is printed and written to bench/out/session/summary.md.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$here/build/bench}
work=${MF_BENCH_DIR:-/tmp/mf-bench}
rounds=${ROUNDS:-5}
saves=${SAVES:-10}
out="$here/bench/out/session"
mkdir -p "$out" "$work"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target mf_gen_vault mf_session_bench mf_save_baseline
bench="$build/bench/session/mf_session_bench"
baseline="$build/bench/session/mf_save_baseline"

for n in 10000 100000; do
  if [ ! -d "$work/vault-$n" ]; then
    rm -rf "$work/vault-$n.partial"
    "$build/bench/mf_gen_vault" --notes "$n" --seed 42 "$work/vault-$n.partial"
    mv "$work/vault-$n.partial" "$work/vault-$n"
  fi
done

samples="$out/samples.txt"
: >"$samples"
run() {  # label, command...: keeps the output, and its samples under the label
  local label=$1
  shift
  echo "== $label" >&2
  "$@" | tee "$out/$label.txt" | awk -v label="$label" '$1 == "sample" { print label, $2, $3 }' >>"$samples"
}

# Listing: in one process (open_vault after close_vault, list_files), then the first open_vault
# of a fresh process with its memory: once building a new index, five times with the stored one.
# Each size works on a copy of its vault and local data folders of its own.
for n in 10000 100000; do
  rm -rf "$work/session-$n" "$work/local-$n" "$work/local-mem-$n"
  cp -a "$work/vault-$n" "$work/session-$n"
  run "listing-$n" "$bench" listing "$work/session-$n" "$work/local-$n" --runs 5
  run "memory-$n-new-index" "$bench" memory "$work/session-$n" "$work/local-mem-$n"
  for i in 1 2 3 4 5; do
    run "memory-$n-stored-index-$i" "$bench" memory "$work/session-$n" "$work/local-mem-$n"
  done
  rm -rf "$work/local-$n" "$work/local-mem-$n"
done
rm -rf "$work/session-100000"

# Saves, in the 10k vault, alternating with the baseline.
vault="$work/session-10000"
for round in $(seq "$rounds"); do
  for size in 10240 1048576; do
    run "baseline-$size-$round" "$baseline" --dir "$work/baseline" --size "$size" --runs "$saves"
    run "save-$size-$round" "$bench" save "$vault" "$work/local-save" --note "벤치/노트 $size.md" \
      --size "$size" --runs "$saves"
  done
  run "save-10240-store-$round" "$bench" save "$vault" "$work/local-save" --note "벤치/노트 10240.md" \
    --size 10240 --runs "$saves" --records 1000
done
for size in 10240 1048576; do
  run "trace-$size" "$bench" trace "$vault" "$work/local-save" --note "벤치/노트 $size.md" --size "$size" --runs 5
done
run "trace-10240-store" "$bench" trace "$vault" "$work/local-save" --note "벤치/노트 10240.md" --size 10240 \
  --runs 5 --records 1000
rm -rf "$work/local-save" "$work/session-10000"

python3 "$here/bench/session/summary.py" "$samples" | tee "$out/summary.md"

#!/usr/bin/env bash
# The vault window's benchmarks, by hand only (minutes, a few GB of disk; never in CI):
#   - open_vault and list_files on the synthetic 10k and 100k vaults against a stat walk of the
#     same tree (goal: within 2x);
#   - explicit saves (with a recovery point) of a 10 KB and a 1 MB note with 0, 1,000 and
#     100,000 other records in the vault's recovery folder, each one interleaved in the same
#     process with a save of the bare durable steps on the same file system (goals: within 2x of
#     them; the 10 KB save with 100,000 records within 1.2x of the one with none);
#   - one traced save of each size (every file primitive timed);
#   - the first open_vault of a fresh process, and its peak memory with the vault open and
#     indexed.
#
#   bench/session/run.sh            BUILD_DIR (default build/bench), MF_BENCH_DIR (default
#                                   /tmp/mf-bench; the generated vaults are kept there),
#                                   ROUNDS (listing rounds, default 5), SAVES (saves of each
#                                   kind, default 40), LOOP=1 (as root: the saves also on a
#                                   journaled ext4 on a loop image made in MF_BENCH_DIR)
# The summary is printed and written to bench/out/session/summary.md.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$here/build/bench}
work=${MF_BENCH_DIR:-/tmp/mf-bench}
rounds=${ROUNDS:-5}
saves=${SAVES:-40}
out="$here/bench/out/session"
mkdir -p "$out" "$work"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target mf_gen_vault mf_session_bench mf_save_baseline
bench="$build/bench/session/mf_session_bench"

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
  run "listing-$n" "$bench" listing "$work/session-$n" "$work/local-$n" --runs "$rounds"
  run "memory-$n-new-index" "$bench" memory "$work/session-$n" "$work/local-mem-$n"
  for i in 1 2 3 4 5; do
    run "memory-$n-stored-index-$i" "$bench" memory "$work/session-$n" "$work/local-mem-$n"
  done
  rm -rf "$work/local-$n" "$work/local-mem-$n"
done
rm -rf "$work/session-100000"

# Saves, in a copy of the 10k vault on each file system, interleaved with the bare steps.
loop_image="$work/ext4-journal.img"
loop_dir="$work/ext4-journal"
cleanup() {
  if mountpoint -q "$loop_dir" 2>/dev/null; then umount "$loop_dir"; fi
  rm -f "$loop_image"
}
trap cleanup EXIT
places=("machine:$work")
if [ "${LOOP:-0}" = 1 ]; then
  cleanup
  mkdir -p "$loop_dir"
  truncate -s 4G "$loop_image"
  mkfs.ext4 -q -F "$loop_image"  # with its journal, ordered data
  mount -o loop "$loop_image" "$loop_dir"
  places+=("ext4-journal:$loop_dir")
fi
for place in "${places[@]}"; do
  name=${place%%:*}
  dir=${place#*:}
  rm -rf "$dir/save-vault" "$dir/save-local" "$dir/save-baseline"
  cp -a "$work/vault-10000" "$dir/save-vault"
  run "save-$name" "$bench" save "$dir/save-vault" "$dir/save-local" --baseline "$dir/save-baseline" \
    --sizes 10240,1048576 --records 0,1000,100000 --runs "$saves"
  for size in 10240 1048576; do
    run "trace-$name-$size" "$bench" trace "$dir/save-vault" "$dir/save-local" --note "벤치/노트 $size.md" \
      --size "$size" --runs 5
  done
  rm -rf "$dir/save-vault" "$dir/save-local" "$dir/save-baseline"
done
rm -rf "$work/session-10000"

python3 "$here/bench/session/summary.py" "$samples" | tee "$out/summary.md"

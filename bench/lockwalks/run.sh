#!/usr/bin/env bash
# The registry lock's holds by the commands that look at the whole vault (creating, duplicating,
# copying in, renames, the first favorites operation, following a moved note) and an index job
# asked at once after a change, on the synthetic 100k vault: this tree beside a base (main by
# default), alternating process by process in one run. By hand only (minutes, a few GB of disk).
#
#   bench/lockwalks/run.sh [--base REF] [--rounds N] [--runs N] [--only NAME,..]
#   MF_BENCH_DIR (default /tmp/mf-bench; the generated vault is kept there), NOTES (default 100000)
# Both trees are built (Release) from their git contents under $MF_BENCH_DIR/lockwalks-build, the
# base with this bench's source put in. Results: bench/out/lockwalks/result.txt (the table) and
# samples.txt.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
work=${MF_BENCH_DIR:-/tmp/mf-bench}
notes=${NOTES:-100000}
base=main rounds=2 runs=5 only=
while [ $# -gt 0 ]; do
  case "$1" in
    --base) base=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
out="$here/bench/out/lockwalks"
builds="$work/lockwalks-build"
mkdir -p "$out" "$builds"

# A tree's contents (committed or not, for this one) built in a folder of its own.
build_tree() {
  local name=$1 src="$builds/$1-src"
  rm -rf "$src" && mkdir -p "$src"
  if [ "$name" = head ]; then
    (cd "$here" && git ls-files -co --exclude-standard -z | tar --null -T - -cf -) | tar -xf - -C "$src"
  else
    (cd "$here" && git archive "$base") | tar -xf - -C "$src"
    rm -rf "$src/bench/lockwalks" && cp -a "$here/bench/lockwalks" "$src/bench/lockwalks"
    grep -q 'add_subdirectory(lockwalks)' "$src/bench/CMakeLists.txt" || echo 'add_subdirectory(lockwalks)' >>"$src/bench/CMakeLists.txt"
  fi
  cmake -S "$src" -B "$builds/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache >/dev/null
  cmake --build "$builds/$name" -j8 --target mf_lockwalks_bench mf_gen_vault >/dev/null
}
build_tree base
build_tree head

if [ ! -d "$work/vault-$notes" ]; then
  rm -rf "$work/vault-$notes.partial"
  "$builds/head/bench/mf_gen_vault" --notes "$notes" --seed 42 "$work/vault-$notes.partial"
  mv "$work/vault-$notes.partial" "$work/vault-$notes"
fi
copy="$work/lockwalks-vault-$notes"
[ -d "$copy" ] || cp -a "$work/vault-$notes" "$copy"

: >"$out/samples.txt"
for ((r = 1; r <= rounds; r++)); do
  for side in base head; do
    echo "round $r: $side (load $(cut -d' ' -f1-3 /proc/loadavg))" | tee -a "$out/samples.txt" >&2
    args=("$copy" "$builds/local-$side-$notes" --runs "$runs")
    [ -z "$only" ] || args+=(--only "$only")
    "$builds/$side/bench/lockwalks/mf_lockwalks_bench" "${args[@]}" | sed -e "s/^sample /sample $side /" -e "s/^failed /failed $side /" >>"$out/samples.txt"
  done
done
python3 "$here/bench/lockwalks/summary.py" "$out/samples.txt" | tee "$out/result.txt"

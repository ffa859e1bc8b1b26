# The generated vaults the benchmarks share, sourced by their run.sh:
#   generated_vault BUILD WORK N   makes WORK/vault-N (seed 42) once, with BUILD's generator
#   own_copy WORK N NAME           a copy WORK/NAME-N of it that only one benchmark uses
generated_vault() {
  local build=$1 work=$2 n=$3
  if [ ! -d "$work/vault-$n" ]; then
    rm -rf "$work/vault-$n.partial"
    "$build/bench/mf_gen_vault" --notes "$n" --seed 42 "$work/vault-$n.partial"
    mv "$work/vault-$n.partial" "$work/vault-$n"
  fi
}

own_copy() {
  local work=$1 n=$2 name=$3
  if [ ! -d "$work/$name-$n" ]; then
    cp -a "$work/vault-$n" "$work/$name-$n.partial"
    mv "$work/$name-$n.partial" "$work/$name-$n"
  fi
}

#!/bin/bash
# installfrompath of a tree of small assets as a whole process (daemon
# running) against `cp -r` of the same tree followed by `sync`: installs are
# flushed per batch, not per asset. Then the scaling check: the time per
# asset at 5,000 and 10,000 assets (50,000 with KORVEL_BENCH_LARGE=1) must
# stay that of 2,000.
# Usage: bench/install_from_path.sh <installed tree>
set -euo pipefail
source "$(dirname "$0")/script_bench_helpers.bash"
enter_installed_copy "${1:-dist}" KorvelInstallPathBench

# A tree of n small assets (config + two small files), 100 to a folder.
make_tree() {
  local n=$1 base=$2 folder
  for i in $(seq 1 "$n"); do
    folder="$work/tree$n/g$(( i / 100 ))/a$i"
    mkdir -p "$folder"
    printf 'kuid <kuid:%d:%d>\nkind "scenery"\nusername "Install bench %d"\n' "$base" "$i" "$i" >"$folder/config.txt"
    printf 'mesh %d\n' "$i" >"$folder/mesh.im"
    printf 'texture %d\n' "$i" >"$folder/texture.txt"
  done
}

# Milliseconds of one installfrompath of the tree of n assets (fresh ids).
install_ms() {
  local n=$1 start end
  start=$(date +%s%N)
  ./KorvelUtil installfrompath "$work/tree$n" >"$work/out$n.txt" || { echo "installfrompath failed:"; tail -5 "$work/out$n.txt"; exit 1; }
  end=$(date +%s%N)
  echo $(( (end - start) / 1000000 ))
}

copy_ms() {
  local n=$1 start end
  rm -rf "$work/copy$n"
  sync
  start=$(date +%s%N)
  cp -r "$work/tree$n" "$work/copy$n"
  sync
  end=$(date +%s%N)
  echo $(( (end - start) / 1000000 ))
}

./KorvelUtil version >/dev/null
# Three rounds, each a copy and an install of a tree of 2,000 new assets;
# each side keeps its fastest round, so that one busy spell on a shared
# machine does not decide the ratio.
anchor=""
ours=""
for round in 1 2 3; do
  make_tree 2000 $(( 515000 + round ))
  sync
  a=$(copy_ms 2000)
  o=$(install_ms 2000)
  installed=$(grep -c '^+ ' "$work/out2000.txt" || true)
  [ "$installed" = 2000 ] || { echo "installfrompath installed $installed of 2000 assets"; exit 1; }
  if [ -z "$anchor" ] || [ "$a" -lt "$anchor" ]; then anchor=$a; fi
  if [ -z "$ours" ] || [ "$o" -lt "$ours" ]; then ours=$o; fi
  rm -rf "$work/tree2000" "$work/copy2000"
done
echo "installfrompath of 2000 small assets: $ours ms (fastest of 3 rounds)"
echo "cp -r + sync of the same tree (anchor): $anchor ms (fastest of 3 rounds)"
awk -v o="$ours" -v a="$anchor" 'BEGIN { printf "ratio ours/anchor: %.2f (target within 5)\n", o / (a > 0 ? a : 1) }'

# The disk's speed on a shared machine drifts by half over minutes, so each
# size is also read against a copy of its own tree made right before it:
# the time per asset against the copy's, at n and at 2,000.
sizes=(5000 10000)
[ "${KORVEL_BENCH_LARGE:-0}" = 1 ] && sizes+=(50000)
base=515004
for n in "${sizes[@]}"; do
  make_tree "$n" "$base"
  base=$(( base + 1 ))
  sync
  c=$(copy_ms "$n")
  t=$(install_ms "$n")
  echo "installfrompath of $n small assets: $t ms (cp -r + sync of the tree: $c ms)"
  awk -v t="$t" -v c="$c" -v n="$n" -v o="$ours" -v a="$anchor" 'BEGIN {
    printf "time per asset at %d / at 2000: %.2f, against the copy at each size: %.2f (linear: about 1)\n",
      n, (t / n) / (o / 2000), (t / (c > 0 ? c : 1)) / (o / (a > 0 ? a : 1)) }'
  rm -rf "$work/tree$n" "$work/copy$n"
done

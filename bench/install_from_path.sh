#!/bin/bash
# installfrompath as a whole process (daemon running) against `cp -r` of the
# same folders followed by `sync`: a tree of 2,000 small assets (flushed per
# batch, not per asset), the same tree installed again (every asset replaced,
# its old revision moved to the trash), and one small asset at a time, 30
# times, whose median and worst are read (a lone asset waits for its own
# files only, so its worst should stay below the copy's, whose sync waits
# for everything on the disk). Then the scaling check: the time per asset at
# 5,000 and 10,000 assets (50,000 with KORVEL_BENCH_LARGE=1) must stay that
# of 2,000.
# Given a second installed tree (an older build), each figure is also taken
# from that build in turn with this one's, and read against it.
# Usage: bench/install_from_path.sh <installed tree> [baseline installed tree]
#   (ROUNDS of the 2,000-asset tree, default 3; SINGLES, default 30; SIZES of
#   the scaling check, default "5000 10000")
set -euo pipefail
source "$(dirname "$0")/script_bench_helpers.bash"
enter_installed_copy "${1:-dist}" KorvelInstallPathBench
ours_bin="$work/root/bin"
base_bin=""
if [ -n "${2:-}" ]; then
  [ -x "$2/bin/KorvelUtil" ] || { echo "no installed baseline tree at $2"; exit 1; }
  cp -r "$2" "$work/base"
  base_bin="$work/base/bin"
  trap '"$base_bin/KorvelUtil" closekaddaemon >/dev/null 2>&1 || true; leave_installed_copy' EXIT
fi
sides=(ours)
[ -n "$base_bin" ] && sides+=(base)
bin_of() { if [ "$1" = ours ]; then echo "$ours_bin"; else echo "$base_bin"; fi; }

# A tree of n small assets (config + two small files), 100 to a folder. The
# folders are made by a few processes, not one each: on a loaded machine a
# process per folder took minutes.
make_tree() {
  local n=$1 base=$2 i folders=()
  for ((i = 1; i <= n; i++)); do folders+=("$work/tree$n/g$(( i / 100 ))/a$i"); done
  printf '%s\0' "${folders[@]}" | xargs -0 mkdir -p
  for ((i = 1; i <= n; i++)); do
    printf 'kuid <kuid:%d:%d>\nkind "scenery"\nusername "Install bench %d"\n' "$base" "$i" "$i" >"${folders[i - 1]}/config.txt"
    printf 'mesh %d\n' "$i" >"${folders[i - 1]}/mesh.im"
    printf 'texture %d\n' "$i" >"${folders[i - 1]}/texture.txt"
  done
}

# Milliseconds of one installfrompath of a folder by a side's build, which
# must report `expect` assets installed. The disk is flushed first, so that
# no side waits for what was written before it.
install_ms() {
  local side=$1 folder=$2 expect=$3 out="$work/out.txt" start end installed
  sync
  start=${EPOCHREALTIME/./}
  "$(bin_of "$side")/KorvelUtil" installfrompath "$folder" >"$out" 2>&1 ||
    { echo "installfrompath ($side) failed:" >&2; tail -5 "$out" >&2; exit 1; }
  end=${EPOCHREALTIME/./}
  installed=$(grep -c '^+ ' "$out" || true)
  [ "$installed" = "$expect" ] || { echo "installfrompath ($side) installed $installed of $expect assets" >&2; exit 1; }
  echo $(( (end - start) / 1000 ))
}

copy_ms() {
  local folder=$1 start end
  rm -rf "$work/copy"
  sync
  start=${EPOCHREALTIME/./}
  cp -r "$folder" "$work/copy"
  sync
  end=${EPOCHREALTIME/./}
  rm -rf "$work/copy"
  echo $(( (end - start) / 1000 ))
}

lowest() { printf '%s\n' "$@" | sort -n | head -1; }
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
highest() { printf '%s\n' "$@" | sort -n | tail -1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / (b > 0 ? b : 1) }'; }

for side in "${sides[@]}"; do "$(bin_of "$side")/KorvelUtil" version >/dev/null; done

# The sides in turn, the first one changing from one round to the next.
turn_order() {
  order=("${sides[@]}")
  if [ "${#sides[@]}" = 2 ] && (( $1 % 2 == 0 )); then order=(base ours); fi
}

# Rounds (three by default), each a copy, an install and a second install
# of a tree of 2,000 new assets by each side; each figure keeps its fastest
# round, so that one busy spell on a shared machine does not decide a ratio.
declare -A bulk=() again=()
copies=()
rounds=${ROUNDS:-3}
for ((round = 1; round <= rounds; round++)); do
  make_tree 2000 $(( 515000 + round ))
  t=$(copy_ms "$work/tree2000")
  copies+=("$t")
  turn_order "$round"
  for side in "${order[@]}"; do
    t=$(install_ms "$side" "$work/tree2000" 2000)
    bulk[$side]+=" $t"
    t=$(install_ms "$side" "$work/tree2000" 2000)
    again[$side]+=" $t"
  done
  rm -rf "$work/tree2000"
done
anchor=$(lowest "${copies[@]}")
ours=$(lowest ${bulk[ours]})
ours_again=$(lowest ${again[ours]})
echo "installfrompath of 2000 small assets: $ours ms (fastest of $rounds rounds)"
echo "cp -r + sync of the same tree (anchor): $anchor ms (fastest of $rounds rounds)"
echo "ratio ours/anchor: $(ratio "$ours" "$anchor") (target within 5)"
echo "installfrompath of the same 2000 again (each replaced, its old revision to the trash): $ours_again ms, ratio to the anchor $(ratio "$ours_again" "$anchor")"
if [ -n "$base_bin" ]; then
  base=$(lowest ${bulk[base]})
  base_again=$(lowest ${again[base]})
  echo "baseline: 2000 small assets $base ms (ratio to the anchor $(ratio "$base" "$anchor")), again $base_again ms"
  echo "ratio ours/baseline: 2000 small assets $(ratio "$ours" "$base"), again $(ratio "$ours_again" "$base_again")"
fi

# One asset at a time, each side and the copy in turn, a new asset each time.
declare -A single=()
copies=()
singles=${SINGLES:-30}
for ((i = 1; i <= singles; i++)); do
  folder="$work/single$i/a"
  mkdir -p "$folder"
  printf 'kuid <kuid:515100:%d>\nkind "scenery"\nusername "Single install bench %d"\n' "$i" "$i" >"$folder/config.txt"
  printf 'mesh %d\n' "$i" >"$folder/mesh.im"
  printf 'texture %d\n' "$i" >"$folder/texture.txt"
  turn_order "$i"
  for side in "${order[@]}"; do
    t=$(install_ms "$side" "$folder" 1)
    single[$side]+=" $t"
  done
  t=$(copy_ms "$folder")
  copies+=("$t")
  rm -rf "$work/single$i"
done
anchor_median=$(median "${copies[@]}")
anchor_worst=$(highest "${copies[@]}")
ours_median=$(median ${single[ours]})
ours_worst=$(highest ${single[ours]})
echo "installfrompath of one small asset: median $ours_median ms, worst $ours_worst ms (of $singles)"
echo "cp -r + sync of the same folder (anchor): median $anchor_median ms, worst $anchor_worst ms (of $singles)"
echo "ratio ours/anchor: median $(ratio "$ours_median" "$anchor_median"), worst $(ratio "$ours_worst" "$anchor_worst")"
if [ -n "$base_bin" ]; then
  base_median=$(median ${single[base]})
  base_worst=$(highest ${single[base]})
  echo "baseline: one small asset median $base_median ms, worst $base_worst ms (of $singles)"
  echo "ratio ours/baseline: one small asset median $(ratio "$ours_median" "$base_median"), worst $(ratio "$ours_worst" "$base_worst")"
fi

# The disk's speed on a shared machine drifts by half over minutes, so each
# size is also read against a copy of its own tree made right before it:
# the time per asset against the copy's, at n and at 2,000.
read -r -a sizes <<<"${SIZES:-5000 10000}"
[ "${KORVEL_BENCH_LARGE:-0}" = 1 ] && sizes+=(50000)
base_id=515004
for n in "${sizes[@]}"; do
  make_tree "$n" "$base_id"
  base_id=$(( base_id + 1 ))
  c=$(copy_ms "$work/tree$n")
  t=$(install_ms ours "$work/tree$n" "$n")
  echo "installfrompath of $n small assets: $t ms (cp -r + sync of the tree: $c ms)"
  awk -v t="$t" -v c="$c" -v n="$n" -v o="$ours" -v a="$anchor" 'BEGIN {
    printf "time per asset at %d / at 2000: %.2f, against the copy at each size: %.2f (linear: about 1)\n",
      n, (t / n) / (o / 2000), (t / (c > 0 ? c : 1)) / (o / (a > 0 ? a : 1)) }'
  rm -rf "$work/tree$n"
done

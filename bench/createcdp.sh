#!/bin/bash
# createcdp of 250 and of 1,000 small assets as whole processes (daemon
# running): the time must grow with the assets, not with their square.
# The anchor is copying the finished archive's bytes with cp.
# Usage: bench/createcdp.sh <installed tree>   (ROUNDS, default 5)
set -euo pipefail
source "$(dirname "$0")/script_bench_helpers.bash"
enter_installed_copy "${1:-dist}" KorvelCreateCDPBench
# The folders are written by one awk: two processes an asset took a minute
# of set-up on a busy machine.
ids=()
folders=()
for ((i = 1; i <= 1000; i++)); do
  ids+=("<kuid:424243:$i>")
  folders+=("$work/assets/a$i")
done
mkdir -p "${folders[@]}"
LC_ALL=C awk -v root="$work/assets" 'BEGIN {
  srand()
  for (i = 1; i <= 1000; i++) {
    config = root "/a" i "/config.txt"
    printf "kuid <kuid:424243:%d>\nkind \"scenery\"\nusername \"CDP bench %d\"\nkuid-table {\n  0 <kuid:424243:%d>\n}\n",
      i, i, (i > 1 ? i - 1 : 1000) > config
    close(config)
    mesh = root "/a" i "/mesh.im"
    for (j = 0; j < 4000; j++) printf "%c", int(rand() * 256) > mesh
    close(mesh)
  }
}'
install_tree "$work/assets" 1000
# Milliseconds of one createcdp over the first n ids.
createcdp_ms() {
  local n=$1 start end
  rm -f "$work/out$n.cdp"
  start=$(date +%s%N)
  ./KorvelUtil createcdp "$work/out$n.cdp" "${ids[@]:0:$n}" >/dev/null
  end=$(date +%s%N)
  echo $(( (end - start) / 1000000 ))
}
# Rounds of both sizes in turns, each keeping its fastest: all runs of
# one size back to back would let a busy spell of the disk fall on one size
# alone and decide the ratio.
t250=""
t1000=""
for ((round = 0; round < ${ROUNDS:-5}; round++)); do
  a=$(createcdp_ms 250)
  b=$(createcdp_ms 1000)
  if [ -z "$t250" ] || [ "$a" -lt "$t250" ]; then t250=$a; fi
  if [ -z "$t1000" ] || [ "$b" -lt "$t1000" ]; then t1000=$b; fi
done
start=$(date +%s%N)
cp "$work/out1000.cdp" "$work/copy.cdp"
sync "$work/copy.cdp" 2>/dev/null || true
anchor=$(( ($(date +%s%N) - start) / 1000000 ))
echo "createcdp 250 assets:   $t250 ms"
echo "createcdp 1000 assets:  $t1000 ms ($(stat -c %s "$work/out1000.cdp") bytes)"
echo "cp of the 1000-asset archive (anchor): $anchor ms"
awk -v a="$t250" -v b="$t1000" 'BEGIN { printf "ratio 1000/250: %.2f (target at most 5)\n", b / (a > 0 ? a : 1) }'
awk -v b="$t1000" -v c="$anchor" 'BEGIN { printf "ratio createcdp 1000 / cp: %.1f\n", b / (c > 0 ? c : 1) }'

#!/bin/bash
# createcdp of 250 small installed assets (about 4 KB each: a config, a mesh
# and a texture note) as a whole process with the daemon running, against
# `tar czf` of the same assets' folders, in alternating pairs; the median of
# the pairs' ratios. Goal: at most 5 times tar (aim 2). The install is set-up
# and not timed; the archive is then installed once into a fresh root and
# must give back all 250 assets (their files byte for byte), so that a createcdp that fails
# or leaves assets out cannot pass for a fast one.
# Usage: bench/createcdp_vs_tar.sh <installed tree or build folder>   (RUNS pairs, default 11)
set -euo pipefail
runs="${RUNS:-11}"
count=250
source "$(dirname "$0")/script_bench_helpers.bash"
enter_installed_copy "${1:-dist}" KorvelCreateCDPTarBench
# A second root, untouched, for the check of the archive.
cp -r "$work/root" "$work/fresh"
trap '"$work/fresh/bin/KorvelUtil" closekaddaemon >/dev/null 2>&1 || true; leave_installed_copy' EXIT

# The assets: a config with the tags a scenery item carries and a table of
# the assets it names, a mesh (vertex data that barely compresses, index
# runs that do) and a texture note.
ids=()
for ((i = 1; i <= count; i++)); do
  folder="$work/assets/a$i"
  mkdir -p "$folder"
  ids+=("<kuid:424247:$i>")
  printf 'kuid <kuid:424247:%d>\nkind "scenery"\nusername "Lineside hut %d"\nkorvel-build 3.5\ncategory-class "BLS"\ncategory-region "UK"\ncategory-era "1950s;1960s"\ndescription "A timber lineside hut with a corrugated roof, one of a set of %d."\nmesh-table {\n  default {\n    mesh "hut.im"\n    auto-create 1\n  }\n}\nkuid-table {\n  0 <kuid:424247:%d>\n}\nthumbnails {\n  0 {\n    image "hut.texture.txt"\n    width 240\n    height 180\n  }\n}\n' \
    "$i" "$i" "$count" "$((i > 1 ? i - 1 : count))" >"$folder/config.txt"
  {
    printf 'IM\x01\x00hut %d' "$i"
    head -c 2200 /dev/urandom
    LC_ALL=C awk -v i="$i" 'BEGIN {
      for (j = 0; j < 384; j++) printf "%c%c", (i + j) % 256, int((i + j) / 256) % 256
      for (j = 0; j < 16; j++) printf "material %02d hut_wall_%d\n", j, i % 7
    }'
  } >"$folder/hut.im"
  printf 'Primary=hut.tga\nAlpha=hut_alpha.tga\nTile=st\nMipmap=yes\n' >"$folder/hut.texture.txt"
done
install_tree "$work/assets" "$count"
# The installed folders, relative to UserData/local, for tar.
local_root="$work/root/UserData/local"
(cd "$local_root" && ls -d kuid_424247_*/r*/*) >"$work/folders.txt"
[ "$(wc -l <"$work/folders.txt")" = "$count" ] ||
  { echo "found $(wc -l <"$work/folders.txt") installed asset folders, not $count"; exit 1; }
files_bytes=$(find "$local_root" -path '*/kuid_424247_*' -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')

# Microseconds of one run of each; a failed createcdp ends the script.
ours_us() {
  local start end
  rm -f "$work/ours.cdp"
  start=${EPOCHREALTIME/./}
  ./KorvelUtil createcdp "$work/ours.cdp" "${ids[@]}" >"$work/ours.out" 2>&1 ||
    { echo "createcdp failed:" >&2; tail -5 "$work/ours.out" >&2; exit 1; }
  end=${EPOCHREALTIME/./}
  echo $((end - start))
}
peer_us() {
  local start end
  rm -f "$work/peer.tar.gz"
  start=${EPOCHREALTIME/./}
  tar czf "$work/peer.tar.gz" -C "$local_root" -T "$work/folders.txt"
  end=${EPOCHREALTIME/./}
  echo $((end - start))
}
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# One pair first, not counted: the daemon's first export and tar's first
# read of the folders would pay for what the later runs find cached.
ours_us >/dev/null
peer_us >/dev/null
ours=(); theirs=(); ratios=()
for ((i = 0; i < runs; i++)); do
  ours+=("$(ours_us)")
  theirs+=("$(peer_us)")
  ratios+=("$(awk -v o="${ours[i]}" -v t="${theirs[i]}" 'BEGIN {printf "%.4f", o / t}')")
done

# The last archive installed where none of the assets ever was.
"$work/fresh/bin/KorvelUtil" installcdp "$work/ours.cdp" >"$work/check.out" 2>&1 ||
  { echo "installcdp of the archive into a fresh root failed:"; tail -5 "$work/check.out"; exit 1; }
back=0
while read -r folder; do
  key=${folder%%/*}          # kuid_424247_<n>_0
  kuid=${key#kuid_}
  kuid="<kuid:${kuid%_*}>"
  kuid=${kuid/_/:}
  copy=$(ls -d "$work/fresh/UserData/local/$key"/r*/* 2>/dev/null | head -1 || true)
  # The config comes back rewritten in the store's own layout: its asset's
  # kuid is what must hold; every other file must be the same bytes.
  if [ -n "$copy" ] && diff -r -x config.txt "$local_root/$folder" "$copy" >/dev/null &&
    grep -qF "$kuid" "$copy/config.txt" 2>/dev/null; then back=$((back + 1)); fi
done <"$work/folders.txt"
[ "$back" = "$count" ] || { echo "the archive gave back $back of $count assets intact"; exit 1; }

awk -v o="$(median "${ours[@]}")" -v t="$(median "${theirs[@]}")" -v r="$(median "${ratios[@]}")" -v runs="$runs" \
  -v n="$count" -v bytes="$files_bytes" -v cdp="$(stat -c %s "$work/ours.cdp")" -v tgz="$(stat -c %s "$work/peer.tar.gz")" 'BEGIN {
    printf "createcdp of %d small assets (%d bytes of files): %.1f ms, %d-byte archive | tar czf of their folders %.1f ms, %d bytes\n",
      n, bytes, o / 1000, cdp, t / 1000, tgz
    printf "createcdp/tar czf time ratio %.2f (goal <= 5: %s; aim 2), median of %d pairs\n", r, r <= 5 ? "met" : "MISSED", runs
  }'

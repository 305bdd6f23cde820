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
# One awk writes them all: three processes an asset took a minute of set-up
# on a busy machine.
ids=()
folders=()
for ((i = 1; i <= count; i++)); do
  ids+=("<kuid:424247:$i>")
  folders+=("$work/assets/a$i")
done
mkdir -p "${folders[@]}"
# A fixed seed: the same bytes every run, so that runs compare.
LC_ALL=C awk -v count="$count" -v root="$work/assets" 'BEGIN {
  srand(424247)
  for (i = 1; i <= count; i++) {
    config = root "/a" i "/config.txt"
    printf "kuid <kuid:424247:%d>\nkind \"scenery\"\nusername \"Lineside hut %d\"\nkorvel-build 3.5\n", i, i > config
    printf "category-class \"BLS\"\ncategory-region \"UK\"\ncategory-era \"1950s;1960s\"\n" > config
    printf "description \"A timber lineside hut with a corrugated roof, one of a set of %d.\"\n", count > config
    printf "mesh-table {\n  default {\n    mesh \"hut.im\"\n    auto-create 1\n  }\n}\n" > config
    printf "kuid-table {\n  0 <kuid:424247:%d>\n}\n", (i > 1 ? i - 1 : count) > config
    printf "thumbnails {\n  0 {\n    image \"hut.texture.txt\"\n    width 240\n    height 180\n  }\n}\n" > config
    close(config)
    mesh = root "/a" i "/hut.im"
    printf "IM%c%chut %d", 1, 0, i > mesh
    for (j = 0; j < 2200; j++) printf "%c", int(rand() * 256) > mesh
    for (j = 0; j < 384; j++) printf "%c%c", (i + j) % 256, int((i + j) / 256) % 256 > mesh
    for (j = 0; j < 16; j++) printf "material %02d hut_wall_%d\n", j, i % 7 > mesh
    close(mesh)
    texture = root "/a" i "/hut.texture.txt"
    printf "Primary=hut.tga\nAlpha=hut_alpha.tga\nTile=st\nMipmap=yes\n" > texture
    close(texture)
  }
}'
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

# The last archive installed where none of the assets ever was: the same
# folders must come back, each file the same bytes except the config, which
# the store writes in its own layout and which must still name its asset.
"$work/fresh/bin/KorvelUtil" installcdp "$work/ours.cdp" >"$work/check.out" 2>&1 ||
  { echo "installcdp of the archive into a fresh root failed:"; tail -5 "$work/check.out"; exit 1; }
diff -r -x config.txt "$local_root" "$work/fresh/UserData/local" >"$work/check.diff" 2>&1 ||
  { echo "the archive did not give back the $count assets intact:"; head -5 "$work/check.diff"; exit 1; }
named=$(cd "$work/fresh/UserData/local" && LC_ALL=C awk 'FNR == 1 {
    key = FILENAME
    sub(/\/.*/, "", key)
    sub(/^kuid_/, "", key)
    sub(/_[0-9]+$/, "", key)
    sub(/_/, ":", key)
    want = "<kuid:" key ">"
  }
  index($0, want) && !(FILENAME in seen) { seen[FILENAME] = 1; n++ }
  END { print n + 0 }' kuid_424247_*/r*/*/config.txt)
[ "$named" = "$count" ] || { echo "the archive gave back $named of $count configs naming their asset"; exit 1; }

awk -v o="$(median "${ours[@]}")" -v t="$(median "${theirs[@]}")" -v r="$(median "${ratios[@]}")" -v runs="$runs" \
  -v n="$count" -v bytes="$files_bytes" -v cdp="$(stat -c %s "$work/ours.cdp")" -v tgz="$(stat -c %s "$work/peer.tar.gz")" 'BEGIN {
    printf "createcdp of %d small assets (%d bytes of files): %.1f ms, %d-byte archive | tar czf of their folders %.1f ms, %d bytes\n",
      n, bytes, o / 1000, cdp, t / 1000, tgz
    printf "createcdp/tar czf time ratio %.2f (goal <= 5: %s; aim 2), median of %d pairs\n", r, r <= 5 ? "met" : "MISSED", runs
  }'

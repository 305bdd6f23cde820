#!/bin/bash
# Level-9 decoding as a user meets it, whole process against whole process:
# `archive_bench unpack` (our decoder, writing the bytes of a level-9 stream
# to standard output) against `gzip -dc` on the same 10 MB corpus written by
# `gzip -9`, both into /dev/null. The corpora: config text, mesh-like binary,
# an archive's mix (text lines, small records, an eighth of compressed
# blocks) and high-entropy texture blocks. archive_bench's own decode lines compare the
# decoders inside one process against zlib's inflate, a faster coder than
# the gzip program's own.
# Usage: bench/decode_vs_gzip.sh [build folder]   (default: build)
set -euo pipefail
build="${1:-build}"
tool="$build/bench/archive_bench"
[ -x "$tool" ] || { echo "decode_vs_gzip: $tool not built"; exit 1; }
command -v gzip >/dev/null 2>&1 || { echo "decode_vs_gzip: gzip missing"; exit 1; }
runs="${RUNS:-21}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() {
  printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}

for kind in ${KINDS:-binary text mixed texture}; do
  "$tool" corpus "$kind" >"$work/$kind"
  gzip -9 -c "$work/$kind" >"$work/$kind.gz"
  "$tool" pack "$kind" 9 >"$work/$kind.lzss"
  if ! "$tool" unpack "$work/$kind.lzss" | cmp -s - "$work/$kind"; then
    echo "decode $kind -9: LZSS round trip FAILED"
    exit 1
  fi
  # The two in turn, so that the machine's load drifting weighs on both
  # alike; the ratio of each pair, and the median of those.
  declare -a ours=() theirs=() ratios=()
  for ((i = 0; i < runs; i++)); do
    start=${EPOCHREALTIME/./}
    "$tool" unpack "$work/$kind.lzss" >/dev/null
    end=${EPOCHREALTIME/./}
    ours+=($((end - start)))
    start=${EPOCHREALTIME/./}
    gzip -dc "$work/$kind.gz" >/dev/null
    end=${EPOCHREALTIME/./}
    theirs+=($((end - start)))
    ratios+=("$(awk -v o="${ours[i]}" -v t="${theirs[i]}" 'BEGIN {printf "%.4f", t / o}')")
  done
  bytes=$(stat -c %s "$work/$kind")
  awk -v o="$(median "${ours[@]}")" -v t="$(median "${theirs[@]}")" -v r="$(median "${ratios[@]}")" \
    -v bytes="$bytes" -v kind="$kind" -v runs="$runs" 'BEGIN {
      mb = bytes / 1048576
      printf "decode %-6s -9, whole process: LZSS %6.1f MB/s | gzip -dc %6.1f MB/s | speed ratio %.2f (target >= 1), median of %d pairs\n",
        kind, mb / (o / 1e6), mb / (t / 1e6), r, runs
    }'
  unset ours theirs ratios
done

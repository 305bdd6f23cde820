#!/bin/bash
# Level-9 decoding as a user meets it, whole process against whole process:
# `archive_bench unpack` (our decoder, writing the bytes of a level-9 stream
# to standard output) against `gzip -dc` on the same 10 MB corpus written by
# `gzip -9`, both into /dev/null. The corpora: config text, mesh-like binary,
# an archive's mix (text lines, small records, an eighth of compressed
# blocks) and high-entropy texture blocks. archive_bench's own decode lines compare the
# decoders inside one process against zlib's inflate, a faster coder than
# the gzip program's own.
# Given a second build folder (an older build of the decoder), each pair
# also times that build's unpack in turn with this one's, and a line per
# corpus gives this build's speed against it, whole process and in process
# (the best of a few decodes each, the two builds in turn), so that a change
# to the decoder is measured against its old self in one run.
# Usage: bench/decode_vs_gzip.sh [build folder] [baseline build folder]   (default: build)
set -euo pipefail
build="${1:-build}"
tool="$build/bench/archive_bench"
[ -x "$tool" ] || { echo "decode_vs_gzip: $tool not built"; exit 1; }
baseline=""
if [ -n "${2:-}" ]; then
  baseline="$2/bench/archive_bench"
  [ -x "$baseline" ] || { echo "decode_vs_gzip: baseline $baseline not built"; exit 1; }
fi
command -v gzip >/dev/null 2>&1 || { echo "decode_vs_gzip: gzip missing"; exit 1; }
runs="${RUNS:-21}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() {
  printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}

# The best rate of a few decodes of $kind in one process of the given tool.
decode_rate() {
  local line
  if ! line=$("$1" decode "$kind" 9 3) || [[ "$line" != *"best "* ]]; then
    echo "decode $kind -9: in-process decode by $1 FAILED: $line" >&2
    return 1
  fi
  sed -n 's/.*: .* best \([0-9.]*\) MB\/s (thread.*/\1/p' <<<"$line"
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
  if [ -n "$baseline" ] && ! "$baseline" unpack "$work/$kind.lzss" | cmp -s - "$work/$kind"; then
    echo "decode $kind -9: the baseline build's round trip FAILED"
    exit 1
  fi
  declare -a ours=() theirs=() ratios=() olds=() oldRatios=()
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
    if [ -n "$baseline" ]; then
      start=${EPOCHREALTIME/./}
      "$baseline" unpack "$work/$kind.lzss" >/dev/null
      end=${EPOCHREALTIME/./}
      olds+=($((end - start)))
      oldRatios+=("$(awk -v o="${ours[i]}" -v t="${olds[i]}" 'BEGIN {printf "%.4f", t / o}')")
    fi
  done
  bytes=$(stat -c %s "$work/$kind")
  awk -v o="$(median "${ours[@]}")" -v t="$(median "${theirs[@]}")" -v r="$(median "${ratios[@]}")" \
    -v bytes="$bytes" -v kind="$kind" -v runs="$runs" 'BEGIN {
      mb = bytes / 1048576
      printf "decode %-6s -9, whole process: LZSS %6.1f MB/s | gzip -dc %6.1f MB/s | speed ratio %.2f (target >= 1), median of %d pairs\n",
        kind, mb / (o / 1e6), mb / (t / 1e6), r, runs
    }'
  if [ -n "$baseline" ]; then
    awk -v o="$(median "${ours[@]}")" -v t="$(median "${olds[@]}")" -v r="$(median "${oldRatios[@]}")" \
      -v bytes="$bytes" -v kind="$kind" -v runs="$runs" 'BEGIN {
        mb = bytes / 1048576
        printf "decode %-6s -9, whole process: LZSS %6.1f MB/s | baseline build %6.1f MB/s | speed ratio %.3f, median of %d pairs\n",
          kind, mb / (o / 1e6), mb / (t / 1e6), r, runs
      }'
    declare -a newRates=() oldRates=() rateRatios=()
    for ((i = 0; i < ${INPROCESS_RUNS:-5}; i++)); do
      newRates+=("$(decode_rate "$tool")")
      oldRates+=("$(decode_rate "$baseline")")
      rateRatios+=("$(awk -v n="${newRates[i]}" -v o="${oldRates[i]}" 'BEGIN {printf "%.4f", n / o}')")
    done
    printf 'decode %-6s -9, in process: LZSS %6.1f MB/s | baseline build %6.1f MB/s | speed ratio %.3f, median of %d pairs\n' \
      "$kind" "$(median "${newRates[@]}")" "$(median "${oldRates[@]}")" "$(median "${rateRatios[@]}")" "${INPROCESS_RUNS:-5}"
    unset newRates oldRates rateRatios
  fi
  unset ours theirs ratios olds oldRatios
done

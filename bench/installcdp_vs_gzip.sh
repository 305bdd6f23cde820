#!/bin/bash
# installcdp of a level-9 archive against `gzip -dc` of the same bytes, whole
# process against whole process: an asset of 3 MB of an archive's mix (text
# lines, small records, an eighth of compressed blocks) in twelve files, each
# an LZSS stream of level 9, against gzip -9 of those 3 MB into /dev/null.
# Usage: bench/installcdp_vs_gzip.sh <installed tree> [build folder]
set -euo pipefail
tree="${1:?installed tree}"
build="${2:-build}"
tool="$(cd "$(dirname "$build/bench/archive_bench")" && pwd)/archive_bench"
[ -x "$tool" ] || { echo "installcdp_vs_gzip: $tool not built"; exit 1; }
command -v gzip >/dev/null 2>&1 || { echo "installcdp_vs_gzip: gzip missing"; exit 1; }
runs="${RUNS:-11}"
kind="${KIND:-mixed}"
bytes=$((3 * 1024 * 1024))
kuid="<kuid:424242:9009>"
source "$(dirname "$0")/script_bench_helpers.bash"
enter_installed_copy "$tree" KorvelInstallcdpBench
"$tool" cdp "$kind" 9 "$bytes" "$work/bench.cdp"
"$tool" corpus "$kind" | head -c "$bytes" >"$work/plain" || true
gzip -9 -c "$work/plain" >"$work/plain.gz"

median() {
  printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}

./KorvelUtil installcdp "$work/bench.cdp" >"$work/first.out" || { cat "$work/first.out"; exit 1; }
grep -q "OK (0 Errors" "$work/first.out" || { cat "$work/first.out"; exit 1; }
ours=(); theirs=(); ratios=()
for ((i = 0; i < runs; i++)); do
  ./KorvelUtil delete "$kuid" >/dev/null
  start=${EPOCHREALTIME/./}
  ./KorvelUtil installcdp "$work/bench.cdp" >"$work/ours.out"
  end=${EPOCHREALTIME/./}
  grep -q "OK (0 Errors" "$work/ours.out" || { cat "$work/ours.out"; exit 1; }
  ours+=($((end - start)))
  start=${EPOCHREALTIME/./}
  gzip -dc "$work/plain.gz" >/dev/null
  end=${EPOCHREALTIME/./}
  theirs+=($((end - start)))
  ratios+=("$(awk -v o="${ours[i]}" -v t="${theirs[i]}" 'BEGIN {printf "%.4f", o / t}')")
done
awk -v o="$(median "${ours[@]}")" -v t="$(median "${theirs[@]}")" -v r="$(median "${ratios[@]}")" \
  -v kind="$kind" -v runs="$runs" -v size="$(stat -c %s "$work/bench.cdp")" 'BEGIN {
    printf "installcdp of 3 MB %s at level 9 (%d-byte archive): %.1f ms | gzip -dc of the same bytes %.1f ms | time ratio %.2f (target <= 1.5), median of %d pairs\n",
      kind, size, o / 1000, t / 1000, r, runs
  }'

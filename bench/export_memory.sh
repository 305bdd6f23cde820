#!/bin/bash
# createcdp of an asset holding one 1 GB file (daemon running): the daemon's
# peak memory during the export against its memory when idle just before,
# and the export's time against cp of the same file.
# Usage: bench/export_memory.sh <installed tree>
set -euo pipefail
source "$(dirname "$0")/script_bench_helpers.bash"
enter_installed_copy "${1:-dist}" KorvelExportMemoryBench
size=${EXPORT_BYTES:-1000000000}
folder="$work/asset"
mkdir -p "$folder"
printf 'kuid <kuid:424244:1>\nkind "scenery"\nusername "Export memory bench"\n' >"$folder/config.txt"
head -c "$size" /dev/urandom >"$folder/big.texture"
./KorvelUtil installfrompath "$folder" >/dev/null
rm -f "$folder/big.texture"
# A fresh daemon, so that the install's own peak does not count.
./KorvelUtil closekaddaemon >/dev/null 2>&1 || true
./KorvelUtil status "<kuid:424244:1>" >/dev/null
daemon=$(copy_daemon_pid)
kb() { awk -v k="$1:" '$1 == k { print $2 }' "/proc/$daemon/status"; }
idle=$(kb VmRSS)
# Resets the peak to the present size (Linux 4.0 and later).
echo 5 >"/proc/$daemon/clear_refs" 2>/dev/null || true
start=$(date +%s%N)
./KorvelUtil createcdp "$work/out.cdp" "<kuid:424244:1>" >/dev/null
export_ms=$(( ($(date +%s%N) - start) / 1000000 ))
peak=$(kb VmHWM)
installed=$(ls -d "$work"/root/UserData/local/kuid_424244_1_*/r*/* | head -1)
start=$(date +%s%N)
cp "$installed/big.texture" "$work/copy.texture"
sync "$work/copy.texture" 2>/dev/null || true
cp_ms=$(( ($(date +%s%N) - start) / 1000000 ))
echo "daemon idle: $((idle / 1024)) MB, peak during the export: $((peak / 1024)) MB"
echo "daemon peak above idle exporting $((size / 1000000)) MB: $(((peak - idle) / 1024)) MB (goal below 100 MB)"
echo "createcdp: $export_ms ms; cp of the file (anchor): $cp_ms ms"
awk -v a="$export_ms" -v c="$cp_ms" 'BEGIN { printf "ratio createcdp / cp: %.1f\n", a / (c > 0 ? c : 1) }'

#!/bin/bash
# Peak memory of createcdp and installcdp of one large asset against the
# asset's size: the utility's high-water mark (createcdp) and the daemon's
# (during createcdp, and during installcdp), each as a share of the asset's
# bytes. Memory should not grow with the asset: goal below 256 MiB each.
# createcdp also names its spool: the entry on its way in, on disk.
# The asset: three quarters incompressible bytes in one file, a quarter text
# lines (LZSS-coded smaller), and 200 small files.
# Usage: bench/cdp_memory.sh <installed tree or build folder> (CDP_BYTES, default 1 GB)
set -euo pipefail
source "$(dirname "$0")/script_bench_helpers.bash"
enter_installed_copy "${1:-dist}" KorvelCdpMemoryBench
size=${CDP_BYTES:-1000000000}
kuid="<kuid:424245:1>"
folder="$work/asset"
mkdir -p "$folder/small"
printf 'kuid %s\nkind "scenery"\nusername "CDP memory bench"\n' "$kuid" >"$folder/config.txt"
head -c $((size * 3 / 4)) /dev/urandom >"$folder/big.texture"
(yes "a line of mesh notes, track segment 0042, signal aspect green" || true) | head -c $((size / 4 - 200 * 4096)) >"$folder/notes.txt"
for ((i = 0; i < 200; i++)); do head -c 4096 /dev/urandom >"$folder/small/part$i.dat"; done
./KorvelUtil installfrompath "$folder" >/dev/null
rm -rf "$folder"

# A fresh daemon for each measure, so that the earlier work's peak does not count.
fresh_daemon() {
  ./KorvelUtil closekaddaemon >/dev/null 2>&1 || true
  ./KorvelUtil status "$kuid" >/dev/null || true
  daemon=$(copy_daemon_pid)
}
hwm_kb() { awk '$1 == "VmHWM:" { print $2 }' "/proc/$daemon/status"; }
share() { awk -v kb="$1" -v s="$size" 'BEGIN { printf "ratio peak/asset %.3f", kb * 1024 / s }'; }

[ -x /usr/bin/time ] || { echo "cdp_memory needs /usr/bin/time (Debian package time)"; exit 1; }
fresh_daemon
/usr/bin/time -f "%M" -o "$work/createcdp.kb" ./KorvelUtil createcdp "$work/out.cdp" "$kuid" >"$work/createcdp.out" ||
  { cat "$work/createcdp.out"; exit 1; }
util_kb=$(cat "$work/createcdp.kb")
export_kb=$(hwm_kb)
archive=$(stat -c %s "$work/out.cdp")

./KorvelUtil delete "$kuid" >/dev/null
fresh_daemon
./KorvelUtil installcdp "$work/out.cdp" >"$work/installcdp.out"
grep -q "OK (0 Errors" "$work/installcdp.out" || { cat "$work/installcdp.out"; exit 1; }
install_kb=$(hwm_kb)

echo "asset: $size bytes of files; archive: $archive bytes"
echo "createcdp, utility peak: $((util_kb / 1024)) MiB, $(share "$util_kb") (goal below 256 MiB)"
# The entry comes in through an unnamed file beside the archive: disk, not
# memory (the peak above counts only the pages of it read at a time).
echo "createcdp, spool beside the archive: up to $((archive / 1048576)) MiB on the archive's disk while the asset comes in"
echo "createcdp, daemon peak: $((export_kb / 1024)) MiB, $(share "$export_kb") (goal below 256 MiB)"
echo "installcdp, daemon peak: $((install_kb / 1024)) MiB, $(share "$install_kb") (goal below 256 MiB)"

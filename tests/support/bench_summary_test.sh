#!/bin/bash
# The closing summary of `make bench` (bench/ratio_summary.awk) over a log in the forms the benchmarks print:
# tables keep their rows, a Google Benchmark header is no ratio, each ratio that misses the goal its line states
# is marked and listed again at the end; colour codes are dropped. Usage: bench_summary_test.sh <path of ratio_summary.awk>
summary=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/log" <<'LOG'
== script_router_bench
-----------------------------------------------------------------
Benchmark                       Time             CPU   Iterations
-----------------------------------------------------------------
Broadcast/1                  12.3 ns         12.3 ns     56789012
[mrouter broadcast to 1 subscriber(s) / std::vector callback loop: 3.41 (informational)
-- script_router_bench: 3 s
== script_vm_bench
load+link 2 MB library / read+copy: 12.50 (goal <= 10)
pool slot acquire+release / malloc+free: 0.80 (goal <= 1)
-- script_vm_bench: 4 s
== script_vm_run_bench
workload       ours us       lua us   ratio      goal  vs switch build
loop            120.00        80.00    1.50      <= 2  0.85
fib             300.00       100.00    3.00      <= 2  0.90
empty             0.10         0.00    0.00  per-call overhead  1.00
empty-call overhead: 0.100 us (0.0333% of a fib call; goal < 1%)
computed goto against the switch build (goal <= 0.87): loop 0.38, fib 0.99
-- script_vm_run_bench: 9 s
== texture_compress_bench
Compress 1024x1024                   ours  nvtt direct    ratio  (source MP/s; goal ratio <= 1.05)
DXT1 natural                        10.00        10.20    0.980
DXT5 noisy mips                      9.00         8.00    1.125
-- texture_compress_bench: 20 s
== tt_font_bench
BlitGlyph over 4096x4096: 21.60 ms, read-modify-write loop 10.00 ms, ratio 2.16 (goal <= 2)
MeasureText over 8 MB: 2.00 ms, width-table byte loop 1.00 ms, ratio 2.00 (goal <= 3)
-- tt_font_bench: 2 s
== daemon_bench
raw loopback TCP ping-pong         total     12.0 ms   median    20.0 us   worst     50.0 us
ratio daemon/raw, one processor: HostKeepAlive 1.20, unknown 2.30, GetSetting 1.10 (goal <= 2; a ~40000 us worst case means Nagle)
-- daemon_bench: 5 s
== store_install.sh
installcdp (ours, whole process): median 295 ms
ratio ours/peer: 2.95 (target within 1.5)
-- store_install.sh: 30 s
== decode_vs_gzip.sh
decode text   -9, whole process: LZSS  100.0 MB/s | gzip -dc  120.0 MB/s | speed ratio 0.83 (target >= 1), median of 5 pairs
-- decode_vs_gzip.sh: 10 s
== cdp_memory.sh
createcdp, utility peak: 14 MiB, ratio peak/asset 0.140 (goal below 256 MiB)
-- cdp_memory.sh: 10 s
== createcdp.sh
ratio 1000/250: 4.20 (target at most 5)
-- createcdp.sh: 10 s
LOG
cat > "$work/expected" <<'EXPECTED'
script_router_bench: router broadcast to 1 subscriber(s) / std::vector callback loop: 3.41 (informational)
script_vm_bench: load+link 2 MB library / read+copy: 12.50 (goal <= 10)   <- MISSED (goal <= 10)
script_vm_bench: pool slot acquire+release / malloc+free: 0.80 (goal <= 1)
script_vm_run_bench: workload       ours us       lua us   ratio      goal  vs switch build
script_vm_run_bench: loop            120.00        80.00    1.50      <= 2  0.85
script_vm_run_bench: fib             300.00       100.00    3.00      <= 2  0.90   <- MISSED (goal <= 2)
script_vm_run_bench: empty             0.10         0.00    0.00  per-call overhead  1.00
script_vm_run_bench: computed goto against the switch build (goal <= 0.87): loop 0.38, fib 0.99   <- MISSED (goal <= 0.87)
texture_compress_bench: Compress 1024x1024                   ours  nvtt direct    ratio  (source MP/s; goal ratio <= 1.05)
texture_compress_bench: DXT1 natural                        10.00        10.20    0.980
texture_compress_bench: DXT5 noisy mips                      9.00         8.00    1.125   <- MISSED (goal <= 1.05)
tt_font_bench: BlitGlyph over 4096x4096: 21.60 ms, read-modify-write loop 10.00 ms, ratio 2.16 (goal <= 2)   <- MISSED (goal <= 2)
tt_font_bench: MeasureText over 8 MB: 2.00 ms, width-table byte loop 1.00 ms, ratio 2.00 (goal <= 3)
daemon_bench: ratio daemon/raw, one processor: HostKeepAlive 1.20, unknown 2.30, GetSetting 1.10 (goal <= 2; a ~40000 us worst case means Nagle)   <- MISSED (goal <= 2)
store_install.sh: ratio ours/peer: 2.95 (target within 1.5)   <- MISSED (goal <= 1.5)
decode_vs_gzip.sh: decode text   -9, whole process: LZSS  100.0 MB/s | gzip -dc  120.0 MB/s | speed ratio 0.83 (target >= 1), median of 5 pairs   <- MISSED (goal >= 1)
cdp_memory.sh: createcdp, utility peak: 14 MiB, ratio peak/asset 0.140 (goal below 256 MiB)
createcdp.sh: ratio 1000/250: 4.20 (target at most 5)
== goals missed (8)
script_vm_bench: load+link 2 MB library / read+copy: 12.50 (goal <= 10)   <- MISSED (goal <= 10)
script_vm_run_bench: fib             300.00       100.00    3.00      <= 2  0.90   <- MISSED (goal <= 2)
script_vm_run_bench: computed goto against the switch build (goal <= 0.87): loop 0.38, fib 0.99   <- MISSED (goal <= 0.87)
texture_compress_bench: DXT5 noisy mips                      9.00         8.00    1.125   <- MISSED (goal <= 1.05)
tt_font_bench: BlitGlyph over 4096x4096: 21.60 ms, read-modify-write loop 10.00 ms, ratio 2.16 (goal <= 2)   <- MISSED (goal <= 2)
daemon_bench: ratio daemon/raw, one processor: HostKeepAlive 1.20, unknown 2.30, GetSetting 1.10 (goal <= 2; a ~40000 us worst case means Nagle)   <- MISSED (goal <= 2)
store_install.sh: ratio ours/peer: 2.95 (target within 1.5)   <- MISSED (goal <= 1.5)
decode_vs_gzip.sh: decode text   -9, whole process: LZSS  100.0 MB/s | gzip -dc  120.0 MB/s | speed ratio 0.83 (target >= 1), median of 5 pairs   <- MISSED (goal >= 1)
EXPECTED
awk -f "$summary" "$work/log" > "$work/got" || { echo "the summary failed"; exit 1; }
diff -u "$work/expected" "$work/got" || exit 1

# Every goal met: the closing line says so.
printf '== tt_font_bench\nBlitGlyph over 4096x4096: 1.00 ms, read-modify-write loop 1.00 ms, ratio 1.00 (goal <= 2)\n' > "$work/log"
printf '%s\n' 'tt_font_bench: BlitGlyph over 4096x4096: 1.00 ms, read-modify-write loop 1.00 ms, ratio 1.00 (goal <= 2)' \
    '== every goal stated beside a ratio was met' > "$work/expected"
awk -f "$summary" "$work/log" > "$work/got" || { echo "the summary failed"; exit 1; }
diff -u "$work/expected" "$work/got" || exit 1

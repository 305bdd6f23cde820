#!/bin/bash
# Whole-process time of `KorvelUtil version` with the daemon already running,
# against `KorvelUtil help` (no daemon contact) measured in the same run.
# Usage: bench/client_version.sh [installed tree] [build folder]
#   (tree default: dist, else build/stage). With the build folder, its
#   daemon_exchange also times a bare greeting and goodbye with the same
#   daemon, the part of `version` no start-up work of ours can take away.
set -euo pipefail
tree="${1:-}"
exchange="${2:+$2/bench/daemon_exchange}"
if [ -n "$exchange" ] && [ -x "$exchange" ]; then
  exchange="$(cd "$(dirname "$exchange")" && pwd)/$(basename "$exchange")"
fi
if [ -z "$tree" ]; then
  for candidate in dist build/stage build-client/stage; do
    if [ -x "$candidate/bin/KorvelUtil" ]; then tree="$candidate"; break; fi
  done
fi
[ -n "$tree" ] || { echo "no installed tree (run make install)"; exit 1; }
# 36 runs of each gave ratios 0.05 apart from one run of the script to the
# next on a shared machine, as much as the margin the ratio is read against;
# 120 runs in 12 blocks still printed anything from 1.26 to 1.32 for one
# build (30 runs of the script), wider than the distance between the ratio
# and its goal; 600 in 30 blocks printed 1.27 to 1.29, for some ten seconds
# more.
runs="${RUNS:-600}"
rounds="${ROUNDS:-30}"
source "$(dirname "$0")/script_bench_helpers.bash"
enter_installed_copy "$tree" KorvelBench
./KorvelUtil version >/dev/null   # starts the daemon once
port=""
if [ -n "$exchange" ] && [ -x "$exchange" ]; then
  port=$("$exchange" port "$work/root") || port=""
  # The blocks below keep the time of a failed run too: an exchange the
  # daemon refuses would pass for a floor.
  if [ -n "$port" ] && ! "$exchange" exchange "$port" "$work/root" >/dev/null; then
    port=""
  fi
fi

# The commands run in alternating blocks, so that the machine's load
# drifting during the measurement weighs on both alike: one block of each
# would put all of one command in a quiet spell and all of the other in a
# busy one. Each block's first run is not counted: a process pays for the
# memory the one before it freed (the kernel frees it lazily), and a run
# following the other command would be charged for that command's memory.
# The clock is bash's own: two `date` processes a run would add their
# start-up to both commands and draw the ratio towards 1.
declare -a help_samples=() version_samples=() empty_samples=() exchange_samples=()
time_block() {
  local -n samples=$1
  shift
  local count=$(((runs + rounds - 1) / rounds)) start end i
  "$@" >/dev/null 2>&1 || true
  for ((i = 0; i < count; i++)); do
    start=${EPOCHREALTIME/./}
    "$@" >/dev/null 2>&1 || true
    end=${EPOCHREALTIME/./}
    samples+=($((end - start)))
  done
}
median_ms() {
  printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {printf "%.3f", a[int((NR+1)/2)]/1000}'
}
for ((round = 0; round < rounds; round++)); do
  time_block help_samples ./KorvelUtil help
  time_block version_samples ./KorvelUtil version
  if [ -n "$port" ]; then
    time_block empty_samples "$exchange"
    time_block exchange_samples "$exchange" exchange "$port" "$work/root"
  fi
done
runs=${#help_samples[@]}
help_ms=$(median_ms "${help_samples[@]}")
version_ms=$(median_ms "${version_samples[@]}")
ratio=$(awk -v v="$version_ms" -v h="$help_ms" 'BEGIN {printf "%.2f", v/h}')
echo "KorvelUtil help    (peer): median ${help_ms} ms over ${runs} runs"
echo "KorvelUtil version (ours): median ${version_ms} ms over ${runs} runs (target under 20 ms)"
echo "ratio version/help: ${ratio}"
if [ -n "$port" ]; then
  empty_ms=$(median_ms "${empty_samples[@]}")
  exchange_ms=$(median_ms "${exchange_samples[@]}")
  awk -v e="$empty_ms" -v x="$exchange_ms" -v h="$help_ms" -v v="$version_ms" 'BEGIN {
    printf "bare greeting and goodbye with the daemon: %.3f ms over an empty process (%.3f ms); version over help: %.3f ms\n", x - e, e, v - h
    printf "help plus that exchange alone would be %.2f x help\n", (h + x - e) / h
  }'
elif [ -n "$exchange" ]; then
  echo "client_version: no bare exchange timed ($exchange missing, no daemon port, or the greeting refused)" >&2
fi

# CPU time and context switches of the client process (when perf is there):
# less moved by a loaded machine than the wall time, and the switches count
# the hand-offs between threads and processes a run waits for.
if command -v perf >/dev/null 2>&1; then
  cpu_figures() {
    perf stat -r "$runs" -x, -e task-clock,context-switches ./KorvelUtil "$@" 2>&1 >/dev/null |
      awk -F, '$3 == "task-clock" {cpu = $1} $3 == "context-switches" {switches = $1}
               END {if (cpu != "") printf "%.3f %.1f", cpu, switches}'
  }
  read -r help_cpu help_switches <<<"$(cpu_figures help)" || true
  read -r version_cpu version_switches <<<"$(cpu_figures version)" || true
  if [ -n "${help_cpu:-}" ] && [ -n "${version_cpu:-}" ]; then
    awk -v v="$version_cpu" -v h="$help_cpu" -v vs="$version_switches" -v hs="$help_switches" 'BEGIN {
      printf "cpu (task-clock, mean of runs): help %.3f ms   version %.3f ms   ratio version/help %.2f\n", h, v, v / h
      printf "context switches per run: help %.1f   version %.1f\n", hs, vs
    }'
  else
    echo "client_version: perf gave no task-clock figure" >&2
  fi
fi

# Instructions of the client process, which the machine's load does not move
# (when valgrind is there); the daemon's own work is not counted.
if command -v valgrind >/dev/null 2>&1; then
  instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null ./KorvelUtil "$@" 2>&1 >/dev/null |
      awk '/refs:/ {gsub(",", "", $NF); print $NF}'
  }
  help_ir=$(instructions help)
  version_ir=$(instructions version)
  if [ -n "$help_ir" ] && [ -n "$version_ir" ]; then
    awk -v v="$version_ir" -v h="$help_ir" 'BEGIN {
      printf "instructions: help %d   version %d   ratio version/help %.2f\n", h, v, v / h
    }'
  else
    echo "client_version: valgrind gave no instruction count" >&2
  fi
fi

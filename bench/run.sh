#!/usr/bin/env bash
# Runs every benchmark of a build folder; each prints ours against its peer.
# Scripts that run whole processes get an installed tree staged from the
# same build, so `make bench` needs nothing installed beforehand. Names
# after the build folder (install_from_path shell_startup) run only those
# benchmarks. The ratio lines of all of them are printed again at the end,
# so that the figures of one run read together, with every ratio that
# misses its goal marked and listed last (bench/ratio_summary.awk).
# By default the benchmarks run shorter (fewer repetitions, smaller inputs
# where a script takes a size) so that the whole run ends within minutes on
# a busy machine; --long runs each at its full length and size.
# Usage: bench/run.sh [--long] [build folder] [benchmark names...]
set -u
long=0
if [ "${1:-}" = --long ]; then
  long=1
  shift
fi
build="${1:-build}"
shift $(($# > 0 ? 1 : 0))
wanted=" $* "
chosen() { [ "$wanted" = "  " ] || [[ "$wanted" == *" $1 "* ]]; }
here="$(dirname "$0")"
stage="$build/bench-stage"
cmake --install "$build" --prefix "$stage" >/dev/null || { echo "cannot stage an installed tree in $stage"; exit 1; }
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# The compiled benchmarks read KORVEL_BENCH_LONG (bench/run_length.h); the
# two on Google Benchmark read its own variable.
export KORVEL_BENCH_LONG=$long
[ "$long" = 1 ] || export BENCHMARK_MIN_TIME=0.1
# The shorter run's sizes and repetitions of the scripts, through the
# variables each already reads; a variable the caller set wins.
quick() { [ -n "${!1+x}" ] || settings+=("$1=$2"); }
quick_settings() {
  settings=()
  [ "$long" = 1 ] && return
  case "$1" in
    cdp_memory.sh) quick CDP_BYTES 100000000 ;;
    client_version.sh) quick RUNS 120 && quick ROUNDS 12 ;;
    createcdp.sh) quick ROUNDS 1 ;;
    createcdp_vs_tar.sh) quick RUNS 3 ;;
    decode_vs_gzip.sh) quick RUNS 5 ;;
    export_memory.sh) quick EXPORT_BYTES 100000000 ;;
    host_validate.sh) quick RUNS 9 ;;
    install_from_chb.sh | store_install.sh) quick ARCHIVE_MB 50 ;;
    install_from_path.sh) quick ROUNDS 1 && quick SINGLES 10 && quick SIZES 5000 ;;
    installcdp_vs_gzip.sh) quick RUNS 5 ;;
    repair.sh) quick COUNT 10000 ;;
    script_compile.sh | script_front_end.sh) quick RUNS 3 ;;
    shell_startup.sh) quick RUNS 100 ;;
    specs_status.sh) quick RUNS 15 ;;
  esac
}
# Compiled peers that a script runs with its arguments (alone they print
# only their usage): their script runs them.
driven=" store_install_bench "
started=$SECONDS
for b in "$build"/bench/*_bench; do
  [ -x "$b" ] || continue
  [[ "$driven" == *" $(basename "$b") "* ]] && continue
  chosen "$(basename "$b")" || continue
  echo "== $(basename "$b")"
  t=$SECONDS
  "$b"
  echo "-- $(basename "$b"): $((SECONDS - t)) s"
done 2>&1 | tee -a "$log"
for s in "$here"/*.sh; do
  name=$(basename "$s")
  [ "$name" = run.sh ] && continue
  chosen "${name%.sh}" || continue
  echo "== $name"
  t=$SECONDS
  case "$name" in
    store_install.sh | client_version.sh | installcdp_vs_gzip.sh) arguments=("$stage" "$build") ;;
    install_from_chb.sh) arguments=("$build" "$stage") ;;
    createcdp.sh | createcdp_vs_tar.sh | cdp_memory.sh | export_memory.sh | install_from_path.sh | host_validate.sh | repair.sh | specs_status.sh) arguments=("$stage") ;;
    *) arguments=("$build") ;;
  esac
  quick_settings "$name"
  env "${settings[@]}" bash "$s" "${arguments[@]}"
  echo "-- $name: $((SECONDS - t)) s"
done 2>&1 | tee -a "$log"
echo "== ratios of this run ($((SECONDS - started)) s$([ "$long" = 1 ] && echo ", full length"))"
# Each ratio under its benchmark, a table's rows under its header, and the
# ratios that miss their goals marked and listed last.
awk -f "$here/ratio_summary.awk" "$log"

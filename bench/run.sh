#!/usr/bin/env bash
# Runs every benchmark of a build folder; each prints ours against its peer.
# Scripts that run whole processes get an installed tree staged from the
# same build, so `make bench` needs nothing installed beforehand. Names
# after the build folder (install_from_path shell_startup) run only those
# benchmarks. The ratio lines of all of them are printed again at the end,
# so that the figures of one run read together.
# Usage: bench/run.sh [build folder] [benchmark names...]
set -u
build="${1:-build}"
shift $(($# > 0 ? 1 : 0))
wanted=" $* "
chosen() { [ "$wanted" = "  " ] || [[ "$wanted" == *" $1 "* ]]; }
stage="$build/bench-stage"
cmake --install "$build" --prefix "$stage" >/dev/null || { echo "cannot stage an installed tree in $stage"; exit 1; }
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for b in "$build"/bench/*_bench; do
  [ -x "$b" ] || continue
  chosen "$(basename "$b")" || continue
  echo "== $(basename "$b")"
  "$b"
done 2>&1 | tee -a "$log"
for s in "$(dirname "$0")"/*.sh; do
  name=$(basename "$s")
  [ "$name" = run.sh ] && continue
  chosen "${name%.sh}" || continue
  echo "== $name"
  case "$name" in
    store_install.sh) bash "$s" "$stage" "$build" ;;
    install_from_chb.sh) bash "$s" "$build" "$stage" ;;
    client_version.sh | installcdp_vs_gzip.sh) bash "$s" "$stage" "$build" ;;
    createcdp.sh | cdp_memory.sh | export_memory.sh | install_from_path.sh | host_validate.sh | repair.sh | specs_status.sh) bash "$s" "$stage" ;;
    *) bash "$s" "$build" ;;
  esac
done 2>&1 | tee -a "$log"
echo "== ratios of this run"
awk '/^== / { name = substr($0, 4); next } /ratio/ { print name ": " $0 }' "$log"

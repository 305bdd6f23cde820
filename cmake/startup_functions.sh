#!/bin/bash
# Writes cmake/startup_functions.txt: the functions of KorvelUtil that run
# when it starts and ends, `help` first, then what a daemon command (here
# `version`) adds, each group with its costliest function first. The
# optimised link lays them out together at the front of the program, so a
# command's start touches a few pages of code instead of one in every part
# of the program, and the process has fewer pages to take down at its end.
# Run it again after start-up or shutdown changes much; a name that is no
# longer in the program is passed over by the link.
# Usage: cmake/startup_functions.sh [optimised build folder]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
source_root="$PWD"
build="${1:-build}"
command -v valgrind >/dev/null || { echo "startup_functions: valgrind is needed" >&2; exit 1; }
[ -f "$build/CMakeCache.txt" ] || { echo "startup_functions: no build folder at $build" >&2; exit 1; }
work="$(mktemp -d /tmp/KorvelStartupOrder.XXXXXX)"
trap '"$work/root/bin/KorvelUtil" closekaddaemon >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/root" >/dev/null
cd "$work/root/bin"
./KorvelUtil version >/dev/null   # starts the daemon

# The functions of the program itself that ran, by cost, without names
# valgrind could not give ("0x..."); a function called again from inside
# itself is listed once.
functions_of() {
  valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/$1.out" ./KorvelUtil "$1" >/dev/null 2>&1
  callgrind_annotate --threshold=100 "$work/$1.out" |
    sed -n 's/^ *[0-9,]* *([^)]*) *[^ ]*:\([^ ]*\) \[.*KorvelUtil\]$/\1/p' |
    sed "s/'[0-9]*\$//" | grep -v '^0x'
}

# A constructor or destructor is one function with several names, and the
# compiler files it under the base-object one (C2, D2) while valgrind may
# report another.
with_base_names() {
  awk '{ print; if ($0 ~ /C1E/) { n = $0; sub(/C1E/, "C2E", n); print n }
         if ($0 ~ /D[01]E/) { n = $0; sub(/D[01]E/, "D2E", n); print n } }'
}

{ functions_of help; functions_of version; } | with_base_names | awk '!seen[$0]++' >"$source_root/cmake/startup_functions.txt"
echo "startup_functions: $(wc -l <"$source_root/cmake/startup_functions.txt") functions in cmake/startup_functions.txt"

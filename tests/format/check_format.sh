#!/bin/sh
# Lists every C++ source of the tree that clang-format would change, and
# fails when there is one or when clang-format could not check every source.
# Run as: check_format.sh <source root>
root=${1:?usage: check_format.sh <source root>}
cd "$root" || exit 1
if ! command -v clang-format >/dev/null 2>&1; then
    echo "clang-format is not installed (make deps installs it)" >&2
    exit 1
fi
list_sources() {
    if git rev-parse --git-dir >/dev/null 2>&1; then
        git ls-files -z '*.cpp' '*.h' '*.c'
    else
        find . \( -path ./build -o -path './build-*' -o -path ./dist \) -prune -o \
            \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0
    fi
}
report=$(mktemp) || exit 1
trap 'rm -f "$report"' EXIT
# One process per many files: a process per file takes minutes on this tree.
# The status is xargs' own (the pipeline's last command): an unreadable
# .clang-format or a clang-format that cannot start says nothing about any
# file, so only the status tells it from a clean tree.
list_sources | xargs -0 -r -n 100 -P 4 clang-format --dry-run --Werror >"$report" 2>&1
status=$?
bad=$(sed -n 's/^\(.*\):[0-9]*:[0-9]*: \(warning\|error\): code should be clang-formatted.*/\1/p' "$report" | sort -u)
if [ -n "$bad" ]; then
    printf '%s\n' "$bad" | while IFS= read -r f; do
        echo "not formatted: $f (clang-format -i $f)"
    done
    exit 1
fi
if [ "$status" -ne 0 ]; then
    echo "clang-format could not check the sources (xargs exit status $status):"
    # Each batch of files repeats a configuration error; once is enough.
    awk '!seen[$0]++' "$report"
    exit 1
fi
echo "every source is formatted"

#!/bin/sh
# Lists every C++ source of the tree that clang-format would change, and
# fails when there is one. Run as: check_format.sh <source root>
root=${1:?usage: check_format.sh <source root>}
cd "$root" || exit 1
if ! command -v clang-format >/dev/null 2>&1; then
    echo "clang-format is not installed (make deps installs it)" >&2
    exit 1
fi
list_sources() {
    if git rev-parse --git-dir >/dev/null 2>&1; then
        git ls-files '*.cpp' '*.h' '*.c'
    else
        find . \( -path ./build -o -path './build-*' -o -path ./dist \) -prune -o \
            \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print
    fi
}
# One process per many files: a process per file takes minutes on this tree.
bad=$(list_sources | xargs -n 100 -P 4 clang-format --dry-run 2>&1 |
    sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
if [ -n "$bad" ]; then
    for f in $bad; do echo "not formatted: $f (clang-format -i $f)"; done
    exit 1
fi
echo "every source is formatted"

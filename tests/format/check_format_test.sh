#!/bin/bash
# The format check (check_format.sh) on scratch repositories: a clean tree
# passes, an unformatted source fails naming it, and a .clang-format that
# clang-format cannot read fails instead of passing as a clean tree.
# Usage: check_format_test.sh <path of check_format.sh>
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# case name | .clang-format | source a.cpp | expected exit | text the output must hold | text it must not hold
cases=(
    "clean|BasedOnStyle: LLVM|int a;|0|every source is formatted|not formatted"
    "unformatted|BasedOnStyle: LLVM|int  a ;|1|not formatted: a.cpp|every source is formatted"
    "unreadable style|BasedOnStyle: LLVM\nNoSuchStyleKey: true|int a;|1|NoSuchStyleKey|every source is formatted"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r name style source want_status want_text unwanted_text <<<"$entry"
    repo="$work/${name// /_}"
    mkdir "$repo"
    git -C "$repo" init -q .
    printf "$style\n" >"$repo/.clang-format"
    printf '%s\n' "$source" >"$repo/a.cpp"
    printf 'int b;\n' >"$repo/b.cpp"
    git -C "$repo" add .
    output=$(sh "$script" "$repo" 2>&1)
    status=$?
    if [ "$status" -ne "$want_status" ]; then
        printf 'FAILED: %s: exit status %d instead of %d; output:\n%s\n' "$name" "$status" "$want_status" "$output"
        failed=1
    elif [[ "$output" != *"$want_text"* || "$output" == *"$unwanted_text"* ]]; then
        printf 'FAILED: %s: the output should say "%s" and not "%s"; it was:\n%s\n' \
            "$name" "$want_text" "$unwanted_text" "$output"
        failed=1
    fi
done
[ "$failed" -eq 0 ] && echo "passed"
exit "$failed"

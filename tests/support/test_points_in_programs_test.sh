#!/bin/bash
# The test points (the functions that end, fail or hold a program at a named step, and the names of the
# variables that switch them) are in a program only when it is built with test hooks. With "absent" (an
# optimised build without hooks) none is in any program; with "present" (a build with hooks) each is in one,
# which shows the search finds them. Usage: test_points_in_programs_test.sh <absent|present> <program>...
expect=$1
shift
[ "$expect" = absent ] || [ "$expect" = present ] || { echo "expected \"absent\" or \"present\", not \"$expect\""; exit 1; }
functions=(KADAssetCrashPoint KADAssetFaultPoint KADKeeperPassPoint KADFileChangePoint TestPointIs)
variables=(KAD_TEST_CRASH_AT KAD_TEST_FAIL_AT KAD_TEST_KEEPER_PASS_AT KAD_TEST_CHANGE_FILE_AT KAD_TEST_HOLD_AT)
found=""
for program in "$@"; do
    listed=$(nm -C "$program" 2>&1) || { echo "nm cannot read $program: $listed"; exit 1; }
    # A program without a symbol table would hide nothing from a search for none.
    grep -qE " main$" <<< "$listed" || { echo "no symbol table in $program: nothing to search"; exit 1; }
    found+=$(grep -oE "( |::)($(IFS='|'; echo "${functions[*]}"))\(" <<< "$listed" | tr -d ' :(')$'\n'
    found+=$(grep -aowE "$(IFS='|'; echo "${variables[*]}")" "$program")$'\n'
done
status=0
for name in "${functions[@]}" "${variables[@]}"; do
    if grep -qx "$name" <<< "$found"; then
        [ "$expect" = absent ] && { echo "$name is in a program built without test hooks"; status=1; }
    else
        [ "$expect" = present ] && { echo "$name is in no program built with test hooks: the search does not find it"; status=1; }
    fi
done
exit $status

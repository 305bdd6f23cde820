#!/bin/bash
# What `make test` shows of a ctest run (cmake/ctest_lines.sh): each line before the next one is written, then the
# skipped test cases with their reasons. Usage: ctest_lines_test.sh <path of ctest_lines.sh>
script=$1
work=$(mktemp -d)
trap 'exec 3>&- 4<&-; rm -rf "$work"' EXIT
mkdir "$work/reports"
cat > "$work/reports/one_1of1.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<testsuites tests="3" failures="0" disabled="0" errors="0" time="0" name="AllTests">
  <testsuite name="Disk" tests="3" failures="0" disabled="0" skipped="1" errors="0" time="0">
    <testcase name="Full" file="disk_test.cpp" line="12" status="run" result="skipped" time="0" classname="Disk">
      <skipped message="disk_test.cpp:12&#x0A;cannot mount a tmpfs on /tmp/x: &quot;Operation not permitted&quot;&#x0A;"><![CDATA[disk_test.cpp:12
cannot mount a tmpfs on /tmp/x: "Operation not permitted"
]]></skipped>
    </testcase>
    <testcase name="Empty" file="disk_test.cpp" line="20" status="run" result="completed" time="0" classname="Disk" />
  </testsuite>
</testsuites>
XML
mkfifo "$work/in" "$work/out"
sh "$script" "$work/reports" < "$work/in" > "$work/out" &
exec 3> "$work/in" 4< "$work/out"

# Each line must come out while the next one is still unwritten; the bound
# only keeps a filter that holds lines back from hanging the test.
lines=(
    "    Start  1: one_1of1"
    "1/1 Test  #1: one_1of1 ..........................   Passed    0.25 sec"
)
expected=(
    "    Start  1: one_1of1"
    "1/1 Test  #1: one_1of1  Passed 0.25 sec"
)
for index in "${!lines[@]}"; do
    printf '%s\n' "${lines[$index]}" >&3
    if ! IFS= read -r -t 60 shown <&4; then
        echo "FAILED: \"${lines[$index]}\" was held back"
        exit 1
    fi
    if [ "$shown" != "${expected[$index]}" ]; then
        echo "FAILED: \"${lines[$index]}\" showed as \"$shown\""
        exit 1
    fi
done
exec 3>&-
summary=$(cat <&4)
want='1 test case skipped:
  Disk.Full: cannot mount a tmpfs on /tmp/x: "Operation not permitted" (disk_test.cpp:12)'
if [ "$summary" != "$want" ]; then
    printf 'FAILED: the summary was\n%s\ninstead of\n%s\n' "$summary" "$want"
    exit 1
fi
echo "passed"

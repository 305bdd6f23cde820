#!/bin/sh
# What `make test` shows of a ctest run piped into it: each progress line as it comes, shortened to fit a
# terminal (ctest_lines.awk), then the test cases that skipped and why, read from the GoogleTest reports in
# the folder given as the argument (test_skips.awk).
here=$(dirname "$0")
reports=${1:-test-reports}
# Debian's awk (mawk) reads a pipe in blocks of several kilobytes, whatever
# fflush says of its output: the progress came in bursts of some 35 lines,
# the first after minutes. -W interactive makes it read a line at a time.
if awk -W version 2>/dev/null | grep -q mawk; then
    awk -W interactive -f "$here/ctest_lines.awk"
else
    awk -f "$here/ctest_lines.awk"
fi
status=$?
cat "$reports"/*.xml 2>/dev/null | awk -f "$here/test_skips.awk"
exit $status

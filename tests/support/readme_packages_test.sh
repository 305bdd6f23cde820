#!/bin/bash
# The README's list of packages to install by hand (for a user without root or sudo) is the Makefile's PACKAGES,
# which `make deps` installs. Usage: readme_packages_test.sh <source folder>
source_folder=$1
makefile=$(sed -n '/^PACKAGES :=/,/[^\\]$/p' "$source_folder/Makefile" | sed 's/^PACKAGES :=//; s/\\$//' | tr -s ' \t' '\n\n' |
    sed '/^$/d')
readme=$(awk '/`PACKAGES` list beforehand/ { found = 1; next } found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$source_folder/README.md" | tr -s ' \t' '\n\n' | sed '/^$/d')
[ -n "$makefile" ] || { echo "no PACKAGES list in the Makefile"; exit 1; }
[ -n "$readme" ] || { echo "no package list after \"\`PACKAGES\` list beforehand\" in the README"; exit 1; }
diff -u <(echo "$makefile") <(echo "$readme") || { echo "the README's package list is not the Makefile's PACKAGES"; exit 1; }

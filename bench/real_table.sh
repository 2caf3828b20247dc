#!/bin/sh
# Extracts the public table that the order-search benchmark's `real` cells use: the 569 lines of
# 30 measured features of a diagnostic image study that the Debian package python3-sklearn ships
# (BSD licence), as TAB-separated values without header or label column. Only the package's
# archive is fetched and unpacked, nothing is installed.
# Usage: bench/real_table.sh OUT   then   VARANDEL_BENCH_REAL_TABLE=OUT varandel_bench ...
set -eu
out=${1:?usage: real_table.sh OUT}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download python3-sklearn >/dev/null 2>&1)
dpkg-deb -x "$work"/python3-sklearn_*.deb "$work/x"
csv=$(find "$work/x" -name breast_cancer.csv | head -n 1)
# The first line holds the sizes and the class names; the last field of each line is the class.
tail -n +2 "$csv" | awk -F, -v OFS='\t' '{ NF = NF - 1; $1 = $1; print }' >"$out"

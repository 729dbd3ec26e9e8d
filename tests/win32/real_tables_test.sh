#!/bin/sh
# The real VPF data as stored (MERIDOLA_REAL_VPF: names with trailing dots,
# no copies) listed by the Linux library and by the DLL under Wine: every
# file, its rows and a hash of its values, each folder's table list. The two
# listings must be equal.
#   real_tables_test.sh <real_tables_list> <wine.sh> <prefix> <wine_driver_test> <dll>
lister=$1 wine_run=$2 prefix=$3 program=$4 dll=$5
if [ -z "${MERIDOLA_REAL_VPF:-}" ] || [ ! -d "$MERIDOLA_REAL_VPF" ]; then
  echo "skipped: MERIDOLA_REAL_VPF is not set"
  exit 77
fi
if [ ! -x "$lister" ]; then
  echo "skipped: no Linux build to compare with (configure with MERIDOLA_HOST_BUILD_DIR)"
  exit 77
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$lister" "$MERIDOLA_REAL_VPF" >"$out/linux" || { echo "the Linux listing failed"; exit 1; }
"$wine_run" "$prefix" "$program" listing "$dll" "$MERIDOLA_REAL_VPF" | tr -d '\r' |
  grep -v '^listing: ' >"$out/windows"
if ! diff "$out/linux" "$out/windows" >"$out/diff"; then
  echo "the DLL's listing differs from the Linux library's (< Linux, > Windows):"
  cat "$out/diff"
  exit 1
fi
files=$(grep -c -v '/	tables' "$out/linux")
served=$(grep -c -E '	[0-9]+	[0-9a-f]{16}$' "$out/linux")
dotted=$(grep -c -E '\.	[0-9]+	[0-9a-f]{16}$' "$out/linux")
[ "$dotted" -gt 0 ] || { echo "no table with a trailing dot was served"; exit 1; }
echo "real tables: $files names asked for, $served served with the same rows in both builds ($dotted by names ending in \".\")"

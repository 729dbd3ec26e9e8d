#!/bin/sh
# run_fuzz.sh <fuzzer> <real seed folder> <max_len> <arguments...>: runs a
# fuzz target, adding seeds made from the real VPF data when
# MERIDOLA_REAL_VPF names it (read when the test runs, not when it is built).
fuzzer=$1 real=$2 max_len=$3
shift 3
if [ -n "${MERIDOLA_REAL_VPF:-}" ] && [ -d "$MERIDOLA_REAL_VPF" ]; then
  rm -rf "$real"
  python3 "$(dirname "$0")/real_vpf_seeds.py" "$MERIDOLA_REAL_VPF" "$real" "$max_len" || exit 1
  exec "$fuzzer" -max_len="$max_len" "$@" "$real"
fi
exec "$fuzzer" -max_len="$max_len" "$@"

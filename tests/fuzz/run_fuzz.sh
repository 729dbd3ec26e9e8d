#!/bin/sh
# run_fuzz.sh <fuzzer> <seconds> <max_len> [--real] [seed folders...]: runs a
# fuzz target for a bounded time, then prints one line
# "fuzz.<name>: N inputs in S s".
#
# libFuzzer writes every input that finds new coverage into its first corpus
# folder. That folder is a scratch folder in memory (/dev/shm when it is
# there, else $TMPDIR), removed afterwards, so no input reaches the disk; the
# committed seed folders follow it and are only read. With --real, seeds made
# from the real VPF data join them when MERIDOLA_REAL_VPF names it (read when
# the test runs, not when it is built). The fuzzer's own output is shown only
# when it fails; a crashing input is kept in the working folder.
fuzzer=$1 seconds=$2 max_len=$3
shift 3
real=no
if [ "${1:-}" = "--real" ]; then
  real=yes
  shift
fi
name=$(basename "$fuzzer")
memory=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && memory=/dev/shm
scratch=$(mktemp -d "$memory/meridola-fuzz-XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/corpus"
if [ "$real" = yes ] && [ -n "${MERIDOLA_REAL_VPF:-}" ] && [ -d "$MERIDOLA_REAL_VPF" ]; then
  python3 "$(dirname "$0")/real_vpf_seeds.py" "$MERIDOLA_REAL_VPF" "$scratch/real" "$max_len" || exit 1
  set -- "$@" "$scratch/real"
fi
"$fuzzer" -max_total_time="$seconds" -max_len="$max_len" -seed=1 -print_final_stats=1 \
  "$scratch/corpus" "$@" >"$scratch/log" 2>&1
status=$?
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/log" | tail -1)
took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$scratch/log" | tail -1)
if [ "$status" -ne 0 ] || [ -z "$runs" ]; then
  cat "$scratch/log"
  echo "fuzz.$name: FAILED (exit $status)"
  exit 1
fi
echo "fuzz.$name: $runs inputs in ${took:-$seconds} s"

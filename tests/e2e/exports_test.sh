#!/bin/sh
# The library exports exactly the names of its export list.
lib=$1
map=$2
expected=$(sed -n '/global:/,/local:/p' "$map" | tr ' ;' '\n\n' | grep -E '^[A-Za-z]' | grep -v -E '^(global|local):?$' | sort)
actual=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRW]$/ {print $3}' | sed 's/@.*//' | sort)
if [ "$expected" != "$actual" ]; then
  echo "export mismatch:"
  echo "$expected" > /tmp/meridola-exports-expected.$$
  echo "$actual" | diff /tmp/meridola-exports-expected.$$ - 
  rm -f /tmp/meridola-exports-expected.$$
  exit 1
fi
count=$(echo "$actual" | wc -l)
[ "$count" -eq 59 ] || { echo "expected 59 exports, found $count"; exit 1; }
echo "$count exports, as listed"

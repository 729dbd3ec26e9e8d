#!/bin/sh
# The DLL's image as objdump shows it: every name of the module-definition
# file exported undecorated at its ordinal and nothing else exported, and
# only the system's own DLLs imported (the C and C++ runtimes are linked in).
#   dll_image_test.sh <objdump> <MERIDOLA.DLL> <meridola.def>
objdump=$1 dll=$2 def=$3
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$objdump" -p "$dll" >"$out" || { echo "objdump failed"; exit 1; }
fail=0

base=$(sed -n 's/^Ordinal Base[[:space:]]*//p' "$out" | head -1)
[ -n "$base" ] || { echo "no export table"; exit 1; }
# "[ index] name" lines of the name table; the ordinal is index + base.
sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' "$out" |
  sed -n 's/^[[:space:]]*\[ *\([0-9]*\)\] \(.*\)$/\1 \2/p' |
  while read -r index name; do echo "$name $((index + base))"; done | sort >"$out.exports"
grep -E '^[[:space:]]+[A-Za-z]+[[:space:]]+@[0-9]+' "$def" |
  awk '{ sub("@", "", $2); print $1, $2 }' | sort >"$out.expected"
if ! diff "$out.expected" "$out.exports" >"$out.diff"; then
  echo "exports differ from $def (< expected, > in the DLL):"
  cat "$out.diff"
  fail=1
fi
if [ "$(wc -l <"$out.expected")" -lt 58 ]; then
  echo "the module-definition file lists fewer than 58 exports"
  fail=1
fi

for lib in $(sed -n 's/^[[:space:]]*DLL Name: //p' "$out"); do
  case $(echo "$lib" | tr 'A-Z' 'a-z') in
    kernel32.dll|user32.dll|msvcrt.dll) ;;
    *) echo "imports a DLL that is not the system's: $lib"; fail=1 ;;
  esac
done
rm -f "$out.exports" "$out.expected" "$out.diff"
[ $fail -eq 0 ] && echo "exports at their ordinals, system imports only"
exit $fail

#!/bin/sh
# The DLL's image as objdump shows it: every name of the module-definition
# file exported undecorated at its ordinal and nothing else exported, and
# only the system's own DLLs imported (the C and C++ runtimes are linked in);
# a version resource; the header's lowest Windows version 6.0 (Vista, which
# the imports GetTickCount64 and _strtod_l need); and, unless a Debug build,
# no debug information in it but a debug link to MERIDOLA.DLL.debug beside
# it. Prints the file's size.
#   dll_image_test.sh <objdump> <MERIDOLA.DLL> <meridola.def> <build type>
objdump=$1 dll=$2 def=$3 build_type=${4:-}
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
# The version resource: type 16 (RT_VERSION) in the resource directory.
if ! sed -n '/^The .rsrc Resource Directory section/,/^$/p' "$out" |
     grep -q -E '^[0-9a-f]+   Entry: ID: 0x000010,'; then
  echo "no version resource"
  fail=1
fi
for field in MajorOSystemVersion MajorSubsystemVersion; do
  value=$(sed -n "s/^$field[[:space:]]*//p" "$out")
  if [ "$value" != 6 ]; then
    echo "$field is $value, not 6 (Windows Vista, which the imports need)"
    fail=1
  fi
done
for import in GetTickCount64 _strtod_l; do
  grep -q "[[:space:]]$import\$" "$out" || echo "note: $import is no longer imported"
done

size=$(wc -c <"$dll")
if [ "$build_type" != Debug ]; then
  sections=$("$objdump" -h "$dll" | awk '$2 ~ /^\.(debug|zdebug)/ { print $2 }' | tr '\n' ' ')
  if [ -n "$sections" ]; then
    echo "debug sections in a release DLL: $sections"
    fail=1
  fi
  if ! "$objdump" -h "$dll" | grep -q '[[:space:]]\.gnu_debuglink[[:space:]]'; then
    echo "no debug link"
    fail=1
  fi
  if [ ! -s "$dll.debug" ]; then
    echo "no $(basename "$dll").debug beside the DLL"
    fail=1
  else
    echo "$(basename "$dll"): $size bytes, its debug information in $(basename "$dll").debug: $(wc -c <"$dll.debug") bytes"
  fi
else
  echo "$(basename "$dll"): $size bytes (Debug build, not stripped)"
fi
rm -f "$out.exports" "$out.expected" "$out.diff"
[ $fail -eq 0 ] && echo "exports at their ordinals, system imports only, version resource, Windows 6.0"
exit $fail

#!/bin/sh
# The Debian package as a system would get it: built with cpack, unpacked
# with dpkg-deb into a scratch folder, its postinst run against a private
# ODBC configuration (ODBCSYSINI), after which isql reaches the driver by
# its name alone; then its prerm takes the entry away again. Nothing here
# reads or writes the system's ODBC configuration.
# usage: debian_package_test.sh <build folder> <sql_fixtures program>
set -eu
build=$1
fixtures=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

export ODBCSYSINI="$scratch/etc"
export ODBCINI="$scratch/etc/odbc.ini"
mkdir -p "$ODBCSYSINI"
: >"$ODBCSYSINI/odbcinst.ini"
: >"$ODBCINI"

(cd "$build" && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log"; fail "cpack"; }
deb=$(ls "$scratch"/out/*.deb)
dpkg-deb -x "$deb" "$scratch/root"
dpkg-deb -e "$deb" "$scratch/control"

# The library lies in the ODBC driver folder <prefix>/<libdir>/odbc (on
# Debian, with the default prefix, /usr/lib/<multiarch>/odbc).
library=$(cd "$scratch/root" && find . -path '*/lib*/odbc/libmeridola.so' | sed 's/^\.//')
[ -n "$library" ] || fail "no <libdir>/odbc/libmeridola.so in the package"

# The package's own registration step.
DPKG_ROOT="$scratch/root" sh "$scratch/control/postinst" configure
odbcinst -q -d | grep -qx '\[Meridola\]' || fail "postinst registered no [Meridola]"
registered=$(sed -n 's/^Driver *= *//p' "$ODBCSYSINI/odbcinst.ini")
[ "$registered" = "$library" ] || fail "registered driver $registered, packaged $library"

# Installed, the file would be at that path; unpacked, it is under the
# scratch root, so the entry is pointed there before isql connects by name.
sed -i "s|^Driver *= *.*|Driver = $scratch/root$library|" "$ODBCSYSINI/odbcinst.ini"
"$fixtures" "$scratch/db"
rows=$(echo "SELECT id, title FROM depts WHERE id > 15" |
       isql -k "DRIVER={Meridola};DBQ=$scratch/db" -b -d'|')
expected=$(printf '20|Research    \n30|Support     ')
[ "$rows" = "$expected" ] || fail "isql by driver name gave: $rows"

DPKG_ROOT="$scratch/root" sh "$scratch/control/prerm" remove
if odbcinst -q -d | grep -qx '\[Meridola\]'; then fail "prerm left [Meridola]"; fi

# cmake --install puts a library without debug information in the driver
# folder.
cmake --install "$build" --prefix "$scratch/installed" >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log"; fail "cmake --install"; }
installed=$(find "$scratch/installed" -path '*/odbc/libmeridola.so')
[ -n "$installed" ] || fail "cmake --install put no <libdir>/odbc/libmeridola.so"
debug=$(objdump -h "$installed" | awk '$2 ~ /^\.(debug|zdebug)/ { print $2 }' | tr '\n' ' ')
[ -z "$debug" ] || fail "the installed library has debug sections: $debug"
echo "installed library: $(wc -c <"$installed") bytes (the build folder's, with debug information: $(wc -c <"$build/src/libmeridola.so") bytes)"
echo "package $(basename "$deb"): registered, reached by name, unregistered"

#!/bin/sh
# The Debian package as a system gets it: built with cpack and handled by
# dpkg itself (install, upgrade, reinstall, remove, purge), each sequence in
# a scratch root of its own (dpkg --root, with its own package database) and
# against a private ODBC configuration (ODBCSYSINI). The maintainer scripts
# run outside the root (--force-script-chrootless, as dpkg does with
# DPKG_ROOT set), so they call the system's odbcinst, which writes only the
# private odbcinst.ini. Each sequence must leave the [Meridola] entry with
# the usage count it expects, and prints that odbcinst.ini. After an install
# isql reaches the driver by its name alone. Nothing here reads or writes the
# system's ODBC configuration or package database.
# usage: debian_package_test.sh <build folder> <sql_fixtures program>
set -eu
build=$1
fixtures=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

(cd "$build" && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log"; fail "cpack"; }
deb=$(ls "$scratch"/out/*.deb)
version=$(dpkg-deb -f "$deb" Version)
package=$(dpkg-deb -f "$deb" Package)
arch=$(dpkg --print-architecture)

# The library lies in the ODBC driver folder <prefix>/<libdir>/odbc (on
# Debian, with the default prefix, /usr/lib/<multiarch>/odbc), and the
# package documents itself as Debian asks: a copyright file and a
# changelog whose newest entry is the package's version.
dpkg-deb -x "$deb" "$scratch/files"
library=$(cd "$scratch/files" && find . -path '*/lib*/odbc/libmeridola.so' | sed 's/^\.//')
[ -n "$library" ] || fail "no <libdir>/odbc/libmeridola.so in the package"
doc="$scratch/files/usr/share/doc/$package"
[ -s "$doc/copyright" ] || fail "no /usr/share/doc/$package/copyright"
[ -s "$doc/changelog.gz" ] || fail "no /usr/share/doc/$package/changelog.gz"
newest=$(gzip -dc "$doc/changelog.gz" | sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p')
[ "$newest" = "$version" ] || fail "changelog's newest entry is $newest, the package $version"

# The next version, for the upgrade: the same package with a higher number.
dpkg-deb -R "$deb" "$scratch/next"
next_version="$version.1"
sed -i "s/^Version: .*/Version: $next_version/" "$scratch/next/DEBIAN/control"
dpkg-deb --root-owner-group -b "$scratch/next" "$scratch/next.deb" >/dev/null

# A scratch root: dpkg's database holds the packages this one depends on,
# as the system has them, so dpkg checks the dependencies for real.
new_root() {
  root=$scratch/root-$1
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
  : >"$root/var/lib/dpkg/available"
  : >"$root/var/lib/dpkg/status"
  for p in $(dpkg-deb -f "$deb" Depends | sed 's/([^)]*)//g; s/[|,]/ /g'); do
    { dpkg-query -s "$p:$arch" 2>/dev/null || dpkg-query -s "$p" 2>/dev/null; } >>"$root/var/lib/dpkg/status" ||
      fail "$p, a dependency of the package, is not installed here"
    echo >>"$root/var/lib/dpkg/status"
  done
  export ODBCSYSINI="$root/odbc" ODBCINI="$root/odbc/odbc.ini"
  mkdir -p "$ODBCSYSINI"
  : >"$ODBCSYSINI/odbcinst.ini"
  : >"$ODBCINI"
}
run_dpkg() {
  dpkg --root="$root" --force-script-chrootless --force-not-root --log="$root/dpkg.log" "$@" \
    >>"$root/dpkg.out" 2>&1 || { cat "$root/dpkg.out"; fail "dpkg $*"; }
}
# The entry's UsageCount, or "none" when odbcinst has no [Meridola].
usage() {
  if odbcinst -q -d -n Meridola >/dev/null 2>&1; then
    odbcinst -q -d -n Meridola | sed -n 's/^UsageCount *= *//p'
  else
    echo none
  fi
}
expect() {
  got=$(usage)
  [ "$got" = "$2" ] || { cat "$ODBCSYSINI/odbcinst.ini"; fail "$1: UsageCount $got, expected $2"; }
}
show() {
  echo "-- $1: odbcinst.ini"
  if [ -s "$ODBCSYSINI/odbcinst.ini" ]; then
    sed 's/^/   /' "$ODBCSYSINI/odbcinst.ini"
  else
    echo "   (empty)"
  fi
}

new_root install
run_dpkg -i "$deb"
expect "install" 1
registered=$(odbcinst -q -d -n Meridola | sed -n 's/^Driver *= *//p')
[ "$registered" = "$library" ] || fail "registered driver $registered, packaged $library"
show "install"
# Installed on a system, the file would be at that path; here it lies under
# the scratch root, so a copy of the configuration points there for isql.
mkdir "$scratch/isql"
sed "s|^Driver *=.*|Driver=$root$library|" "$ODBCSYSINI/odbcinst.ini" >"$scratch/isql/odbcinst.ini"
: >"$scratch/isql/odbc.ini"
"$fixtures" "$scratch/db"
rows=$(echo "SELECT id, title FROM depts WHERE id > 15" |
       ODBCSYSINI="$scratch/isql" ODBCINI="$scratch/isql/odbc.ini" \
       isql -k "DRIVER={Meridola};DBQ=$scratch/db" -b -d'|')
expected=$(printf '20|Research    \n30|Support     ')
[ "$rows" = "$expected" ] || fail "isql by driver name gave: $rows"

# An upgrade keeps the entry as it stands, with a key added by hand.
new_root upgrade
run_dpkg -i "$deb"
sed -i 's/^UsageCount=/Threading=0\nUsageCount=/' "$ODBCSYSINI/odbcinst.ini"
run_dpkg -i "$scratch/next.deb"
grep -qx 'Threading=0' "$ODBCSYSINI/odbcinst.ini" || fail "upgrade: the entry's own key went"
[ "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f '${Version}' "$package")" = "$next_version" ] ||
  fail "upgrade: $next_version is not the installed version"
expect "upgrade" 1
show "install, upgrade"

new_root reinstall
run_dpkg -i "$deb"
run_dpkg -i "$deb"
expect "reinstall" 1
show "install, reinstall"

new_root remove
run_dpkg -i "$deb"
run_dpkg -i "$scratch/next.deb"
run_dpkg -r "$package"
expect "remove" none
[ ! -e "$root$library" ] || fail "remove left the library"
show "install, upgrade, remove"

new_root purge
run_dpkg -i "$deb"
run_dpkg -i "$deb"
run_dpkg -P "$package"
expect "purge" none
[ ! -e "$root/var/lib/odbc-meridola" ] || fail "purge left /var/lib/odbc-meridola"
show "install, reinstall, purge"

new_root remove-purge
run_dpkg -i "$deb"
run_dpkg -r "$package"
run_dpkg -P "$package"
expect "remove, purge" none
run_dpkg -i "$deb"
expect "install after purge" 1
show "install, remove, purge, install"

# An entry of the same name that another installer registered keeps its
# count through the package's whole life (odbcinst -i writes the package's
# keys over it).
new_root shared
printf '[Meridola]\nDriver=/opt/meridola/libmeridola.so\n' >"$scratch/own.ini"
odbcinst -i -d -f "$scratch/own.ini" >/dev/null
expect "registered by hand" 1
run_dpkg -i "$deb"
expect "shared, install" 2
run_dpkg -i "$scratch/next.deb"
expect "shared, upgrade" 2
run_dpkg -r "$package"
expect "shared, remove" 1
show "registered by hand, install, upgrade, remove"

echo "package $(basename "$deb"): install, upgrade, reinstall, remove and purge leave the UsageCount right; reached by name"

# cmake --install puts a library without debug information in the driver
# folder.
cmake --install "$build" --prefix "$scratch/installed" >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log"; fail "cmake --install"; }
installed=$(find "$scratch/installed" -path '*/odbc/libmeridola.so')
[ -n "$installed" ] || fail "cmake --install put no <libdir>/odbc/libmeridola.so"
debug=$(objdump -h "$installed" | awk '$2 ~ /^\.(debug|zdebug)/ { print $2 }' | tr '\n' ' ')
[ -z "$debug" ] || fail "the installed library has debug sections: $debug"
echo "installed library: $(wc -c <"$installed") bytes (the build folder's, with debug information: $(wc -c <"$build/src/libmeridola.so") bytes)"

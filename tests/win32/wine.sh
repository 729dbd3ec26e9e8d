#!/bin/sh
# Runs a Windows test program under Wine with a private prefix, so nothing
# touches the user's own Wine:  wine.sh <prefix folder> <program> [args...]
WINEPREFIX=$1
shift
export WINEPREFIX
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko install prompt for a fresh prefix; a test's own
# overrides (WINEDLLOVERRIDES in its environment) come after.
export WINEDLLOVERRIDES="mscoree=;mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
exec wine "$@"

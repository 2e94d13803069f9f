#!/bin/sh
# Runs a Windows program under Wine in the given private prefix, quietly:
#   wine-run.sh PREFIX PROGRAM [ARGUMENTS...]
# A WINEDLLPATH in the environment (32-bit programs) is used for the prefix too when it is made.
set -eu
WINEPREFIX=$1
shift
export WINEPREFIX
# Quiet, unless the caller asks for a trace (the tests do, to see the calls that reach the disk).
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko install: a console program needs neither, and they would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Arguments and file names cross into Windows as UTF-8.
export LC_ALL=C.UTF-8
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  # The first run creates the prefix; later runs wait for it instead of racing it.
  flock "$WINEPREFIX" sh -c '[ -f "$WINEPREFIX/system.reg" ] || { wine wineboot --init && wineserver --wait; } >/dev/null 2>&1'
fi
# Start the server and Wine's own services here, with no console of their own: started by the
# program they would inherit its pipes and hold them open for seconds after it has exited.
# The server answers 0 only when it was not already running.
if wineserver --persistent=30 </dev/null >/dev/null 2>&1; then
  wine wineboot </dev/null >/dev/null 2>&1 || true
fi
exec wine "$@"

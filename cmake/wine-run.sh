#!/bin/sh
# Runs a Windows program under Wine in the given private prefix, quietly:
#   wine-run.sh PREFIX PROGRAM [ARGUMENTS...]
# A WINEDLLPATH in the environment (32-bit programs) is used for the prefix too when it is made.
set -eu
case $1 in
/*) WINEPREFIX=$1 ;;
*) WINEPREFIX=$PWD/$1 ;; # Wine takes only a full path
esac
shift
export WINEPREFIX
# Quiet, unless the caller asks for a trace (the tests do, to see the calls that reach the disk).
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko install: a console program needs neither, and they would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Arguments and file names cross into Windows as UTF-8.
export LC_ALL=C.UTF-8
# The first run makes the prefix, in a folder of its own, and puts it in place only once Wine's
# first boot has ended well: a run ended midway (Ctrl-C, a test's time limit) leaves a prefix
# half made, which Wine would take for a whole one. The other runs wait for it on the lock.
if [ ! -d "$WINEPREFIX" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  # shellcheck disable=SC2016 # the shell that flock starts expands them
  flock "$WINEPREFIX.lock" sh -c '
    set -eu
    [ ! -d "$WINEPREFIX" ] || exit 0
    new=$WINEPREFIX.new
    # One that a run ended midway left behind, with its server, which outlives that run.
    if [ -d "$new" ]; then
      WINEPREFIX=$new wineserver -k 2>/dev/null || true
      WINEPREFIX=$new wineserver --wait
      rm -rf "$new"
    fi
    mkdir "$new"
    if ! (WINEPREFIX=$new && wine wineboot --init && wineserver --wait) >"$new.log" 2>&1 ||
      [ ! -f "$new/system.reg" ]; then
      echo "wine-run.sh: Wine could not make its prefix $new:" >&2
      cat "$new.log" >&2
      exit 1
    fi
    rm "$new.log"
    mv "$new" "$WINEPREFIX"
  '
fi
# Start the server and Wine's own services here, with no console of their own: started by the
# program they would inherit its pipes and hold them open for seconds after it has exited.
# The server answers 0 only when it was not already running.
if wineserver --persistent=30 </dev/null >/dev/null 2>&1; then
  wine wineboot </dev/null >/dev/null 2>&1 || true
fi
exec wine "$@"

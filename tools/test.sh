#!/usr/bin/env bash
# Every test, for every platform, as CI runs them: the Linux program and its packages; the suite
# under sanitizers and the fuzz targets; the web page in Chromium, Firefox and WebKit; formatting
# and static analysis (tools/lint.sh); both Windows programs under Wine; the ARM programs under
# qemu; last, the release made twice, as two different machines would make it, and compared.
# Usage: tools/test.sh   (from a checkout whose changes are committed, as root; needs the Debian
# packages in tools/packages/, which .ci/run installs)
set -euo pipefail
cd "$(dirname "$0")/.."

timed() {
  local name=$1 start=$SECONDS
  shift
  "$@"
  echo "== $name: $((SECONDS - start)) s"
}

timed "default workflow" cmake --workflow --preset default
timed "sanitize workflow" cmake --workflow --preset sanitize
timed "fuzz workflow" cmake --workflow --preset fuzz
timed "web workflow" cmake --workflow --preset web

timed "static checks" tools/lint.sh

windows_start=$SECONDS
timed "windows-x64 workflow" cmake --workflow --preset windows-x64
timed "windows-x86 workflow" cmake --workflow --preset windows-x86
echo "== Windows builds and tests: $((SECONDS - windows_start)) s"
# Where this machine's kernel runs no 32-bit code, the 32-bit program's runs were skipped:
# say so, so that nobody takes this run for a full pass.
if ! skipped=$(python3 tests/needs_x86_32.py true); then
  echo "NOTE: the 32-bit Windows program's tests under Wine were SKIPPED: ${skipped#skipped: }"
fi

timed "linux-arm64 workflow" cmake --workflow --preset linux-arm64
timed "linux-armhf workflow" cmake --workflow --preset linux-armhf

# Releases: made twice from fresh clones, as two different machines would make them; every
# file must be the same, byte for byte, and hold what its tests require.
timed "two release builds and their checks" tools/check_release.sh
echo "== every test passed in $SECONDS s"

#!/usr/bin/env bash
# Makes every release file from fresh build folders of its own and collects them in dist/,
# with SHA256SUMS: the Linux tar.gz and .deb for x86-64, arm64 and armhf, the two Windows zips
# and the web zip. Same presets, build types and flags as CI tests, with the test suites off.
# Two runs on the same commit give the same bytes, wherever and whenever they run.
# Usage: tools/release.sh   (from a checkout; needs what .ci/run installs)
set -euo pipefail
cd "$(dirname "$0")/.."

# Everything that could differ between two runs is fixed: the time every file carries (the
# last commit's), the time zone that zip times are written in, the modes new files get, the
# language of the tools, and the order of directory listings (the archives are re-packed).
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C.UTF-8
umask 022
export NODE_PATH=/usr/share/nodejs # Emscripten's Node modules, as the web preset sets it
builds=build/release
step="starting"
trap 'echo "release: FAILED at: $step" >&2' ERR

rm -rf "$builds" dist
mkdir -p "$builds" dist
for preset in default linux-arm64 linux-armhf windows-x64 windows-x86 web; do
  folder=$builds/$preset
  step="configure $preset"
  echo "== $step"
  cmake --preset "$preset" -B "$folder" -DBUILD_TESTING=OFF >"$folder.log" 2>&1 ||
    { cat "$folder.log" >&2; false; }
  step="build $preset"
  echo "== $step"
  cmake --build "$folder" >>"$folder.log" 2>&1 || { cat "$folder.log" >&2; false; }
  step="package $preset"
  echo "== $step"
  cpack --config "$folder/CPackConfig.cmake" -B "$folder" >>"$folder.log" 2>&1 ||
    { cat "$folder.log" >&2; false; }
  for archive in "$folder"/*.tar.gz "$folder"/*.zip "$folder"/*.deb; do
    [ -e "$archive" ] || continue
    step="re-pack $(basename "$archive")"
    tools/repack.py "$archive" "dist/$(basename "$archive")"
  done
done
step="checksums"
(cd dist && sha256sum -- * >SHA256SUMS)
cat dist/SHA256SUMS

#!/usr/bin/env bash
# Checks that a release can be made again, byte for byte: tools/release.sh runs twice on the
# current commit, in two fresh clones on two file systems (the build folder, and /dev/shm,
# where directory order differs), the second with another umask, another time zone and later.
# The two SHA256SUMS must be identical (where they are not, diffoscope shows the first file
# that differs); then the checksums must verify and each archive hold what its tests require.
# Usage: tools/check_release.sh   (from a checkout whose changes are committed)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
work=$top/build/release-check
memory=$(mktemp -d /dev/shm/rurarove-release-XXXXXX)
trap 'rm -rf "$memory"' EXIT
rm -rf "$work"
mkdir -p "$work"
git clone -q "$top" "$work/first"
git clone -q "$top" "$memory/second"

(cd "$work/first" && umask 022 && TZ=UTC tools/release.sh)
sleep 1
(cd "$memory/second" && umask 077 && TZ=Pacific/Chatham tools/release.sh)

first=$work/first/dist
second=$memory/second/dist
if ! cmp -s "$first/SHA256SUMS" "$second/SHA256SUMS"; then
  diff "$first/SHA256SUMS" "$second/SHA256SUMS" || true
  differing=$(diff "$first/SHA256SUMS" "$second/SHA256SUMS" | sed -n 's/^< [0-9a-f]*  //p' |
    head -n 1 || true)
  if [ -n "$differing" ] && [ -e "$second/$differing" ]; then
    diffoscope --text - "$first/$differing" "$second/$differing" | head -n 100 || true
  fi
  echo "release check: two releases of the same commit differ" >&2
  exit 1
fi
(cd "$first" && sha256sum -c SHA256SUMS)

# Each archive as its tests check it in the build.
archive_objdump() {
  case $1 in
    *-Linux-x86_64.tar.gz) echo objdump ;;
    *-Linux-aarch64.tar.gz) echo aarch64-linux-gnu-objdump ;;
    *-Linux-armv7l.tar.gz) echo arm-linux-gnueabihf-objdump ;;
    *-Windows-x86_64.zip) echo x86_64-w64-mingw32-objdump ;;
    *-Windows-i686.zip) echo i686-w64-mingw32-objdump ;;
  esac
}
for archive in "$first"/*.tar.gz "$first"/*.zip; do
  case $archive in
    *-web.zip) program=rurarove.html readme= ;;
    *.zip) program=rurarove.exe readme=README.txt ;;
    *) program=rurarove readme=README.md ;;
  esac
  cmake -DARCHIVE="$archive" -DWORK="$work/contents" -DOBJDUMP="$(archive_objdump "$archive")" \
    -DPROGRAM="$program" -DREADME="$readme" -P tests/check_archive.cmake
done
for package in "$first"/*.deb; do
  name=$(basename "$package" .deb)
  IFS=_ read -r _ version architecture <<<"$name"
  cmake -DPACKAGE="$package" -DVERSION="$version" -DARCHITECTURE="$architecture" \
    -P tests/check_debian.cmake
done
echo "release check: $(($(wc -l <"$first/SHA256SUMS"))) files, identical in both runs"

#!/usr/bin/env bash
# Checks that a release can be made again, byte for byte, on another machine: the release's
# files are built twice from the current commit (tools/release.sh --check, which builds exactly
# what a release builds, also between releases), in two fresh clones that differ in everything
# a second machine could differ in: the path and the file system (the build folder, and
# /dev/shm, where directory order differs), the umask, the time zone and locale the caller set,
# the time, the user (an unprivileged one), the host name and the number of CPUs. The two
# SHA256SUMS must be identical (where they are not, diffoscope shows the first file that
# differs); then the checksums must verify and each archive hold what its tests require.
# Usage: tools/check_release.sh   (as root, from a checkout whose changes are committed)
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

echo "== first build: as $(id -un), $(hostname), $(nproc) CPUs, umask 022, TZ=UTC, LC_ALL=C"
(cd "$work/first" && umask 022 && TZ=UTC LC_ALL=C tools/release.sh --check)
sleep 1

# The second build runs as another user, who owns the clone (git refuses a repository owned by
# someone else) and has a home and a temporary folder of their own: on some machines only root
# may write in /tmp, where dpkg-deb makes its files when no TMPDIR names another.
stranger=nobody
mkdir "$memory/tmp"
chown -R "$stranger" "$memory"
second_build="cd '$memory/second' && umask 077 &&
  HOME='$memory' TMPDIR='$memory/tmp' TZ=America/New_York LC_ALL= LANG=C.UTF-8 \
  LC_TIME=en_US.UTF-8 taskset -c 0 tools/release.sh --check"
as_stranger=(setpriv --reuid="$stranger" --regid="$(id -g "$stranger")" --clear-groups
  --reset-env bash -c "$second_build")
if unshare -u true 2>/dev/null; then
  echo "== second build: as $stranger, host name rurarove-check, 1 CPU, umask 077," \
    "TZ=America/New_York, LANG=C.UTF-8"
  unshare -u bash -c 'hostname rurarove-check && exec "$@"' bash "${as_stranger[@]}"
else
  echo "NOTE: no UTS namespace can be made here (unshare -u failed): the second build keeps" \
    "this host name, $(hostname)"
  echo "== second build: as $stranger, 1 CPU, umask 077, TZ=America/New_York, LANG=C.UTF-8"
  "${as_stranger[@]}"
fi

first=$work/first/build/release/unreleased
second=$memory/second/build/release/unreleased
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

# What a release holds: the files tools/release_files.txt lists, BUILDINFO naming this commit.
version=$(sed -n 's/^Version: //p' "$first/BUILDINFO") # the project's, as the release took it
# The release's files as the list has them, X.Y.Z as this version: name, preset, reader, objdump.
release_files() {
  sed -e '/^#/d' -e '/^ *$/d' -e "s/X\.Y\.Z/$version/" tools/release_files.txt
}
expected=$(release_files | awk '{ print $1 }' | LC_ALL=C sort)
made=$(cd "$first" && ls)
if [ "$made" != "$expected" ]; then
  printf 'release check: the release must hold exactly:\n%s\nit holds:\n%s\n' "$expected" "$made" >&2
  exit 1
fi
if ! grep -qx "Commit: $(git rev-parse HEAD)" "$first/BUILDINFO" ||
  grep -qwF -e "$top" -e "$memory" -e "$(hostname)" "$first/BUILDINFO"; then
  echo "release check: BUILDINFO must name this commit and no path or host:" >&2
  cat "$first/BUILDINFO" >&2
  exit 1
fi

# Each archive as its tests check it in the build.
while read -r name _ reader objdump; do
  case $name in
    *.tar.gz | *.zip) ;;
    *) continue ;;
  esac
  case $reader in
    web) program=rurarove.html readme=README.txt ;;
    windows) program=rurarove.exe readme=README.txt ;;
    *) program=rurarove readme=README.md ;;
  esac
  [ "$objdump" != - ] || objdump=
  archive=$first/$name
  # An archive lists each name once (CPack's own archives list a folder once per file in it).
  twice=$(python3 -c 'import sys, tarfile, zipfile
name = sys.argv[1]
listed = zipfile.ZipFile(name).namelist() if name.endswith(".zip") else tarfile.open(name).getnames()
print(" ".join(sorted({n for n in listed if listed.count(n) > 1})))' "$archive" </dev/null)
  if [ -n "$twice" ]; then
    echo "release check: $name lists more than once: $twice" >&2
    exit 1
  fi
  cmake -DARCHIVE="$archive" -DWORK="$work/contents" -DOBJDUMP="$objdump" \
    -DPROGRAM="$program" -DREADME="$readme" -DPLATFORM="$reader" -DVERSION="$version" \
    -DPYTHON=python3 -DUSERTEXT="$top/doc/usertext.py" -P tests/check_archive.cmake </dev/null
done < <(release_files)
for package in "$first"/*.deb; do
  name=$(basename "$package" .deb)
  IFS=_ read -r _ version architecture <<<"$name"
  cmake -DPACKAGE="$package" -DWORK="$work/package" -DVERSION="$version" \
    -DARCHITECTURE="$architecture" -DPYTHON=python3 -DUSERTEXT="$top/doc/usertext.py" \
    -P tests/check_debian.cmake
done
echo "release check: $(($(wc -l <"$first/SHA256SUMS"))) files, identical in both builds"

# A version already released is made again only from its own commit: elsewhere the release
# command refuses it and names that commit.
while read -r released commit _; do
  [ "$commit" != "$(git rev-parse HEAD)" ] || continue
  if said=$(cd "$work/first" && tools/release.sh "$released" 2>&1) || ! grep -qF "$commit" <<<"$said"; then
    printf 'release check: tools/release.sh %s must refuse here and name %s; it said:\n%s\n' \
      "$released" "$commit" "$said" >&2
    exit 1
  fi
done < <(grep -v '^#' tools/releases.txt)
echo "release check: every recorded release refused here, each naming its commit"

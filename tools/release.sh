#!/usr/bin/env bash
# Releases, cut one way only. A version is prepared, reviewed and committed; the release is then
# made from that commit and nothing else, so that one version always names the same files.
#
#   tools/release.sh --prepare X.Y.Z   moves CHANGELOG.md's [Unreleased] entries under
#                                      "## [X.Y.Z] - today" and sets PROJECT_VERSION; commits
#                                      nothing: review the change and commit it yourself
#   tools/release.sh [X.Y.Z]           makes every release file from the committed tree into
#                                      dist/; refuses uncommitted changes to tracked files, an
#                                      [Unreleased] section that holds entries, and a version
#                                      (X.Y.Z, or else the project's) that tools/releases.txt
#                                      records as made from another commit; prints the line
#                                      that records the release made
#   tools/release.sh --check           makes the same files without those refusals, into
#                                      build/release/unreleased/: what CI compares between
#                                      releases. They are no release and are never published.
#
# The files are those tools/release_files.txt lists: the archives for each system, each from a
# fresh build folder with the preset it names, a preset CI tests, and the test suites off;
# BUILDINFO (the commit and the Debian packages that made them) and SHA256SUMS. Two runs on the
# same commit give the same bytes, wherever, whenever and by whomever they run. A run stops at
# the first step that fails and names it; dist/ is replaced only once every file is made, so a
# failed run leaves the last good one in place.
# A release is run in a fresh clone of its commit (RELEASING.md): a working checkout can hold
# untracked files that change a build, such as a CMakeUserPresets.json, which cmake --preset
# reads by itself, and only changes to tracked files are refused here.
# Needs the Debian packages in tools/packages/release.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

usage="usage: tools/release.sh [X.Y.Z | --prepare X.Y.Z | --check]"
mode=release
asked=
case ${1:-} in
  "") ;;
  --check) mode=check ;;
  --prepare) mode=prepare ;;
  *)
    if ! [[ $1 =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]]; then
      echo "$usage" >&2
      exit 2
    fi
    asked=$1
    ;;
esac

# The entries under [Unreleased]: every line up to the next release's heading that says anything.
unreleased_entries() {
  awk '/^## \[Unreleased\]/ { inside = 1; next } /^## \[/ { inside = 0 } inside && NF' CHANGELOG.md
}
project_version() {
  sed -n 's/^project(rurarove VERSION \([0-9][0-9.]*\) .*/\1/p' CMakeLists.txt
}
# The record of release $1 in tools/releases.txt: "VERSION COMMIT SHA256", or nothing.
recorded() {
  awk -v version="$1" '$1 == version { print; exit }' tools/releases.txt
}
tracked_changes() {
  git status --porcelain --untracked-files=no
}
# Stops, saying $1, when tracked files have uncommitted changes (an untracked file is no change).
refuse_uncommitted() {
  if [ -n "$(tracked_changes)" ]; then
    echo "release: refused: tracked files have uncommitted changes; $1:" >&2
    tracked_changes >&2
    exit 1
  fi
}

if [ "$mode" = prepare ]; then
  version=${2:-}
  if ! [[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]]; then
    echo "$usage" >&2
    exit 2
  fi
  refuse_uncommitted "commit or stash them first, so that the preparation is a change of its own"
  if [ -z "$(unreleased_entries)" ]; then
    echo "release: CHANGELOG.md's [Unreleased] section is empty: there is nothing to release" >&2
    exit 1
  fi
  if grep -q "^## \[$version\]" CHANGELOG.md; then
    echo "release: CHANGELOG.md already has a release $version" >&2
    exit 1
  fi
  # The entries move under the new release's heading; [Unreleased] stays, empty, above it.
  today=$(date +%Y-%m-%d)
  awk -v heading="## [$version] - $today" '
    /^## \[Unreleased\]/ { print; print ""; print heading; next } { print }' CHANGELOG.md \
    >CHANGELOG.md.new
  mv CHANGELOG.md.new CHANGELOG.md
  sed -i "s/^project(rurarove VERSION [0-9][0-9.]* /project(rurarove VERSION $version /" \
    CMakeLists.txt
  if [ "$(project_version)" != "$version" ]; then
    echo "release: could not set PROJECT_VERSION in CMakeLists.txt" >&2
    exit 1
  fi
  echo "Prepared $version, dated $today: CHANGELOG.md and CMakeLists.txt are changed, nothing is"
  echo "committed. Review them (git diff), commit them, then run tools/release.sh."
  exit 0
fi

if [ "$mode" = release ]; then
  version=${asked:-$(project_version)}
  read -r _ recorded_commit _ <<<"$(recorded "$version")" || true
  if [ -n "${recorded_commit:-}" ] && [ "$recorded_commit" != "$(git rev-parse HEAD)" ]; then
    echo "release: refused: $version was released from commit $recorded_commit" \
      "(tools/releases.txt), not from this one ($(git rev-parse --short HEAD)). To make it" \
      "again, check that commit out and run tools/release.sh there: git checkout $recorded_commit" >&2
    exit 1
  fi
  if [ "$version" != "$(project_version)" ]; then
    echo "release: refused: this commit is version $(project_version), not $version" >&2
    exit 1
  fi
  refuse_uncommitted "a release is made only from a commit. Commit or stash them, then run it again"
  if [ -n "$(unreleased_entries)" ]; then
    echo "release: refused: CHANGELOG.md's [Unreleased] section holds entries, which would" \
      "ship under version $(project_version) without being listed in it. Run" \
      "tools/release.sh --prepare X.Y.Z, review and commit that, then run tools/release.sh" \
      "again. (tools/release.sh --check builds the same files for a check, as no release.)" >&2
    exit 1
  fi
fi

# Everything that could differ between two runs is pinned here, whatever the caller's
# environment: the time every file carries (the last commit's), the time zone that zip times
# are written in, the modes new files get, the language of the tools, and the order of
# directory listings (the archives are re-packed).
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C.UTF-8 LANGUAGE=
unset LANG
umask 022
builds=build/release
collected=$builds/collected
step="starting"
trap 'echo "release: FAILED at: $step" >&2' ERR

rm -rf "$builds"
mkdir -p "$builds" "$collected"
# Each preset that builds a release file, once, in the list's order.
presets=$(awk '!/^#/ && NF && $2 != "-" && !seen[$2]++ { print $2 }' tools/release_files.txt)
for preset in $presets; do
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
    tools/repack.py "$archive" "$collected/$(basename "$archive")"
  done
done
step="BUILDINFO"
tools/buildinfo.py tools/packages/release.txt "$(project_version)" "$(git rev-parse HEAD)" \
  >"$collected/BUILDINFO"
step="checksums"
(cd "$collected" && sha256sum -- * >SHA256SUMS)

if [ "$mode" = check ]; then
  rm -rf "$builds/unreleased"
  mv "$collected" "$builds/unreleased"
  cat "$builds/unreleased/SHA256SUMS"
  echo "NOT A RELEASE: a check build of $(git rev-parse --short HEAD), in $builds/unreleased/;" \
    "never publish these files."
else
  step="replace dist/"
  rm -rf dist
  mv "$collected" dist
  cat dist/SHA256SUMS
  echo "Release $version of $(git rev-parse --short HEAD) is in dist/. Its line in" \
    "tools/releases.txt, to be added once it is published, or, for a release made again, the" \
    "line that must stand there already:"
  echo "$version $(git rev-parse HEAD) $(sha256sum <dist/SHA256SUMS | cut -d ' ' -f 1)"
fi

#!/usr/bin/env bash
# The fresh-machine check, which the release checklist runs (RELEASING.md): a minimal Debian 12,
# made by mmdebstrap in a temporary folder from this machine's own package sources, with sudo
# and the package lists of an installed system, where the documented commands are followed word
# for word, as they stand in the clone: README.md's (building and running the program, then the
# quick test) as root, in a clone of this checkout's commit; the same as an ordinary user, in a
# clone of its own, then the first hour's lint of CONTRIBUTING.md; last, CI's install step
# (.ci/install) as root. It names each step as it goes and stops at the first that fails,
# showing its output; whatever way it ends, it removes everything it made (each step runs in
# mount and process namespaces of its own, which take their mounts and processes with them).
# About five minutes, most of them downloads; CI does not run it.
# Usage: tools/check_fresh_machine.sh   (as root, from a checkout whose changes are committed;
# needs tools/packages/fresh.txt)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
if [ "$(id -u)" != 0 ] || ! command -v mmdebstrap >/dev/null; then
  echo "check_fresh_machine.sh: needs root and mmdebstrap (tools/packages/fresh.txt)" >&2
  exit 1
fi
work=$(mktemp -d)
root=$work/root
user=tester
cleanup() {
  # Nothing is mounted there outside the steps' namespaces; should anything be, keep it all.
  if grep -q " $work/" /proc/self/mountinfo; then
    echo "check_fresh_machine.sh: $work is still mounted on; left as it is" >&2
    return 1
  fi
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT

# The commands shown in the sections of a Markdown file whose headings are named: its lines
# indented by four spaces there.
commands() {
  local file=$1
  shift
  awk -v wanted="$(printf '%s\n' "$@")" '
    /^#+ / { title = $0; sub(/^#+ /, "", title); on = index("\n" wanted "\n", "\n" title "\n") > 0 }
    on && /^    [^ ]/ { sub(/^    /, ""); print }' "$file"
}

# Runs a command as a user of the fresh system, in that user's clone, by a login shell, with no
# input; mounts and processes end with it.
in_fresh() {
  # shellcheck disable=SC2016 # the shell that unshare starts expands them
  unshare --mount --pid --fork --kill-child --propagation private bash -c '
    set -e
    mount --rbind /dev "$1/dev"
    mount -t proc proc "$1/proc"
    mount -t sysfs sysfs "$1/sys"
    exec chroot "$1" runuser -l "$2" -c "cd ~/rurarove && $3"' bash "$root" "$1" "$2" </dev/null
}

step() {
  local name=$1 start=$SECONDS
  shift
  echo "== $name"
  if ! in_fresh "$@" >"$work/step.log" 2>&1; then
    tail -n 200 "$work/step.log"
    echo "FAILED: $name (above: the end of its output)"
    exit 1
  fi
  echo "   done in $((SECONDS - start)) s"
}

start=$SECONDS
echo "== a minimal Debian 12 in $root"
sources=()
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  if [ -f "$file" ]; then
    sources+=("$file")
  fi
done
mmdebstrap --quiet --mode=root --variant=minbase --include=sudo --skip=cleanup/apt/lists \
  bookworm "$root" "${sources[@]}"
cp /etc/resolv.conf "$root/etc/resolv.conf"
chroot "$root" useradd --create-home --shell /bin/bash "$user"
echo "$user ALL=(ALL) NOPASSWD: ALL" >"$root/etc/sudoers.d/$user"
chmod 440 "$root/etc/sudoers.d/$user"
git clone -q "$top" "$root/root/rurarove"
git clone -q "$top" "$root/home/$user/rurarove"
chroot "$root" chown -R "$user:$user" "/home/$user/rurarove"
echo "   done in $((SECONDS - start)) s"

# Every test as CI runs them takes long: its install step stands for it here.
readme=$(commands "$root/root/rurarove/README.md" "Build and run it" "Test it" | grep -vx 'bash .ci/run')
lint=$(commands "$root/root/rurarove/CONTRIBUTING.md" "Lint")
for who in root "$user"; do
  while read -r command; do
    step "README.md, as $who: $command" "$who" "$command"
  done <<<"$readme"
done
while read -r command; do
  step "CONTRIBUTING.md's lint, as $user: $command" "$user" "$command"
done <<<"$lint"
step "CI's install step, as root: bash .ci/install" root "bash .ci/install"
echo "== the fresh machine followed every step in $((SECONDS - start)) s"

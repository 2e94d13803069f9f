#!/bin/sh
# Unpacks Wine's 32-bit Windows DLLs into DEST/i386-windows, for running 32-bit programs under
# Debian's 64-bit Wine (its wow64 mode), and leaves them there for later runs:
#   wine-i386-dlls.sh DEST      then run Wine with WINEDLLPATH=DEST
# They come from the i386 libwine package of the installed Wine's version. That package is only
# downloaded and unpacked here, never installed: installing it, or wine32, replaces Wine's
# loader, and Wine no longer starts at all.
set -eu
dest=$1
if [ -f "$dest/i386-windows/ntdll.dll" ]; then
  exit 0
fi
version=$(dpkg-query -W -f='${Version}' libwine)
work=$dest.download
rm -rf "$work" "$dest" "$dest.partial"
mkdir -p "$work/lists/partial" "$work/cache/archives/partial"
# A private apt for one architecture: its own lists and cache, no view of what is installed.
set -- -q -o APT::Architecture=i386 -o APT::Architectures::=i386 \
  -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache" \
  -o Dir::State::Status=/dev/null -o Debug::NoLocking=1 -o APT::Sandbox::User=root
apt-get "$@" update >/dev/null
(cd "$work" && apt-get "$@" download "libwine:i386=$version" >/dev/null)
mkdir -p "$dest.partial"
dpkg-deb --fsys-tarfile "$work"/libwine_*_i386.deb |
  tar -x -C "$dest.partial" --strip-components=5 ./usr/lib/i386-linux-gnu/wine/i386-windows/
# Without their symbols the DLLs take a quarter of the space (about 150 MB instead of 550).
find "$dest.partial/i386-windows" -type f \( -name '*.dll' -o -name '*.exe' \) -print0 |
  xargs -0 -n 64 i686-w64-mingw32-strip --strip-unneeded
rm -rf "$work"
mv "$dest.partial" "$dest"

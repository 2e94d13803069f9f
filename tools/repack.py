#!/usr/bin/env python3
"""Packs a release archive again so that the same contents always give the same bytes: members
in sorted order, each dated SOURCE_DATE_EPOCH (in UTC), owned by root, with the modes of a
release (folders and programs 0755, other files 0644), and a gzip header with no file name and
SOURCE_DATE_EPOCH as its time.
A tar.gz and a zip are rewritten here; a Debian package is rebuilt by dpkg-deb, which sorts and
dates its members the same way.

Usage: repack.py ARCHIVE OUTPUT   (ARCHIVE: .tar.gz, .zip or .deb; SOURCE_DATE_EPOCH set)
"""
import gzip
import io
import os
import stat
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile

EPOCH = int(os.environ["SOURCE_DATE_EPOCH"])


def release_mode(is_dir, mode):
    return 0o755 if is_dir or mode & 0o111 else 0o644


def repack_tar(source, target):
    with tarfile.open(source, "r:gz") as old:
        # CPack lists a folder once for each file installed under it; one entry per name is
        # what unpacking leaves, and what a strict unpacker or a diff of listings expects.
        by_name = {member.name.rstrip("/"): member for member in old.getmembers()}
        members = [by_name[name] for name in sorted(by_name)]
        raw = io.BytesIO()
        with gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=EPOCH, compresslevel=9) as z:
            with tarfile.open(fileobj=z, mode="w", format=tarfile.GNU_FORMAT) as new:
                for member in members:
                    data = old.extractfile(member) if member.isfile() else None
                    member.mtime = EPOCH
                    member.uid = member.gid = 0
                    member.uname = member.gname = "root"
                    member.mode = release_mode(member.isdir(), member.mode)
                    new.addfile(member, data)
    with open(target, "wb") as f:
        f.write(raw.getvalue())


def repack_zip(source, target):
    when = time.gmtime(EPOCH)[:6]
    with zipfile.ZipFile(source) as old, zipfile.ZipFile(target, "w") as new:
        for info in sorted(old.infolist(), key=lambda entry: entry.filename):
            is_dir = info.is_dir()
            fresh = zipfile.ZipInfo(info.filename, date_time=when)
            fresh.create_system = 3  # Unix, so that the modes below are read
            mode = release_mode(is_dir, info.external_attr >> 16)
            fresh.external_attr = ((stat.S_IFDIR if is_dir else stat.S_IFREG) | mode) << 16 | (
                0x10 if is_dir else 0)  # the second: MS-DOS's folder flag
            fresh.compress_type = zipfile.ZIP_STORED if is_dir else zipfile.ZIP_DEFLATED
            new.writestr(fresh, b"" if is_dir else old.read(info), compresslevel=9)


def repack_deb(source, target):
    with tempfile.TemporaryDirectory() as work:
        tree = os.path.join(work, "tree")
        subprocess.run(["dpkg-deb", "--raw-extract", source, tree], check=True)
        for folder, dirs, files in os.walk(tree):
            for name in dirs + files:
                path = os.path.join(folder, name)
                mode = os.lstat(path).st_mode
                os.chmod(path, release_mode(stat.S_ISDIR(mode), mode))
        os.chmod(tree, 0o755)
        # CPack measures the size with the folders' sizes on the disk it built on, which differ
        # between file systems: counted again as dpkg-gencontrol counts, from the contents alone.
        size = 0
        for folder, dirs, files in os.walk(tree):
            if os.path.relpath(folder, tree).split(os.sep)[0] == "DEBIAN":
                continue
            size += len(dirs) + sum(-(-os.lstat(os.path.join(folder, name)).st_size // 1024)
                                    for name in files)
        control = os.path.join(tree, "DEBIAN", "control")
        with open(control, encoding="utf-8") as f:
            fields = ["Installed-Size: %d" % size if line.startswith("Installed-Size:") else line
                      for line in f.read().splitlines()]
        with open(control, "w", encoding="utf-8") as f:
            f.write("\n".join(fields) + "\n")
        subprocess.run(["dpkg-deb", "--root-owner-group", "-Zxz", "--build", tree, target],
                       check=True, stdout=subprocess.DEVNULL)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    source, target = sys.argv[1:]
    if source.endswith(".tar.gz"):
        repack_tar(source, target)
    elif source.endswith(".zip"):
        repack_zip(source, target)
    elif source.endswith(".deb"):
        repack_deb(source, target)
    else:
        sys.exit("%s: not a release archive" % source)


if __name__ == "__main__":
    main()

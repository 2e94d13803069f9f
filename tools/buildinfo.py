#!/usr/bin/env python3
"""Writes a release's BUILDINFO: the source commit and the exact Debian package versions of
everything that shaped its bytes, as Debian's .buildinfo lists them: the packages a release
needs (tools/packages/release.txt) and, recursively, everything they depend on that is
installed. It names no date, host, user or path, so that two builds of one commit on machines
with the same packages give the same file.

Usage: buildinfo.py PACKAGE_LIST VERSION COMMIT   (prints BUILDINFO)
"""
import re
import subprocess
import sys

FIELDS = ["Package", "Architecture", "Version", "db:Status-Status", "Provides", "Depends",
          "Pre-Depends"]


def installed():
    """Every installed package: name -> list of (architecture, version, depends), and virtual
    name -> names of the installed packages that provide it."""
    listing = subprocess.run(
        ["dpkg-query", "-W", "-f", "\t".join("${%s}" % field for field in FIELDS) + "\n"],
        check=True, capture_output=True, text=True, env={"LC_ALL": "C.UTF-8", "PATH": "/usr/bin:/bin"}
    ).stdout
    packages, provided = {}, {}
    for line in listing.splitlines():
        name, arch, version, status, provides, depends, pre_depends = line.split("\t")
        if status != "installed":
            continue
        packages.setdefault(name, []).append((arch, version, ", ".join(
            part for part in (depends, pre_depends) if part)))
        for virtual in names(provides):
            provided.setdefault(virtual, set()).add(name)
    return packages, provided


def names(relation_field):
    """Every package name a Depends-style field mentions, alternatives included."""
    found = []
    for relation in filter(None, (part.strip() for part in relation_field.split(","))):
        for alternative in relation.split("|"):
            name = re.match(r"\s*([a-z0-9][a-z0-9+.-]*)", alternative)
            if name:
                found.append(name.group(1))
    return found


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    package_list, version, commit = sys.argv[1:]
    with open(package_list, encoding="utf-8") as f:
        wanted = f.read().split()
    packages, provided = installed()
    missing = [name for name in wanted if name not in packages]
    if missing:
        sys.exit("buildinfo: not installed: %s (see tools/packages/release.txt)" % " ".join(missing))
    seen, todo = set(), list(wanted)
    while todo:
        name = todo.pop()
        # A relation is met by the package of that name or by one that provides it; an
        # alternative that is not installed shaped nothing.
        for real in ([name] if name in packages else []) + sorted(provided.get(name, ())):
            if real in seen:
                continue
            seen.add(real)
            for _, _, depends in packages[real]:
                todo.extend(names(depends))
    lines = ["Format: 1.0", "Source: rurarove", "Version: " + version, "Commit: " + commit,
             "Installed-Build-Depends:"]
    entries = ["%s:%s (= %s)" % (name, arch, package_version) if arch not in ("all", "") else
               "%s (= %s)" % (name, package_version)
               for name in sorted(seen) for arch, package_version, _ in sorted(packages[name])]
    lines += [" " + entry + ("," if i < len(entries) - 1 else "") for i, entry in enumerate(entries)]
    print("\n".join(lines))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes CHANGELOG.md (Keep a Changelog) as the Debian changelog of a native package, so that
the package's changelog.gz says what CHANGELOG.md says and is never kept by hand.
Usage: debian_changelog.py CHANGELOG.md "NAME <EMAIL>" OUTPUT"""
import datetime
import email.utils
import re
import sys
import textwrap


def releases(markdown):
    """(version, date, [(section, change)]) for each release, newest first."""
    found = []
    section = None
    for line in markdown.splitlines():
        heading = re.match(r"^## \[([0-9.]+)\] - (\d{4}-\d{2}-\d{2})$", line)
        if heading:
            found.append((heading.group(1), heading.group(2), []))
        elif line.startswith("### ") and found:
            section = line[4:].strip()
        elif line.startswith("- ") and found:
            found[-1][2].append((section, line[2:].strip()))
        elif line.startswith("  ") and line.strip() and found and found[-1][2]:
            last_section, change = found[-1][2][-1]
            found[-1][2][-1] = (last_section, change + " " + line.strip())
    return found


def main():
    source, maintainer, target = sys.argv[1:]
    with open(source, encoding="utf-8") as f:
        found = releases(f.read())
    if not found:
        sys.exit("%s: no release" % source)
    entries = []
    for age, (version, date, changes) in enumerate(reversed(found)):
        # Releases on the same day stay in order: each is a second after the one before.
        when = datetime.datetime.strptime(date, "%Y-%m-%d").replace(
            tzinfo=datetime.timezone.utc) + datetime.timedelta(seconds=age)
        lines = ["rurarove (%s) unstable; urgency=medium" % version, ""]
        for section, change in changes:
            text = re.sub(r"`([^`]*)`", r"\1", "%s: %s" % (section, change))
            lines += textwrap.wrap(text, 78, initial_indent="  * ", subsequent_indent="    ",
                                   break_on_hyphens=False)
        lines += ["", " -- %s  %s" % (maintainer, email.utils.format_datetime(when)), ""]
        entries.insert(0, "\n".join(lines))
    with open(target, "w", encoding="utf-8") as f:
        f.write("\n".join(entries))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Fills the page's Content-Security-Policy with the hashes of its own inline scripts and
styles, so that the browser runs exactly those and nothing else.
Usage: seal.py UNSEALED.html SEALED.html"""
import base64
import hashlib
import re
import sys


def hashes(html, tag):
    found = re.findall(r"<%s>(.*?)</%s>" % (tag, tag), html, re.S)
    if not found:
        sys.exit("no inline <%s> in the page" % tag)
    return " ".join("'sha256-%s'" % base64.b64encode(hashlib.sha256(body.encode()).digest()).decode()
                    for body in found)


def main():
    source, target = sys.argv[1:]
    with open(source, encoding="utf-8") as f:
        html = f.read()
    if html.count("{{SCRIPT_HASHES}}") != 1 or html.count("{{STYLE_HASHES}}") != 1:
        sys.exit("the page's policy has no places for the hashes")
    sealed = (html.replace("{{SCRIPT_HASHES}}", hashes(html, "script"))
              .replace("{{STYLE_HASHES}}", hashes(html, "style")))
    with open(target, "w", encoding="utf-8", newline="") as f:
        f.write(sealed)


if __name__ == "__main__":
    main()

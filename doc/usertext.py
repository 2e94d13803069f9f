#!/usr/bin/env python3
"""Makes the texts that ship to users from the Markdown files beside this script, and checks
them.

The readers are the users of each download and the manual page's: `windows` (README.txt in
the Windows zips), `web` (README.txt in the web zip), `linux` (README.md in the Linux tar.gz
and Debian package), `manual` (the manual page, rurarove.1) and `debian` (the Debian package's
description). Each reader's text is the files READERS lists for it, whole and in that order:
which part a reader gets is decided there and only there. A file holds what is true for every
reader it is listed for, and each fact stands in one file. Where readers differ, each has a
file of its own, with a heading of its own (the Windows and the Linux steps, the tar.gz's
desktop entry, the web page's own promises, each system's checksum command).

Making a text: the files are joined with a blank line between them and, for a readme, a
title with the version before them. `X.Y.Z` becomes the version everywhere; in a zip's readme
the checksum step's example, the 64-bit Windows zip, becomes the zip that the readme ships in,
so that each zip's readme names its own zip. Then lowdown renders the text, with smart quotes
off, since quotes and three dots must stay as the program prints them and the reader types
them:
- README.txt: plain text 78 characters wide, which Notepad shows without wrapping, with
  Windows line ends;
- README.md: the joined Markdown itself;
- the manual page: roff for the man macros, its own head and tail (NAME, SYNOPSIS, EXIT
  STATUS, FILES, SEE ALSO) around the Linux reader's text less the download steps; README's
  sections (##) are its sections and its subsections (###) the page's. Code is then set in
  bold, as a manual page shows what to type, since mandoc knows no font C; the paragraph that
  lowdown starts right after a heading is dropped, since a heading starts one and mandoc warns
  of the second; code blocks are indented, as in the readmes;
- the Debian description: plain text 72 characters wide, which CPack puts in the package's
  control file at package time (cmake/CPackPerGenerator.cmake).

A link in plain text and in roff shows as its title alone. So that every link works on GitHub,
in README.md and in every text the file is joined into, a link may only lead to a heading of
its own file; another file's section is named by its heading in quotes ("Short files"), which
reads the same in every format. Where each download can be had is said in the repository's
README.md alone: a download's reader already has it.

Checking a text, as ctest does with every text that is built and shipped, holds it to facts
whose source is elsewhere, never to a sentence of its own: it must tell every message the
program can show its reader (taken from the tests' table, tests/dialogue_cases.py; the page
never shows the usage hint), its reader's own steps (the commands, keys and files of its system)
and none of another's, the words of what Windows, the desktop and the page show, as they show
them, and in a readme the licence's name (LICENSE), the download's files and the release's
checksum files (tools/release_files.txt); no maintainers' text and no placeholder; a section
named in quotes must be one its text holds,
and a link must lead to a heading of its own file; README.txt must have CR LF line ends, no
line wider than 78 characters and no Markdown left; the manual page, as mandoc shows it, no
line wider than 80.

Usage:
  usertext.py make READER OUTPUT --version X.Y.Z [--download ZIP] [--date YYYY-MM-DD]
  usertext.py check READER FILE --version X.Y.Z [--download ZIP]
  usertext.py check-all FOLDER --version X.Y.Z --date YYYY-MM-DD
A zip's reader (windows, web) needs --download, the zip's file name; the manual page needs
--date, the release's. check-all makes and checks every reader's text into FOLDER, for each
download; the debian reader is checked as `dpkg-deb -f PACKAGE Description` prints it.
"""
import argparse
import json
import os
import re
import subprocess
import sys

DOC = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(DOC)
# The program's messages are read from the tests' table of them.
sys.path.insert(0, os.path.join(TOP, "tests"))

READERS = {
    "windows": ["about", "windows", "the-file", "the-file-windows", "dialogue", "lines", "input",
                "promises", "windows-promises", "short-files", "trying", "standin-windows",
                "trying-windows", "checking", "checking-windows", "licence"],
    "linux": ["about", "linux", "running", "desktop", "desktop-tar", "the-file", "the-file-linux",
              "dialogue", "lines", "input", "promises", "linux-promises", "short-files", "trying",
              "standin-linux", "trying-linux", "checking", "checking-linux", "licence"],
    "web": ["about", "web", "dialogue", "web-page", "short-files", "trying", "standin-linux",
            "standin-windows", "trying-web", "checking", "checking-linux", "checking-windows",
            "licence"],
    "manual": ["manual-head", "about", "running", "desktop", "the-file", "the-file-linux",
               "dialogue", "lines", "input", "promises", "linux-promises", "short-files", "trying",
               "standin-linux", "trying-linux", "manual-tail"],
    "debian": ["about"],
}
README_READERS = ("windows", "linux", "web")
ZIP_READERS = ("windows", "web")
TEXT_WIDTH = 78  # README.txt
MANUAL_WIDTH = 80  # the manual page as a terminal shows it
DESCRIPTION_WIDTH = 72


def release_files():
    """The release's files as tools/release_files.txt lists them: (name, reader) each, X.Y.Z
    in the name, the reader whose readme the file holds or "-"."""
    with open(os.path.join(TOP, "tools", "release_files.txt"), encoding="utf-8") as file:
        return [tuple(line.split()[0:3:2]) for line in file
                if line.strip() and not line.startswith("#")]


# The page's own words (web/page/words.json) that its readers are told: the button that opens the
# file chooser, and the one that allows editing a dropped file ("Allow editing NAME").
with open(os.path.join(TOP, "web", "page", "words.json"), encoding="utf-8") as words:
    PAGE_WORDS = json.load(words)
CHOOSE = PAGE_WORDS["shell"]["pick"]
ALLOW = PAGE_WORDS["permission"]["button"].partition("{name}")[0].strip()

# The checksum step's example in doc/checking-windows.md names the first Windows zip; in each
# zip's readme it becomes that zip.
EXAMPLE_ZIP = next(name for name, reader in release_files() if reader == "windows")

# Every text: nothing of the maintainers' (builds, this folder, the old marker language) and no
# placeholder left.
NOT_FOR_USERS = ["cmake", "apt-get", "--preset", "build/", "<!--", "VERSION", "DOWNLOAD",
                 "CONTRIBUTING", "RELEASING", "not published yet", "guide.md", "README.md#", "X.Y.Z",
                 ".md#", "usertext"]
# What a Linux desktop's user must be told: the desktop's "Open With", and the entry it needs.
# Then the words of the Linux desktop entry and of the Windows warning, which no other reader's
# text may hold.
DESKTOP = ['"Open With"', "/usr/share/applications/rurarove.desktop"]
LINUX_DESKTOP = ["Open With", "rurarove.desktop", "update-desktop-database"]
SMARTSCREEN = ["SmartScreen", "Run anyway", "Unblock", "Smart App Control"]
# What each reader must be told, each in the words that its reader types or sees elsewhere: the
# commands, keys and files of their own system, and the words of what Windows, the desktop and
# the page show ({version} and {download} filled in). Beside these, every text is checked for
# the program's messages, and each readme for the licence, the download's files and the
# release's checksums (wanted()).
WANTED = {
    "windows": ["`CHANGELOG.md`", 'rurarove.exe "C:\\path', "Ctrl-Z",
                "Get-FileHash {download}",
                # What Windows shows an unsigned program the first time, and the safe way on.
                "Windows protected your PC", "Microsoft Defender SmartScreen prevented an "
                "unrecognized app from starting. Running this app might put your PC at risk.",
                '"More info"', '"Publisher: Unknown publisher"', '"Run anyway"', '"Don\'t run"',
                '"Unblock"', "Smart App Control", "standin.bin"],
    "linux": ["`CHANGELOG.md`", "sudo apt install ./rurarove_{version}_ARCH.deb", "uname -m",
              "rurarove path/to/sonic2-autodemo.bin", "man rurarove",
              "man -l share/man/man1/rurarove.1.gz", "Ctrl-D",
              "sha256sum -c --ignore-missing SHA256SUMS", "ulimit -f", *DESKTOP,
              # The tar.gz's desktop entry put where the desktop finds it.
              "cp share/applications/rurarove.desktop ~/.local/share/applications/",
              'Exec="/home/me/my apps/rurarove-{version}-Linux-x86_64/bin/rurarove" %f',
              "update-desktop-database ~/.local/share/applications"],
    "web": ["`CHANGELOG.md`", "`rurarove.html`", CHOOSE, ALLOW,
            "Get-FileHash {download}", "standin.bin"],
    "manual": ["rurarove path/to/sonic2-autodemo.bin", "Ctrl-D", "ulimit -f", "standin.bin",
               *DESKTOP],
    "debian": [],
}
UNWANTED = {
    "windows": ["ulimit", "<&-", ">&-", "apt install", "uname -m", "dpkg", "sha256sum", "Ctrl-D",
                "bin/rurarove", "man rurarove", ".deb", ".tar.gz", "FUSE", "rurarove.html",
                CHOOSE, "-web.zip", *LINUX_DESKTOP],
    "linux": ["rurarove.exe", "C:\\path", "Explorer", "Command Prompt", "PowerShell",
              "Get-FileHash", "Ctrl-Z", "rurarove.html", CHOOSE, *SMARTSCREEN],
    "web": ["rurarove.exe", "bin/rurarove", "rurarove path/to", "Command Prompt", "apt install",
            "uname -m", "dpkg", "ulimit", "<&-", ">&-", "Ctrl-D", "Ctrl-Z", "| rurarove",
            "administrator", "-Windows-", *LINUX_DESKTOP, *SMARTSCREEN],
    "manual": ["apt install", "uname -m", "dpkg", ".deb", ".tar.gz", "sha256sum", "SHA256SUMS",
               "Get-FileHash", "this readme", "rurarove.exe", "Ctrl-Z", "rurarove.html",
               CHOOSE, *SMARTSCREEN,
               # The tar.gz's own step: the manual page's reader may have the Debian package.
               "update-desktop-database", "~/.local"],
    "debian": ["(see", "this readme"],
}
# Words whose every spelling is not for a person who drops files onto an .exe, and never a way
# past Windows' warning that weakens what protects the computer.
UNWANTED_IN_ANY_CASE = {"windows": ["linux", "wine", "standard input", "disable", "turn off",
                                    "switch off", "smartscreen off", "control off",
                                    "antivirus off", "defender off", "exclusion"]}


def fail(message):
    sys.exit(f"usertext.py: {message}")


def wanted(reader, version, download):
    """What the reader's shipped text must hold, beside the program's messages."""
    import dialogue_cases as cases

    words = [word.format(version=version, download=download) for word in WANTED[reader]]
    if reader == "debian":
        # What the readmes open with: the ROM as the program's messages name it, how the
        # program knows it and where the two bytes go.
        rom = cases.WRONG_IMAGE.decode().rsplit("the ", 1)[1].strip()
        return words + [rom, str(len(cases.SIGNATURE)), str(cases.SIGNATURE_AT),
                        str(cases.ZONE_AT), "0x%X" % cases.ZONE_AT,
                        str(cases.ACT_AT), "0x%X" % cases.ACT_AT]
    words.append(f"rurarove {version}")
    if reader in README_READERS:
        with open(os.path.join(TOP, "LICENSE"), encoding="utf-8") as file:
            words.append(file.readline().strip())  # the licence's name
        # The downloads: a zip's readme names its own zip, the Linux one every Linux file;
        # then the release's files that are no download, by which each is checked.
        files = [(name.replace("X.Y.Z", version), its) for name, its in release_files()]
        words += [download] if reader in ZIP_READERS else [
            name for name, its in files if its == reader]
        words += [name for name, its in files if its == "-"]
    return words


def messages(reader):
    """The lines the program prints, as the tests' table has them: those that the reader must be
    told of, and those that they must not. The page never shows the usage hint: it always has a
    file."""
    import dialogue_cases as cases

    def lines(*names):
        return [line.strip() for name in names for line in getattr(cases, name).decode().split("\n")
                if line.strip()]

    printed = lines("BANNER", "CANNOT_OPEN", "WRONG_IMAGE", "ZONE_PROMPT", "ACT_PROMPT", "NO_HEX",
                    "CANNOT_WRITE", "END")
    if reader == "web":
        return printed, lines("USAGE")
    return printed + lines("USAGE"), []


def source(name):
    with open(os.path.join(DOC, name + ".md"), encoding="utf-8") as file:
        return file.read()


def markdown(reader, version, download=None):
    """The reader's files joined, with the version and the zip's name filled in."""
    text = "\n\n".join(source(name).strip("\n") for name in READERS[reader]) + "\n"
    if reader in README_READERS:
        text = f"# rurarove X.Y.Z\n\n{text}"
    if reader in ZIP_READERS:
        text = text.replace(EXAMPLE_ZIP, download)
    return text.replace("X.Y.Z", version)


def run(command, data):
    try:
        return subprocess.run(command, input=data, capture_output=True, check=False)
    except FileNotFoundError:
        return fail(f"{command[0]} is not installed (Debian's package {command[0]})")


def lowdown(text, *options):
    done = run(["lowdown", "--parse-no-metadata", "--out-no-smarty", *options, "-"], text.encode())
    if done.returncode != 0 or done.stderr:
        fail(f"lowdown {' '.join(options)} (status {done.returncode}): {done.stderr.decode()}")
    return done.stdout.decode()


def make(reader, version, download=None, date=None):
    """The reader's text, as the bytes that ship."""
    text = markdown(reader, version, download)
    if reader == "linux":
        return text.encode()
    if reader == "manual":
        roff = lowdown(text, "-tman", "-s", "--nroff-nolinks", "-M", "title=RURAROVE", "-M",
                       "section=1", "-M", f"date={date}", "-M", f"source=rurarove {version}",
                       "-M", "volume=User Commands", "-M", "shiftheadinglevelby=-1")
        roff = roff.replace("\\fC", "\\fB")
        roff = re.sub(r"(\n\.S[HS]\n[^\n]*\n)\.LP\n", r"\1", roff)
        roff = roff.replace("\n.EX\n", "\n.RS 4\n.EX\n").replace("\n.EE\n", "\n.EE\n.RE\n")
        return roff.encode()
    width = DESCRIPTION_WIDTH if reader == "debian" else TEXT_WIDTH
    plain = lowdown(text, "-tterm", "--term-no-ansi", "--term-nolinks", f"--term-width={width}")
    lines = [line.rstrip() for line in plain.splitlines()]
    if reader == "debian":
        # One paragraph, as lowdown indents it under no heading; CPack indents it once more.
        return "".join(line.strip() + "\n" for line in lines if line).encode()
    return "".join(line + "\r\n" for line in lines).encode()


def headings(text):
    return [match.group(1).strip() for match in re.finditer(r"(?m)^#+ (.*)$", text)]


def anchor(heading):
    """The anchor a Markdown renderer gives a heading, as GitHub does: "When input ends" is
    when-input-ends."""
    return re.sub(r"[^a-z0-9 _-]", "", heading.lower()).replace(" ", "-")


def flowing(text):
    return re.sub(r"\s+", " ", text)


def check_sources(reader, version, download):
    """The reader's Markdown: each link leads to a heading of its own file, and each section
    named in quotes is one that the reader's text holds."""
    problems = []
    for name in READERS[reader]:
        own = {anchor(heading) for heading in headings(source(name))}
        for target in re.findall(r"\]\(([^)]*)\)", source(name)):
            if not (target.startswith("#") and target[1:] in own):
                problems.append(f"doc/{name}.md links to {target}, no heading of its own")
    text = markdown(reader, version, download)
    held = headings(text)
    anchors = [anchor(heading) for heading in held]
    for twice in sorted({a for a in anchors if anchors.count(a) > 1}):
        problems.append(f"two headings have the anchor #{twice}")
    # A section is named in quotes after "see" or "in", or by the heading of any reader's.
    said = flowing(re.sub(r"\[([^]]*)\]\([^)]*\)", r"\1", text))
    named = set(re.findall(r'(?i)\b(?:see|in) "([^"]+)"', said))
    named |= {heading for files in READERS.values() for name in files
              for heading in headings(source(name)) if f'"{heading}"' in said}
    printed = " ".join(sum(messages(reader), []))
    for section in sorted(named - set(held)):
        if section not in printed:
            problems.append(f'names the section "{section}", which its text does not hold')
    return problems


def shown(reader, data):
    """What the reader sees of a shipped text, as one string."""
    if reader == "manual":
        done = run(["mandoc", "-T", "ascii", "-O", f"width={MANUAL_WIDTH}"], data)
        if done.returncode != 0:
            fail(f"mandoc could not show the manual page: {done.stderr.decode()}")
        return re.sub(".\b", "", done.stdout.decode())
    if reader == "debian":
        # As dpkg-deb -f prints the field: the summary, then each line after a space.
        lines = data.decode().splitlines()
        return "".join(("" if line == " ." else line[1:]) + "\n" for line in lines[1:])
    return data.decode()


def check(reader, data, version, download=None, name="the text"):
    """Everything wrong with the reader's shipped text `data`, in words."""
    problems = []
    if reader in ZIP_READERS and not re.fullmatch(rf"rurarove-{re.escape(version)}-.*\.zip",
                                                  download or ""):
        return [f"--download must name the {reader} zip, not {download!r}"]
    text = shown(reader, data)
    said = flowing(text)
    told, untold = messages(reader) if reader != "debian" else ([], [])
    words = wanted(reader, version, download)
    plain_text = reader in ZIP_READERS or reader == "debian"
    if plain_text:
        words = [word.replace("`", "") for word in words]
    for word in told + words:
        if word not in said:
            problems.append(f'does not tell of "{word}"')
    unwanted = untold + UNWANTED[reader] + NOT_FOR_USERS
    if plain_text:
        unwanted += ["`", "](", "**"]
    for word in unwanted:
        if word in said:
            problems.append(f'holds "{word}", which is not for a {reader} user')
    for word in UNWANTED_IN_ANY_CASE.get(reader, []):
        if word in said.lower():
            problems.append(f'holds "{word}" (in any case), which is not for a {reader} user')
    if reader in ZIP_READERS:
        problems += check_line_ends(data)
    width = {"manual": MANUAL_WIDTH, "debian": 80}.get(reader, TEXT_WIDTH)
    if reader != "linux":
        for number, line in enumerate(text.splitlines(), 1):
            if len(line) > width:
                problems.append(f"line {number} is wider than {width} characters: {line}")
    if reader != "debian":
        problems += check_sources(reader, version, download)
    return [f"{name}: {problem}" for problem in problems]


def check_line_ends(data):
    """CR LF after every line, the last one too, and no CR alone."""
    if not data.endswith(b"\r\n"):
        return ["the last line has no CR LF"]
    for number, line in enumerate(data.split(b"\r\n")[:-1], 1):
        if b"\n" in line or b"\r" in line:
            return [f"line {number} ends in a bare LF or holds a bare CR"]
    return []


def zips(reader, version):
    """The zips whose readme is the reader's, as the release lists them; [None] for another."""
    return [name.replace("X.Y.Z", version) for name, its in release_files()
            if its == reader and name.endswith(".zip")] or [None]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n", 1)[0])
    actions = parser.add_subparsers(dest="action", required=True)
    for action, path in (("make", "output"), ("check", "file"), ("check-all", "folder")):
        command = actions.add_parser(action)
        if action != "check-all":
            command.add_argument("reader", choices=sorted(READERS))
        command.add_argument("path", metavar=path)
        command.add_argument("--version", required=True)
        command.add_argument("--download")
        command.add_argument("--date")
    arguments = parser.parse_args()
    if arguments.action == "make":
        made = make(arguments.reader, arguments.version, arguments.download, arguments.date)
        os.makedirs(os.path.dirname(os.path.abspath(arguments.path)), exist_ok=True)
        with open(arguments.path, "wb") as file:
            file.write(made)
        return
    if arguments.action == "check":
        try:
            with open(arguments.path, "rb") as file:
                data = file.read()
        except OSError as error:
            fail(f"{arguments.path}: {error.strerror}")
        problems = check(arguments.reader, data, arguments.version, arguments.download,
                         arguments.path)
    else:
        problems = check_all(arguments.path, arguments.version, arguments.date)
    if problems:
        fail("\n  ".join(["the texts for users are not right:"] + problems))
    print("usertext.py: the texts are right")


def check_all(folder, version, date):
    """Makes every reader's text into `folder`, for each zip, and checks it; every Markdown file
    here must be joined into some reader's text."""
    used = {name for files in READERS.values() for name in files}
    problems = [f"doc/{file} is joined into no reader's text" for file in sorted(os.listdir(DOC))
                if file.endswith(".md") and file[:-3] not in used]
    os.makedirs(folder, exist_ok=True)
    for reader in sorted(set(READERS) - {"debian"}):
        for download in zips(reader, version):
            made = make(reader, version, download, date)
            path = os.path.join(folder, download or reader) + ".text"
            with open(path, "wb") as file:
                file.write(made)
            problems += check(reader, made, version, download, path)
    return problems


if __name__ == "__main__":
    main()

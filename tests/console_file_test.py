#!/usr/bin/env python3
"""The one file the program changes, against everything else that can happen to it: other
programs changing it while a prompt waits (on disk, through FUSE mounts, under Wine) and read
permission taken away under a prompt; and the file itself, the one named and nothing else
whatever its name, in a folder too deep to name, and larger than 4 GiB.

Another file system mounted over its folder, a power cut right after the end prompt (ext4 and
overlayfs on a loop device) and a file in the root folder need root: those cases stand in
console_file_as_root_test.py, the CTest test console_file_as_root.

Run alone: python3 tests/console_file_test.py build/default/rurarove
(the options for the other builds, and how to choose cases: tests/console_harness.py)
"""
import contextlib
import os
import shutil
import subprocess
import sys
import tempfile
import typing

from console_harness import (PROGRAM, ProgramTest, WineCouldNotStart, console_text, main,
                             needs_posix, once_more_if_wine_could_not_start, read_file,
                             write_file)
from dialogue_cases import (ACT_PROMPT, BANNER, CANNOT_WRITE, END, SIGNATURE, SIGNATURE_AT,
                            ZONE_AT, ZONE_PROMPT, make_image, output, patched)
from processes import started, until
from wine_start import wine_could_not_start


def system_program(name):
    """The path of a program where root's PATH finds it, also where this PATH has no /sbin, as
    an ordinary user's has not."""
    return shutil.which(name, path=os.pathsep.join(
        [os.environ.get("PATH", os.defpath), "/usr/sbin", "/sbin"])) or name


def mounted(folder):
    """Whether a file system is mounted on `folder`, as the kernel's table says: a FUSE mount
    whose process is gone cannot even be looked at."""
    folder = os.path.realpath(folder)
    with open("/proc/self/mountinfo", encoding="utf-8") as table:
        return any(line.split()[4] == folder for line in table)


def unmount(folder):
    """Unmounts the FUSE file system on `folder`: with fusermount, or, where it cannot (for a
    user it needs an /etc/mtab, which a minimal system lacks), with umount, which reads the
    kernel's table; lazily where it is still in use. Each tool that failed is named in the log
    with its own words, and where none could, the test fails with them."""
    said = []
    for command in (["fusermount", "-u"], [system_program("umount")], ["fusermount", "-u", "-z"],
                    [system_program("umount"), "-l"]):
        if not mounted(folder):
            break
        done = subprocess.run(command + [folder], capture_output=True, timeout=PROGRAM.run_limit,
                              check=False)
        if done.returncode != 0:
            said.append("%s: %s" % (" ".join(command), done.stderr.decode(errors="replace").strip()))
    if mounted(folder):
        raise AssertionError("could not unmount %s: %s" % (folder, "; ".join(said)))
    if said:
        sys.stderr.write("%s unmounted, after %s\n" % (folder, "; ".join(said)))


def bindfs_view(mounts, folder, options=()):
    """`folder` as bindfs shows it, with `options`, on a new folder, mounted until `mounts`
    ends: (that folder, None), or (None, bindfs's words) where it could not mount. The clean-ups
    are set before the mount: at the end the view is unmounted, then bindfs, which runs in the
    foreground, ended by its id, and the folder removed."""
    view = tempfile.mkdtemp()
    mounts.callback(lambda: mounted(view) or os.rmdir(view))
    # Others may use the view where root mounts it, for a program run as another user; a user
    # may let others in only where fuse.conf allows it, and runs the program itself.
    others = [] if os.geteuid() == 0 else ["--no-allow-other"]
    bindfs = mounts.enter_context(started(["bindfs", "-f", *others, *options, folder, view],
                                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.PIPE))
    mounts.callback(unmount, view)
    until(lambda: mounted(view) or bindfs.poll() is not None, PROGRAM.run_limit,
          what="bindfs to mount %s or end" % view)
    if not mounted(view):
        return None, "bindfs could not mount: " + bindfs.stderr.read().decode(
            errors="replace").strip()
    return view, None


FUSE = {}  # what this process found out about FUSE here, once


def fuse_refusal(work):
    """Why this system does not let this user mount FUSE (no /dev/fuse, one the user may not
    open, no right to mount), in the mount tool's words; None where it does. Found out once, by
    mounting an empty folder in `work`: after that, a mount that fails is a failure."""
    if "refusal" not in FUSE:
        with contextlib.ExitStack() as mounts:
            _, failed = bindfs_view(mounts, tempfile.mkdtemp(dir=work))
        FUSE["refusal"] = failed and "cannot mount FUSE here: " + failed
    return FUSE["refusal"]


def tree(top):
    """Every entry below top: relative path to its bytes, or to where a link points."""
    found = {}
    for folder, dirs, files in os.walk(top):
        for name in dirs + files:
            path = os.path.join(folder, name)
            if os.path.islink(path):
                found[os.path.relpath(path, top)] = ("link", os.readlink(path))
            elif os.path.isfile(path):
                found[os.path.relpath(path, top)] = read_file(path)
            else:
                found[os.path.relpath(path, top)] = "folder"
    return found


class Change(typing.NamedTuple):
    """A change that another program makes to the file while a prompt waits: its name; the
    change, made on the file's path; whether it may be made at all (a Windows program can
    neither rename nor delete a file the program holds); the prompts it is made at, in a run
    each; and the options of a FUSE view of the image's folder (bindfs) that the program is
    started through, or None for none. Through the view the identity checks see nothing, and
    the answer reaches the old file before it is read back through the name."""
    name: str
    change: typing.Callable
    allowed: bool = True
    at: tuple = ("zone", "act")
    fuse: typing.Optional[tuple] = None


class Taken(typing.NamedTuple):
    """Read permission taken away under a prompt: the case's name, the options of a FUSE view
    that the program is started through (None: none), the prompt that waits meanwhile, and the
    console's output."""
    name: str
    fuse: typing.Optional[tuple]
    waiting: str
    output: bytes


class Named(typing.NamedTuple):
    """The one file a run is given: the case's name, the argument (from inside the case's
    folder), the file it must reach, and what else is in the folder (a path to "folder", or to
    ("link", where it points))."""
    name: str
    argument: str
    target: str
    extra: dict


class ChangedUnderAPrompt(ProgramTest):
    """Another program changes the file, or what may be done with it, while a prompt waits."""

    def setUp(self):
        super().setUp()
        write_file(self.image, self.before)

    def windows_command(self, *words):
        """A command run by a Windows process under the same Wine as the program."""
        return PROGRAM.command[:-1] + list(words)

    def windows_path(self, path):
        return "Z:" + os.path.abspath(path).replace("/", "\\")

    def image_seen(self, mounts, options):
        """The image's path, or with bindfs `options` (a tuple) its path in the image's folder
        as a FUSE file system shows it, mounted until `mounts` ends. The test is skipped, with
        the reason, where this system does not let this user mount FUSE at all (fuse_refusal);
        any other failure fails it in the mount tool's own words. bindfs answers fstat by the
        name, so the program cannot tell the open file from the one its name leads to now."""
        if options is None:
            return self.image
        refusal = fuse_refusal(self.top)
        if refusal:
            self.skipTest(refusal)
        view, failed = bindfs_view(mounts, self.top, options)
        if failed:
            self.fail(failed)
        return os.path.join(view, os.path.basename(self.image))

    def test_a_file_changed_under_a_prompt_is_not_written(self):
        """Another program changes the file while a prompt waits: the answer to that prompt
        is written nowhere. On Windows no other Windows program can rename or delete the open
        file; a Linux program under Wine can, as a file server changed from its own side can."""
        def rename_over(path):
            write_file(path + ".new", make_image(3000))
            os.replace(path + ".new", path)

        def rename_copy_over(path):
            # A copy, byte for byte: only its identity tells it from the file that was opened.
            write_file(path + ".copy", read_file(path))
            os.replace(path + ".copy", path)

        def overwrite_header(path):
            with open(path, "r+b") as f:
                f.seek(SIGNATURE_AT)
                f.write(SIGNATURE.lower())

        def copy_pristine_over(path):
            # As cp does: the same file emptied and written again, so its header, size and
            # identity are all as they were; only the zone ID written meanwhile is gone.
            write_file(path, self.before)

        def zero_zone_in_place(path):
            # As dd conv=notrunc does.
            with open(path, "r+b") as f:
                f.seek(ZONE_AT)
                f.write(b"\0")

        def windows_attempt(*words):
            # The helper says it has started before its attempt, which fails without a word
            # where the program holds the file: only that tells a start that Wine failed.
            command = self.windows_command("cmd", "/c", "echo", "started", "&", *words)

            def attempt(path):
                def run():
                    done = subprocess.run([self.windows_path(path) if word == "{}" else word
                                           for word in command], stdin=subprocess.DEVNULL,
                                          capture_output=True, timeout=PROGRAM.run_limit,
                                          check=False)
                    if not done.stdout.startswith(b"started"):
                        raise WineCouldNotStart(wine_could_not_start(
                            done.returncode, done.stdout, done.stderr) or repr(done.stdout))
                once_more_if_wine_could_not_start(run, "the Windows helper (cmd %s)" % words[0])
            return attempt

        # The caching view answers from its cache (names and attributes for a minute, the
        # file's pages until dropped), so only a read-back that drops the pages sees the file
        # the name leads to.
        caching = ("-o", "kernel_cache,entry_timeout=60,attr_timeout=60")
        changes = [
            Change("truncated to zero", lambda path: os.truncate(path, 0)),
            Change("cut to 300 bytes, the header still in it",
                   lambda path: os.truncate(path, 300)),
            Change("overwritten with other header bytes", overwrite_header),
            # Rewritten in place after the zone ID was written: nothing but that byte tells.
            Change("rewritten in place with its copy from before", copy_pristine_over,
                   at=("act",)),
            Change("the zone ID overwritten in place", zero_zone_in_place, at=("act",))]
        if PROGRAM.windows:
            changes += [Change("renamed by a Windows program",
                               windows_attempt("ren", "{}", "x.bin"), allowed=False),
                        Change("deleted by a Windows program", windows_attempt("del", "{}"),
                               allowed=False),
                        # Nothing is made at the name: the look at which file it leads to
                        # opens only a file that is there.
                        Change("deleted by a Linux program", os.remove),
                        Change("a copy renamed over it by a Linux program", rename_copy_over)]
        else:
            changes += [Change("replaced by a rename", rename_over),
                        Change("deleted", os.remove),
                        Change("a copy renamed over it, under a FUSE mount", rename_copy_over,
                               fuse=()),
                        Change("a copy renamed over it, under a caching FUSE mount",
                               rename_copy_over, fuse=caching)]
        for row in changes:
            for waiting in row.at:
                with self.subTest(row.name, waiting=waiting):
                    once_more_if_wine_could_not_start(
                        lambda: self.changed_under_a_prompt(row, waiting))

    def changed_under_a_prompt(self, row, waiting):
        """One run of the test above: the change of `row` made while the prompt `waiting`
        waits."""
        kept = self.image + ".kept"
        with contextlib.ExitStack() as mounts:
            # A mount of its own for each run: nothing cached from the run before.
            started_on = self.image_seen(mounts, row.fuse)
            for path in (self.image, kept):
                if os.path.exists(path):
                    os.remove(path)
            if not row.allowed:  # control: made on a file nobody holds, it works
                control = os.path.join(tempfile.mkdtemp(dir=self.top), "c.bin")
                write_file(control, self.before)
                row.change(control)
                self.assertFalse(os.path.exists(control), "the attempt did nothing")
            write_file(self.image, self.before)
            os.link(self.image, kept)  # the old file, whatever becomes of its name
            with self.piped(started_on) as process:
                fd = process.stdout.fileno()
                out = self.read_until(fd, BANNER + ZONE_PROMPT, b"")
                if waiting == "act":
                    self.type_text(process, b"05\n")
                    out = self.read_until(fd, ACT_PROMPT, out)
                zone = 0x05 if waiting == "act" else None
                self.assertEqual(read_file(kept), patched(self.before, zone))
                row.change(self.image)
                old, new = read_file(kept), read_file(self.image)
                # Answers for every prompt that may still come, and the final Enter.
                self.type_text(process, b"07\n08\n\n")
                out = self.read_until(fd, END, out)
                self.assertEqual(process.wait(PROGRAM.run_limit), 0)
                self.assertEqual(process.stderr.read(), b"")
            asked = 2 if waiting == "act" else 1
            if row.allowed:
                self.assertEqual(console_text(out), output(asked=asked, told=CANNOT_WRITE))
                # The file the name leads to now is as the other program left it.
                self.assertEqual(read_file(self.image), new)
                if row.fuse is None:  # and the old file got nothing either
                    self.assertEqual(read_file(kept), old)
            else:
                # The attempt failed, and the file is patched as if nobody had tried.
                self.assertEqual(console_text(out), output())
                self.assertEqual(read_file(self.image),
                                 patched(self.before, 0x05, 0x07) if zone
                                 else patched(self.before, 0x07, 0x08))

    def test_read_permission_taken_away_under_a_prompt(self):
        """The program runs as the file's owner, not as root, and the owner takes away read
        permission (chmod 200) while a prompt waits. The program may still write through the
        file it holds, but not open the name for reading: on a local file system it checks the
        bytes through the file it holds, which the name still leads to, and a run with both
        bytes in the file ends without an error; taken away at the zone prompt, that check must
        leave the held file open for the act ID. Through FUSE, which cannot vouch for which file
        a name leads to, the refused read-back stays a failed write. Run as root, the test runs
        the program as nobody; run as any other user, as that user."""
        needs_posix(self)
        owner, run_as = (os.getuid(), os.getgid()), []
        if os.geteuid() == 0:
            owner = (65534, 65534)
            run_as = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        for row in [
                Taken("local, at the zone prompt", None, "zone", output()),
                Taken("local, at the act prompt", None, "act", output()),
                Taken("FUSE, at the act prompt", (), "act", output(asked=2, told=CANNOT_WRITE))]:
            with self.subTest(row.name), contextlib.ExitStack() as mounts:
                write_file(self.image, self.before)
                os.chown(self.image, *owner)
                os.chmod(self.image, 0o600)
                started_on = self.image_seen(mounts, row.fuse)
                with self.piped(started_on, run_as) as process:
                    fd = process.stdout.fileno()
                    out = self.read_until(fd, BANNER + ZONE_PROMPT, b"")
                    if row.waiting == "act":
                        self.type_text(process, b"05\n")
                        out = self.read_until(fd, ACT_PROMPT, out)
                    os.chmod(self.image, 0o200)
                    self.type_text(process, b"05\n02\n\n" if row.waiting == "zone" else b"02\n\n")
                    out = self.read_until(fd, END, out)
                    self.assertEqual(process.wait(PROGRAM.run_limit), 0)
                    self.assertEqual(process.stderr.read(), b"")
                self.assertEqual(out, row.output)
                os.chmod(self.image, 0o600)  # readable again, for a test that is not root
                self.assertEqual(read_file(self.image), patched(self.before, 0x05, 0x02))


class TheNamedFile(ProgramTest):
    """The program touches the one file it was given, however that file is named, wherever it
    lies and however large it is."""

    def test_the_named_file_and_nothing_else_is_patched(self):
        needs_posix(self)
        for row in [
                Named("symbolic link", "link.bin", "image.bin",
                      {"link.bin": ("link", "image.bin")}),
                Named("relative path through ..", "sub/../image.bin", "image.bin",
                      {"sub": "folder"}),
                Named("spaces and non-ASCII", "dir with spaces/ソニック é.bin",
                      "dir with spaces/ソニック é.bin", {"dir with spaces": "folder"})]:
            with self.subTest(row.name):
                work = tempfile.mkdtemp(dir=self.top)
                # A second recognised image beside the target must stay as it is.
                layout = {"decoy.bin": self.before, row.target: self.before}
                for entry, content in row.extra.items():
                    path = os.path.join(work, entry)
                    if content == "folder":
                        os.mkdir(path)
                    else:
                        os.symlink(content[1], path)
                for entry, content in layout.items():
                    write_file(os.path.join(work, entry), content)
                expected = tree(work)
                expected[row.target] = patched(self.before, 0x05, 0x02)
                done = self.run_dialogue([row.argument], b"05\n2\n\n", work)
                self.assertEqual(done.stdout, output())
                self.assertEqual(done.returncode, 0)
                self.assertEqual(tree(work), expected)

    def test_an_image_in_a_folder_too_deep_to_name(self):
        # Named relative to a folder whose full path is longer than the system's limit for a
        # path: the folder, which holds the name that leads to the byte, cannot be named, so it
        # cannot be synced, and the run says it could not write once the zone ID is in.
        needs_posix(self)
        folder = os.open(self.top, os.O_RDONLY)
        for _ in range(os.pathconf(self.top, "PC_PATH_MAX") // 200 + 1):
            os.mkdir("d" * 200, dir_fd=folder)
            deeper = os.open("d" * 200, os.O_RDONLY, dir_fd=folder)
            os.close(folder)
            folder = deeper
        self.addCleanup(os.close, folder)
        with open(os.open("image.bin", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=folder), "wb") as f:
            f.write(self.before)
        done = subprocess.run(PROGRAM.command + ["image.bin"], input=b"05\n2\n\n",
                              capture_output=True, timeout=PROGRAM.run_limit,
                              preexec_fn=lambda: os.fchdir(folder))
        self.assertEqual(done.stdout, output(asked=1, told=CANNOT_WRITE))
        self.assertEqual(done.stderr, b"")
        self.assertEqual(done.returncode, 0)
        with open(os.open("image.bin", os.O_RDONLY, dir_fd=folder), "rb") as f:
            self.assertEqual(f.read(), patched(self.before, 0x05))

    def test_an_image_larger_than_4_GiB(self):
        # Sizes past 32 bits on every build: a 32-bit program without 64-bit file calls cannot
        # size such a file, or even open it, and would write nothing; one that kept only the low
        # 32 bits of its size (300) would find it smaller than the byte it just wrote, as if cut.
        work = tempfile.mkdtemp(dir=self.top)
        path = os.path.join(work, "image.bin")
        head = make_image()
        size = (4 << 30) + 300
        write_file(path, head)
        os.truncate(path, size)  # the rest is a hole, which takes no space
        done = self.run_dialogue(["image.bin"], b"05\n2\n\n", work)
        self.assertEqual(done.stdout, output())
        self.assertEqual(done.stderr, b"")
        self.assertEqual(done.returncode, 0)
        self.assertEqual(os.path.getsize(path), size)
        with open(path, "rb") as f:  # only its head: the rest is 4 GiB of zero bytes
            self.assertEqual(f.read(len(head)), patched(head, 0x05, 0x02))


if __name__ == "__main__":
    main()

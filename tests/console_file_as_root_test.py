#!/usr/bin/env python3
"""The cases of tests/console_file_test.py that need root: a power cut right after the end
prompt (ext4 and overlayfs on a loop device), another file system mounted over the image's
folder and one whose volume has no serial number, and the image in the root folder. Where this
process is not root, each is skipped, saying why; where this machine cannot mount, the cases
that mount skip and say why.

Run alone: python3 tests/console_file_as_root_test.py build/default/rurarove
(the options for the other builds, and how to choose cases: tests/console_harness.py)
"""
import os
import shutil
import subprocess
import tempfile

from console_file_test import system_program
from console_harness import (PROGRAM, ProgramTest, as_root, console_text, main, needs_posix,
                             needs_root, read_file, retried_when_wine_could_not_start, write_file)
from dialogue_cases import BANNER, CANNOT_WRITE, END, MiB, ZONE_PROMPT, make_image, output, patched


class FileSystemTest(ProgramTest):
    """A test that mounts file systems of its own, each unmounted at its end."""

    def mount(self, how, folder=None):
        """A new folder, or `folder`, with `how` mounted on it until the test ends; skips,
        saying why, where this machine cannot mount (no loop devices)."""
        needs_root(self, "mounts a file system")
        folder = folder or tempfile.mkdtemp(dir=self.top)
        done = subprocess.run(["mount", *how, folder], capture_output=True,
                              timeout=PROGRAM.run_limit)
        if done.returncode != 0:
            self.skipTest("cannot mount here: %s" % done.stderr.decode(errors="replace").strip())
        self.addCleanup(subprocess.run, ["umount", folder], check=True, timeout=PROGRAM.run_limit)
        return folder

    def new_ext4(self, size):
        """A fresh ext4 file system of `size` bytes in an image file of this test's folder;
        returns the image file's path, for `mount -o loop`."""
        disk = tempfile.mktemp(dir=self.top, suffix=".img")
        with open(disk, "wb") as f:
            f.truncate(size)
        subprocess.run([system_program("mkfs.ext4"), "-q", "-F", disk], check=True,
                       capture_output=True, timeout=PROGRAM.run_limit)
        return disk


@as_root("mounts a file system")
class PowerCut(FileSystemTest):
    """What a power cut right after the end prompt leaves. The ROM lies on ext4, in an image
    file mounted through a loop device; the run goes to its end prompt; then the image file is
    copied, which is what the device holds (what the file system has not sent it yet is not in
    the copy), and the copy is mounted as the next start would mount it, its journal replayed.
    ext4 commits its journal only every 600 s here, so only the syncs the program asked for can
    have kept both the bytes and the name that leads to them. The ROM is put in place just
    before the run as editors save a file (written aside, synced, renamed over), or lies in the
    lower layer of an overlayfs, whose first write copies it up into a new file of the upper
    layer."""

    def setUp(self):
        needs_posix(self)
        super().setUp()
        self.disk = self.new_ext4(64 * MiB)
        self.ext4 = self.mount(["-o", "loop,commit=600", self.disk])

    def write_synced(self, path, data):
        with open(path, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())

    def run_to_the_end_prompt_and_cut(self, path):
        """Runs a typical dialogue on `path`; at the end prompt, takes the disk as a power cut
        would leave it, and returns the files of that disk, mounted, once the program is gone."""
        cut = os.path.join(self.top, "cut.img")
        with self.piped(path) as process:
            self.type_text(process, b"05\n2\n")
            self.read_until(process.stdout.fileno(), END, b"")
            shutil.copyfile(self.disk, cut)
            process.stdin.write(b"\n")
            process.stdin.close()
            self.assertEqual(process.wait(PROGRAM.run_limit), 0)
        return self.mount(["-o", "loop", cut])

    def test_saved_as_editors_save(self):
        aside = os.path.join(self.ext4, "rom.tmp")
        self.write_synced(aside, self.before)
        os.replace(aside, os.path.join(self.ext4, "rom.bin"))
        after = self.run_to_the_end_prompt_and_cut(os.path.join(self.ext4, "rom.bin"))
        self.assertEqual(read_file(os.path.join(after, "rom.bin")),
                         patched(self.before, 0x05, 0x02))

    def test_copied_up_by_overlayfs(self):
        layers = {name: os.path.join(self.ext4, name) for name in ("lower", "upper", "work")}
        for folder in layers.values():
            os.mkdir(folder)
        self.write_synced(os.path.join(layers["lower"], "rom.bin"), self.before)
        os.sync()  # the layers as they are before the run are on the disk
        merged = self.mount(["-t", "overlay", "overlay", "-o",
                             "lowerdir={lower},upperdir={upper},workdir={work}".format(**layers)])
        after = self.run_to_the_end_prompt_and_cut(os.path.join(merged, "rom.bin"))
        self.assertEqual(read_file(os.path.join(after, "upper", "rom.bin")),
                         patched(self.before, 0x05, 0x02))


@as_root("mounts a file system")
class AnotherFileSystem(FileSystemTest):
    """A file system mounted over the image's folder while a prompt waits, and one whose volume
    has no serial number."""

    def test_the_same_inode_number_on_another_device_is_not_written(self):
        # The image and a copy are each the first file made on a fresh ext4 file system, so
        # both have the same inode number; the copy already holds the zone ID about to be typed,
        # so that reading it back shows nothing amiss. Only the device tells the two apart.
        needs_posix(self)
        folder = self.mount(["-o", "loop", self.new_ext4(8 * MiB)])
        original = self.mount(["--bind", folder])  # the image's file system, whatever covers it
        image = os.path.join(folder, "image.bin")
        before = make_image()
        write_file(image, before)
        with self.piped(image) as process:
            out = self.read_until(process.stdout.fileno(), BANNER + ZONE_PROMPT, b"")
            self.mount(["-o", "loop", self.new_ext4(8 * MiB)], folder)
            write_file(image, patched(before, 0x05))
            held = os.stat(os.path.join(original, "image.bin"))
            self.assertEqual(os.stat(image).st_ino, held.st_ino)
            self.assertNotEqual(os.stat(image).st_dev, held.st_dev)
            rest, err = process.communicate(b"05\n2\n\n", timeout=PROGRAM.run_limit)
            out += rest
        self.assertEqual(out, output(asked=1, told=CANNOT_WRITE))
        self.assertEqual(err, b"")
        self.assertEqual(process.returncode, 0)
        self.assertEqual(read_file(image), patched(before, 0x05))
        self.assertEqual(read_file(os.path.join(original, "image.bin")), before)

    @retried_when_wine_could_not_start
    def test_a_copy_renamed_over_it_on_a_volume_without_a_serial_number(self):
        # Wine reads the volume serial number of a folder on tmpfs as 0, as Windows does on a
        # volume that has none: the file index still tells the copy from the file opened.
        folder = self.mount(["-t", "tmpfs", "tmpfs"])
        image = os.path.join(folder, "image.bin")
        kept = image + ".kept"
        write_file(image, self.before)
        os.link(image, kept)  # the old file, whatever becomes of its name
        with self.piped(image) as process:
            out = self.read_until(process.stdout.fileno(), BANNER + ZONE_PROMPT, b"")
            write_file(image + ".copy", self.before)
            os.replace(image + ".copy", image)
            rest, err = process.communicate(b"05\n2\n\n", timeout=PROGRAM.run_limit)
        self.assertEqual(console_text(out + rest), output(asked=1, told=CANNOT_WRITE))
        self.assertEqual(err, b"")
        self.assertEqual(process.returncode, 0)
        self.assertEqual(read_file(image), self.before)
        self.assertEqual(read_file(kept), self.before)


class TheNamedFile(ProgramTest):
    """The one file the program was given, in the root folder."""

    @as_root("makes a file in the root folder")
    def test_an_image_in_the_root_folder(self):
        # The folder synced with each byte is then the root itself.
        made, image = tempfile.mkstemp(dir="/", prefix="rurarove-test-", suffix=".bin")
        os.close(made)
        self.addCleanup(os.remove, image)
        write_file(image, self.before)
        done = self.run_dialogue([image], b"05\n2\n\n")
        self.assertEqual(done.stdout, output())
        self.assertEqual(done.stderr, b"")
        self.assertEqual(done.returncode, 0)
        self.assertEqual(read_file(image), patched(self.before, 0x05, 0x02))


if __name__ == "__main__":
    main()

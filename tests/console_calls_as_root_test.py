#!/usr/bin/env python3
"""The cases of tests/console_calls_test.py that need root: a device renamed over the file as a
byte goes in, and a copy that the program's user may not read renamed over it, the program run
as another user. Where this process is not root, each is skipped, saying why.

Run alone: python3 tests/console_calls_as_root_test.py build/default/rurarove
(the options for the other builds, and how to choose cases: tests/console_harness.py)
"""
import os
import pwd
import subprocess

from console_calls_test import CallsTest
from console_harness import PROGRAM, as_root, main, needs_posix, read_file, write_file
from dialogue_cases import patched


class Calls(CallsTest):
    @as_root("makes a loop device")
    def test_a_device_renamed_over_it_is_caught(self):
        # A link to a block device that holds the image as it is once the zone ID is in: read
        # through the name, it shows every byte written so far, but it is no regular file, and
        # the read-back says so at once, before the act ID is asked.
        needs_posix(self)
        disk = os.path.join(self.top, "disk.bin")
        write_file(disk, patched(self.before, 0x05))
        made = subprocess.run(["losetup", "--find", "--show", disk], capture_output=True,
                              text=True, timeout=PROGRAM.run_limit, check=False)
        if made.returncode != 0:
            self.skipTest("cannot make a loop device here: %s" % made.stderr.strip())
        device = made.stdout.strip()
        self.addCleanup(subprocess.run, ["losetup", "--detach", device], check=True,
                        timeout=PROGRAM.run_limit)

        def device_renamed_over(image):
            os.symlink(device, image + ".link")
            os.replace(image + ".link", image)

        self.assert_caught([
            ("a link to a device renamed over it after the zone ID's sync", "fdatasync",
             r"^fdatasync\(", device_renamed_over, None),
        ])

    @as_root("runs the program as another user")
    def test_a_copy_the_program_may_not_read_renamed_over_it_is_caught(self):
        # The name cannot be read, so the held file is read instead, but only while the name
        # leads to it.
        def unreadable_copy_renamed_over(image):
            # Every byte written so far is in it: only which file the name leads to tells it
            # from the image. It is root's, so the program's user may not read it.
            write_file(image + ".copy", read_file(image))
            os.chmod(image + ".copy", 0o600)
            os.replace(image + ".copy", image)

        self.assert_caught([
            ("a copy the program's user may not read renamed over it after the zone ID's sync",
             "fdatasync", r"^fdatasync\(",
             unreadable_copy_renamed_over, patched(self.before, 0x05)),
        ], user=pwd.getpwuid(65534))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The program's calls to the system, seen through strace (Wine's relay trace for a Windows
build): every file call it makes, and that each byte, and the name that leads to it, is on the
disk and read back before the next prompt; faults injected into those calls, each told exactly
when something of the run may be lost, and interrupted calls made again a bounded number of
times; and changes made at an exact point between two of its calls, as a byte goes in.

The cases that make a loop device or run the program as another user need root: they stand in
console_calls_as_root_test.py, the CTest test console_calls_as_root.

Run alone: python3 tests/console_calls_test.py build/default/rurarove
(the options for the other builds, and how to choose cases: tests/console_harness.py)
"""
import os
import re
import signal
import subprocess
import tempfile

from console_harness import (PROGRAM, ProgramTest, WineCouldNotStart, console_text,
                             descriptors, main, needs_posix, needs_root,
                             once_more_if_wine_could_not_start, read_file,
                             retried_when_wine_could_not_start, write_file)
from dialogue_cases import (CANNOT_WRITE, END, NO_HEX, SIGNATURE, WRONG_IMAGE, ZONE_AT, make_image,
                            output, patched)
from processes import started, until
from wine_start import wine_could_not_start


class CallsTest(ProgramTest):
    """What the cases of calls share, these and those for root
    (console_calls_as_root_test.py): the program's calls traced, and paused at one of them."""

    def trace(self, calls, *strace_options, typed=b"05\n2\n\n", on=None, before=None):
        """Runs a dialogue (typical answers unless `typed`) on a fresh image (`before`, or the
        stand-in) under strace, tracing `calls`, only those on the image or its folder where `on`
        names one ("image", "folder"; strace -P: counts of calls then count those alone);
        returns the image's path, the program's result (its output as console text) and the
        traced calls, one string each. Under Wine, the Windows program's calls are the Linux
        calls of the process that Wine runs it in (a process of its own for a 32-bit program);
        Wine's server is started first, untraced: started under strace, it would keep strace
        waiting for it long after the program has ended."""
        if PROGRAM.sanitized and on is None:
            self.skipTest("the sanitizer runtime opens files of its own")
        if PROGRAM.emulated:
            self.skipTest("the trace would be the emulator's, with files of its own")
        image = self.image
        if os.path.lexists(image):  # whatever a case before left at the name, a pipe even
            os.remove(image)
        log = os.path.join(self.top, "trace.txt")
        only = {None: [], "image": ["-P", image], "folder": ["-P", self.top]}[on]

        def run():
            if PROGRAM.windows:
                subprocess.run(PROGRAM.command, input=b"\n", capture_output=True,
                               timeout=PROGRAM.run_limit, check=False)
            write_file(image, self.before if before is None else before)
            done = subprocess.run(["strace", "-f", "-qq", "-e", "trace=" + calls, "-o", log]
                                  + only + list(strace_options) + PROGRAM.command + [image],
                                  input=typed, capture_output=True, timeout=PROGRAM.run_limit,
                                  env=PROGRAM.traced_environment)
            if PROGRAM.windows and wine_could_not_start(done.returncode, done.stdout,
                                                        done.stderr):
                raise WineCouldNotStart(done.stdout)
            return subprocess.CompletedProcess(done.args, done.returncode,
                                               console_text(done.stdout), done.stderr)

        done = once_more_if_wine_could_not_start(run)
        with open(log, encoding="utf-8", errors="replace") as f:
            traced = [line.split(None, 1)[1].strip() for line in f if line.strip()]
        return image, done, traced

    def paused(self, call, first, change, user=None):
        """Runs a dialogue on a fresh image, the zone ID 05 typed, stopped just after the
        program's first call `call` on the image whose trace matches `first` (a pattern, IMAGE
        for the image's path) while `change(image)` is made: at an exact point between two
        calls, however long the change takes. Which of the calls that is, is counted in a trace
        of the same run. With `user`, the program runs as that user, who owns the image. Returns
        the image's path, the exit status, the output, standard error and the descriptors the
        program has open at its end prompt."""
        needs_posix(self)
        image, _, calls = self.trace(call, on="image")
        first = re.compile(first.replace("IMAGE", re.escape(image)))
        when = next(i for i, traced in enumerate(calls, 1) if first.match(traced))
        write_file(image, self.before)
        program, as_user = PROGRAM.command, []
        if user is not None:
            needs_root(self, "runs the program as another user")
            program, as_user = self.reachable_program(), ["-u", user.pw_name]
            os.chown(image, user.pw_uid, user.pw_gid)
        log = tempfile.mktemp(dir=self.top)  # strace makes it; nothing of a run before in it

        # strace tells the stop itself; the state in /proc would not tell it from the stops
        # strace makes at every call.
        def stopped():
            try:
                with open(log, encoding="utf-8", errors="replace") as f:
                    return re.search(r"^(\d+) +--- stopped by SIGSTOP ---$", f.read(), re.M)
            except FileNotFoundError:  # not yet made
                return None

        with started(["strace", "-f", "-o", log, *as_user, "-P", image, "-e", "trace=" + call,
                      "-e", "inject=%s:signal=SIGSTOP:when=%d" % (call, when)] + program + [image],
                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                     env=PROGRAM.traced_environment) as tracer:
            try:
                self.type_text(tracer, b"05\n")
                until(lambda: stopped() or tracer.poll() is not None, PROGRAM.run_limit, 0.01)
                if not stopped():
                    self.assertIsNotNone(tracer.poll(), "the program never stopped")
                    self.fail("strace ended before the program stopped: %r"
                              % tracer.stderr.read())
                pid = int(stopped().group(1))
                change(image)
                os.kill(pid, signal.SIGCONT)
                out = self.read_until(tracer.stdout.fileno(), END, b"")
                at_end = descriptors(pid)
                tracer.stdin.write(b"\n")
                tracer.stdin.close()
                self.assertEqual(tracer.wait(PROGRAM.run_limit), 0)
                out += tracer.stdout.read()
                err = tracer.stderr.read()
            finally:
                # Ending strace would leave the program running on its own, waiting in a hang.
                program = stopped()
                if program and tracer.poll() is None:
                    os.kill(int(program.group(1)), signal.SIGKILL)
        return image, tracer.returncode, out, err, at_end

    def assert_caught(self, cases, user=None):
        """Each of `cases` (name, stopped after the call, the first that matches, change, file
        after) made as a byte goes in, with the program run as `user` (None: as the test's):
        caught afterwards, and whatever was found at the name, nothing opened to look at it
        stays open."""
        for name, call, first, change, after in cases:
            with self.subTest(name):
                image, status, out, err, at_end = self.paused(call, first, change, user)
                self.assertEqual(out, output(asked=1, told=CANNOT_WRITE))
                self.assertEqual(err, b"")
                self.assertEqual(status, 0)
                self.assertEqual(sorted(at_end), [0, 1, 2])
                if after is not None:
                    self.assertEqual(read_file(image), after)



class Calls(CallsTest):
    def test_one_path_opened_for_update_and_nothing_else_changed(self):
        # Every file call the program makes: the image's path opened for update, once, never
        # created or truncated; its folder opened read-only, to sync it; the path opened again
        # for reading only, to read the bytes back; and look-ups of nothing but the path and the
        # folders on its way. No call creates, removes, renames or changes any other file.
        needs_posix(self)
        image, done, calls = self.trace("%file")
        self.assertEqual(done.returncode, 0, done.stderr)
        # The start-up code's own look-ups are all it may do besides: the dynamic loader's for
        # the C library, or a static program's look at its own executable.
        loader = re.compile(r'^(access\("/etc/ld\.so\.preload"'
                            r'|readlink\("/proc/self/exe", '
                            r'|openat\(AT_FDCWD, "(/etc/ld\.so\.cache'
                            r'|/(usr/)?lib(64|/x86_64-linux-gnu)?/[^"]+\.so[.0-9]*)", O_RDONLY\|O_CLOEXEC\)'
                            r'|newfstatat\(\d+, "", )')
        program = [c for c in calls if not c.startswith("execve(") and not loader.match(c)]
        self.assertTrue(calls[0].startswith('execve("%s"' % PROGRAM.command[0]), calls[:1])
        folder = os.path.dirname(image)
        on_the_way = {image} | {folder[:i] or "/" for i, c in enumerate(folder + "/") if c == "/"}
        opened = []
        for call in program:
            named = re.match(r'^(\w+)\((?:AT_FDCWD, )?"([^"]*)"(?:, ([A-Z_|]+))?', call)
            self.assertTrue(named, call)
            function, path, flags = named.groups()
            self.assertIn(path, on_the_way, call)
            self.assertIn(function, ("openat", "newfstatat", "readlink"), call)
            if function == "openat":
                opened.append((path, flags))
        self.assertEqual(opened[0], (image, "O_RDWR"))
        self.assertEqual(set(opened[1:]), {(folder, "O_RDONLY|O_NONBLOCK|O_CLOEXEC|O_DIRECTORY"),
                                           (image, "O_RDONLY|O_NONBLOCK")})
        self.assertEqual(read_file(image), patched(self.before, 0x05, 0x02))

    @retried_when_wine_could_not_start
    def test_each_byte_is_on_the_disk_before_the_next_prompt(self):
        # From the image's open on: what reaches the console, the image and the disk, in order,
        # and each later open of the image's name: after each byte's sync the sync of its folder
        # (which holds the name), then the read-back, for reading only, before the next prompt
        # (and on Windows, before each write, an open for no access at all, to see which file
        # the name leads to).
        steps = []
        if PROGRAM.windows:
            image, done, calls = self.windows_trace()
            opened = [i for i, c in enumerate(calls)
                      if c.startswith("Call KERNEL32.CreateFileW(") and "image.bin" in c]
            calls = calls[opened[0]:]
            handle = next(c for c in calls if c.startswith("Ret  KERNEL32.CreateFileW()"))
            handle = re.search(r"retval=([0-9a-f]+)", handle).group(1)
            for call in calls[1:]:
                access = re.match(r'Call KERNEL32\.CreateFileW\([0-9a-f]+ L"[^"]*image\.bin",'
                                  r'([0-9a-f]+),', call)
                if access and int(access.group(1), 16) == 0x80000000:  # GENERIC_READ
                    steps.append("read back")
                elif access and int(access.group(1), 16) != 0:
                    steps.append("open for %s" % access.group(1))
                elif call.startswith("Call KERNEL32.WriteFile(%s," % handle):
                    steps.append("byte")
                elif call.startswith("Call KERNEL32.WriteFile("):
                    if steps[-1:] != ["console"]:  # the console gets a prompt a byte a call
                        steps.append("console")
                elif call.startswith("Call KERNEL32.FlushFileBuffers(%s)" % handle):
                    steps.append("sync")
                elif call.startswith("Call KERNEL32.CloseHandle(%s)" % handle):
                    steps.append("close")
        else:
            image, done, calls = self.trace("openat,write,fdatasync,fsync,close")
            opened = [c for c in calls if c.startswith('openat(AT_FDCWD, "%s"' % image)]
            fd = opened[0].rsplit("= ", 1)[1]
            folder_open = 'openat(AT_FDCWD, "%s", O_RDONLY|O_NONBLOCK|O_CLOEXEC|O_DIRECTORY) = ' % (
                os.path.dirname(image))
            folders = set()
            for call in calls[calls.index(opened[0]) + 1:]:
                if call.startswith('openat(AT_FDCWD, "%s", O_RDONLY|O_NONBLOCK)' % image):
                    steps.append("read back")
                elif call.startswith('openat(AT_FDCWD, "%s"' % image):
                    steps.append("open: " + call)
                elif call.startswith(folder_open):
                    folders.add(call[len(folder_open):])
                elif call.startswith("write(1, "):
                    steps.append("console")
                elif call.startswith("write(%s, " % fd):
                    steps.append("byte")
                elif re.match(r"f(data)?sync\(%s\) += 0$" % fd, call):
                    steps.append("sync")
                elif re.match(r"fsync\((\d+)\) += 0$", call) and call[6:].split(")")[0] in folders:
                    steps.append("folder sync")
                elif call.startswith("close(%s)" % fd):
                    steps.append("close")
        self.assertEqual(done.returncode, 0)
        # Windows offers no sync of a folder: the file's flush is all there is.
        byte = ["byte", "sync"] + ([] if PROGRAM.windows else ["folder sync"]) + ["read back"]
        self.assertEqual(steps, ["console"] + byte + ["console"] + byte + ["close", "console"],
                         calls)
        self.assertEqual(read_file(image), patched(self.before, 0x05, 0x02))

    def windows_trace(self):
        """Runs a typical dialogue on a fresh image with Wine tracing every call between the
        program and the system's DLLs; returns the image's path, the result and the calls."""
        image = self.image
        write_file(image, self.before)
        done = subprocess.run(PROGRAM.command + [image], input=b"05\n2\n\n", capture_output=True,
                              timeout=PROGRAM.run_limit * 3,
                              env=dict(os.environ, WINEDEBUG="-all,+relay"))
        # Standard error holds the trace.
        failed = wine_could_not_start(done.returncode, done.stdout, b"")
        if failed:
            raise WineCouldNotStart(failed)
        calls = [line.split(":", 1)[1] for line in done.stderr.decode(errors="replace").splitlines()
                 if re.match(r"^[0-9a-f]+:(Call|Ret) ", line)]
        return image, done, calls

    def first_read_back_read(self):
        """Which of a typical run's reads of the image is the read-back's first, counted from 1
        as strace counts calls."""
        image, _, calls = self.trace("openat,read", on="image")
        reopened = calls.index(next(c for c in calls if c.startswith(
            'openat(AT_FDCWD, "%s", O_RDONLY|O_NONBLOCK)' % image)))
        first = next(i for i, c in enumerate(calls) if i > reopened and c.startswith("read("))
        return 1 + sum(1 for c in calls[:first] if c.startswith("read("))

    def held_call(self, call, header_read, pattern, nth=1):
        """Which of a typical run's calls `call` on the image is the `nth` whose trace matches
        `pattern` (HELD: the descriptor of the file the program holds) after its `header_read`th
        read of the image's header (the first at recognition, the second in the check before
        the zone ID's write), counted from 1 as strace counts calls."""
        _, _, calls = self.trace("read," + call, on="image")
        headers = [i for i, c in enumerate(calls) if re.match(r'read\(\d+, "MS SONIC', c)]
        held = re.match(r"read\((\d+),", calls[headers[0]]).group(1)
        pattern = re.compile(pattern.replace("HELD", held))
        after = headers[header_read - 1]
        found = [i for i, c in enumerate(calls) if i > after and pattern.match(c)]
        return 1 + sum(1 for c in calls[:found[nth - 1]] if c.startswith(call + "("))

    def test_injected_faults_are_told_only_when_something_may_be_lost(self):
        # Faults injected into the program's calls. Told, as "could not write" and nothing more,
        # never a wait, when a byte, or the name that leads to it, may not be on the disk or was
        # not read back, or when what the checks before a write ask cannot be answered; the
        # byte stays where it went. Not told when nothing of the run's is lost: a failed close
        # once every byte written was synced; a call interrupted (by a signal, or a file server
        # that answers so) and made again; a folder that cannot be opened or synced for want of
        # permission or of such a sync; a read-back refused for want of permission, on a local
        # file that the name still leads to. Under Wine, the Windows program's file calls are
        # Linux calls of the process it runs in: a size or an identity asked of a file is an
        # fstat, and a flush an fsync.
        both = (output(), (0x05, 0x02))
        zone_lost = (output(asked=1, told=CANNOT_WRITE), (0x05,))
        nothing = (output(asked=1, told=CANNOT_WRITE), ())
        typed = b"05\n2\n\n"
        size = r'newfstatat\(HELD, "", '
        cases = [  # name, calls on the image or its folder (None: on any), strace's faults
            # (each an inject=...), typed, (output, bytes written)[, the image, if not the
            # stand-in]
            ("the disk refuses the sync", "image",
             "inject=%s:error=EIO" % ("fsync" if PROGRAM.windows else "fdatasync"), typed,
             zone_lost),
            # A size the system could not give is no size, never 0: the check before a write
            # could not tell whether the file was cut shorter since it was recognised.
            ("the size unknown at recognition", "image",
             "inject=newfstatat:error=EIO:when=%d" % self.held_call("newfstatat", 1, size),
             typed, nothing),
            ("the size unknown before the zone ID's write", "image",
             "inject=newfstatat:error=EIO:when=%d" % self.held_call("newfstatat", 2, size),
             typed, nothing),
        ]
        if PROGRAM.windows:
            # An identity that could not be read is never the same file's.
            cases += [
                ("the held file's identity unknown before the zone ID's write", "image",
                 "inject=newfstatat:error=EIO:when=%d" % self.held_call("newfstatat", 2, size, 2),
                 typed, nothing),
                ("the identity of the file at the name unknown before the zone ID's write",
                 "image", "inject=newfstatat:error=EIO:when=%d" % self.held_call(
                     "newfstatat", 2, r'newfstatat\((?!HELD,)\d+, "", '), typed, nothing),
            ]
        else:
            cases += self.posix_faults(both, zone_lost, typed)
        for name, on, faults, answers, (expected, written), *image in cases:
            with self.subTest(name):
                before = image[0] if image else self.before
                injected = [("-e", fault) for fault in faults.split()]
                calls = ",".join(fault.split("=")[1].split(":")[0] for _, fault in injected)
                path, done, _ = self.trace(calls, *sum(injected, ()), typed=answers, on=on,
                                           before=before)
                self.assertEqual(done.stdout, expected)
                self.assertEqual(done.stderr, b"")
                self.assertEqual(done.returncode, 0)
                self.assertEqual(read_file(path), patched(before, *written))

    def posix_faults(self, both, zone_lost, typed):
        """The faults of the table above that are a POSIX program's alone: in its closes, its
        folder's sync, its read-back, its positioning, and calls interrupted and made again."""
        zone_00_lost = (output(asked=1, told=CANNOT_WRITE), (0x00,))
        read_back = self.first_read_back_read()
        # Read where the stream was left instead of at its offset, this image shows its header.
        header_first = make_image()
        header_first = SIGNATURE + header_first[len(SIGNATURE):]
        cases = [
            ("every close fails", None, "inject=close:error=EIO", typed, both),
            ("every close fails, the act not hex", None, "inject=close:error=EIO", b"05\nzz\n\n",
             (output(asked=2, told=NO_HEX), (0x05,))),
            ("the first sync interrupted", "image", "inject=fdatasync:error=EINTR:when=1", typed,
             both),
            ("every read interrupted once", "image", "inject=read:error=EINTR:when=1+2", typed,
             both),
            ("the read-back's open interrupted once", "image", "inject=openat:error=EINTR:when=2",
             typed, both),
            ("the folder may not be opened", "folder", "inject=openat:error=EACCES", typed, both),
            ("the folder has no sync (proc, sysfs)", "folder", "inject=fsync:error=EINVAL", typed,
             both),
            ("the folder is read-only", "folder", "inject=fsync:error=EROFS", typed, both),
            ("every read-back's open not permitted (EPERM)", "image",
             "inject=openat:error=EPERM:when=2+", typed, both),
            ("every sync interrupted", "image", "inject=fdatasync:error=EINTR", typed, zone_lost),
            ("the disk refuses the folder's sync", "folder", "inject=fsync:error=EIO", typed,
             zone_lost),
            ("every read-back's open interrupted", "image", "inject=openat:error=EINTR:when=2+",
             typed, zone_lost),
            ("no descriptor left for the read-back", "image", "inject=openat:error=EMFILE:when=2+",
             typed, zone_lost),
            # Refused the read-back, the program reads the held file only where the system can
            # vouch that the name leads to it: a file system it cannot ask about cannot.
            ("every read-back's open not permitted, and what the file system is unknown",
             "image", "inject=openat:error=EPERM:when=2+ inject=fstatfs:error=EIO", typed,
             zone_lost),
            # Only an interruption is worth another try: after an I/O error, a second read
            # could succeed over a loss.
            ("the read-back's read fails", "image", "inject=read:error=EIO:when=%d" % read_back,
             typed, zone_lost),
            ("positioning fails at recognition", "image", "inject=lseek:error=EIO:when=1", typed,
             (output(asked=0, told=WRONG_IMAGE), ()), header_first),
        ]
        # Each call that is made again when interrupted passes when interrupted as often in a
        # row as the program makes it again (a bound that keeps a server that always answers
        # so from holding the run), and has failed when interrupted once more.
        retries = 3
        retried = [  # the call, on the image or its folder, the first interrupted, once more
            ("the image's read", "image", "read", 1, (output(asked=0, told=WRONG_IMAGE), ())),
            ("the read-back's read", "image", "read", read_back, zone_lost),
            ("the sync", "image", "fdatasync", 1, zone_lost),
            ("the read-back's open", "image", "openat", 2, zone_lost),
            ("the folder's open", "folder", "openat", 1, zone_lost),
            ("the folder's sync", "folder", "fsync", 1, zone_lost),
        ]
        for name, on, call, first, failed in retried:
            for times, outcome in ((retries, both), (retries + 1, failed)):
                cases.append(("%s interrupted %d times in a row" % (name, times), on,
                              "inject=%s:error=EINTR:when=%d..%d+1" % (call, first,
                                                                       first + times - 1),
                              typed, outcome))
        # A read that gave up reads nothing: the zone ID 00 must not be taken as read back
        # from it.
        cases.append(("the read-back's read of a zone ID 00 interrupted %d times in a row"
                      % (retries + 1), "image", "inject=read:error=EINTR:when=%d..%d+1"
                      % (read_back + 1, read_back + 1 + retries), b"00\n2\n\n", zone_00_lost))
        return cases

    def test_what_changes_as_a_byte_goes_in_is_caught(self):
        # Changes made at the one moment no check before the write can see.
        def cut(image):
            os.truncate(image, 1000)

        def fifo_renamed_over(image):
            os.mkfifo(image + ".fifo")
            os.replace(image + ".fifo", image)

        self.assert_caught([
            # Cut after the checks, so the byte lengthens the file again with zero bytes that
            # nobody typed: only the size, checked once more, shows the cut.
            ("cut shorter just before the zone ID goes in", "newfstatat",
             r'^newfstatat\(AT_FDCWD, "IMAGE"', cut,
             self.before[:1000] + bytes(ZONE_AT - 1000) + b"\x05"),
            # The read-back's open must not wait for a writer, and a pipe is no file.
            ("a pipe renamed over it after the zone ID's sync", "fdatasync", r"^fdatasync\(",
             fifo_renamed_over, None),
        ])


if __name__ == "__main__":
    main()

"""One run at a time: files given together, one after another, while one is still read, in
mid-dialogue or at the end prompt; each either runs or is named, and every copy is kept.
"""
from dialogue_cases import ACT_PROMPT, BANNER, END, ZONE_PROMPT, make_image, patched
from engines import offering
from page_case import WORDS, PageCase, copy_label, say

NOT_USED, ENDED = WORDS["notUsed"], WORDS["ended"]


class Runs(PageCase):
    """One run at a time, in every engine."""

    def test_a_newer_file_given_while_one_is_read_runs_instead(self):
        # A large file, whose read is held, then a small one: the small one runs at once and is
        # patched; the large one's dialogue never starts, and it is named as not used.
        image = make_image()

        def check():
            self.hold_read("large.bin")
            self.drop_large("large.bin", 64 << 20)
            self.until("the read", lambda: self.script("return window.readsHeld"))
            self.drop("small.bin", image)
            self.answer(b"08\n3\n\n")
            transcript = BANNER + ZONE_PROMPT + b"08\n" + ACT_PROMPT + b"3\n" + END + b"\n"
            self.assertEqual(self.screen(), transcript)
            self.assertEqual(self.saved("small.bin"), patched(image, 0x08, 0x03))
            self.release_read()
            self.assertEqual(self.screen(), transcript)
            self.assertIn(say(NOT_USED["newer"], name="large.bin"), self.files_told())
            self.assertEqual(self.copies("large.bin"), [])
            self.assertFalse(self.running())

        self.from_each_origin(check)

    def test_two_files_dropped_at_once(self):
        image = make_image()

        def check():
            self.drop("first.bin", image, ("second.bin", image))
            self.answer(b"05\n2\n\n")
            self.assertEqual(self.saved("first.bin"), patched(image, 0x05, 0x02))
            self.assertIn(say(NOT_USED["dropped"], name="second.bin", first="first.bin"),
                          self.files_told())
            self.assertEqual(self.copies("second.bin"), [])

        self.from_each_origin(check)

    def test_one_run_at_a_time_and_every_copy_kept(self):
        # Leaving the page asks while any copy is not saved, whichever was saved first; the save
        # of an older copy leaves the status line to the file it tells of.
        image = make_image()
        self.load(self.http_url)
        # A second file in mid-dialogue ends that run as input that ends does; the copy the
        # first run patched keeps its save button.
        self.drop("first.bin", image)
        self.at_prompt(ZONE_PROMPT)
        self.type_line("07")
        self.at_prompt(ACT_PROMPT)
        self.drop("second.bin", image)
        self.until("the second run", lambda: self.screen() == BANNER + ZONE_PROMPT)
        self.answer(b"08\n3\n\n")
        self.assertEqual(self.saved("second.bin"), patched(image, 0x08, 0x03))
        self.assertTrue(self.leaving_asks(), "first.bin's copy is not saved")
        told = self.status()
        self.assertEqual(self.saved("first.bin"), patched(image, 0x07))
        self.assertEqual(self.status(), told)
        self.assertFalse(self.leaving_asks(), "every copy is saved")
        # Copies of files of the same name each keep a button of their own, that tells which.
        for zone, act in ((0x01, 0x02), (0x03, 0x04)):
            self.drop("same.bin", image)
            self.answer(b"%02x\n%02x\n\n" % (zone, act))
        self.assertEqual([label for label, _ in self.copies("same.bin")], [
            copy_label("same.bin", 0x01, 0x02), copy_label("same.bin", 0x03, 0x04, nth=2)])
        self.assertEqual(self.saved("same.bin", 0), patched(image, 0x01, 0x02))
        self.assertTrue(self.leaving_asks(), "the second copy of same.bin is not saved")
        self.assertEqual(self.saved("same.bin", 1), patched(image, 0x03, 0x04))
        self.assertFalse(self.leaving_asks(), "every copy is saved")
        # A newer file given at the end prompt ends that run too, and runs its own dialogue: from
        # the moment it is given, the older file's outcome and the hint that Enter ends its run
        # are gone. The ended run's copy keeps its one button.
        self.drop("ended.bin", image)
        self.at_prompt(ZONE_PROMPT)
        self.type_line("09")
        self.at_prompt(ACT_PROMPT)
        self.type_line("4")
        self.at_prompt(END)
        self.until("the outcome", self.status)
        self.hold_read("newest.bin")
        self.drop("newest.bin", image)
        self.until("the read", lambda: self.script("return window.readsHeld"))
        self.assertEqual(self.text("given"), say(WORDS["file"], name="newest.bin",
                                                 size=format(len(image), ",")))
        self.assertEqual(self.status(), "")
        self.assertFalse(self.shown("ends"))
        self.release_read()
        self.until("the newest run", lambda: self.screen() == BANNER + ZONE_PROMPT)
        self.assertFalse(self.shown("ends"))
        self.assertIn(say(ENDED["told"], name="ended.bin", what=ENDED["both"]["inACopy"]),
                      self.files_told())
        self.assertEqual([label for label, _ in self.copies("ended.bin")],
                         [copy_label("ended.bin", 0x09, 0x04)])
        self.assertEqual(self.saved("ended.bin"), patched(image, 0x09, 0x04))
        self.answer(b"0a\n5\n\n")
        self.assertEqual(self.saved("newest.bin"), patched(image, 0x0A, 0x05))

    def test_the_same_file_twice_through_the_file_input(self):
        # The way Firefox and Safari choose a file: the plain file input, where the same file
        # chosen again is a change too.
        image = make_image()
        path = self.file_on_disk("plain.bin", image)
        self.load(self.file_url)
        for zone in (0x05, 0x06):
            with self.subTest(zone=zone):
                self.choose_in_input("plain.bin", image, path)
                self.answer(b"%02x\n2\n\n" % zone)
                self.assertEqual(self.saved("plain.bin"), patched(image, zone, 0x02))


class RunsInChromium(PageCase):
    """One run at a time while the browser looks up a file's permission or writes a byte (held):
    only a browser that writes files in place gives a page handles with those calls (see
    in_place.py)."""
    engines = offering("writes_in_place")

    def test_files_given_while_a_permission_answer_waits(self):
        # One run at a time, and only the newest file runs after it; the others are left as
        # they were, and named. A file given while the page waits for the press of "Allow
        # editing" takes that button and its words away. Files passed over while the browser
        # still looks up their permission are neither asked for (one chosen) nor read whole
        # (one dropped, whose editing was refused: else a copy of it would be patched).
        image = make_image()
        self.load(self.http_url)
        self.give_handle("dropped", "waiting.bin", image, state="prompt",
                         asks="when the person acts")
        self.until("the button that asks", lambda: self.shown("allow"))
        self.hold("queryPermission")
        self.hold_read("refused.bin")
        self.give_handle("dropped", "refused.bin", image, state="denied")
        self.until_held("queryPermission")
        self.assertFalse(self.shown("allow"))
        self.assertEqual(self.status(), "")
        self.choose("queried.bin", image, state="prompt")
        self.until_held("queryPermission", 2)
        self.choose("held.bin", image, state="prompt", answer="held")
        self.let_go("queryPermission")
        self.until("the permission prompt", lambda: self.script(
            "return typeof window.answerPermission === 'function'"))
        self.drop("skipped.bin", image)
        self.drop("last.bin", image)
        self.script("window.answerPermission('granted')")
        self.answer(b"0a\n0b\n\n")
        self.assertEqual(self.screen(), BANNER + ZONE_PROMPT + b"0a\n" + ACT_PROMPT + b"0b\n" +
                         END + b"\n")
        self.assertEqual(self.saved("last.bin"), patched(image, 0x0A, 0x0B))
        self.assertEqual(self.script("return window.prompts"), 1, "only held.bin was asked for")
        self.assertEqual(self.script("return window.readsHeld"), 0, "refused.bin was read")
        for name in ("waiting.bin", "refused.bin", "queried.bin", "held.bin"):
            self.assertIn(say(NOT_USED["newer"], name=name), self.files_told())
        for name in ("waiting.bin", "queried.bin", "held.bin"):
            self.assertEqual(self.writable_now(name), image)
        self.assertEqual(self.copies("skipped.bin"), [])

    def test_a_newer_file_waits_for_the_older_run_to_end(self):
        # One dialogue at a time: a file given while the browser still writes the older file's
        # zone ID (held) is read, then waits until the older run has ended; the older file keeps
        # the byte written, and its item says so.
        image = make_image()
        self.load(self.http_url)
        self.choose("older.bin", image)
        self.at_prompt(ZONE_PROMPT)
        self.hold("createWritable")
        self.type_line("1f")
        self.until_held("createWritable")
        self.hold_read("newer.bin")
        self.drop("newer.bin", image)
        self.release_read()
        self.assertEqual(self.screen(), b"", "the newer file's dialogue began")
        self.let_go("createWritable")
        self.answer(b"05\n2\n\n")
        self.assertEqual(self.screen(), BANNER + ZONE_PROMPT + b"05\n" + ACT_PROMPT + b"2\n" +
                         END + b"\n")
        self.assertEqual(self.saved("newer.bin"), patched(image, 0x05, 0x02))
        self.assertEqual(self.writable_now("older.bin"), patched(image, 0x1F))
        self.assertIn(say(ENDED["told"], name="older.bin", what=ENDED["zone"]["inPlace"]),
                      self.files_told())

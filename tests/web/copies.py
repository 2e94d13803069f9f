"""The patched copies, for a file the page may not write in place: the outcome and the copy's
save button at the end prompt, what the copy's label says it holds, what became of a copy saved
as a download or through the save picker, asking before the page is left while a copy is not
saved, and the page letting go of a run's bytes.
"""
from dialogue_cases import ACT_PROMPT, BANNER, END, ZONE_PROMPT, make_image, patched
from engines import offering
from page_case import (HANDED, INTO_A_COPY, OUTCOME, SAVE_NOT_HELD, SAVED_AS, WORDS, PageCase,
                       copy_label, say)


class Copies(PageCase):
    """The copies, in every engine: saved as a download, or through the save picker where the
    browser has one."""

    def test_the_outcome_and_its_copy_at_the_end_prompt(self):
        # Once the file is closed, before the final Enter: the outcome in words and the copy's
        # save button, as leaving the page (a browser's "exit") would lose it, and a hint that
        # Enter ends the run (the field is still named by the prompt). Leaving asks first while
        # a copy is not saved, and only then: not before a byte is written. Once saved, the copy's
        # entry says so, in the words true for the browser; the status line no longer asks for
        # it; the final Enter then takes the focus to "Patch another ROM". Once the page has
        # started over, a save of the copy brings no outcome back.
        image = make_image()
        told = SAVED_AS if self.page.save_picker else HANDED

        def check():
            self.assertEqual(self.script("return 'showSaveFilePicker' in window"),
                             self.page.save_picker)
            self.assertFalse(self.leaving_asks(), "at load")
            self.drop("image.bin", image)
            self.at_prompt(ZONE_PROMPT)
            self.assertFalse(self.shown("ends"), "no hint before the end prompt")
            self.assertFalse(self.leaving_asks(), "before a byte is written")
            self.type_line("05")
            self.at_prompt(ACT_PROMPT)
            self.type_line("2")
            self.at_prompt(END)
            self.until("the outcome", self.status)
            self.assertTrue(self.running(), "the end prompt waits")
            self.assertTrue(self.shown("ends"))
            self.assertEqual(self.text("ends"), WORDS["shell"]["ends"])
            label = self.script("return document.getElementById('answer')"
                                ".getAttribute('aria-labelledby')")
            self.assertEqual(self.text(label).encode().strip(), END.strip())
            self.assertEqual(self.status(), INTO_A_COPY["both"])
            self.assertEqual([label for label, _ in self.copies("image.bin")],
                             [copy_label("image.bin", 0x05, 0x02)])
            self.assertEqual(self.save_told("image.bin"), "", "not saved yet")
            self.assertTrue(self.leaving_asks(), "a copy not saved")
            self.assertEqual(self.saved("image.bin"), patched(image, 0x05, 0x02))
            self.assertEqual(self.until("the save told", lambda: self.save_told("image.bin")),
                             told)
            self.assertEqual(self.status(), INTO_A_COPY["saved"])
            self.assertFalse(self.leaving_asks(), "after the save")
            # It can be saved again.
            self.assertEqual(self.saved("image.bin"), patched(image, 0x05, 0x02))
            self.type_line("")
            self.until("the end of the run", lambda: not self.running())
            self.assertEqual(self.screen(typed=False), BANNER + ZONE_PROMPT + ACT_PROMPT + END)
            self.assertFalse(self.shown("ends"))
            self.assertEqual(self.focused(), "again")
            self.page.click("#again")
            self.until("the start over", lambda: not self.status())
            self.assertEqual(self.saved("image.bin"), patched(image, 0x05, 0x02))
            self.assertEqual(self.status(), "")

        self.from_each_origin(check)

    def test_a_copy_with_the_zone_id_only_says_so(self):
        # However its run ended: an act answer that is not a number, or a newer file.
        image = make_image()

        def check():
            self.drop("half.bin", image)
            self.answer(b"0a\nzz\n\n")
            self.assertIn(say(OUTCOME["zone"]["inACopy"], name="half.bin"), self.status())
            self.assertEqual([label for label, _ in self.copies("half.bin")],
                             [copy_label("half.bin", 0x0A)])
            self.assertEqual(self.saved("half.bin"), patched(image, 0x0A))
            self.drop("cut.bin", image)
            self.at_prompt(ZONE_PROMPT)
            self.type_line("0b")
            self.at_prompt(ACT_PROMPT)
            self.drop("next.bin", image)
            self.until("the newer run", lambda: self.screen() == BANNER + ZONE_PROMPT)
            # The status line is the newer run's; the ended run's item keeps its outcome.
            self.until("the ended run's outcome", lambda: self.copies("cut.bin"))
            self.assertEqual(self.status(), "")
            self.assertIn(say(WORDS["ended"]["told"], name="cut.bin",
                              what=WORDS["ended"]["zone"]["inACopy"]), self.files_told())
            self.assertEqual([label for label, _ in self.copies("cut.bin")],
                             [copy_label("cut.bin", 0x0B)])
            self.assertEqual(self.saved("cut.bin"), patched(image, 0x0B))

        self.from_each_origin(check)

    def test_a_download_link_lives_only_a_while_after_the_save(self):
        # The object URL that a save makes is revoked later, not at the click (which could
        # cancel the download) and not never (each would pin a copy of the ROM). The browser's
        # URL functions and its long timers are stood in for, to see them and skip the wait:
        # the timers only while the page handles the click (a driver may set its own). In
        # Chromium, as in a Chromium-based browser that turns its save picker off, without it.
        image = make_image()
        self.load(self.file_url)
        self.drop("image.bin", image)
        self.answer(b"05\n2\n\n")
        self.script("window.showSaveFilePicker = undefined;")
        self.stand_in("object-urls")
        self.assertEqual(self.saved("image.bin"), patched(image, 0x05, 0x02))
        self.assertEqual(self.save_told("image.bin"), HANDED)
        made, revoked = self.script("return [urls.made, urls.revoked]")
        self.assertEqual((len(made), revoked), (1, []))
        self.script("waiting.forEach((run) => run())")
        self.assertEqual(self.script("return urls.revoked"), made)


class CopiesInChromium(PageCase):
    """Where the browser has a save picker, which tells the page when a copy's file is written,
    and the page's script memory can be counted after a full collection (Chromium alone)."""
    engines = offering("save_picker", "counts_memory")

    def test_a_copy_saved_with_the_save_picker(self):
        # A copy counts as saved only once the picker's file is written (its writable's close()
        # has ended well). Until then, and after a cancelled picker or a file that cannot be
        # written, its entry says so, the status line still asks for the save, leaving asks
        # first, and the final Enter takes the focus to the copy's button. A picker that the
        # browser refuses hands the copy to the downloads instead.
        image = make_image()
        label = copy_label("image.bin", 0x05, 0x02)
        cases = [  # the person's choice in the picker, what the entry says, whether saved
            ("cancelled", "", False),
            ("failing", SAVE_NOT_HELD["failed"], False),
            ("held", SAVED_AS, True),
            ("completed", SAVED_AS, True),
            ("refused", HANDED, True),
        ]
        for origin, url in self.url.items():
            for how, told, saved in cases:
                with self.subTest(how, page=origin):
                    self.load(url)
                    self.drop("image.bin", image)
                    self.at_prompt(ZONE_PROMPT)
                    self.type_line("05")
                    self.at_prompt(ACT_PROMPT)
                    self.type_line("2")
                    self.at_prompt(END)
                    self.assertEqual([found for found, _ in self.copies("image.bin")], [label])
                    _, selector = self.copies("image.bin")[0]
                    self.stand_in("save-picker", how)
                    if how == "refused":
                        self.assertEqual(self.page.save("image.bin",
                                                        lambda: self.page.click(selector)),
                                         patched(image, 0x05, 0x02))
                    else:
                        self.page.click(selector)
                        self.until("the picker", lambda: self.script("return window.savePicks"))
                    if how == "held":
                        self.until("the write", lambda: self.script(
                            "return typeof window.finishSave === 'function'"))
                        self.assertEqual(self.save_told("image.bin"), "")
                        self.assertTrue(self.leaving_asks(), "until the file is written")
                        self.script("window.finishSave()")
                    if told:
                        self.until("the save told", lambda: self.save_told("image.bin"))
                    self.assertEqual(self.save_told("image.bin"), told)
                    self.assertEqual(self.script("return Object.keys(savedFiles)"),
                                     ["image.bin"] if saved and how != "refused" else [])
                    if saved and how != "refused":
                        self.assertEqual(self.saved_file("image.bin"), patched(image, 0x05, 0x02))
                    self.assertEqual(self.leaving_asks(), not saved)
                    self.assertEqual(self.status().endswith(OUTCOME["save"]), not saved)
                    self.type_line("")
                    self.until("the end of the run", lambda: not self.running())
                    self.assertEqual(self.focused(), "again" if saved else label)

    def test_the_page_keeps_no_bytes_of_an_ended_run(self):
        # A 64 MiB ROM, made inside the page, for a run that offers a copy, one that offers
        # none, and one that a newer file ends: once each has ended, the page's script holds
        # none of its bytes (Chromium's count of its heap and ArrayBuffers, after a full
        # collection): a copy's bytes are in its Blob alone, which the browser keeps outside the
        # script.
        image = make_image()
        large = 64 << 20
        held = self.page.script_memory

        def ended_by_a_newer_file():
            self.at_prompt(ZONE_PROMPT)
            self.type_line("05")
            self.at_prompt(ACT_PROMPT)
            self.drop("small.bin", image)
            self.answer(b"05\n2\n\n")

        self.load(self.file_url)
        cases = [  # the run, what it does, the copies of large.bin offered after it
            ("a copy", lambda: self.answer(b"05\n2\n\n"), 1),
            ("no copy", lambda: self.answer(b"zz\n\n"), 1),
            ("ended by a newer file", ended_by_a_newer_file, 2),
        ]
        for name, run, copies in cases:
            with self.subTest(name):
                self.drop_large("large.bin", large)
                run()
                self.assertEqual(len(self.copies("large.bin")), copies)
                try:
                    self.until("the bytes let go", lambda: held() < large // 2)
                except AssertionError:
                    self.fail("the page's script holds %.1f MiB" % (held() / 2**20))

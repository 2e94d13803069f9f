"""Typing into the console box: keys typed at once after a drop, lines typed ahead or pasted, a
long answer, focus, and every step from the keyboard alone.
"""
from dialogue_cases import ACT_PROMPT, BANNER, END, ZONE_PROMPT, make_image, patched
from engines import ENTER, TAB
from page_case import WORDS, PageCase, copy_label


class Keyboard(PageCase):
    """Typing, pasting and focus, in every engine."""

    def test_keys_typed_at_once_after_a_drop_are_answers(self):
        # The keys typed while a large file is still being read reach its prompts; none of
        # them reaches the page's button (which has the focus at load) to open the chooser. In
        # mid-run, a click anywhere in the console box, or a chooser opened and cancelled, gives
        # the focus back to the answer field.
        def check():
            self.stand_in("chooser")
            self.assertEqual(self.focused(), "pick")
            self.hold_read("large.bin")
            self.drop_large("large.bin", 64 << 20)
            self.keys("05" + ENTER + "2" + ENTER)
            self.release_read()
            self.at_prompt(END)
            self.assertEqual(self.screen(),
                             BANNER + ZONE_PROMPT + b"05\n" + ACT_PROMPT + b"2\n" + END)
            self.assertTrue(self.until("the outcome", self.status).startswith(
                WORDS["marks"]["good"]))
            self.assertEqual(self.script("return window.pickerCalls"), 0)
            # Should the button have the focus in mid-run all the same, Enter goes to the
            # answer.
            self.script("document.getElementById('pick').focus()")
            self.keys(ENTER)
            self.assertEqual(self.focused(), "answer")
            self.assertEqual(self.script("return window.pickerCalls"), 0)
            self.assertTrue(self.running())
            self.page.click("h1")
            self.assertNotEqual(self.focused(), "answer")
            self.page.click("#console")
            self.assertEqual(self.focused(), "answer")
            self.script("document.getElementById('pick').focus()")
            self.page.click("#pick")
            self.until("the chooser", lambda: self.script("return window.pickerCalls"))
            self.assertEqual(self.focused(), "pick")
            self.script("window.cancelChooser()")
            self.until("the focus back", lambda: self.focused() == "answer")
            self.assertTrue(self.running())

        self.from_each_origin(check)

    def test_a_long_answer_stays_in_the_box(self):
        # A pasted answer of 100 KB: the console box grows no taller than its cap and shows its
        # latest line, the prompt that follows; the page stays a few windows tall.
        def check():
            self.drop("image.bin", make_image())
            self.at_prompt(ZONE_PROMPT)
            long_line = "1" * 100000
            self.paste(long_line + "\n")
            self.at_prompt(ACT_PROMPT)
            self.assertEqual(self.echoed(), long_line.encode() + b"\n")
            self.assertLessEqual(self.script("return document.documentElement.scrollHeight"),
                                 3 * self.script("return window.innerHeight"))
            self.assertTrue(self.script("""
                const box = document.getElementById('console');
                const field = document.getElementById('answer').getBoundingClientRect();
                return box.scrollTop + box.clientHeight >= box.scrollHeight - 1 &&
                       field.top >= 0 && field.bottom <= window.innerHeight;"""))
            self.answer(b"2\n\n")
            self.assertEqual(self.saved("image.bin"), patched(make_image(), 0x11, 0x02))

        self.from_each_origin(check)

    def test_the_keyboard_alone(self):
        # The whole console box as a person sees it, typing included, as on a terminal; and
        # every step from the keyboard: the first focus is the page's button, whose Enter opens
        # the file chooser (stood in for). Where the browser can write files, the chooser gives
        # a file written in place (Chromium); elsewhere the file input's, and the copy's save
        # button then has the focus. "Patch another ROM" gives back the page as before a file,
        # the hint in the console box.
        image = make_image()
        self.load(self.http_url)
        self.assertEqual(self.script("return 'showOpenFilePicker' in window"),
                         self.page.writes_in_place)
        if self.page.writes_in_place:
            self.give_handle("stood in", "image.bin", image)
        else:
            self.stand_in("chooser")
        self.assertEqual(self.focused(), "pick")
        self.keys(ENTER)
        if not self.page.writes_in_place:
            self.until("the chooser", lambda: self.script("return window.pickerCalls"))
            self.choose_in_input("image.bin", image)  # the person's choice in its dialog
        self.at_prompt(ZONE_PROMPT)
        self.assertEqual(self.focused(), "answer")
        for line in ("05", "2", ""):
            self.keys(line + ENTER)
        self.until("the end of the run", lambda: not self.running())
        self.assertEqual(self.screen(), BANNER + ZONE_PROMPT + b"05\n" + ACT_PROMPT + b"2\n" +
                         END + b"\n")
        self.assertEqual(self.script("return window.pickerCalls"), 1)
        if self.page.writes_in_place:
            self.assertEqual(self.writable_now("image.bin"), patched(image, 0x05, 0x02))
        else:
            self.assertEqual(self.focused(), copy_label("image.bin", 0x05, 0x02))
            self.assertEqual(self.page.save("image.bin", lambda: self.keys(ENTER)),
                             patched(image, 0x05, 0x02))
            self.keys(TAB)
        self.assertEqual(self.focused(), "again")
        self.keys(ENTER)
        self.until("the start over", lambda: self.screen() == b"" and not self.status())
        self.assertEqual(self.focused(), "pick")
        self.assertTrue(self.shown("hint"))

    def test_lines_typed_ahead_or_pasted_are_lines(self):
        image = make_image()
        self.load(self.file_url)
        # Typed ahead, here while the file is still read: the lines wait for their prompts;
        # what is left when the run ends goes.
        self.hold_read("first.bin")
        self.drop("first.bin", image)
        self.keys("05" + ENTER + "2" + ENTER + ENTER + "hello" + ENTER)
        self.release_read()
        self.until("the end of the run", lambda: not self.running())
        self.assertEqual(self.screen(), BANNER + ZONE_PROMPT + b"05\n" + ACT_PROMPT + b"2\n" +
                         END + b"\n")
        self.assertEqual(self.saved("first.bin"), patched(image, 0x05, 0x02))
        # A paste of several lines answers as many prompts, each echoed after its own, whether
        # its lines end in LF, CR alone (old Mac clipboards) or CR LF.
        for line_end in ("\n", "\r", "\r\n"):
            with self.subTest(line_end=line_end):
                self.drop("second.bin", image)
                self.at_prompt(ZONE_PROMPT)
                self.paste("0C" + line_end + "01" + line_end)
                self.at_prompt(END)
                self.type_line("")
                self.until("the end of the run", lambda: not self.running())
                self.assertEqual(self.screen(), BANNER + ZONE_PROMPT + b"0C\n" + ACT_PROMPT +
                                 b"01\n" + END + b"\n")
                self.assertEqual(self.saved("second.bin"), patched(image, 0x0C, 0x01))
        # A paste goes in at the caret: what was typed before the caret stays, and the text after
        # the paste's last line end, with what followed the caret, stays in the field, unsent.
        # An Enter that ends an input method's composition is the composition's: it sends
        # nothing.
        self.drop("third.bin", image)
        self.at_prompt(ZONE_PROMPT)
        self.keys("13")
        self.paste("a\n2", before_end=1)
        self.at_prompt(ACT_PROMPT)
        self.assertEqual(self.script("return document.getElementById('answer').value"), "23")
        self.stand_in("composition")
        self.assertEqual(self.script("return document.getElementById('answer').value"), "23")
        self.keys(ENTER)
        self.at_prompt(END)
        self.type_line("")
        self.until("the end of the run", lambda: not self.running())
        self.assertEqual(self.screen(), BANNER + ZONE_PROMPT + b"1a\n" + ACT_PROMPT + b"23\n" +
                         END + b"\n")
        self.assertEqual(self.saved("third.bin"), patched(image, 0x1A, 0x23))

"""Files written in place, which only Chromium offers: a file written in place needs a handle
that the page may write (from the file picker API, or from a drop), and its permission answers;
no other engine gives a page either (Firefox and Safari users patch a copy: copies.py). The
handles are stood in for with the origin's private files (standins/handle.js), which WebKit does
not give a page under its driver at all, and Firefox gives without the permission calls. The
console table and the outcome in words, written in place, are rows of WAYS (dialogue.py).
"""
from dialogue_cases import (ACT_PROMPT, BANNER, CANNOT_OPEN, CANNOT_WRITE, END, SIGNATURE,
                            SIGNATURE_AT, ZONE_PROMPT, make_image, patched)
from engines import offering
from page_case import IN_PLACE, IN_PLACE_BYTES, RUN, UNREADABLE, WAY_ON, WORDS, PageCase, say


class InPlace(PageCase):
    """Each byte written into the file itself, asked for once, in Chromium; its colour scheme
    switched while the page is open."""
    engines = offering("writes_in_place", "switches_scheme")

    def answered_zone_in_place(self, image):
        """Chooses the image, answers 1f at the zone prompt, and waits for the act prompt."""
        self.load(self.http_url)
        self.choose("image.bin", image)
        self.at_prompt(ZONE_PROMPT)
        self.type_line("1f")
        self.at_prompt(ACT_PROMPT)

    def test_the_outcome_at_the_end_prompt_in_place(self):
        # Told at the end prompt too; leaving asks only between the two bytes.
        image = make_image()
        self.answered_zone_in_place(image)
        self.assertTrue(self.leaving_asks(), "between the two bytes")
        self.type_line("2")
        self.at_prompt(END)
        self.assertEqual(self.until("the outcome", self.status), IN_PLACE["both"])
        self.assertTrue(self.running(), "the end prompt waits")
        self.assertFalse(self.leaving_asks(), "both bytes are in the file")

    def test_each_byte_is_in_the_file_before_the_next_prompt(self):
        # Written in place, as on a disk: the zone byte is in the file when the act is asked.
        image = make_image()
        self.answered_zone_in_place(image)
        self.assertEqual(self.writable_now("image.bin"), patched(image, 0x1F))
        self.answer(b"2\n\n")
        self.assertEqual(self.writable_now("image.bin"), patched(image, 0x1F, 0x02))

    def test_a_file_changed_between_the_prompts_gets_no_second_byte(self):
        # Another program (here another handle on the same file, whose write is a copy renamed
        # over it) changes the file while the act prompt waits: the page reads the file as it is
        # now, writes nothing more, and its outcome claims only what the file holds, with the
        # patched copy where the file lacks the zone ID; a file removed cannot be read again at
        # the end, which is told as such, not as a file that holds nothing.
        image = make_image()
        header_changed = bytearray(patched(image, 0x1F))
        header_changed[SIGNATURE_AT:SIGNATURE_AT + len(SIGNATURE)] = SIGNATURE.lower()
        cases = [  # name, the file put in its place (None: none), the outcome told
            ("the header overwritten", bytes(header_changed), IN_PLACE["zone"]),
            # Its header intact: only the zone ID, gone, tells it from the file patched.
            ("its copy from before the zone ID", image,
             IN_PLACE_BYTES["nothing"] + WAY_ON["copy"]),
            ("removed", None, IN_PLACE_BYTES["zone not seen"] + WAY_ON["copy"]),
        ]
        for name, changed, told in cases:
            with self.subTest(name):
                self.answered_zone_in_place(image)
                if changed is None:
                    self.remove_private("image.bin")
                else:
                    self.put_private("image.bin", changed)
                self.assertEqual(self.answer(b"2\n\n"), told)
                self.assertEqual(self.screen(typed=False),
                                 BANNER + ZONE_PROMPT + ACT_PROMPT + CANNOT_WRITE + END)
                if changed is not None:
                    self.assertEqual(self.writable_now("image.bin"), changed)

    def test_write_permission_asked_for(self):
        # Asked once, before the dialogue: at once for a file chosen with the page's button,
        # and, where the browser asks only when the person acts (a dropped file), once the
        # person presses the page's button for it, which gives the focus to the answer field.
        # A refusal, a prompt dismissed (its answer is still "prompt") and a file whose editing
        # was refused before (the browser asks no more) are told as refusals, with the way on,
        # and the file is not opened.
        image = make_image()
        whole = BANNER + ZONE_PROMPT + ACT_PROMPT + END
        refused = BANNER + CANNOT_OPEN + END
        for way, state, asks, answer, output, after in (
                ("chosen", "prompt", "at once", "denied", refused, image),
                ("chosen", "prompt", "at once", "prompt", refused, image),
                ("chosen", "denied", "at once", "denied", refused, image),
                ("chosen", "prompt", "at once", "granted", whole, patched(image, 0x05, 0x02)),
                ("dropped", "prompt", "when the person acts", "denied", refused, image),
                ("dropped", "prompt", "when the person acts", "prompt", refused, image),
                ("dropped", "prompt", "when the person acts", "granted", whole,
                 patched(image, 0x05, 0x02))):
            with self.subTest(way, state=state, answer=answer):
                self.load(self.http_url)
                self.give_handle(way, "image.bin", image, state=state, answer=answer, asks=asks)
                if way == "dropped":
                    self.until("the button that asks", lambda: self.shown("allow"))
                    button = say(WORDS["permission"]["button"], name="image.bin")
                    self.assertEqual(self.text("allow"), button)
                    self.assertIn(say(WORDS["permission"]["press"], name="image.bin",
                                      button=button), self.status())
                    self.assertEqual(self.screen(), b"", "no dialogue before the answer")
                    self.page.click("#allow")
                    self.assertEqual(self.focused(), "answer")
                told = self.answer(b"05\n2\n\n")
                if answer != "granted":
                    self.assertEqual(told, IN_PLACE["refused"])
                self.assertEqual(self.screen(typed=False), output)
                self.assertEqual(self.writable_now("image.bin"), after)
                self.assertEqual(self.script("return window.prompts"),
                                 1 if state == "prompt" else 0, "asked once, if at all")
                if answer == "denied":
                    if way == "chosen" and state == "prompt":
                        try:
                            for scheme in ("light", "dark"):
                                self.page.switch_scheme(scheme)
                                self.shot("refused")
                        finally:
                            self.page.switch_scheme("light")
                    # Dropped again, it is patched as a copy to save; the file stays as it was.
                    self.give_handle("dropped", "image.bin", image)
                    self.answer(b"05\n2\n\n")
                    self.assertEqual(self.saved("image.bin"), patched(image, 0x05, 0x02))
                    self.assertEqual(self.writable_now("image.bin"), image)

    def test_the_browsers_question_told_while_it_asks(self):
        # While the browser's own prompt asks whether the page may edit the file (its answer held
        # back), for a file chosen and for one dropped once "Allow editing" is pressed: before any
        # dialogue, the status line says what is asked and what each answer does, in words
        # alone, in view at a phone's width and a desktop's (and a phone's held sideways, where
        # the line starts below the window), light and dark; the answer clears it, for the
        # dialogue or for the refusal told. Only while the browser can ask: a file dropped on a
        # page clicked more than 5 s before (Chromium's user activation has lapsed) is not
        # told as asked, nor is the line scrolled to.
        image = make_image()
        asked = say(WORDS["permission"]["asks"], name="image.bin")
        try:
            for way, asks, answer, width, height in (
                    ("chosen", "at once", "granted", 360, 740),
                    ("chosen", "at once", "denied", 1280, 800),
                    ("dropped", "when the person acts", "granted", 1280, 800),
                    ("dropped", "when the person acts", "denied", 360, 740),
                    ("dropped", "when the person acts", "granted", 740, 360)):
                with self.subTest(way, answer=answer, width=width):
                    self.page.window(width, height)
                    self.load(self.http_url)
                    self.measure("status-seen")
                    if way == "dropped":
                        self.page.click("h1")
                        self.until("the click's activation to lapse", lambda: self.script(
                            "return !navigator.userActivation.isActive"))
                        scrolled = self.script("return window.scrollY")
                    self.give_handle(way, "image.bin", image, state="prompt", answer="held",
                                     asks=asks)
                    if way == "dropped":
                        # A drop alone does not let the browser ask: no word of its prompt.
                        self.until("the button that asks", lambda: self.shown("allow"))
                        self.assertNotIn(asked, self.script("return window.statusSeen"))
                        self.assertEqual(self.script("return window.scrollY"), scrolled)
                        if height == 360:  # the line below the window: a scroll would show
                            self.assertFalse(self.measure("in-view", ["#status"]))
                        self.page.click("#allow")
                    self.until("the browser's prompt", lambda: self.script(
                        "return typeof window.answerPermission === 'function'"))
                    self.assertEqual(self.status(), asked)
                    self.assertEqual(self.script("return document.getElementById('status')"
                                                 ".className"), "")
                    self.assertEqual(self.screen(), b"", "no dialogue before the answer")
                    for scheme in ("light", "dark"):
                        self.page.switch_scheme(scheme)
                        self.assertTrue(self.measure("in-view", ["#status"]), "the line in view")
                        self.assertLessEqual(
                            self.script("return document.documentElement.scrollWidth"),
                            self.script("return window.innerWidth"))
                        if RUN.axe is not None:
                            self.audit("asked, %s scheme" % scheme)
                        self.shot("asked-" + way)
                    self.page.switch_scheme("light")
                    self.script("window.answerPermission(arguments[0])", answer)
                    if answer == "granted":
                        self.at_prompt(ZONE_PROMPT)
                        self.assertEqual(self.status(), "", "the answer clears the line")
                        self.assertEqual(self.answer(b"05\n2\n\n"), IN_PLACE["both"])
                    else:
                        self.assertEqual(self.answer(b"05\n2\n\n"), IN_PLACE["refused"])
        finally:
            self.page.switch_scheme("light")

    def test_a_chosen_file_that_cannot_be_read(self):
        image = make_image()
        self.load(self.http_url)
        self.choose("gone.bin", image, readable=False)
        self.until("the message", lambda: self.status().startswith(UNREADABLE))
        self.drop("image.bin", image)
        self.answer(b"05\n2\n\n")
        self.assertEqual(self.saved("image.bin"), patched(image, 0x05, 0x02))

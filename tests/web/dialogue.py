"""The dialogue on the page and its outcome in words, in every engine, over each way of giving a
file (WAYS): the console programs' own table where it applies, the outcome told in words for
each kind of run, and what cannot be opened, told in words.
"""
from dialogue_cases import SIGNATURE, dialogue_table, make_image, patched
from engines import offering
from page_case import INTO_A_COPY, IN_PLACE, RUN, UNREADABLE, WORDS, PageCase, say, told


def applies_to_page(case):
    """Whether a case of the console table can be played on the page. Not there: no argument
    (a page waits for a file instead of running the command line's no-file dialogue), a path
    that names no file (a page is given files, not paths), further arguments, the ways of
    starting a program (closed streams, limits, failing output, huge lines), text that ends
    before the dialogue has read all it needs (the page's input never ends by itself) and CR
    typed inside a line (Enter sends the line)."""
    if (not case.started_plainly() or len(case.args) != 1 or not isinstance(case.typed, bytes)
            or b"\r" in case.typed):
        return False
    return case.before is not None and case.typed.endswith(b"\n\n")


# The ways a person gives the page a file: how, in which engines, from which of the page's
# origins, whether the file is written in place, and the outcome told. Only a browser that
# writes files in place (Chromium: see in_place.py) gives a page files that it may write, and
# only to a page that is served: from 127.0.0.1 here. Elsewhere the patched copy is saved with
# its button.
WAYS = [
    ("file input", PageCase.choose_in_input, offering(), "disk", False, INTO_A_COPY),
    ("dropped", PageCase.drop, offering(), "disk", False, INTO_A_COPY),
    ("chosen, written in place", PageCase.choose, offering("writes_in_place"), "127.0.0.1", True,
     IN_PLACE),
]
# The kind of outcome that each mark tells, which the status line also has as its class.
KIND_OF_MARK = {mark: kind for kind, mark in WORDS["marks"].items()}


class Dialogue(PageCase):
    """The dialogue and its outcome, each way of giving a file in the engines that offer it."""

    def ways(self):
        """The ways of giving a file that this engine offers: name, give(case, name, data), the
        page's address, in place, the outcome told."""
        return [(way, give, self.url[origin], in_place, told)
                for way, give, engines, origin, in_place, told in WAYS if RUN.engine in engines]

    def test_dialogue_table(self):
        cases = [case for case in dialogue_table() if applies_to_page(case)]
        self.assertGreater(len(cases), 10)
        for way, give, url, in_place, _ in self.ways():
            for case in cases:
                with self.subTest(case.name, way=way):
                    self.load(url)
                    give(self, case.args[0], case.before)
                    self.answer(case.typed)
                    self.assertEqual(self.screen(typed=False), case.output)
                    # What was read shows where it was read, as a terminal echoes it.
                    self.assertTrue(case.typed.startswith(self.echoed()), self.echoed())
                    self.file_after(in_place, case.args[0], case.before, case.after)
                    self.assert_no_page_errors()

    def test_the_outcome_in_words(self):
        # The status line's words and mark for each kind of run; the file's name and size are
        # shown outside the console.
        image = make_image()
        wrong = make_image(signature=SIGNATURE.lower())
        cases = [  # the file, typed, what was written
            (image, b"05\n2\n\n", "both"),
            (image, b"05\nzz\n\n", "zone"),
            (wrong, b"05\n2\n\n", "nothing"),
            (image, b"zz\n\n", "nothing"),
        ]
        for way, give, url, in_place, outcomes in self.ways():
            for data, typed, written in cases:
                with self.subTest(way=way, typed=typed, written=written):
                    self.load(url)
                    give(self, "image.bin", data)
                    self.assertEqual(self.answer(typed).replace("\n", ""), outcomes[written])
                    self.assertEqual(self.script("return document.getElementById('status')"
                                                 ".className"), KIND_OF_MARK[outcomes[written][0]])
                    self.assertEqual(self.text("given"), say(WORDS["file"], name="image.bin",
                                                             size=format(len(data), ",")))

    def test_what_cannot_be_opened_is_told_in_words(self):
        # A file that cannot be read ends its run: the answer field goes, and "Patch another
        # ROM" is offered. A drop refused changes no run, and nothing is offered beside it (here,
        # after a run that ended).
        image = make_image()
        self.load(self.http_url)
        cases = [  # the case, how it is given, what the status line says, whether a run ended
            ("a file that cannot be read", lambda: (
                self.stand_in("read", "gone.bin", "failing"), self.drop("gone.bin", image)),
             UNREADABLE, True),
            ("a folder", lambda: self.stand_in("folder", "roms"),
             told("bad", say(WORDS["refusals"]["folder"], name="roms")), False),
            ("a drop with no file", lambda: self.stand_in("drop", [], "image.bin"),
             told("bad", WORDS["refusals"]["noFile"]), False),
        ]
        for name, give, message, ended in cases:
            with self.subTest(name):
                give()
                self.until("the message", lambda: self.status().startswith(message))
                self.assertFalse(self.running())
                self.assertEqual(self.shown("again"), ended)
                # The page is ready for another file.
                self.drop("image.bin", image)
                self.answer(b"05\n2\n\n")
                self.assertEqual(self.saved("image.bin"), patched(image, 0x05, 0x02))

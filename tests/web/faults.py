"""The page under the browser's faults, in Chromium (the only engine that gives a page files to
write, and a save picker): at each step where the page calls the browser's file API, that call
fails with a rejection, never settles, or keeps nothing (standins/faults.js), with a real file of
the origin's behind the stood-in handle; each row then checks the words told, the console, the
copy offered and the file's bytes against what the file holds.
"""
import base64
import collections

from dialogue_cases import CANNOT_OPEN, CANNOT_WRITE, NO_HEX, make_image, output, patched
from engines import FRAMES, offering
from page_case import (CHOOSER_FAILED, INTO_A_COPY, IN_PLACE, IN_PLACE_BYTES, OUTCOME,
                       SAVE_NOT_HELD, SAVED_AS, WAITING, WAY_ON, PageCase, copy_label)

# A row: its name; how the file is given ("chosen"; "chosen and asked": editing allowed at the
# browser's question; "dropped", with its handle; "dropped and allowed", with "Allow editing"
# pressed; "a copy": dropped without a handle, its copy saved through the save picker); where the
# fault is set ("start": before the file is given; "zone" or "act": at that prompt; "save":
# before the copy's save); the call, which of its calls from then on (k) goes wrong and how (see
# standins/faults.js); the lines typed; the status line's words at the end; the console's text;
# the copy offered (its label, the zone ID and act ID it holds) or None; the IDs that the file
# holds after the run (none: the file as it was given); for a call that never settles, the
# words told while it waits and whether leaving the page asks then; for a save, what its entry
# then says and the IDs that the saved file holds (none: it holds nothing).
Row = collections.namedtuple(
    "Row", "name way at call k how typed told console copy after waiting asks saved held",
    defaults=(None,) * 5)

BOTH = b"05\n2\n\n"
WHOLE = output()
ZONE_COPY = (copy_label("image.bin", 0x05), 0x05, None)
BOTH_COPY = (copy_label("image.bin", 0x05, 0x02), 0x05, 0x02)
ZONE, BOTH_IN = (0x05,), (0x05, 0x02)

ROWS = [
    # Before the dialogue: the file picker, the drop's handle, the permission calls.
    Row("the chooser fails", "chosen", "start", "showOpenFilePicker", 1, "NotAllowedError",
        b"", CHOOSER_FAILED, b"", None, ()),
    Row("the chooser is cancelled", "chosen", "start", "showOpenFilePicker", 1, "AbortError",
        b"", "", b"", None, ()),
    Row("the drop's handle fails: a copy", "dropped", "start", "getAsFileSystemHandle", 1,
        "NotFoundError", BOTH, INTO_A_COPY["both"], WHOLE, BOTH_COPY, ()),
    Row("the drop's handle never comes", "dropped", "start", "getAsFileSystemHandle", 1, "never",
        BOTH, IN_PLACE["both"], WHOLE, None, BOTH_IN, WAITING["handle"], False),
    Row("the look-up fails as the file is opened", "chosen", "start", "queryPermission", 2,
        "NotAllowedError", b"\n", IN_PLACE["unanswered"], output(0, CANNOT_OPEN), None, ()),
    Row("a look-up fails before the browser asks", "chosen and asked", "start",
        "queryPermission", 1, "TypeError", BOTH, IN_PLACE["both"], WHOLE, None, BOTH_IN),
    Row("the request fails after Allow editing", "dropped and allowed", "start",
        "requestPermission", 2, "InvalidStateError", b"\n", IN_PLACE["unanswered"],
        output(0, CANNOT_OPEN), None, ()),
    Row("the look-up never answers as the file is opened", "chosen", "start", "queryPermission",
        2, "never", BOTH, IN_PLACE["both"], WHOLE, None, BOTH_IN, WAITING["permission"], False),
    Row("the copy kept in case cannot be read", "chosen", "start", "read", 1, "NotFoundError",
        BOTH, IN_PLACE["both"], WHOLE, None, BOTH_IN),
    # The zone ID: its write (createWritable, write, close) and its read-back, the program's.
    Row("the zone ID's write is refused", "chosen and asked", "zone", "createWritable", 1,
        "NoModificationAllowedError", b"05\n\n", IN_PLACE_BYTES["nothing"] + WAY_ON["copy"],
        output(1, CANNOT_WRITE), ZONE_COPY, ()),
    Row("the zone ID's write keeps nothing", "chosen", "zone", "write", 1, "keeps nothing",
        b"05\n\n", IN_PLACE_BYTES["nothing"] + WAY_ON["copy"], output(1, CANNOT_WRITE),
        ZONE_COPY, ()),
    Row("the zone ID's read-back fails", "dropped", "zone", "read", 3, "NotFoundError",
        b"05\n\n", IN_PLACE_BYTES["zone not known"] + WAY_ON["copy"], output(1, CANNOT_WRITE),
        ZONE_COPY, ZONE),
    Row("the zone ID's write never settles", "chosen", "zone", "createWritable", 1, "never",
        BOTH, IN_PLACE["both"], WHOLE, None, BOTH_IN, WAITING["zone"], True),
    # The act ID, once the zone ID is in.
    Row("the act ID's write is refused", "dropped", "act", "write", 1, "QuotaExceededError",
        BOTH, IN_PLACE_BYTES["zone"] + WAY_ON["copy"], output(2, CANNOT_WRITE), BOTH_COPY, ZONE),
    Row("the act ID's close keeps nothing", "chosen", "act", "close", 1, "keeps nothing", BOTH,
        IN_PLACE_BYTES["zone"] + WAY_ON["copy"], output(2, CANNOT_WRITE), BOTH_COPY, ZONE),
    Row("the act ID's read-back fails", "dropped and allowed", "act", "read", 5, "NotFoundError",
        BOTH, IN_PLACE_BYTES["act not known"] + WAY_ON["copy"], output(2, CANNOT_WRITE),
        BOTH_COPY, BOTH_IN),
    Row("the file fails right after the act ID's write", "chosen", "act", "getFile", 4,
        "InvalidStateError", BOTH, IN_PLACE_BYTES["act not known"] + WAY_ON["copy"],
        output(2, CANNOT_WRITE), BOTH_COPY, BOTH_IN),
    Row("the act ID's write never settles", "chosen", "act", "createWritable", 1, "never", BOTH,
        IN_PLACE["both"], WHOLE, None, BOTH_IN, WAITING["act"], True),
    Row("the act ID's read-back never settles", "chosen", "act", "read", 5, "never", BOTH,
        IN_PLACE["both"], WHOLE, None, BOTH_IN, WAITING["read back"], True),
    # The last look at a file whose act ID was not written.
    Row("the file fails at the end", "chosen", "act", "getFile", 1, "NotFoundError",
        b"05\nzz\n\n", IN_PLACE_BYTES["zone not seen"] + WAY_ON["copy"], output(2, NO_HEX),
        ZONE_COPY, ZONE),
    # A copy's save through the save picker, read back.
    Row("the save's write keeps nothing", "a copy", "save", "write", 1, "keeps nothing", BOTH,
        INTO_A_COPY["both"], WHOLE, BOTH_COPY, saved=SAVE_NOT_HELD["lost"], held=()),
    Row("the save's close keeps nothing", "a copy", "save", "close", 1, "keeps nothing", BOTH,
        INTO_A_COPY["both"], WHOLE, BOTH_COPY, saved=SAVE_NOT_HELD["lost"], held=()),
    Row("the save cannot be read back", "a copy", "save", "getFile", 1, "NotFoundError", BOTH,
        INTO_A_COPY["both"], WHOLE, BOTH_COPY, saved=SAVE_NOT_HELD["not known"], held=BOTH_IN),
    Row("the save's write never settles", "a copy", "save", "write", 1, "never", BOTH,
        INTO_A_COPY["both"], WHOLE, BOTH_COPY, waiting=SAVE_NOT_HELD["waiting"], asks=True,
        saved=SAVED_AS, held=BOTH_IN),
]


class Faults(PageCase):
    """Each step's file calls going wrong, in Chromium."""
    engines = offering("writes_in_place", "save_picker")

    def test_the_page_tells_what_the_file_holds_whatever_its_calls_do(self):
        image = make_image()
        for row in ROWS:
            with self.subTest(row.name):
                self.play(row, image)
                self.assertEqual(self.script("return window.faulted"), 1, "the fault was made")
                self.assert_no_page_errors()

    def fault(self, row):
        self.stand_in("faults", row.call, row.k, row.how)

    def went_wrong(self, row, acted):
        """Sets the row's fault, then acted(); for a call that never settles, waits for the
        words told meanwhile, checks them, and lets the call settle. The page tells them after
        a few seconds of its own timer, well within a step's limit (RUN_LIMIT): a busy machine
        delays a timer far less than it slows the page's work."""
        self.fault(row)
        acted()
        if row.how != "never":
            return
        self.until("the call held", lambda: self.script("return window.faulted"))
        saving = row.at == "save"
        told = (lambda: self.save_told("image.bin")) if saving else self.status
        self.assertEqual(self.until("the words while it waits", told), row.waiting)
        self.assertTrue(self.measure("in-view", ["#files span[role=status]" if saving
                                                 else "#status"]))
        self.assertEqual(self.leaving_asks(), row.asks)
        self.script("window.settle()")

    def give(self, row, image):
        if row.way == "a copy":
            self.drop("image.bin", image)
        elif row.way.startswith("dropped"):
            allowed = row.way == "dropped and allowed"
            self.give_handle("dropped", "image.bin", image,
                             state="prompt" if allowed else "granted", asks="when the person acts")
            if allowed:
                self.until("the button that asks", lambda: self.shown("allow"))
                self.page.click("#allow")
        else:
            self.give_handle("chosen", "image.bin", image,
                             state="prompt" if row.way == "chosen and asked" else "granted")

    def play(self, row, image):
        self.load(self.http_url)
        if row.at == "start":
            self.went_wrong(row, lambda: self.give(row, image))
        else:
            self.give(row, image)

        def type_line(count, line):
            if (row.at, count) in (("zone", 0), ("act", 1)):
                self.went_wrong(row, lambda: self.type_line(line))
            else:
                self.type_line(line)

        if row.typed:
            self.answer(row.typed, type_line)
        elif row.told:
            self.until("the outcome", self.status)
        else:
            self.script(FRAMES)  # the page has handled the cancel: silence is its answer
        self.assertEqual(self.status(), row.told)
        self.assertEqual(self.screen(typed=False), row.console)
        labels = [label for label, _ in self.copies("image.bin")]
        self.assertEqual(labels, [row.copy[0]] if row.copy else [])
        if row.way != "a copy":
            self.assertEqual(self.writable_now("image.bin"), patched(image, *row.after))
        if row.at == "save":
            self.save_copy(row, image)
        elif row.copy:
            # The copy offered holds what was typed, whatever the file took.
            self.assertEqual(self.saved("image.bin"), patched(image, *row.copy[1:]))

    def save_copy(self, row, image):
        """Saves the copy through the save picker with the row's fault; what its entry says and
        what the saved file holds, and whether the page still counts it as not saved."""
        _, selector = self.copies("image.bin")[0]
        self.stand_in("save-picker", "completed")
        self.went_wrong(row, lambda: self.page.click(selector))
        self.until("the save told", lambda: self.save_told("image.bin") not in ("",
                                                                              row.waiting))
        self.assertEqual(self.save_told("image.bin"), row.saved)
        kept = self.script("""
            const folder = await (await navigator.storage.getDirectory())
                .getDirectoryHandle('saved');
            const file = await (await folder.getFileHandle('image.bin')).getFile();
            return btoa(String.fromCharCode(...new Uint8Array(await file.arrayBuffer())));""")
        self.assertEqual(base64.b64decode(kept), patched(image, *row.held) if row.held else b"")
        saved = row.saved == SAVED_AS
        self.assertEqual(self.leaving_asks(), not saved)
        self.assertEqual(self.status().endswith(OUTCOME["save"]), not saved)

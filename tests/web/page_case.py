"""What a person does with the page and sees on it, in the engine of this run (PageCase), the
run's settings (RUN) that the runner fills in, and the page's words (WORDS), read from the
page's own table of them. Browser APIs that a browser under a driver cannot offer, or not at
the moment a test needs, are stood in for by the scripts in standins/, each of which says what
it stands in for; what the cases measure on the page beyond its text is in measures/. The page
has no entry point for tests: both only use what a page's script may.
"""
import base64
import functools
import json
import os
import re
import sys
import tempfile
import time
import types
import unittest

from dialogue_cases import ACT_PROMPT, END, SIGNATURE, SIGNATURE_AT, ZONE_PROMPT
from engines import END_KEY, ENGINES, LEFT

# Seconds for any one step of a run, to catch a page that hangs, and for a browser to start:
# the tests' own limits (tests/harness.py).
from harness import SLOW_STEP_LIMIT as START_LIMIT, STEP_LIMIT as RUN_LIMIT

# The run, as the runner sets it: the engine's name, the page, the version it must show,
# axe-core's script (None: no audit), the server that is the page's http origin and the
# browsers' proxy, a temporary folder, the browsers started (one per colour scheme), and the
# cleanups that end them.
RUN = types.SimpleNamespace(engine=None, page=None, version=None, axe=None, server=None,
                            tmp=None, browsers={}, cleanups=None)

HERE = os.path.dirname(os.path.abspath(__file__))


@functools.lru_cache(maxsize=None)
def source(folder, name):
    """The script folder/NAME.js: one function, which the page runs with the test's arguments."""
    with open(os.path.join(HERE, folder, name + ".js"), encoding="utf-8") as f:
        return f.read()


def browser(scheme):
    """The browser that shows pages in that colour scheme, started when first needed: Firefox
    and WebKit take the scheme only when they start, so each engine runs in one browser per
    scheme."""
    if scheme not in RUN.browsers:
        started = time.monotonic()
        engine = ENGINES[RUN.engine](RUN.server, scheme, RUN_LIMIT, START_LIMIT)
        RUN.cleanups.callback(engine.quit)
        RUN.browsers[scheme] = engine
        print("\n%s (%s scheme) started in %.1f s" % (RUN.engine, scheme,
                                                      time.monotonic() - started),
              file=sys.stderr)
    return RUN.browsers[scheme]


class PageCase(unittest.TestCase):
    """What a person does with the page and sees on it, in the engine of this run."""
    # The engines that run a class's cases: all, or those that offering() names for what its
    # cases need.
    engines = tuple(ENGINES)

    def setUp(self):
        self.page = browser("light")
        self.page.window(1280, 800)
        self.file_url = "file://" + RUN.page
        self.http_url = RUN.server.origin + "/rurarove.html"
        self.url = {"disk": self.file_url, "127.0.0.1": self.http_url}
        self.shots = os.path.join(os.path.dirname(RUN.page), "screenshots")
        os.makedirs(self.shots, exist_ok=True)

    def until(self, what, condition):
        try:
            return self.page.until(what, condition)
        except TimeoutError as error:
            self.fail("%s; the page shows %r, status %r" % (error, self.screen(), self.status()))

    def script(self, body, *arguments):
        return self.page.script(body, *arguments)

    def stand_in(self, name, *arguments):
        """Runs the stand-in standins/NAME.js with those arguments."""
        return self.call("standins", name, *arguments)

    def measure(self, name, *arguments):
        """What measures/NAME.js finds on the page, given those arguments."""
        return self.call("measures", name, *arguments)

    def call(self, folder, name, *arguments):
        return self.script("return (%s)(...arguments);" % source(folder, name), *arguments)

    def screen(self, typed=True):
        """The console box's text: with what was typed, or only what the program printed."""
        return self.script("""
            return [...document.getElementById('screen').childNodes]
                .filter((node) => arguments[0] || !node.classList.contains('typed'))
                .map((node) => node.textContent).join('');""", typed).encode()

    def echoed(self):
        return self.script("""return [...document.querySelectorAll('#screen .typed')]
                              .map((node) => node.textContent).join('')""").encode()

    def text(self, element_id):
        return self.script("return document.getElementById(arguments[0]).innerText", element_id)

    def status(self):
        return self.text("status")

    def shown(self, element_id):
        return self.script("return document.getElementById(arguments[0]).getClientRects()"
                           ".length > 0", element_id)

    def focused(self):
        """The element that has the focus: its id, or else its text."""
        return self.script("const e = document.activeElement; return e.id || e.textContent;")

    def load(self, url):
        self.page.load(url)

    def drop(self, name, data, *more):
        """Drops a file, or several at once, onto the page as a person's drag from the desktop
        does; `more`: further (name, data) pairs."""
        self.stand_in("drop", [{"name": name, "data": base64.b64encode(data).decode()}
                               for name, data in ((name, data),) + more], None)

    def drop_large(self, name, size):
        """Drops a file of `size` bytes made inside the page, too large to send through the
        driver: zero bytes with the signature at its offset."""
        self.stand_in("drop", [{"name": name, "size": size, "signature": list(SIGNATURE),
                                "at": SIGNATURE_AT}], None)

    def file_on_disk(self, name, data):
        folder = tempfile.mkdtemp(dir=RUN.tmp)
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def choose_in_input(self, name, data, path=None):
        """Chooses the file through the page's file input, as the page has Firefox and Safari
        do, and waits until the page has it (its run takes answers from then on)."""
        self.page.set_file("#picker", path or self.file_on_disk(name, data))
        self.until("the file given", self.running)

    def hold_read(self, name):
        self.stand_in("read", name, "held")

    def release_read(self):
        """Hands the held bytes to the page once it has begun to read them, and returns once the
        page has had them."""
        self.until("the read", lambda: self.script("return window.readsHeld"))
        self.script("await window.releaseRead(); await new Promise((had) => setTimeout(had));")

    def running(self):
        """Whether a run takes answers: the answer field is there until the run has ended."""
        return self.script("return !document.getElementById('answer').disabled")

    def type_line(self, line):
        """Types one line into the console and presses Enter."""
        self.page.type_line("#answer", line)

    def keys(self, text):
        """Types keys wherever the focus is, as a person does."""
        self.page.keys(text)

    def answer(self, typed, type_line=None):
        """Types each line when the page asks for it, as a person does: once a prompt ends the
        console box and the program has read every line typed before (those typed before this
        call too: it is called when none waits to be read); none once the run has ended, as a
        program that has exited reads no more. Then waits for the end of the run, and returns
        how the page told the outcome. type_line(count, line), if given, types the line that
        answers the prompt `count` (0: the first this call answers)."""
        prompts = [prompt.decode() for prompt in (ZONE_PROMPT, ACT_PROMPT, END)]
        read = self.echoed().count(b"\n")
        for count, line in enumerate(typed.split(b"\n")[:-1]):
            if self.until("a prompt", lambda: self.measure("asking", read + count,
                                                            prompts)) == "ended":
                break
            if type_line:
                type_line(count, line.decode())
            else:
                self.type_line(line.decode())
        self.until("the end of the run", lambda: not self.running())
        return self.until("the outcome", self.status)

    def paste(self, text, before_end=0):
        """Pastes text into the answer field as a person does: copied with Ctrl+C from another
        place (a text area that the test makes, then removes; the copy holds the text as written,
        line ends too, as another program's would), pasted with Ctrl+V with the caret
        `before_end` characters before the end of what the field holds. Where the engine's
        clipboard would change the line ends (WebKit), text that holds a CR reaches the field
        in a paste event that carries it."""
        by_clipboard = "\r" not in text or self.page.clipboard_keeps_line_ends
        if by_clipboard:
            self.stand_in("copy-source", text)
            self.page.control("c")
            self.script("document.getElementById('elsewhere').remove()")
        self.page.click("#answer")
        self.keys(END_KEY + LEFT * before_end)
        if by_clipboard:
            self.page.control("v")
        else:
            self.stand_in("paste", text)

    def from_each_origin(self, check):
        """Runs check() on the page opened from disk and served from 127.0.0.1, a subtest
        each."""
        for url in (self.file_url, self.http_url):
            with self.subTest(page=url.partition(":")[0]):
                self.load(url)
                check()

    def at_prompt(self, prompt):
        """Waits until the console box ends with `prompt` (ZONE_PROMPT, ACT_PROMPT or END)."""
        name = {ZONE_PROMPT: "the zone prompt", ACT_PROMPT: "the act prompt", END: "the end prompt"}
        self.until(name[prompt], lambda: self.screen().endswith(prompt))

    def copies(self, name):
        """The save buttons of the copies of files of that name, oldest first: each one's label
        and a selector that finds it. The label of each begins with the name, and with which
        copy of that name it is."""
        found = []
        for label, selector in self.script("""
            return [...document.querySelectorAll('#files > li')].flatMap((item, at) =>
              [...item.querySelectorAll('button')].map((button, which) => [
                button.textContent, '#files > li:nth-child(' + (at + 1) + ') > ' +
                                    'button:nth-of-type(' + (which + 1) + ')']));"""):
            if label.startswith(copy_head(name, len(found) + 1) + " "):
                found.append((label, selector))
        return found

    def saved(self, name, which=-1):
        """Saves the newest patched copy of the name, or the one `which` of its copies, as a
        person does: through the save picker where the page has one (stood in for, the name
        suggested kept), else as a download; the bytes written."""
        _, selector = self.copies(name)[which]
        if not self.script("return !!window.showSaveFilePicker"):
            return self.page.save(name, lambda: self.page.click(selector))
        self.stand_in("save-picker", "completed")
        self.page.click(selector)
        self.until("the save", lambda: self.script("return arguments[0] in savedFiles", name))
        return self.saved_file(name)

    def saved_file(self, name):
        """The bytes that the stood-in save picker's file of that name holds."""
        return base64.b64decode(self.script("""
            const bytes = new Uint8Array(await savedFiles[arguments[0]].arrayBuffer());
            return btoa(String.fromCharCode(...bytes));""", name))

    def save_told(self, name, which=-1):
        """What the entry of a copy says beside its button: what became of the copy."""
        return self.script("""
            const button = document.querySelector(arguments[0]);
            return button.nextElementSibling.textContent;""", self.copies(name)[which][1])

    def files_told(self):
        """What the list of files says of each file, buttons left out."""
        return self.script("""return [...document.querySelectorAll('#files li')].map(
            (item) => [...item.childNodes].filter((node) => node.nodeName !== 'BUTTON')
                        .map((node) => node.textContent).join(''));""")

    def leaving_asks(self):
        """Whether leaving or reloading the page now would ask first: the browser's
        beforeunload event is cancelled."""
        return self.script("""const event = new Event('beforeunload', {cancelable: true});
                              window.dispatchEvent(event);
                              return event.defaultPrevented;""")

    def shot(self, name):
        width, height, dark = self.script(
            "return [innerWidth, innerHeight, matchMedia('(prefers-color-scheme: dark)').matches]")
        self.page.screenshot(os.path.join(self.shots, "%s-%dx%d-%s-%s.png" % (
            name, width, height, "dark" if dark else "light", RUN.engine)))

    # Files written in place, for Chromium alone (see in_place.py).

    def put_private(self, name, data):
        """Makes one of the origin's private files, the only writable files a browser under a
        driver has."""
        self.remove_private(name)
        self.script("""
            const [data, name] = arguments;
            const folder = await navigator.storage.getDirectory();
            const handle = await folder.getFileHandle(name, {create: true});
            const writable = await handle.createWritable();
            await writable.write(Uint8Array.from(atob(data), (c) => c.charCodeAt(0)));
            await writable.close();""", base64.b64encode(data).decode(), name)

    def remove_private(self, name):
        self.script("""const folder = await navigator.storage.getDirectory();
                       await folder.removeEntry(arguments[0]).catch(() => {});""", name)

    def give_handle(self, way, name, data, state="granted", answer="granted", asks="at once",
                    readable=True):
        """Gives the page a writable file: chosen with the page's button, the picker stood in
        for, or dropped with its handle; see standins/handle.js."""
        self.put_private(name, data)
        self.stand_in("handle", name, state, answer, asks, readable, way)
        if way == "chosen":
            self.page.click("#pick")

    def choose(self, name, data, **permission):
        self.give_handle("chosen", name, data, **permission)

    def hold(self, call):
        """Holds every call of that name (createWritable, queryPermission) of the stand-in
        handles from now until let_go(call); see standins/hold.js."""
        self.stand_in("hold", call)

    def until_held(self, call, count=1):
        """Waits until `count` calls of that name are held."""
        self.until("the held " + call, lambda: self.script(
            "return holding[arguments[0]].waiting >= arguments[1]", call, count))

    def let_go(self, call):
        self.script("holding[arguments[0]].go(); delete holding[arguments[0]];", call)

    def writable_now(self, name):
        data = self.script("""
            const folder = await navigator.storage.getDirectory();
            const file = await (await folder.getFileHandle(arguments[0])).getFile();
            return btoa(String.fromCharCode(...new Uint8Array(await file.arrayBuffer())));""",
                           name)
        return base64.b64decode(data)

    def file_after(self, in_place, name, before, after):
        """Checks the file's bytes after its run: written in place, with no copy offered; or the
        patched copy, saved with its button; none is offered when nothing was written."""
        if in_place:
            self.assertEqual(self.copies(name), [], "a file written in place is not offered")
            self.assertEqual(self.writable_now(name), after)
        elif after == before:
            self.assertEqual(self.copies(name), [], "nothing was written: nothing to save")
        else:
            self.assertEqual(self.saved(name), after)

    def assert_no_page_errors(self):
        self.assertEqual(self.page.errors(), [])

    def audit(self, stage):
        """axe-core's audit of the page as it is now (RUN.axe): no violation, at that stage."""
        with open(RUN.axe, encoding="utf-8") as f:
            axe = f.read()
        found = self.script(axe + """
            const result = await axe.run(document);
            return result.violations.map(
                (v) => v.id + ': ' + v.nodes.map((n) => n.target.join(' ')).join(', '));""")
        self.assertEqual(found, [], stage)


# The page's words, as the page has them: texts with {slots}, which say() fills.
with open(os.path.join(HERE, "..", "..", "web", "page", "words.json"), encoding="utf-8") as f:
    WORDS = json.load(f)


def say(words, **slots):
    """One of the page's words with its {slots} filled, as the page fills them."""
    return re.sub(r"\{(\w+)\}", lambda slot: str(slots[slot.group(1)]), words)


def told(kind, *sentences):
    """What the status line shows: the mark of that kind (good, partial, bad), then the
    sentences."""
    return WORDS["marks"][kind] + " ".join(sentences)


def copy_head(name, nth=1):
    """How the label of a copy's save button begins: the file's name, and which copy of that
    name it is (the first, or the nth)."""
    button = WORDS["copy"]["button"]
    return say(button["first"], name=name) if nth == 1 else say(button["nth"], name=name, n=nth)


def copy_label(name, zone, act=None, nth=1):
    """The label of the save button of the `nth` copy of a file of that name, which holds the
    zone ID and the act ID, or the zone ID alone."""
    button = WORDS["copy"]["button"]
    if act is None:
        return copy_head(name, nth) + " " + say(button["zoneOnly"], zone="%02X" % zone)
    return " ".join((copy_head(name, nth), say(button["zone"], zone="%02X" % zone),
                     button["and"], say(button["act"], act="%02X" % act)))


# What the page tells of a file named image.bin. The status line when both IDs, the zone ID
# alone or nothing was written into a copy; "saved" once the copy of both is saved.
OUTCOME = WORDS["outcome"]
INTO_A_COPY = {
    "both": told("good", say(OUTCOME["both"]["inACopy"], name="image.bin"), OUTCOME["save"]),
    "saved": told("good", say(OUTCOME["both"]["inACopy"], name="image.bin")),
    "zone": told("partial", say(OUTCOME["zone"]["inACopy"], name="image.bin")),
    "nothing": told("bad", say(OUTCOME["nothing"], name="image.bin")),
}
# What a copy's entry says once it is saved: through the save picker, which tells the page that
# the file is written (Chromium), or as a download, which tells the page nothing.
SAVED_AS = say(WORDS["copy"]["kept"]["held"], name="image.bin")
HANDED = WORDS["copy"]["handed"]


def unsure(zone, act):
    """What the status line says of image.bin written in place when a read could not tell what
    became of an ID: what the zone ID's and the act ID's reads showed."""
    words = WORDS["unsure"]
    text = say(OUTCOME["unsure"], unsure=say(
        words["told"], zone=say(words["zone"][zone], name="image.bin"),
        act=say(words["act"][act], name="image.bin")))
    return told("partial", text[0].upper() + text[1:])


# What the status line says of image.bin written in place, of the bytes a read showed or could
# not show: after a failure (a byte the browser refused, one the file does not hold, one not read
# back), the way on follows: the patched copy offered, or else choosing the file again.
IN_PLACE_BYTES = {
    "both": told("good", say(OUTCOME["both"]["inPlace"], name="image.bin")),
    "zone": told("partial", say(OUTCOME["zone"]["inPlace"], name="image.bin")),
    "nothing": told("bad", say(OUTCOME["nothing"], name="image.bin")),
    "act not known": unsure("in", "unsure"),
    "zone not known": unsure("unsure", "out"),
    "zone not seen": unsure("unseen", "out"),
}
WAY_ON = {
    "copy": " " + say(OUTCOME["saveOrAgain"], name="image.bin"),
    "again": " " + say(OUTCOME["again"], name="image.bin"),
}
# The outcomes in place of the runs that the browser's faults leave alone (the zone ID alone is
# written when the act ID typed is no number); and when editing it was refused, or the browser
# did not answer whether the page may edit it.
IN_PLACE = {
    "both": IN_PLACE_BYTES["both"],
    "zone": IN_PLACE_BYTES["zone"] + WAY_ON["again"],
    "nothing": IN_PLACE_BYTES["nothing"],
    "refused": told("bad", say(OUTCOME["refused"], name="image.bin")),
    "unanswered": told("bad", say(OUTCOME["unanswered"], name="image.bin")),
}


def waiting(sofar, what):
    """What the status line says while a call of the browser's has long not settled: what
    image.bin holds so far, and what the page waits for."""
    words = WORDS["waiting"]
    return say(words["told"], sofar=say(words["sofar"][sofar], name="image.bin"),
               what=words["what"][what])


WAITING = {
    "handle": waiting("nothing", "hand over"),
    "permission": waiting("nothing", "permit"),
    "zone": waiting("nothing", "write zone"),
    "act": waiting("zone", "write act"),
    "read back": waiting("zoneActSent", "read back"),
}
# What a copy's entry says of a save through the save picker that failed, or that the file read
# back does not show, and while the browser takes long to write it.
KEPT = WORDS["copy"]["kept"]
NOT_SAVED = {"name": "image.bin", "notSaved": WORDS["copy"]["notSaved"]["unsaved"],
             "notConfirmed": WORDS["copy"]["notConfirmed"]["unsaved"]}
SAVE_NOT_HELD = {
    "failed": say(KEPT["failed"], **NOT_SAVED),
    "lost": say(KEPT["lost"], **NOT_SAVED),
    "not known": say(KEPT["unknown"], **NOT_SAVED),
    "waiting": say(WORDS["copy"]["waiting"], what=say(WORDS["copy"]["what"]["write"],
                                                      name="image.bin")),
}
# What the status line says of gone.bin, which cannot be read; and when the browser's file
# chooser fails (not a cancel).
UNREADABLE = told("bad", say(WORDS["unreadable"], name="gone.bin"))
CHOOSER_FAILED = told("bad", say(WORDS["refusals"]["chooser"], pick=WORDS["shell"]["pick"]))

#!/usr/bin/env python3
"""The web page in a real browser engine (Chromium, Firefox or WebKit, one per run), used as a
person uses it: the ROM dropped onto the page, chosen through the page's file input or, where
the browser can write files, chosen with the page's button and written in place; the answers
typed into its console and sent with Enter; then the exact text the dialogue showed, the outcome
the page tells in words, and the exact bytes of the file afterwards: written in place, or saved
with the page's save button (through the save picker where the browser has one, Chromium, or
as a download).

One table of cases runs in every engine (`EveryEngine`): the console programs' own table where
it applies and the outcome told in words, each over the ways of giving a file (`WAYS`: the file
input and a drop everywhere, a file chosen and written in place in Chromium); then what the page
does around the dialogue: the outcome and the copy at the end prompt, what became of a copy
saved, asking before it is left,
runs that newer files end or pass over, lines typed ahead or pasted, focus and the keyboard
alone, a console box of bounded height, the dark scheme and a phone's width, accessibility, the
version the page shows, and no request but the page's own.
The other cases that only Chromium can run are in `ChromiumOnly`, which says why. Browser APIs
that a browser under a driver cannot offer, or not at the moment a test needs (the file
chooser's dialog and its Cancel, the save picker's, a permission prompt, the end of a file's
read, a write or a look-up of permission that takes its time), are stood in for by the test's
own objects; so are an input method's composition, which no driver types, and a clipboard that
keeps CR, which WebKit's does not. The page has no entry point for tests.

Usage: web_test.py chromium|firefox|webkit PAGE.html VERSION [AXE.js] [-- CASES...]   (run with
the Python that has Debian's python3-selenium and python3-websocket; VERSION: the project's
version, which the page shows; AXE.js: axe-core's script, for the accessibility audits; CASES:
unittest's choice of cases, such as `-k NAME` or `EveryEngine`, all of them if none)
"""
import base64
import os
import shutil
import sys
import tempfile
import time
import unittest

from dialogue_cases import (ACT_PROMPT, BANNER, CANNOT_OPEN, CANNOT_WRITE, END, NO_HEX,
                            SIGNATURE, SIGNATURE_AT, ZONE_PROMPT, dialogue_table, make_image,
                            patched)
from web_engines import (ENGINES, END_KEY, ENTER, LEFT, TAB, LogServer, adopt_orphans,
                         end_orphans)

ENGINE = PAGE = VERSION = AXE = None  # set from the command line
# Seconds for any one step of a run: to catch a page that hangs, ten times and more what the
# slowest step needs in an idle browser, so that a busy machine never fails a step that works.
RUN_LIMIT = 30
# Seconds for a browser to start: ten times what the slowest (Firefox) needs on an idle machine.
START_LIMIT = 60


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


# The server that is the page's http origin and the browsers' proxy, and the browsers started,
# one per colour scheme.
SERVER = None
BROWSERS = {}
TMP = None


def setUpModule():
    global SERVER, TMP
    # Run last: once every browser has quit, nothing it started is left, not even unreaped.
    adopt_orphans()
    unittest.addModuleCleanup(end_orphans)
    TMP = tempfile.mkdtemp()
    unittest.addModuleCleanup(shutil.rmtree, TMP)
    served = os.path.join(TMP, "served")
    os.mkdir(served)
    shutil.copy(PAGE, os.path.join(served, "rurarove.html"))
    SERVER = LogServer(served)
    unittest.addModuleCleanup(SERVER.close)


def browser(scheme):
    """The browser that shows pages in that colour scheme, started when first needed: Firefox
    and WebKit take the scheme only when they start, so each engine runs in one browser per
    scheme."""
    if scheme not in BROWSERS:
        started = time.monotonic()
        engine = ENGINES[ENGINE](SERVER, scheme, RUN_LIMIT, START_LIMIT)
        unittest.addModuleCleanup(engine.quit)
        BROWSERS[scheme] = engine
        print("\n%s (%s scheme) started in %.1f s" % (ENGINE, scheme, time.monotonic() - started),
              file=sys.stderr)
    return BROWSERS[scheme]


# A stand-in for the browser's reading of a file, the bytes of the file named arguments[0]:
# "held", they are read but handed to the page only once the test calls window.releaseRead(),
# which gives a promise of their delivery (the first read alone, counted in window.readsHeld:
# not a saved copy's of the same name); "failing", the read fails as for a file that has gone.
STAND_IN_READ = """
const [name, how] = arguments;
const read = Blob.prototype.arrayBuffer;
window.readsHeld = 0;
Blob.prototype.arrayBuffer = function () {
  if (!(this instanceof File) || this.name !== name || (how === 'held' && readsHeld > 0)) {
    return read.call(this);
  }
  if (how === 'failing') {
    return Promise.reject(new DOMException('gone', 'NotFoundError'));
  }
  readsHeld += 1;
  const bytes = read.call(this);
  return new Promise((resolve) => {
    window.releaseRead = () => { resolve(bytes); return bytes; };
  });
};
"""

# A stand-in for the file chooser's dialog, which a browser under a driver does not show: each
# time the page opens it is counted in window.pickerCalls, and nothing opens. Chromium's page
# asks the file picker API (its promise is left unsettled, as while a person looks for a file);
# elsewhere the page clicks its file input (the click is cancelled). window.cancelChooser() is
# the person's Cancel in the dialog last opened: the picker's promise fails as a browser's does,
# or the file input gets the cancel event that browsers fire.
STAND_IN_CHOOSER = """
window.pickerCalls = 0;
if (window.showOpenFilePicker) {
  window.showOpenFilePicker = () => {
    pickerCalls += 1;
    return new Promise((chosen, cancelled) => {
      window.cancelChooser = () => cancelled(new DOMException('The user aborted a request.',
                                                              'AbortError'));
    });
  };
}
document.getElementById('picker').addEventListener('click', (event) => {
  pickerCalls += 1;
  event.preventDefault();
  window.cancelChooser = () => event.target.dispatchEvent(new Event('cancel', {bubbles: true}));
});
"""

# For Chromium alone (see ChromiumOnly), stand-ins for what a browser under a driver cannot
# show: the file picker's dialog and the question whether the page may edit a file, with a file
# the page may write in place. The script makes a handle to one of the origin's
# private files that answers for write access as a browser does: each file's permission
# ("granted", "prompt" or "denied", from `state`) is shared by every handle to it and changes
# with the answer. A request asks the person (counted in window.prompts) and gets `answer` at
# once ("at once"), only when the person acts (no request without user activation, as browsers
# do), or when the test answers with window.answerPermission(answer) ("held"). Not `readable`:
# the file has gone. The handle is then given by the page's own button (`way` "chosen", the
# picker stood in for; its calls counted in window.pickerCalls), left for that button to give
# when a person presses it ("stood in"), or dropped with the file ("dropped"). The calls of the
# handles that the test holds (PageCase.hold) wait until the test lets them go, as on a slow
# disk or in a busy browser.
STAND_IN_HANDLE = """
const [name, state, answer, asks, readable, way] = arguments;
window.permissions = window.permissions || {};
window.prompts = window.prompts || 0;
if (!(name in permissions)) {
  permissions[name] = state;
}
const folder = await navigator.storage.getDirectory();
const real = await folder.getFileHandle(name);
const held = async (call) => {
  const gate = (window.holding || {})[call];
  if (gate) {
    gate.waiting += 1;
    await gate.open;
  }
};
const handle = {
  kind: 'file', name,
  getFile: readable ? () => real.getFile()
                    : async () => { throw new DOMException('gone', 'NotFoundError'); },
  createWritable: async (options) => {
    await held('createWritable');
    if (permissions[name] !== 'granted') {
      throw new DOMException('not allowed', 'NotAllowedError');
    }
    return real.createWritable(options);
  },
  queryPermission: async () => {
    await held('queryPermission');
    return permissions[name];
  },
  requestPermission: async () => {
    if (permissions[name] !== 'prompt') {
      return permissions[name];
    }
    if (asks === 'when the person acts' && !navigator.userActivation.isActive) {
      throw new DOMException('User activation is required to request permissions.',
                             'SecurityError');
    }
    prompts += 1;
    permissions[name] = await (asks === 'held'
        ? new Promise((resolve) => { window.answerPermission = resolve; }) : answer);
    return permissions[name];
  },
};
if (way === 'chosen' || way === 'stood in') {
  window.pickerCalls = 0;
  window.showOpenFilePicker = async () => { pickerCalls += 1; return [handle]; };
} else {
  const file = await real.getFile();
  const item = {kind: 'file', getAsFile: () => file,
                webkitGetAsEntry: () => ({isFile: true, isDirectory: false, name}),
                getAsFileSystemHandle: async () => handle};
  const event = new Event('drop', {bubbles: true, cancelable: true});
  Object.defineProperty(event, 'dataTransfer', {value: {items: [item]}});
  document.body.dispatchEvent(event);
}
"""


# A stand-in for the save picker's dialog (showSaveFilePicker, Chromium's alone), which a browser
# under a driver does not show. The person's choice, `how`: "completed" (the name suggested is
# kept and the file written), "cancelled", "failing" (the file cannot be written: its writable's
# close() fails), "held" (close() ends only once the test calls window.finishSave()), or
# "refused" (the browser refuses the picker itself, as a policy may). The file is one of the
# origin's private files where the page has them (served), in a folder of its own, else it is
# kept in memory (a page from disk has none); once close() has written it, it is in
# window.savedFiles[name]. Each use of the picker is counted in window.savePicks.
STAND_IN_SAVE_PICKER = """
const [how] = arguments;
window.savedFiles = {};
window.savePicks = 0;
window.showSaveFilePicker = async ({suggestedName: name}) => {
  savePicks += 1;
  if (how === 'cancelled' || how === 'refused') {
    throw how === 'cancelled' ? new DOMException('The user aborted a request.', 'AbortError')
                              : new DOMException('Not allowed here.', 'SecurityError');
  }
  const real = await navigator.storage.getDirectory()
      .then((folder) => folder.getDirectoryHandle('saved', {create: true}))
      .then((folder) => folder.getFileHandle(name, {create: true}), () => null);
  return {kind: 'file', name, createWritable: async () => {
    const writable = real && await real.createWritable();
    const parts = [];
    return {
      write: async (data) => (writable ? writable.write(data) : parts.push(data)),
      close: async () => {
        if (how === 'held') {
          await new Promise((resolve) => { window.finishSave = resolve; });
        }
        if (how === 'failing') {
          throw new DOMException('The disk is full.', 'QuotaExceededError');
        }
        if (writable) {
          await writable.close();
        }
        savedFiles[name] = writable ? await real.getFile() : new Blob(parts);
      },
      abort: async () => writable && writable.abort(),
    };
  }};
};
"""

# The contrast ratio of two elements' computed colours (WCAG), arguments: id or tag, property.
CONTRAST = """
const luminance = (which, property) => {
  const element = document.getElementById(which) || document.querySelector(which);
  const [r, g, b] = getComputedStyle(element)[property].match(/[\\d.]+/g).map(Number);
  const linear = (c) => (c / 255 <= 0.04045 ? c / 255 / 12.92
                                            : ((c / 255 + 0.055) / 1.055) ** 2.4);
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
};
const [one, two] = [luminance(arguments[0], arguments[1]), luminance(arguments[2], arguments[3])];
return (Math.max(one, two) + 0.05) / (Math.min(one, two) + 0.05);
"""

# How far, in px, the answer field's focus ring stays below the text above it (below 0, the ring
# is drawn over it).
RING_CLEARANCE = """
const field = document.getElementById('answer');
const style = getComputedStyle(field);
const ring = parseFloat(style.outlineWidth) + parseFloat(style.outlineOffset);
const box = field.getBoundingClientRect();
const text = document.createRange();
text.selectNodeContents(document.getElementById('screen'));
const above = [...text.getClientRects()].filter((line) => line.width > 0 && line.top < box.top);
return box.top - ring - Math.max(...above.map((line) => line.bottom));
"""

# The widths (of the list of files, each of arguments[2]) at which one of the strings
# arguments[1], found last in the text of the element that arguments[0] selects, is shown on more
# than one line.
WRAPPED_AT = """
const [selector, parts, widths] = arguments;
const element = document.querySelector(selector);
const list = document.getElementById('files');
const nodes = [];
const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
while (walker.nextNode()) {
  nodes.push(walker.currentNode);
}
// The text node and offset of the character at `at` in the element's text.
const place = (at) => {
  for (const node of nodes) {
    if (at <= node.length) {
      return [node, at];
    }
    at -= node.length;
  }
  throw new Error('past the end');
};
const whole = element.textContent;
const lines = (part) => {
  const start = whole.lastIndexOf(part);
  if (start < 0) {
    throw new Error(part + ' is not in ' + whole);
  }
  const range = document.createRange();
  range.setStart(...place(start));
  range.setEnd(...place(start + part.length));
  return new Set([...range.getClientRects()].filter((box) => box.width > 0)
                     .map((box) => Math.round(box.top))).size;
};
const wrapped = widths.filter((width) => {
  list.style.width = width + 'px';
  return parts.some((part) => lines(part) > 1);
});
list.style.width = '';
return wrapped;
"""

# Where the page stands: 'ended' once the run takes no more answers; 'asking' when a prompt
# ends the console box and the program has read every line typed so far (arguments[0]).
ASKING = """
const [count, prompts] = arguments;
if (document.getElementById('answer').disabled) {
  return 'ended';
}
const nodes = [...document.getElementById('screen').childNodes];
const text = nodes.map((node) => node.textContent).join('');
const read = nodes.filter((node) => node.classList.contains('typed'))
    .map((node) => node.textContent).join('').split('\\n').length - 1;
return read === count && prompts.some((prompt) => text.endsWith(prompt)) ? 'asking' : '';
"""


class PageCase(unittest.TestCase):
    """What a person does with the page and sees on it, in the engine of this run."""

    def setUp(self):
        self.page = browser("light")
        self.page.window(1280, 800)
        self.file_url = "file://" + PAGE
        self.http_url = SERVER.origin + "/rurarove.html"
        self.url = {"disk": self.file_url, "127.0.0.1": self.http_url}
        self.shots = os.path.join(os.path.dirname(PAGE), "screenshots")
        os.makedirs(self.shots, exist_ok=True)

    def until(self, what, condition):
        try:
            return self.page.until(what, condition)
        except TimeoutError as error:
            self.fail("%s; the page shows %r, status %r" % (error, self.screen(), self.status()))

    def script(self, body, *arguments):
        return self.page.script(body, *arguments)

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
        self.script("""
            const transfer = new DataTransfer();
            for (const [data, name] of arguments[0]) {
              const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
              transfer.items.add(new File([bytes], name));
            }
            for (const type of ['dragenter', 'dragover', 'drop']) {
              document.body.dispatchEvent(new DragEvent(type, {dataTransfer: transfer,
                                                              bubbles: true, cancelable: true}));
            }""", [[base64.b64encode(data).decode(), name]
                   for name, data in ((name, data),) + more])

    def drop_large(self, name, size):
        """Drops a file of `size` bytes made inside the page, too large to send through the
        driver: zero bytes with the signature at its offset."""
        self.script("""
            const [name, size, signature, at] = arguments;
            const bytes = new Uint8Array(size);
            bytes.set(signature, at);
            const transfer = new DataTransfer();
            transfer.items.add(new File([bytes], name));
            document.body.dispatchEvent(new DragEvent('drop', {dataTransfer: transfer,
                                                              bubbles: true, cancelable: true}));
            """, name, size, list(SIGNATURE), SIGNATURE_AT)

    def file_on_disk(self, name, data):
        folder = tempfile.mkdtemp(dir=TMP)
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
        self.script(STAND_IN_READ, name, "held")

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

    def answer(self, typed):
        """Types each line when the page asks for it, as a person does: once a prompt ends the
        console box and the program has read every line typed before (those typed before this
        call too: it is called when none waits to be read); none once the run has ended, as a
        program that has exited reads no more. Then waits for the end of the run, and returns
        how the page told the outcome."""
        prompts = [prompt.decode() for prompt in (ZONE_PROMPT, ACT_PROMPT, END)]
        read = self.echoed().count(b"\n")
        for count, line in enumerate(typed.split(b"\n")[:-1], read):
            if self.until("a prompt", lambda: self.script(ASKING, count, prompts)) == "ended":
                break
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
            self.script("""
                const area = document.createElement('textarea');
                area.id = 'elsewhere';
                area.value = arguments[0];
                area.addEventListener('copy', (event) => {
                  event.clipboardData.setData('text/plain', arguments[0]);
                  event.preventDefault();
                });
                document.body.append(area);
                area.focus();
                area.select();""", text)
            self.page.control("c")
            self.script("document.getElementById('elsewhere').remove()")
        self.page.click("#answer")
        self.keys(END_KEY + LEFT * before_end)
        if by_clipboard:
            self.page.control("v")
        else:
            self.script("""
                const data = new DataTransfer();
                data.setData('text/plain', arguments[0]);
                document.getElementById('answer').dispatchEvent(new ClipboardEvent('paste', {
                    clipboardData: data, bubbles: true, cancelable: true}));""", text)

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
        and a selector that finds it."""
        return [tuple(found) for found in self.script("""
            const name = arguments[0];
            return [...document.querySelectorAll('#files > li')].flatMap((item, at) =>
              [...item.querySelectorAll('button')].map((button, which) => [
                button.textContent, '#files > li:nth-child(' + (at + 1) + ') > ' +
                                    'button:nth-of-type(' + (which + 1) + ')']))
              .filter((found) => found[0].startsWith('Save ' + name + ' (') ||
                                 found[0].startsWith('Save ' + name + ', copy '));
            """, name)]

    def saved(self, name, which=-1):
        """Saves the newest patched copy of the name, or the one `which` of its copies, as a
        person does: through the save picker where the page has one (stood in for, the name
        suggested kept), else as a download; the bytes written."""
        _, selector = self.copies(name)[which]
        if not self.script("return !!window.showSaveFilePicker"):
            return self.page.save(name, lambda: self.page.click(selector))
        self.script(STAND_IN_SAVE_PICKER, "completed")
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
            name, width, height, "dark" if dark else "light", ENGINE)))

    # Files written in place, for Chromium alone (see ChromiumOnly).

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
        for, or dropped with its handle; see STAND_IN_HANDLE."""
        self.put_private(name, data)
        self.script(STAND_IN_HANDLE, name, state, answer, asks, readable, way)
        if way == "chosen":
            self.page.click("#pick")

    def choose(self, name, data, **permission):
        self.give_handle("chosen", name, data, **permission)

    def hold(self, call):
        """Holds every call of that name (createWritable, queryPermission) of the stand-in
        handles from now until let_go(call); see STAND_IN_HANDLE."""
        self.script("""
            window.holding = window.holding || {};
            const gate = {waiting: 0};
            gate.open = new Promise((go) => { gate.go = go; });
            holding[arguments[0]] = gate;""", call)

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


# What the status line says of image.bin when both IDs, the zone ID alone or nothing was written.
INTO_A_COPY = {
    "both": "✓Done: the zone ID and the act ID are written into a copy of image.bin. Save the "
            "patched copy below.",
    "zone": "⚠Only the zone ID was written into a copy of image.bin; the act ID was not. The "
            "console above says why. The copy below holds the zone ID only.",
    "nothing": "✗Nothing was written to image.bin. The console above says why.",
}
# What a copy's entry says once it is saved: through the save picker, which tells the page that
# the file is written (Chromium), or as a download, which tells the page nothing.
SAVED_AS = "Saved as %s."
HANDED = "Handed to the browser's downloads, which tell whether and where it was saved."
IN_PLACE = {
    "both": "✓Done: the zone ID and the act ID are written into image.bin.",
    "zone": "⚠Only the zone ID was written into image.bin; the act ID was not. The console "
            "above says why.",
    "nothing": "✗Nothing was written to image.bin. The console above says why.",
}

# The ways a person gives the page a file: how, in which engines, from which of the page's
# origins, whether the file is written in place, and the outcome told. Only Chromium gives a
# page files that it may write (see ChromiumOnly), and only to a page that is served: from
# 127.0.0.1 here. Elsewhere the patched copy is saved with its button.
EVERY = tuple(ENGINES)
WAYS = [
    ("file input", PageCase.choose_in_input, EVERY, "disk", False, INTO_A_COPY),
    ("dropped", PageCase.drop, EVERY, "disk", False, INTO_A_COPY),
    ("chosen, written in place", PageCase.choose, ("chromium",), "127.0.0.1", True, IN_PLACE),
]


class EveryEngine(PageCase):
    """The cases that run in every engine, each way of giving a file in the engines that
    offer it."""

    def ways(self):
        """The ways of giving a file that this engine offers: name, give(case, name, data), the
        page's address, in place, the outcome told."""
        return [(way, give, self.url[origin], in_place, told)
                for way, give, engines, origin, in_place, told in WAYS if ENGINE in engines]

    def test_dialogue_table(self):
        cases = [case for case in dialogue_table() if applies_to_page(case)]
        self.assertGreater(len(cases), 10)
        for way, give, url, in_place, told in self.ways():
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
        for way, give, url, in_place, told in self.ways():
            for data, typed, written in cases:
                with self.subTest(way=way, typed=typed, written=written):
                    self.load(url)
                    give(self, "image.bin", data)
                    self.assertEqual(self.answer(typed).replace("\n", ""), told[written])
                    self.assertEqual(self.script("return document.getElementById('status')"
                                                 ".className"),
                                     {"✓": "good", "⚠": "partial", "✗": "bad"}[told[written][0]])
                    self.assertEqual(self.text("given"),
                                     "image.bin · %s bytes" % format(len(data), ","))

    def test_the_outcome_and_its_copy_at_the_end_prompt(self):
        # Once the file is closed, before the final Enter: the outcome in words and the copy's
        # save button, as leaving the page (a browser's "exit") would lose it, and a hint that
        # Enter ends the run (the field is still named by the prompt). Leaving asks first while
        # a copy is not saved, and only then: not before a byte is written. Once saved, the copy's
        # entry says so, in the words true for the browser; the status line no longer asks for
        # it; the final Enter then takes the focus to "Patch another ROM". Once the page has
        # started over, a save of the copy brings no outcome back.
        image = make_image()
        self.assertEqual(self.script("return 'showSaveFilePicker' in window"),
                         self.page.save_picker)
        told = SAVED_AS % "image.bin" if self.page.save_picker else HANDED

        def check():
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
            self.assertEqual(self.text("ends"), "Enter ends the run")
            label = self.script("return document.getElementById('answer')"
                                ".getAttribute('aria-labelledby')")
            self.assertEqual(self.text(label).encode().strip(), END.strip())
            self.assertEqual(self.status(), "✓Done: the zone ID and the act ID are written into "
                             "a copy of image.bin. Save the patched copy below.")
            self.assertEqual([label for label, _ in self.copies("image.bin")],
                             ["Save image.bin (zone ID 05 and act ID 02)"])
            self.assertEqual(self.save_told("image.bin"), "", "not saved yet")
            self.assertTrue(self.leaving_asks(), "a copy not saved")
            self.assertEqual(self.saved("image.bin"), patched(image, 0x05, 0x02))
            self.assertEqual(self.until("the save told", lambda: self.save_told("image.bin")),
                             told)
            self.assertEqual(self.status(), "✓Done: the zone ID and the act ID are written into "
                             "a copy of image.bin.")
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
            self.assertIn("The copy below holds the zone ID only.", self.status())
            self.assertEqual([label for label, _ in self.copies("half.bin")],
                             ["Save half.bin (zone ID 0A only)"])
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
            self.assertIn("cut.bin, ended by a newer file: only the zone ID was written into a "
                          "copy, not the act ID.", self.files_told())
            self.assertEqual([label for label, _ in self.copies("cut.bin")],
                             ["Save cut.bin (zone ID 0B only)"])
            self.assertEqual(self.saved("cut.bin"), patched(image, 0x0B))

        self.from_each_origin(check)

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
            self.assertIn("large.bin was not used: a newer file was given before its dialogue "
                          "began.", self.files_told())
            self.assertEqual(self.copies("large.bin"), [])
            self.assertFalse(self.running())

        self.from_each_origin(check)

    def test_keys_typed_at_once_after_a_drop_are_answers(self):
        # The keys typed while a large file is still being read reach its prompts; none of
        # them reaches the page's button (which has the focus at load) to open the chooser. In
        # mid-run, a click anywhere in the console box, or a chooser opened and cancelled, gives
        # the focus back to the answer field.
        def check():
            self.script(STAND_IN_CHOOSER)
            self.assertEqual(self.focused(), "pick")
            self.hold_read("large.bin")
            self.drop_large("large.bin", 64 << 20)
            self.keys("05" + ENTER + "2" + ENTER)
            self.release_read()
            self.at_prompt(END)
            self.assertEqual(self.screen(),
                             BANNER + ZONE_PROMPT + b"05\n" + ACT_PROMPT + b"2\n" + END)
            self.assertTrue(self.until("the outcome", self.status).startswith("✓Done"))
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

    def test_two_files_dropped_at_once(self):
        image = make_image()

        def check():
            self.drop("first.bin", image, ("second.bin", image))
            self.answer(b"05\n2\n\n")
            self.assertEqual(self.saved("first.bin"), patched(image, 0x05, 0x02))
            self.assertIn("second.bin was not used: files are patched one at a time, and "
                          "first.bin was dropped with it.", self.files_told())
            self.assertEqual(self.copies("second.bin"), [])

        self.from_each_origin(check)

    def test_a_long_answer_stays_in_the_box(self):
        # A pasted answer of 100 KB: the console box keeps its height and shows its latest
        # line, the prompt that follows; the page stays a few windows tall.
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
            self.script(STAND_IN_CHOOSER)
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
            self.assertEqual(self.focused(), "Save image.bin (zone ID 05 and act ID 02)")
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
        # nothing (a person's composition cannot be typed through a driver: its key event is).
        self.drop("third.bin", image)
        self.at_prompt(ZONE_PROMPT)
        self.keys("13")
        self.paste("a\n2", before_end=1)
        self.at_prompt(ACT_PROMPT)
        self.assertEqual(self.script("return document.getElementById('answer').value"), "23")
        self.script("""document.getElementById('answer').dispatchEvent(new KeyboardEvent(
            'keydown', {key: 'Enter', code: 'Enter', isComposing: true, bubbles: true,
                        cancelable: true}));""")
        self.assertEqual(self.script("return document.getElementById('answer').value"), "23")
        self.keys(ENTER)
        self.at_prompt(END)
        self.type_line("")
        self.until("the end of the run", lambda: not self.running())
        self.assertEqual(self.screen(), BANNER + ZONE_PROMPT + b"1a\n" + ACT_PROMPT + b"23\n" +
                         END + b"\n")
        self.assertEqual(self.saved("third.bin"), patched(image, 0x1A, 0x23))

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
            "Save same.bin (zone ID 01 and act ID 02)",
            "Save same.bin, copy 2 (zone ID 03 and act ID 04)"])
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
        self.assertEqual(self.text("given"), "newest.bin · %s bytes" % format(len(image), ","))
        self.assertEqual(self.status(), "")
        self.assertFalse(self.shown("ends"))
        self.release_read()
        self.until("the newest run", lambda: self.screen() == BANNER + ZONE_PROMPT)
        self.assertFalse(self.shown("ends"))
        self.assertIn("ended.bin, ended by a newer file: the zone ID and the act ID were written "
                      "into a copy.", self.files_told())
        self.assertEqual([label for label, _ in self.copies("ended.bin")],
                         ["Save ended.bin (zone ID 09 and act ID 04)"])
        self.assertEqual(self.saved("ended.bin"), patched(image, 0x09, 0x04))
        self.answer(b"0a\n5\n\n")
        self.assertEqual(self.saved("newest.bin"), patched(image, 0x0A, 0x05))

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
        self.script("""
            window.urls = {made: [], revoked: []};
            const make = URL.createObjectURL, revoke = URL.revokeObjectURL;
            URL.createObjectURL = (blob) => { const url = make(blob); urls.made.push(url);
                                              return url; };
            URL.revokeObjectURL = (url) => { urls.revoked.push(url); revoke(url); };
            const later = window.setTimeout;
            window.waiting = [];
            const standIn = (run, delay, ...rest) => (delay >= 10000 ? waiting.push(run)
                                                      : later(run, delay, ...rest));
            document.addEventListener('click', () => { window.setTimeout = standIn; }, true);
            document.addEventListener('click', () => { window.setTimeout = later; });""")
        self.assertEqual(self.saved("image.bin"), patched(image, 0x05, 0x02))
        self.assertEqual(self.save_told("image.bin"), HANDED)
        made, revoked = self.script("return [urls.made, urls.revoked]")
        self.assertEqual((len(made), revoked), (1, []))
        self.script("waiting.forEach((run) => run())")
        self.assertEqual(self.script("return urls.revoked"), made)

    def test_what_cannot_be_opened_is_told_in_words(self):
        # A file that cannot be read ends its run: the answer field goes, and "Patch another
        # ROM" is offered. A drop refused changes no run, and nothing is offered beside it (here,
        # after a run that ended).
        image = make_image()
        self.load(self.http_url)
        cases = [  # the case, how it is given, what the status line says, whether a run ended
            ("a file that cannot be read", lambda: (
                self.script(STAND_IN_READ, "gone.bin", "failing"), self.drop("gone.bin", image)),
             "✗gone.bin could not be read (it may be too large, or gone).", True),
            # A folder's item has what the engine's items have (a handle only in Chromium).
            ("a folder", lambda: self.script("""
                const item = {kind: 'file', getAsFile: () => new File([], 'roms'),
                              webkitGetAsEntry: () => ({isDirectory: true, name: 'roms'})};
                if ('getAsFileSystemHandle' in DataTransferItem.prototype) {
                  item.getAsFileSystemHandle = async () => ({kind: 'directory', name: 'roms'});
                }
                const event = new Event('drop', {bubbles: true, cancelable: true});
                Object.defineProperty(event, 'dataTransfer', {value: {items: [item]}});
                document.body.dispatchEvent(event);"""),
             "✗roms is a folder. Drop the ROM file itself.", False),
            ("a drop with no file", lambda: self.script("""
                const transfer = new DataTransfer();
                transfer.setData('text/plain', 'image.bin');
                document.body.dispatchEvent(new DragEvent('drop', {dataTransfer: transfer,
                                                                   bubbles: true}));"""),
             "✗No file was dropped.", False),
        ]
        for name, give, told, ended in cases:
            with self.subTest(name):
                give()
                self.until("the message", lambda: self.status().startswith(told))
                self.assertFalse(self.running())
                self.assertEqual(self.shown("again"), ended)
                # The page is ready for another file.
                self.drop("image.bin", image)
                self.answer(b"05\n2\n\n")
                self.assertEqual(self.saved("image.bin"), patched(image, 0x05, 0x02))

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

    def test_drop_target_and_layout(self):
        # Before a file: the invitation and its button, no dialogue. A drag over the page
        # shows the target; at a phone's width and a desktop's, light and dark, nothing
        # scrolls sideways, and at the end prompt the outcome and its save button are in view,
        # the answer field's focus ring clears the prompt above it, and the save button's label
        # wraps only between the parts it names; once the copy is saved, what became of it is
        # in view too.
        self.load(self.file_url)
        self.assertIn("Drop the Sonic 2 autodemo ROM here", self.text("target"))
        # The box says what will appear in it, in a line of its own, not as console output.
        self.assertEqual(self.screen(), b"")
        self.assertTrue(self.shown("hint"))
        self.script("document.body.dispatchEvent(new DragEvent('dragenter', {bubbles: true}))")
        self.assertIn("dragging", self.script("return document.getElementById('target')"
                                              ".className"))
        self.script("document.body.dispatchEvent(new DragEvent('dragleave', {bubbles: true}))")
        self.assertNotIn("dragging", self.script("return document.getElementById('target')"
                                                 ".className"))
        long_name = "sonic-2-autodemo-" + "x" * 80 + ".bin"
        for scheme in ("light", "dark"):
            self.page = browser(scheme)
            for width, height in ((360, 740), (1280, 800)):
                with self.subTest(width=width, scheme=scheme):
                    self.page.window(width, height)
                    self.load(self.file_url)
                    self.assertEqual(self.script(
                        "return [innerWidth, innerHeight, "
                        "matchMedia('(prefers-color-scheme: dark)').matches]"),
                        [width, height, scheme == "dark"])
                    stages = [("load", lambda: None),
                              ("mid-dialogue", lambda: (
                                  self.drop(long_name, make_image()),
                                  self.at_prompt(ZONE_PROMPT),
                                  self.type_line("1" * 60))),
                              ("end-prompt", lambda: (
                                  self.type_line("2"), self.at_prompt(END),
                                  self.until("the save button",
                                             lambda: self.copies(long_name)))),
                              ("end-prompt-saved", lambda: (
                                  self.saved(long_name),
                                  self.until("the save told",
                                             lambda: self.save_told(long_name))))]
                    for stage, act in stages:
                        act()
                        self.assertEqual(self.shown("hint"), stage == "load")
                        self.shot(stage)
                        if stage == "end-prompt":
                            self.assertEqual(self.focused(), "answer")
                            self.assertGreaterEqual(self.script(RING_CLEARANCE), 0)
                            self.assertTrue(self.shown("ends"))
                            self.label_wraps_whole(long_name)
                        self.assertLessEqual(
                            self.script("return document.documentElement.scrollWidth"),
                            self.script("return window.innerWidth"), stage)
                        if width == 360:  # big enough to hit with a thumb
                            self.assertGreaterEqual(self.script(
                                "return document.getElementById('pick')"
                                ".getBoundingClientRect().height"), 44)
                    self.assertTrue(self.script("""
                        const inView = (element) => {
                          const box = element.getBoundingClientRect();
                          return box.top >= 0 && box.bottom <= innerHeight;
                        };
                        const button = document.querySelector('#files button');
                        return inView(document.getElementById('status')) && inView(button) &&
                               inView(button.nextElementSibling);"""),
                        "the outcome, the save button and the save told in view")
                    # The console box's edge stands out from the page (WCAG non-text contrast).
                    self.assertGreaterEqual(self.script(CONTRAST, "console", "borderTopColor",
                                                        "body", "backgroundColor"), 3)

    def label_wraps_whole(self, name):
        """The newest copy's save button, at every width of the list from a phone's down to
        200 px (as names of every length would wrap): "(zone ID 11" and "act ID 02)" each stay
        on one line."""
        label, selector = self.copies(name)[-1]
        parts = label[label.rindex("(zone"):].split(" and ")
        self.assertEqual(self.script(WRAPPED_AT, selector, parts, list(range(200, 331))), [],
                         "%r wraps inside %r at those widths" % (label, parts))

    def test_the_version_shown(self):
        # At the page's foot, from the build's own version.
        self.load(self.file_url)
        self.assertIn("Rurarove version " + VERSION, self.script(
            "return document.querySelector('main').innerText").splitlines())

    def test_accessibility_audit(self):
        if AXE is None:
            self.skipTest("no axe-core script was given")
        with open(AXE, encoding="utf-8") as f:
            axe = f.read()

        def audit(stage):
            found = self.script(axe + """
                const result = await axe.run(document);
                return result.violations.map(
                    (v) => v.id + ': ' + v.nodes.map((n) => n.target.join(' ')).join(', '));""")
            self.assertEqual(found, [], stage)

        for scheme in ("light", "dark"):
            with self.subTest(scheme):
                self.page = browser(scheme)
                self.page.window(1280, 800)
                self.load(self.file_url)
                self.assertEqual(self.script("return document.getElementById('screen')"
                                             ".getAttribute('role')"), "log")
                self.assertEqual(self.script("return document.getElementById('status')"
                                             ".getAttribute('role')"), "status")
                audit("at load")
                self.drop("image.bin", make_image())
                self.at_prompt(ZONE_PROMPT)
                # The field is named by the prompt it answers.
                label = self.script("return document.getElementById('answer')"
                                    ".getAttribute('aria-labelledby')")
                self.assertEqual(self.text(label).encode().strip(), ZONE_PROMPT.strip())
                audit("mid-dialogue")
                self.answer(b"05\nzz\n\n")
                self.assertIn(NO_HEX.strip().decode(), self.screen().decode())
                audit("at the end")
                # A console box that scrolls, once its answer field has gone.
                self.drop("image.bin", make_image())
                self.at_prompt(ZONE_PROMPT)
                self.paste("z" * 5000 + "\n")
                self.at_prompt(END)
                self.answer(b"\n")
                audit("at the end of a long answer")

    def test_no_network_request(self):
        # The page works from disk and from the loopback server, and asks for nothing else: no
        # request but the page itself, of any kind, and its policy refuses any connection it
        # might try. The server is also the browser's proxy for every address.
        own = (self.file_url, self.http_url)
        self.page.requests(own)  # what came before is not this case's
        for url in own:
            with self.subTest(url):
                before = len(SERVER.lines)
                self.load(url)
                self.drop("image.bin", make_image())
                self.answer(b"05\n2\n\n")
                self.assertEqual(self.saved("image.bin"), patched(make_image(), 0x05, 0x02))
                # Nothing was fetched, as the page itself counts it, and nothing was refused.
                self.assertEqual(self.script(
                    "return performance.getEntriesByType('resource').map((e) => e.name)"), [])
                self.assertEqual([error for error in self.page.errors() if "/probe" not in error],
                                 [])
                refused = self.script("return fetch(arguments[0]).then(() => 'fetched', "
                                      "() => 'refused');", SERVER.origin + "/probe")
                self.assertEqual(refused, "refused")
                # The browser tells the refusal, and only it (later, in some engines).
                self.until("the refusal told", lambda: [
                    error for error in self.page.errors() if "/probe" in error])
                lines = [line for line in SERVER.lines[before:] if "127.0.0.1" in line]
                self.assertEqual(lines, [] if url == self.file_url else
                                 ["GET %s HTTP/1.1" % url])
        # All that the engine saw the page's documents ask for: themselves.
        requested = self.page.requests(own)
        self.assertIn(self.http_url, requested)
        self.assertEqual([url for url in requested if url not in own and not url.startswith(
            ("data:", "blob:", "about:"))], [])


class ChromiumOnly(PageCase):
    """The cases that only Chromium can run: a file written in place needs a handle that the
    page may write (from the file picker API, or from a drop), and its permission answers; no
    other engine gives a page either (Firefox and Safari users patch a copy, which the cases in
    EveryEngine run). The handles are stood in for with the origin's private files, which
    WebKit does not give a page under its driver at all, and Firefox gives without the
    permission calls. The console table and the outcome in words, written in place, are rows of
    WAYS. Only Chromium has a save picker, which tells the page when a copy's file is written,
    and only its DevTools protocol counts the page's script memory after a full collection."""

    def emulate_scheme(self, which):
        self.page.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
            "features": [{"name": "prefers-color-scheme", "value": which}]})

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
        self.assertEqual(self.until("the outcome", self.status),
                         "✓Done: the zone ID and the act ID are written into image.bin.")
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
        # now, writes nothing more, and its outcome claims only what the file holds; a file
        # removed, which cannot be read back, holds nothing the page wrote.
        image = make_image()
        header_changed = bytearray(patched(image, 0x1F))
        header_changed[SIGNATURE_AT:SIGNATURE_AT + len(SIGNATURE)] = SIGNATURE.lower()
        cases = [  # name, the file put in its place (None: none), the outcome told
            ("the header overwritten", bytes(header_changed), IN_PLACE["zone"]),
            # Its header intact: only the zone ID, gone, tells it from the file patched.
            ("its copy from before the zone ID", image, IN_PLACE["nothing"]),
            ("removed", None, IN_PLACE["nothing"]),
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
        self.choose("held.bin", image, state="prompt", asks="held")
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
            self.assertIn(name + " was not used: a newer file was given before its dialogue "
                          "began.", self.files_told())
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
        self.assertIn("older.bin, ended by a newer file: only the zone ID was written, not the "
                      "act ID.", self.files_told())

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
                    self.assertEqual(self.text("allow"), "Allow editing image.bin")
                    self.assertIn('press "Allow editing image.bin"', self.status())
                    self.assertEqual(self.screen(), b"", "no dialogue before the answer")
                    self.page.click("#allow")
                    self.assertEqual(self.focused(), "answer")
                told = self.answer(b"05\n2\n\n")
                if answer != "granted":
                    self.assertEqual(told, "✗Nothing was written to image.bin: editing it was "
                                     "not allowed. To patch it, choose it again and allow "
                                     "editing, or drop it onto the page to patch a copy to save.")
                self.assertEqual(self.screen(typed=False), output)
                self.assertEqual(self.writable_now("image.bin"), after)
                self.assertEqual(self.script("return window.prompts"),
                                 1 if state == "prompt" else 0, "asked once, if at all")
                if answer == "denied":
                    if way == "chosen" and state == "prompt":
                        try:
                            for scheme in ("light", "dark"):
                                self.emulate_scheme(scheme)
                                self.shot("refused")
                        finally:
                            self.emulate_scheme("light")
                    # Dropped again, it is patched as a copy to save; the file stays as it was.
                    self.give_handle("dropped", "image.bin", image)
                    self.answer(b"05\n2\n\n")
                    self.assertEqual(self.saved("image.bin"), patched(image, 0x05, 0x02))
                    self.assertEqual(self.writable_now("image.bin"), image)

    def test_a_copy_saved_with_the_save_picker(self):
        # A copy counts as saved only once the picker's file is written (its writable's close()
        # has ended well). Until then, and after a cancelled picker or a file that cannot be
        # written, its entry says so, the status line still asks for the save, leaving asks
        # first, and the final Enter takes the focus to the copy's button. A picker that the
        # browser refuses hands the copy to the downloads instead.
        image = make_image()
        label = "Save image.bin (zone ID 05 and act ID 02)"
        cases = [  # the person's choice in the picker, what the entry says, whether saved
            ("cancelled", "", False),
            ("failing", "Not saved: the browser could not write image.bin.", False),
            ("held", SAVED_AS % "image.bin", True),
            ("completed", SAVED_AS % "image.bin", True),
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
                    self.script(STAND_IN_SAVE_PICKER, how)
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
                    self.assertEqual(self.status().endswith("Save the patched copy below."),
                                     not saved)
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
        driver = self.page.driver

        def held():
            driver.execute_cdp_cmd("HeapProfiler.collectGarbage", {})
            usage = driver.execute_cdp_cmd("Runtime.getHeapUsage", {})
            return usage["usedSize"] + usage["backingStorageSize"]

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

    def test_a_chosen_file_that_cannot_be_read(self):
        image = make_image()
        self.load(self.http_url)
        self.choose("gone.bin", image, readable=False)
        self.until("the message", lambda: self.status().startswith(
            "✗gone.bin could not be read (it may be too large, or gone)."))
        self.drop("image.bin", image)
        self.answer(b"05\n2\n\n")
        self.assertEqual(self.saved("image.bin"), patched(image, 0x05, 0x02))


def load_tests(loader, tests, pattern):
    suite = loader.loadTestsFromTestCase(EveryEngine)
    if ENGINE == "chromium":
        suite.addTests(loader.loadTestsFromTestCase(ChromiumOnly))
    return suite


if __name__ == "__main__":
    ARGS, CASES = sys.argv[1:], []
    if "--" in ARGS:
        ARGS, CASES = ARGS[:ARGS.index("--")], ARGS[ARGS.index("--") + 1:]
    if len(ARGS) not in (3, 4) or ARGS[0] not in ENGINES:
        sys.exit(__doc__)
    ENGINE, PAGE, VERSION = ARGS[0], os.path.abspath(ARGS[1]), ARGS[2]
    AXE = os.path.abspath(ARGS[3]) if len(ARGS) == 4 else None
    unittest.main(argv=sys.argv[:1] + CASES, verbosity=2)

#!/usr/bin/env python3
"""The web page in headless Chromium, used as a person uses it: the ROM dropped onto the page
(opened from disk) or chosen with the page's button and written in place (served from
127.0.0.1), the answers typed into its console and sent with Enter, then the exact text the
dialogue showed, the outcome the page tells in words, and the exact bytes of the file
afterwards: written in place, or saved with the page's save button. The cases are the console
programs' own table, where they apply; then what the page does around the dialogue: the
outcome and the copy at the end prompt, asking before it is left, runs that newer files end or
pass over, write permission, focus and a console box of bounded height. Browser APIs that a
headless browser cannot offer, or not at the moment a test needs (the file picker's dialog, a
permission prompt, the end of a file's read), are stood in for by the test's own objects; the
page has no entry point for tests.

Usage: web_test.py PAGE.html [AXE.js]   (run with the Python that has Debian's
python3-selenium; AXE.js: axe-core's script, for the accessibility audits)
"""
import base64
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from selenium import webdriver
from selenium.common.exceptions import (ElementNotInteractableException,
                                        InvalidElementStateException)
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from dialogue_cases import (ACT_PROMPT, BANNER, CANNOT_OPEN, CANNOT_WRITE, END, NO_HEX,
                            SIGNATURE, SIGNATURE_AT, ZONE_PROMPT, dialogue_table, make_image,
                            patched)

PAGE = None  # set from the command line
AXE = None  # axe-core's script, or None
# Seconds for any one step of a run: to catch a page that hangs, ten times and more what the
# slowest step needs in an idle browser, so that a busy machine never fails a step that works.
RUN_LIMIT = 30


def applies_to_page(case):
    """Whether a case of the console table can be played on the page. Not there: no argument
    (a page waits for a file instead of running the command line's no-file dialogue), a path
    that names no file (a page is given files, not paths), further arguments, the ways of
    starting a program (closed streams, limits, failing output, huge lines), text that ends
    before the dialogue has read all it needs (the page's input never ends by itself) and CR
    typed inside a line (Enter sends the line)."""
    name, args, before, typed, output, after, how = case
    if how or len(args) != 1 or not isinstance(typed, bytes) or b"\r" in typed:
        return False
    return before is not None and typed.endswith(b"\n\n")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


# Stand-ins for what a headless browser cannot show: the file picker's dialog and the question
# whether the page may edit a file. The script makes a handle to one of the origin's private
# files that answers for write access as a browser does: each file's permission ("granted",
# "prompt" or "denied", from `state`) is shared by every handle to it and changes with the
# answer. A request asks the person (counted in window.prompts) and gets `answer` at once
# ("at once"), only when the person acts (no request without user activation, as browsers do),
# or when the test answers with window.answerPermission(answer) ("held"). Not `readable`: the
# file has gone. The handle is then given by the page's own button (`way` "chosen", the picker
# stood in for; its calls counted in window.pickerCalls) or dropped with the file ("dropped").
STAND_IN_HANDLE = """
const [name, state, answer, asks, readable, way, done] = arguments;
(async () => {
  window.permissions = window.permissions || {};
  window.prompts = window.prompts || 0;
  if (!(name in permissions)) {
    permissions[name] = state;
  }
  const folder = await navigator.storage.getDirectory();
  const real = await folder.getFileHandle(name);
  const handle = {
    kind: 'file', name,
    getFile: readable ? () => real.getFile()
                      : async () => { throw new DOMException('gone', 'NotFoundError'); },
    createWritable: async (options) => {
      if (permissions[name] !== 'granted') {
        throw new DOMException('not allowed', 'NotAllowedError');
      }
      return real.createWritable(options);
    },
    queryPermission: async () => permissions[name],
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
  if (way === 'chosen') {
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
})().then(() => done(), (error) => done(String(error)));
"""

# A stand-in for the browser's reading of a file: the bytes of the file named arguments[0] are
# read, but handed to the page only once the test calls window.releaseRead(), which gives a
# promise of their delivery.
HOLD_READ = """
const name = arguments[0];
const read = Blob.prototype.arrayBuffer;
window.readsHeld = 0;
Blob.prototype.arrayBuffer = function () {
  if (!(this instanceof File) || this.name !== name) {
    return read.call(this);
  }
  readsHeld += 1;
  const bytes = read.call(this);
  return new Promise((resolve) => {
    window.releaseRead = () => { resolve(bytes); return bytes; };
  });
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


class WebPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp()
        cls.downloads = os.path.join(cls.tmp, "downloads")
        os.mkdir(cls.downloads)
        cls.shots = os.path.join(os.path.dirname(PAGE), "screenshots")
        os.makedirs(cls.shots, exist_ok=True)
        # Written in place needs an http origin: the browser gives writable files to no file://.
        served = os.path.join(cls.tmp, "served")
        os.mkdir(served)
        shutil.copy(PAGE, os.path.join(served, "rurarove.html"))
        cls.log = open(os.path.join(cls.tmp, "server.log"), "wb")
        port = free_port()
        cls.server = subprocess.Popen(
            [sys.executable, "-m", "http.server", "--bind", "127.0.0.1", "--directory", served,
             str(port)], stdout=cls.log, stderr=subprocess.STDOUT)
        cls.origin = "http://127.0.0.1:%d" % port
        cls.file_url = "file://" + os.path.abspath(PAGE)
        cls.http_url = cls.origin + "/rurarove.html"
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        # As root Chromium needs --no-sandbox; the rest keeps the browser itself off the network.
        for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic",
                         "--no-first-run", "--disable-background-networking",
                         "--disable-component-update", "--disable-sync",
                         "--window-size=1280,800",
                         "--user-data-dir=" + os.path.join(cls.tmp, "profile")):
            options.add_argument(argument)
        options.add_experimental_option("prefs", {"download.default_directory": cls.downloads,
                                                  "download.prompt_for_download": False})
        options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
        # A page left with a patched copy not saved asks first: the next page loads anyway.
        options.set_capability("unhandledPromptBehavior", "accept")
        # The driver is named, so that Selenium never looks for one to download.
        cls.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        for _ in range(100):  # the server is up once it answers
            try:
                socket.create_connection(("127.0.0.1", port), 0.1).close()
                break
            except OSError:
                time.sleep(0.05)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        os.kill(cls.server.pid, 15)
        cls.server.wait()
        cls.log.close()
        shutil.rmtree(cls.tmp)

    def setUp(self):
        self.driver.set_window_size(1280, 800)
        self.scheme("light")
        for entry in os.listdir(self.downloads):
            os.remove(os.path.join(self.downloads, entry))

    def until(self, what, condition):
        deadline = time.monotonic() + RUN_LIMIT
        while True:
            value = condition()
            if value:
                return value
            if time.monotonic() > deadline:
                self.fail("timed out waiting for %s; the page shows %r, status %r"
                          % (what, self.screen(), self.status()))
            time.sleep(0.02)

    def script(self, code, *arguments):
        return self.driver.execute_script(code, *arguments)

    def find(self, element_id):
        return self.driver.find_element(By.ID, element_id)

    def scheme(self, which):
        self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
            "features": [{"name": "prefers-color-scheme", "value": which}]})

    def screen(self, typed=True):
        """The console box's text: with what was typed, or only what the program printed."""
        return self.script("""
            return [...document.getElementById('screen').childNodes]
                .filter((node) => arguments[0] || !node.classList.contains('typed'))
                .map((node) => node.textContent).join('');""", typed).encode()

    def echoed(self):
        return self.script("""return [...document.querySelectorAll('#screen .typed')]
                              .map((node) => node.textContent).join('')""").encode()

    def status(self):
        return self.find("status").text

    def load(self, url):
        self.driver.get(url)
        self.until("the page", lambda: self.script("return document.readyState") == "complete")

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

    def hold_read(self, name):
        self.script(HOLD_READ, name)

    def release_read(self):
        """Hands the held bytes to the page, and returns once the page has had them."""
        self.assertIsNone(self.driver.execute_async_script("""
            const done = arguments[0];
            window.releaseRead().then(() => setTimeout(done, 0), (error) => done(String(error)));
            """))

    def put_private(self, name, data):
        """Makes one of the origin's private files, the only writable files a headless
        browser has."""
        self.assertIsNone(self.driver.execute_async_script("""
            const [data, name, done] = arguments;
            (async () => {
              const folder = await navigator.storage.getDirectory();
              await folder.removeEntry(name).catch(() => {});
              const handle = await folder.getFileHandle(name, {create: true});
              const writable = await handle.createWritable();
              await writable.write(Uint8Array.from(atob(data), (c) => c.charCodeAt(0)));
              await writable.close();
            })().then(() => done(), (error) => done(String(error)));""",
                                                           base64.b64encode(data).decode(), name))

    def give_handle(self, way, name, data, state="granted", answer="granted", asks="at once",
                    readable=True):
        """Gives the page a writable file: chosen with the page's button, the picker stood in
        for, or dropped with its handle; see STAND_IN_HANDLE."""
        self.put_private(name, data)
        self.assertIsNone(self.driver.execute_async_script(
            STAND_IN_HANDLE, name, state, answer, asks, readable, way))
        if way == "chosen":
            self.find("pick").click()

    def choose(self, name, data, **permission):
        self.give_handle("chosen", name, data, **permission)

    def writable_now(self, name):
        data = self.driver.execute_async_script("""
            const [name, done] = arguments;
            navigator.storage.getDirectory().then((folder) => folder.getFileHandle(name))
              .then((handle) => handle.getFile()).then((file) => file.arrayBuffer())
              .then((buffer) => done(btoa(String.fromCharCode(...new Uint8Array(buffer)))));""",
                                                name)
        return base64.b64decode(data)

    def running(self):
        """Whether a run takes answers: the answer field is there until the run has ended."""
        return self.script("return !document.getElementById('answer').disabled")

    def type_line(self, line):
        """Types one line into the console and presses Enter; False when the page no longer
        takes input (the run has ended)."""
        try:
            self.find("answer").send_keys(line + "\n")
            return True
        except (ElementNotInteractableException, InvalidElementStateException):
            return False

    def answer(self, typed):
        """Types the lines ahead, as into a terminal, once the run takes input, then waits for
        the run to end. Returns how the page told the outcome."""
        self.until("the run", lambda: self.running() or self.status())
        for line in typed.split(b"\n")[:-1]:
            if not self.running() or not self.type_line(line.decode()):
                break
        self.until("the end of the run", lambda: not self.running())
        return self.until("the outcome", self.status)

    def paste(self, text):
        """Pastes text into the answer field as a person does, with Ctrl+V."""
        self.driver.execute_cdp_cmd("Browser.grantPermissions", {
            "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
        self.assertIsNone(self.driver.execute_async_script("""
            const [text, done] = arguments;
            navigator.clipboard.writeText(text).then(() => done(), (e) => done(String(e)));
            """, text))
        self.find("answer").click()
        ActionChains(self.driver).key_down(Keys.CONTROL).send_keys("v").key_up(
            Keys.CONTROL).perform()

    def from_each_origin(self, check):
        """Runs check() on the page opened from disk and served from 127.0.0.1, a subtest
        each."""
        for url in (self.file_url, self.http_url):
            with self.subTest(page=url.partition(":")[0]):
                self.load(url)
                check()

    def at_end_prompt(self):
        self.until("the end prompt", lambda: self.screen().endswith(END))

    def save_buttons(self, name):
        return [b for b in self.driver.find_elements(By.CSS_SELECTOR, "#files button")
                if b.text.startswith(("Save %s (" % name, "Save %s, copy " % name))]

    def save_button(self, name):
        """The button of the newest copy of a file of that name."""
        buttons = self.save_buttons(name)
        return buttons[-1] if buttons else None

    def saved(self, name, button=None):
        """Saves the newest patched copy of the name, or the one of `button`; the bytes the
        browser wrote."""
        path = os.path.join(self.downloads, name)
        if os.path.exists(path):
            os.remove(path)
        (button or self.save_button(name)).click()
        # Chromium reserves the name with an empty file at once and writes the bytes into a
        # .crdownload file beside it, which takes the name when the download is complete.
        self.until("the download", lambda: os.path.exists(path) and not any(
            entry.endswith(".crdownload") for entry in os.listdir(self.downloads)))
        with open(path, "rb") as f:
            return f.read()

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
        size = self.driver.get_window_size()
        width, height = size["width"], size["height"]
        scheme = "dark" if self.script(
            "return matchMedia('(prefers-color-scheme: dark)').matches") else "light"
        self.driver.save_screenshot(os.path.join(
            self.shots, "%s-%dx%d-%s.png" % (name, width, height, scheme)))

    def assert_no_page_errors(self):
        errors = [entry for entry in self.driver.get_log("browser") if entry["level"] == "SEVERE"]
        self.assertEqual(errors, [])

    def test_dialogue_table(self):
        cases = [case for case in dialogue_table() if applies_to_page(case)]
        self.assertGreater(len(cases), 10)
        for name, args, before, typed, output, after, how in cases:
            for way in ("dropped, saved", "chosen, written in place"):
                with self.subTest(name, way=way):
                    in_place = way == "chosen, written in place"
                    self.load(self.http_url if in_place else self.file_url)
                    if in_place:
                        self.choose(args[0], before)
                    else:
                        self.drop(args[0], before)
                    self.answer(typed)
                    self.assertEqual(self.screen(typed=False), output)
                    # What was read shows where it was read, as a terminal echoes it.
                    self.assertTrue(typed.startswith(self.echoed()), self.echoed())
                    self.assertTrue(self.find("answer").get_attribute("disabled"))
                    if in_place:
                        self.assertEqual(self.writable_now(args[0]), after)
                        self.assertIsNone(self.save_button(args[0]),
                                          "a file written in place is not offered")
                    elif after == before:
                        self.assertIsNone(self.save_button(args[0]),
                                          "nothing was written: nothing to save")
                    else:
                        self.assertEqual(self.saved(args[0]), after)
                    self.assert_no_page_errors()

    def test_the_outcome_in_words(self):
        image = make_image()
        wrong = make_image(signature=SIGNATURE.lower())
        cases = [  # how the file is given, the file, typed, the status's start
            ("chosen", image, b"05\n2\n\n", "✓Done: the zone ID and the act ID are written "
             "into image.bin."),
            ("dropped", image, b"05\n2\n\n", "✓Done: the zone ID and the act ID are written "
             "into a copy of image.bin. Save the patched copy below."),
            ("chosen", image, b"05\nzz\n\n", "⚠Only the zone ID was written into image.bin; "
             "the act ID was not."),
            ("dropped", image, b"05\nzz\n\n", "⚠Only the zone ID was written into a copy of "
             "image.bin; the act ID was not. The console above says why. The copy below holds "
             "the zone ID only."),
            ("chosen", wrong, b"05\n2\n\n", "✗Nothing was written to image.bin."),
            ("dropped", image, b"zz\n\n", "✗Nothing was written to image.bin."),
        ]
        for how, data, typed, told in cases:
            with self.subTest(told, how=how):
                self.load(self.http_url)
                if how == "chosen":
                    self.choose("image.bin", data)
                else:
                    self.drop("image.bin", data)
                self.assertTrue(self.answer(typed).replace("\n", "").startswith(told),
                                self.status())
                self.assertEqual(self.find("status").get_attribute("class"),
                                 {"✓": "good", "⚠": "partial", "✗": "bad"}[told[0]])
                # The file's name and size are shown outside the console.
                self.assertEqual(self.find("given").text,
                                 "image.bin · %s bytes" % format(len(data), ","))

    def test_the_outcome_and_its_copy_at_the_end_prompt(self):
        # Once the file is closed, before the final Enter: the outcome in words and the copy's
        # save button, as leaving the page (a browser's "exit") would lose it. Leaving asks
        # first while a copy is not saved, or while a file is between its two bytes.
        image = make_image()

        def check():
            self.assertFalse(self.leaving_asks(), "at load")
            self.drop("image.bin", image)
            self.until("the zone prompt", lambda: self.screen().endswith(ZONE_PROMPT))
            self.type_line("05")
            self.until("the act prompt", lambda: self.screen().endswith(ACT_PROMPT))
            self.type_line("2")
            self.at_end_prompt()
            self.until("the outcome", self.status)
            self.assertTrue(self.running(), "the end prompt waits")
            self.assertEqual(self.status(), "✓Done: the zone ID and the act ID are written into "
                             "a copy of image.bin. Save the patched copy below.")
            self.assertEqual(self.save_button("image.bin").text,
                             "Save image.bin (zone ID 05 and act ID 02)")
            self.assertTrue(self.leaving_asks(), "a copy not saved")
            self.assertEqual(self.saved("image.bin"), patched(image, 0x05, 0x02))
            self.assertFalse(self.leaving_asks(), "after the save")
            self.type_line("")
            self.until("the end of the run", lambda: not self.running())
            self.assertEqual(self.screen(typed=False), BANNER + ZONE_PROMPT + ACT_PROMPT + END)

        self.from_each_origin(check)
        # Written in place: told at the end prompt too; leaving asks only between the bytes.
        self.answered_zone_in_place(image)
        self.assertTrue(self.leaving_asks(), "between the two bytes")
        self.type_line("2")
        self.at_end_prompt()
        self.assertEqual(self.until("the outcome", self.status),
                         "✓Done: the zone ID and the act ID are written into image.bin.")
        self.assertTrue(self.running(), "the end prompt waits")
        self.assertFalse(self.leaving_asks(), "both bytes are in the file")

    def test_a_copy_with_the_zone_id_only_says_so(self):
        # However its run ended: an act answer that is not a number, or a newer file.
        image = make_image()

        def check():
            self.drop("half.bin", image)
            self.answer(b"0a\nzz\n\n")
            self.assertIn("The copy below holds the zone ID only.", self.status())
            self.assertEqual(self.save_button("half.bin").text,
                             "Save half.bin (zone ID 0A only)")
            self.assertEqual(self.saved("half.bin"), patched(image, 0x0A))
            self.drop("cut.bin", image)
            self.until("the zone prompt", lambda: self.screen().endswith(ZONE_PROMPT))
            self.type_line("0b")
            self.until("the act prompt", lambda: self.screen().endswith(ACT_PROMPT))
            self.drop("next.bin", image)
            self.until("the newer run", lambda: self.screen() == BANNER + ZONE_PROMPT)
            # The status line is the newer run's; the ended run's item keeps its outcome.
            self.until("the ended run's outcome", lambda: self.save_button("cut.bin"))
            self.assertEqual(self.status(), "")
            self.assertIn("cut.bin, ended by a newer file: only the zone ID was written into a "
                          "copy, not the act ID.", self.files_told())
            self.assertEqual(self.save_button("cut.bin").text,
                             "Save cut.bin (zone ID 0B only)")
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
            self.assertIsNone(self.save_button("large.bin"))
            self.assertFalse(self.running())

        self.from_each_origin(check)

    def test_keys_typed_at_once_after_a_drop_are_answers(self):
        # The keys typed while a large file is still being read reach its prompts; none of
        # them reaches the page's button (which has the focus at load) to open the chooser.
        def check():
            self.script("window.pickerCalls = 0;"
                        "window.showOpenFilePicker = () => { pickerCalls += 1;"
                        "                                    return new Promise(() => {}); };")
            self.assertEqual(self.script("return document.activeElement.id"), "pick")
            self.hold_read("large.bin")
            self.drop_large("large.bin", 64 << 20)
            ActionChains(self.driver).send_keys("05" + Keys.ENTER + "2" + Keys.ENTER).perform()
            self.until("the read", lambda: self.script("return window.readsHeld"))
            self.release_read()
            self.at_end_prompt()
            self.assertEqual(self.screen(),
                             BANNER + ZONE_PROMPT + b"05\n" + ACT_PROMPT + b"2\n" + END)
            self.assertTrue(self.until("the outcome", self.status).startswith("✓Done"))
            self.assertEqual(self.script("return window.pickerCalls"), 0)
            # Should the button have the focus in mid-run all the same, Enter goes to the
            # answer.
            self.script("document.getElementById('pick').focus()")
            ActionChains(self.driver).send_keys(Keys.ENTER).perform()
            self.assertEqual(self.script("return document.activeElement.id"), "answer")
            self.assertEqual(self.script("return window.pickerCalls"), 0)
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
            self.assertIsNone(self.save_button("second.bin"))

        self.from_each_origin(check)

    def test_a_long_answer_stays_in_the_box(self):
        # A pasted answer of 100 KB: the console box keeps its height and shows its latest
        # line, the prompt that follows; the page stays a few windows tall.
        def check():
            self.drop("image.bin", make_image())
            self.until("the zone prompt", lambda: self.screen().endswith(ZONE_PROMPT))
            long_line = "1" * 100000
            self.paste(long_line + "\n")
            self.until("the act prompt", lambda: self.screen().endswith(ACT_PROMPT))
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

    def test_typical_transcript_from_the_keyboard_alone(self):
        # The whole console box as a person sees it, typing included, as on a terminal; and
        # every step from the keyboard: the first focus is the page's button.
        image = make_image()
        self.load(self.http_url)
        self.put_private("image.bin", image)
        self.assertIsNone(self.driver.execute_async_script(
            STAND_IN_HANDLE, "image.bin", "granted", "granted", "at once", True, "chosen"))
        self.assertEqual(self.script("return document.activeElement.id"), "pick")
        keys = ActionChains(self.driver)
        keys.send_keys(Keys.ENTER).perform()
        self.until("the zone prompt", lambda: self.screen().endswith(ZONE_PROMPT))
        self.assertEqual(self.script("return document.activeElement.id"), "answer")
        for line in ("05", "2", ""):
            ActionChains(self.driver).send_keys(line + Keys.ENTER).perform()
        self.until("the end of the run", lambda: not self.running())
        self.assertEqual(self.screen(), BANNER + ZONE_PROMPT + b"05\n" + ACT_PROMPT + b"2\n" +
                         END + b"\n")
        self.assertEqual(self.writable_now("image.bin"), patched(image, 0x05, 0x02))
        self.assertEqual(self.script("return document.activeElement.id"), "again")
        ActionChains(self.driver).send_keys(Keys.ENTER).perform()
        self.until("the start over", lambda: self.screen() == b"" and not self.status())
        self.assertEqual(self.script("return document.activeElement.id"), "pick")

    def answered_zone_in_place(self, image):
        """Chooses the image, answers 1f at the zone prompt, and waits for the act prompt."""
        self.load(self.http_url)
        self.choose("image.bin", image)
        self.until("the zone prompt", lambda: self.screen().endswith(ZONE_PROMPT))
        self.type_line("1f")
        self.until("the act prompt", lambda: self.screen().endswith(ACT_PROMPT))

    def test_each_byte_is_in_the_file_before_the_next_prompt(self):
        # Written in place, as on a disk: the zone byte is in the file when the act is asked.
        image = make_image()
        self.answered_zone_in_place(image)
        self.assertEqual(self.writable_now("image.bin"), patched(image, 0x1F))
        self.answer(b"2\n\n")
        self.assertEqual(self.writable_now("image.bin"), patched(image, 0x1F, 0x02))

    def test_a_file_changed_between_the_prompts_gets_no_second_byte(self):
        # Another program (here another handle on the same file) overwrites the header while
        # the act prompt waits: the page reads the file as it is now and writes nothing more.
        image = make_image()
        self.answered_zone_in_place(image)
        changed = bytearray(patched(image, 0x1F))
        changed[SIGNATURE_AT:SIGNATURE_AT + len(SIGNATURE)] = SIGNATURE.lower()
        self.put_private("image.bin", bytes(changed))
        self.answer(b"2\n\n")
        self.assertEqual(self.screen(typed=False),
                         BANNER + ZONE_PROMPT + ACT_PROMPT + CANNOT_WRITE + END)
        self.assertEqual(self.writable_now("image.bin"), bytes(changed))

    def test_lines_typed_ahead_or_pasted_are_lines(self):
        image = make_image()
        self.load(self.file_url)
        # Typed ahead: the lines wait for their prompts; what is left when the run ends goes.
        self.drop("first.bin", image)
        self.answer(b"05\n2\n\nhello\n")
        self.assertEqual(self.saved("first.bin"), patched(image, 0x05, 0x02))
        self.assertTrue(self.find("answer").get_attribute("disabled"))
        # A paste of several lines answers as many prompts, each echoed after its own.
        self.drop("second.bin", image)
        self.until("the zone prompt", lambda: self.screen().endswith(ZONE_PROMPT))
        self.paste("0C\n01\n")
        self.at_end_prompt()
        self.type_line("")
        self.until("the end of the run", lambda: not self.running())
        self.assertEqual(self.screen(), BANNER + ZONE_PROMPT + b"0C\n" + ACT_PROMPT + b"01\n" +
                         END + b"\n")
        self.assertEqual(self.saved("second.bin"), patched(image, 0x0C, 0x01))

    def test_one_run_at_a_time_and_every_copy_kept(self):
        image = make_image()
        self.load(self.http_url)
        # A second file in mid-dialogue ends that run as input that ends does; the copy the
        # first run patched keeps its save button.
        self.drop("first.bin", image)
        self.until("the zone prompt", lambda: self.screen().endswith(ZONE_PROMPT))
        self.type_line("07")
        self.until("the act prompt", lambda: self.screen().endswith(ACT_PROMPT))
        self.drop("second.bin", image)
        self.until("the second run", lambda: self.screen() == BANNER + ZONE_PROMPT)
        self.answer(b"08\n3\n\n")
        self.assertEqual(self.saved("second.bin"), patched(image, 0x08, 0x03))
        self.assertEqual(self.saved("first.bin"), patched(image, 0x07))
        # Copies of files of the same name each keep a button of their own, that tells which.
        for zone, act in ((0x01, 0x02), (0x03, 0x04)):
            self.drop("same.bin", image)
            self.answer(b"%02x\n%02x\n\n" % (zone, act))
        older, newer = self.save_buttons("same.bin")
        self.assertEqual((older.text, newer.text), (
            "Save same.bin (zone ID 01 and act ID 02)",
            "Save same.bin, copy 2 (zone ID 03 and act ID 04)"))
        self.assertEqual(self.saved("same.bin", older), patched(image, 0x01, 0x02))
        self.assertEqual(self.saved("same.bin", newer), patched(image, 0x03, 0x04))
        # Files given while a run waits on a permission prompt: one run at a time, and only
        # the newest file runs after it; the others are left as they were, and named.
        self.choose("held.bin", image, state="prompt", asks="held")
        self.until("the permission prompt", lambda: self.script(
            "return typeof window.answerPermission === 'function'"))
        self.drop("skipped.bin", image)
        self.drop("last.bin", image)
        self.script("window.answerPermission('granted')")
        self.answer(b"0a\n0b\n\n")
        self.assertEqual(self.screen(), BANNER + ZONE_PROMPT + b"0a\n" + ACT_PROMPT + b"0b\n" +
                         END + b"\n")
        self.assertEqual(self.saved("last.bin"), patched(image, 0x0A, 0x0B))
        self.assertEqual(self.writable_now("held.bin"), image)
        self.assertIn("held.bin was not used: a newer file was given before its dialogue began.",
                      self.files_told())
        self.assertIsNone(self.save_button("skipped.bin"))

    def test_a_download_link_lives_only_a_while_after_the_save(self):
        # The object URL that a save makes is revoked later, not at the click (which could
        # cancel the download) and not never (each would pin a copy of the ROM). The browser's
        # URL functions and its long timers are stood in for, to see them and skip the wait.
        image = make_image()
        self.load(self.file_url)
        self.drop("image.bin", image)
        self.answer(b"05\n2\n\n")
        self.script("""
            window.urls = {made: [], revoked: []};
            const make = URL.createObjectURL, revoke = URL.revokeObjectURL;
            URL.createObjectURL = (blob) => { const url = make(blob); urls.made.push(url);
                                              return url; };
            URL.revokeObjectURL = (url) => { urls.revoked.push(url); revoke(url); };
            const later = window.setTimeout;
            window.waiting = [];
            window.setTimeout = (run, delay, ...rest) => (delay >= 10000 ? waiting.push(run)
                                                          : later(run, delay, ...rest));""")
        self.assertEqual(self.saved("image.bin"), patched(image, 0x05, 0x02))
        made, revoked = self.script("return [urls.made, urls.revoked]")
        self.assertEqual((len(made), revoked), (1, []))
        self.script("waiting.forEach((run) => run())")
        self.assertEqual(self.script("return urls.revoked"), made)

    def test_write_permission_asked_for(self):
        # Asked once, before the dialogue: at once for a file chosen with the page's button,
        # and, where the browser asks only when the person acts (a dropped file), once the
        # person presses the page's button for it. A refusal is told with the way on.
        image = make_image()
        whole = BANNER + ZONE_PROMPT + ACT_PROMPT + END
        refused = BANNER + CANNOT_OPEN + END
        for way, asks, answer, output, after in (
                ("chosen", "at once", "denied", refused, image),
                ("chosen", "at once", "granted", whole, patched(image, 0x05, 0x02)),
                ("dropped", "when the person acts", "denied", refused, image),
                ("dropped", "when the person acts", "granted", whole, patched(image, 0x05, 0x02))):
            with self.subTest(way, answer=answer):
                self.load(self.http_url)
                self.give_handle(way, "image.bin", image, state="prompt", answer=answer,
                                 asks=asks)
                if way == "dropped":
                    allow = self.until("the button that asks", lambda: self.find(
                        "allow").is_displayed() and self.find("allow"))
                    self.assertEqual(allow.text, "Allow editing image.bin")
                    self.assertIn('press "Allow editing image.bin"', self.status())
                    self.assertEqual(self.screen(), b"", "no dialogue before the answer")
                    allow.click()
                told = self.answer(b"05\n2\n\n")
                self.assertEqual(self.screen(typed=False), output)
                self.assertEqual(self.writable_now("image.bin"), after)
                self.assertEqual(self.script("return window.prompts"), 1, "asked once")
                if answer == "denied":
                    self.assertEqual(told, "✗Nothing was written to image.bin: editing it was "
                                     "not allowed. To patch it, choose it again and allow "
                                     "editing, or drop it onto the page to patch a copy to save.")
                    if way == "chosen":
                        for scheme in ("light", "dark"):
                            self.scheme(scheme)
                            self.shot("refused")
                        self.scheme("light")
                    # Dropped again, it is patched as a copy to save; the file stays as it was.
                    self.give_handle("dropped", "image.bin", image)
                    self.answer(b"05\n2\n\n")
                    self.assertEqual(self.saved("image.bin"), patched(image, 0x05, 0x02))
                    self.assertEqual(self.writable_now("image.bin"), image)

    def test_what_cannot_be_opened_is_told_in_words(self):
        image = make_image()
        self.load(self.http_url)
        cases = [
            ("a file that cannot be read", lambda: self.choose("gone.bin", image,
                                                               readable=False),
             "✗gone.bin could not be read (it may be too large, or gone)."),
            ("a folder", lambda: self.script("""
                const item = {kind: 'file', getAsFile: () => new File([], 'roms'),
                              webkitGetAsEntry: () => ({isDirectory: true, name: 'roms'}),
                              getAsFileSystemHandle: async () => ({kind: 'directory',
                                                                   name: 'roms'})};
                const event = new Event('drop', {bubbles: true, cancelable: true});
                Object.defineProperty(event, 'dataTransfer', {value: {items: [item]}});
                document.body.dispatchEvent(event);"""),
             "✗roms is a folder. Drop the ROM file itself."),
            ("a drop with no file", lambda: self.script("""
                const transfer = new DataTransfer();
                transfer.setData('text/plain', 'image.bin');
                document.body.dispatchEvent(new DragEvent('drop', {dataTransfer: transfer,
                                                                   bubbles: true}));"""),
             "✗No file was dropped."),
        ]
        for name, give, told in cases:
            with self.subTest(name):
                give()
                self.until("the message", lambda: self.status().startswith(told))
                # The page is ready for another file.
                self.drop("image.bin", image)
                self.answer(b"05\n2\n\n")
                self.assertEqual(self.saved("image.bin"), patched(image, 0x05, 0x02))

    def test_the_same_file_twice_through_the_plain_file_input(self):
        # Browsers without a file picker API (Firefox, Safari) take the plain file input.
        image = make_image()
        path = os.path.join(self.tmp, "plain.bin")
        with open(path, "wb") as f:
            f.write(image)
        self.load(self.file_url)
        self.script("delete window.showOpenFilePicker")
        for zone in (0x05, 0x06):
            with self.subTest(zone=zone):
                self.find("picker").send_keys(path)
                self.answer(b"%02x\n2\n\n" % zone)
                self.assertEqual(self.saved("plain.bin"), patched(image, zone, 0x02))

    def test_drop_target_and_layout(self):
        # Before a file: the invitation and its button, no dialogue. A drag over the page
        # shows the target; at a phone's width and a desktop's nothing scrolls sideways.
        self.load(self.file_url)
        self.assertIn("Drop the Sonic 2 autodemo ROM here", self.find("target").text)
        # The box says what will appear in it, in a line of its own, not as console output.
        self.assertEqual(self.screen(), b"")
        self.assertTrue(self.find("hint").is_displayed())
        self.script("document.body.dispatchEvent(new DragEvent('dragenter', {bubbles: true}))")
        self.assertIn("dragging", self.find("target").get_attribute("class"))
        self.script("document.body.dispatchEvent(new DragEvent('dragleave', {bubbles: true}))")
        self.assertNotIn("dragging", self.find("target").get_attribute("class"))
        long_name = "sonic-2-autodemo-" + "x" * 80 + ".bin"
        for width, height in ((360, 740), (1280, 800)):
            for scheme in ("light", "dark"):
                with self.subTest(width=width, scheme=scheme):
                    self.driver.set_window_size(width, height)
                    self.scheme(scheme)
                    self.load(self.file_url)
                    stages = [("load", lambda: None),
                              ("mid-dialogue", lambda: (
                                  self.drop(long_name, make_image()),
                                  self.until("the zone prompt",
                                             lambda: self.screen().endswith(ZONE_PROMPT)),
                                  self.type_line("1" * 60))),
                              ("end-prompt", lambda: (
                                  self.type_line("2"), self.at_end_prompt(),
                                  self.until("the save button",
                                             lambda: self.save_button(long_name))))]
                    for stage, act in stages:
                        act()
                        self.assertEqual(self.find("hint").is_displayed(), stage == "load")
                        self.shot(stage)
                        self.assertLessEqual(
                            self.script("return document.documentElement.scrollWidth"),
                            self.script("return window.innerWidth"), stage)
                        if width == 360:  # big enough to hit with a thumb
                            self.assertGreaterEqual(self.find("pick").size["height"], 44)
                    # The console box's edge stands out from the page (WCAG non-text contrast).
                    self.assertGreaterEqual(self.script(CONTRAST, "console", "borderTopColor",
                                                        "body", "backgroundColor"), 3)

    def test_accessibility_audit(self):
        if AXE is None:
            self.skipTest("no axe-core script was given")
        with open(AXE, encoding="utf-8") as f:
            axe = f.read()

        def audit(stage):
            found = self.driver.execute_async_script(axe + """
                const done = arguments[arguments.length - 1];
                axe.run(document).then((result) => done(result.violations.map(
                    (v) => v.id + ': ' + v.nodes.map((n) => n.target.join(' ')).join(', '))),
                  (error) => done(['axe failed: ' + error]));""")
            self.assertEqual(found, [], stage)

        for scheme in ("light", "dark"):
            with self.subTest(scheme):
                self.scheme(scheme)
                self.load(self.file_url)
                self.assertEqual(self.find("screen").get_attribute("role"), "log")
                self.assertEqual(self.find("status").get_attribute("role"), "status")
                audit("at load")
                self.drop("image.bin", make_image())
                self.until("the zone prompt", lambda: self.screen().endswith(ZONE_PROMPT))
                # The field is named by the prompt it answers.
                label = self.find("answer").get_attribute("aria-labelledby")
                self.assertEqual(self.find(label).text.encode().strip(), ZONE_PROMPT.strip())
                audit("mid-dialogue")
                self.answer(b"05\nzz\n\n")
                self.assertIn(NO_HEX.strip().decode(), self.screen().decode())
                audit("at the end")
                # A console box that scrolls, once its answer field has gone.
                self.drop("image.bin", make_image())
                self.until("the zone prompt", lambda: self.screen().endswith(ZONE_PROMPT))
                self.paste("z" * 5000 + "\n")
                self.answer(b"\n")
                audit("at the end of a long answer")

    def test_no_network_request(self):
        # The page works from disk and from the loopback server, and asks for nothing else: no
        # request but the page itself, and its policy refuses any connection it might try.
        for url in (self.file_url, self.http_url):
            self.load(url)
            self.drop("image.bin", make_image())
            self.answer(b"05\n2\n\n")
            refused = self.driver.execute_async_script("""
                const done = arguments[arguments.length - 1];
                fetch(arguments[0]).then(() => done('fetched'), () => done('refused'));""",
                                                       self.origin + "/probe")
            self.assertEqual(refused, "refused")
        requested = []
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                request = message["params"]
                if request.get("documentURL") in (self.file_url, self.http_url):
                    requested.append(request["request"]["url"])
        self.assertTrue(requested)
        self.assertEqual([url for url in requested if url not in (self.file_url, self.http_url)
                          and not url.startswith(("data:", "blob:"))], [])
        with open(self.log.name, "rb") as f:
            self.assertNotIn(b"/probe", f.read())


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    PAGE = os.path.abspath(sys.argv[1])
    AXE = os.path.abspath(sys.argv[2]) if len(sys.argv) == 3 else None
    unittest.main(argv=sys.argv[:1], verbosity=2)

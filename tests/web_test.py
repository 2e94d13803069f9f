#!/usr/bin/env python3
"""The web page in headless Chromium, used as a person uses it: the ROM dropped onto the page
(opened from disk) or handed over as a writable file (served from 127.0.0.1, the only way a
headless browser gives one), the answers typed into its console and sent with Enter, then the
exact text the dialogue showed and the exact bytes of the file afterwards: written in place, or
offered as a download. The cases are the console programs' own table, where they apply.

Usage: web_test.py PAGE.html   (run with the Python that has Debian's python3-selenium)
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
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

from dialogue_cases import (ACT_PROMPT, BANNER, CANNOT_WRITE, END, SIGNATURE, SIGNATURE_AT, USAGE,
                            ZONE_PROMPT, dialogue_table, make_image, patched)

PAGE = None  # set from the command line
RUN_LIMIT = 10  # seconds for any one step of a run


def applies_to_page(case):
    """Whether a case of the console table can be played on the page. Not there: a path that
    names no file (a page is given files, not paths), further arguments, the ways of starting a
    program (closed streams, limits, failing output, huge lines), text that ends before the
    dialogue has read all it needs (the page's input never ends by itself) and CR typed inside
    a line (Enter sends the line)."""
    name, args, before, typed, output, after, how = case
    if how or len(args) > 1 or not isinstance(typed, bytes) or b"\r" in typed:
        return False
    if not args:
        return typed == b"\n"
    return before is not None and typed.endswith(b"\n\n")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class WebPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp()
        cls.downloads = os.path.join(cls.tmp, "downloads")
        os.mkdir(cls.downloads)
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
                         "--user-data-dir=" + os.path.join(cls.tmp, "profile")):
            options.add_argument(argument)
        options.add_experimental_option("prefs", {"download.default_directory": cls.downloads,
                                                  "download.prompt_for_download": False})
        options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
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

    def until(self, what, condition):
        deadline = time.monotonic() + RUN_LIMIT
        while True:
            value = condition()
            if value:
                return value
            if time.monotonic() > deadline:
                self.fail("timed out waiting for %s; the page shows %r" % (what, self.screen()))
            time.sleep(0.02)

    def script(self, code, *arguments):
        return self.driver.execute_script(code, *arguments)

    def screen(self, typed=True):
        """The console box's text: with what was typed, or only what the program printed."""
        return self.script("""
            return [...document.getElementById('screen').childNodes]
                .filter((node) => arguments[0] || !node.classList.contains('typed'))
                .map((node) => node.textContent).join('');""", typed).encode()

    def state(self):
        """Whether the run has ended, and how many times it has waited for a line so far."""
        return self.script("""return [document.body.dataset.state,
                                      Number(document.body.dataset.waits || 0)]""")

    def load(self, url):
        """Opens the page, which starts as the program does with no file given."""
        self.driver.get(url)
        self.until("the usage hint", lambda: self.screen() == BANNER + USAGE + END)

    def drop(self, name, data):
        """Drops a file onto the page as a person's drag from the desktop does."""
        self.script("""
            const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
            const transfer = new DataTransfer();
            transfer.items.add(new File([bytes], arguments[1]));
            document.dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, bubbles: true,
                                                          cancelable: true}));""",
                    base64.b64encode(data).decode(), name)

    def give_writable(self, name, data):
        """Hands the page a file it may write in place, as the file picker does: one of the
        origin's private files, the only writable files a headless browser has."""
        self.driver.execute_async_script("""
            const [data, name, done] = arguments;
            (async () => {
              const folder = await navigator.storage.getDirectory();
              await folder.removeEntry(name).catch(() => {});
              const handle = await folder.getFileHandle(name, {create: true});
              const writable = await handle.createWritable();
              await writable.write(Uint8Array.from(atob(data), (c) => c.charCodeAt(0)));
              await writable.close();
              Module.giveHandle(handle);
            })().then(() => done(), (error) => done(String(error)));""",
                                         base64.b64encode(data).decode(), name)

    def writable_now(self, name):
        data = self.driver.execute_async_script("""
            const [name, done] = arguments;
            navigator.storage.getDirectory().then((folder) => folder.getFileHandle(name))
              .then((handle) => handle.getFile()).then((file) => file.arrayBuffer())
              .then((buffer) => done(btoa(String.fromCharCode(...new Uint8Array(buffer)))));""",
                                                name)
        return base64.b64decode(data)

    def answer(self, typed):
        """Types each line when the program waits for one, as a person answering prompts;
        returns the lines it never waited for."""
        lines = typed.split(b"\n")[:-1]
        answered = 0
        while True:
            state, waits = self.until("the program to wait or end", lambda: (
                self.state() if self.state()[0] == "ended" or self.state()[1] > answered
                else None))
            if state == "ended":
                return lines
            self.assertTrue(lines, "the program waits for more than was typed")
            self.driver.find_element(By.ID, "answer").send_keys(lines.pop(0).decode() + "\n")
            answered = waits

    def offered(self):
        links = self.driver.find_elements(By.ID, "download")
        return links[0] if links else None

    def assert_no_page_errors(self):
        errors = [entry for entry in self.driver.get_log("browser") if entry["level"] == "SEVERE"]
        self.assertEqual(errors, [])

    def test_dialogue_table(self):
        cases = [case for case in dialogue_table() if applies_to_page(case)]
        self.assertGreater(len(cases), 10)
        for name, args, before, typed, output, after, how in cases:
            for way in ("dropped, saved as a download", "written in place"):
                if not args and way == "written in place":
                    continue
                with self.subTest(name, way=way):
                    in_place = way == "written in place"
                    self.load(self.http_url if in_place else self.file_url)
                    for entry in os.listdir(self.downloads):
                        os.remove(os.path.join(self.downloads, entry))
                    if args:
                        giver = self.give_writable if in_place else self.drop
                        giver(args[0], before)
                        self.until("the new run", lambda: self.screen().startswith(BANNER)
                                   and self.screen() != BANNER + USAGE + END)
                    unread = self.answer(typed)
                    self.assertEqual(self.screen(typed=False), output)
                    # What was typed shows where it was typed, as a terminal echoes it.
                    lines = typed.split(b"\n")[:-1]
                    echoed = lines[:len(lines) - len(unread)]
                    self.assertEqual(self.script("""return [...document.querySelectorAll(
                        '#screen .typed')].map((node) => node.textContent).join('')"""),
                                     b"".join(line + b"\n" for line in echoed).decode())
                    if not args:
                        self.assertIsNone(self.offered())
                    elif in_place:
                        self.assertEqual(self.writable_now(args[0]), after)
                        self.assertIsNone(self.offered(), "a file written in place is not offered")
                    elif after == before:
                        self.assertIsNone(self.offered(), "nothing was written: nothing to save")
                    else:
                        self.offered().click()
                        saved = os.path.join(self.downloads, args[0])
                        self.until("the download", lambda: os.path.exists(saved))
                        with open(saved, "rb") as f:
                            self.assertEqual(f.read(), after)
                    self.assert_no_page_errors()

    def test_typical_transcript(self):
        # The whole console box as a person sees it, typing included, as on a terminal.
        image = make_image()
        self.load(self.file_url)
        self.drop("image.bin", image)
        self.until("the zone prompt", lambda: self.screen().endswith(b"zone ID: "))
        self.answer(b"05\n2\n\n")
        self.assertEqual(self.screen(), BANNER + b" -> Type in a two digit hex value to set as "
                         b"the zone ID: 05\n -> Type in a two digit hex value to set as the act "
                         b"ID: 2\n" + END + b"\n")

    def test_each_byte_is_in_the_file_before_the_next_prompt(self):
        # Written in place, as on a disk: the zone byte is in the file when the act is asked.
        image = make_image()
        self.load(self.http_url)
        self.give_writable("image.bin", image)
        self.until("the zone prompt", lambda: self.screen().endswith(b"zone ID: "))
        self.driver.find_element(By.ID, "answer").send_keys("1f\n")
        self.until("the act prompt", lambda: self.screen().endswith(b"act ID: "))
        self.assertEqual(self.writable_now("image.bin"), patched(image, 0x1F))
        self.answer(b"2\n\n")
        self.assertEqual(self.writable_now("image.bin"), patched(image, 0x1F, 0x02))

    def test_a_file_changed_between_the_prompts_gets_no_second_byte(self):
        # Another program (here another handle on the same file) overwrites the header while
        # the act prompt waits: the page reads the file as it is now and writes nothing more.
        image = make_image()
        self.load(self.http_url)
        self.give_writable("image.bin", image)
        self.until("the zone prompt", lambda: self.screen().endswith(ZONE_PROMPT))
        self.driver.find_element(By.ID, "answer").send_keys("1f\n")
        self.until("the act prompt", lambda: self.screen().endswith(ACT_PROMPT))
        changed = bytearray(patched(image, 0x1F))
        changed[SIGNATURE_AT:SIGNATURE_AT + len(SIGNATURE)] = SIGNATURE.lower()
        self.assertIsNone(self.driver.execute_async_script("""
            const [data, done] = arguments;
            navigator.storage.getDirectory().then((folder) => folder.getFileHandle('image.bin'))
              .then((handle) => handle.createWritable())
              .then(async (writable) => {
                await writable.write(Uint8Array.from(atob(data), (c) => c.charCodeAt(0)));
                await writable.close();
              }).then(() => done(), (error) => done(String(error)));""",
                                                           base64.b64encode(changed).decode()))
        self.answer(b"2\n\n")
        self.assertEqual(self.screen(typed=False),
                         BANNER + ZONE_PROMPT + ACT_PROMPT + CANNOT_WRITE + END)
        self.assertEqual(self.writable_now("image.bin"), bytes(changed))

    def test_a_new_file_starts_a_new_run(self):
        # A file given in mid-dialogue ends that run as input that ends does, then runs anew.
        image = make_image()
        self.load(self.file_url)
        self.drop("first.bin", image)
        self.until("the zone prompt", lambda: self.screen().endswith(b"zone ID: "))
        self.drop("second.bin", image)
        self.until("the second run", lambda: self.screen() == BANNER +
                   b" -> Type in a two digit hex value to set as the zone ID: ")
        self.answer(b"07\n3\n\n")
        self.offered().click()
        saved = os.path.join(self.downloads, "second.bin")
        self.until("the download", lambda: os.path.exists(saved))
        with open(saved, "rb") as f:
            self.assertEqual(f.read(), patched(image, 0x07, 0x03))
        self.assertFalse(os.path.exists(os.path.join(self.downloads, "first.bin")))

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
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    PAGE = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1], verbosity=2)

"""The page itself: the drop target, its layout at a phone's width and a desktop's in the light
and dark schemes (screenshots in build/web/screenshots/), accessibility, the version it shows,
and no request but its own.
"""
from dialogue_cases import END, NO_HEX, ZONE_PROMPT, make_image, patched
from page_case import RUN, WORDS, PageCase, browser, copy_head, say


class Looks(PageCase):
    """The page itself, in every engine."""

    def test_drop_target_and_layout(self):
        # Before a file: the invitation and its button, no dialogue. A drag over the page
        # shows the target; at a phone's width and a desktop's, light and dark, nothing
        # scrolls sideways, and at the end prompt the outcome and its save button are in view,
        # the answer field's focus ring clears the prompt above it, and the save button's label
        # wraps only between the parts it names; once the copy is saved, what became of it is
        # in view too.
        self.load(self.file_url)
        self.assertIn(WORDS["shell"]["invite"], self.text("target"))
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
                            self.assertGreaterEqual(self.measure("ring-clearance"), 0)
                            self.assertTrue(self.shown("ends"))
                            self.label_wraps_whole(long_name)
                        self.assertLessEqual(
                            self.script("return document.documentElement.scrollWidth"),
                            self.script("return window.innerWidth"), stage)
                        if width == 360:  # big enough to hit with a thumb
                            self.assertGreaterEqual(self.script(
                                "return document.getElementById('pick')"
                                ".getBoundingClientRect().height"), 44)
                    # The save button's own words follow it.
                    self.assertTrue(self.measure("in-view", ["#status", "#files button",
                                                             "#files button + span"]),
                                    "the outcome, the save button and the save told in view")
                    # The console box's edge stands out from the page (WCAG non-text contrast).
                    self.assertGreaterEqual(self.measure("contrast", "console", "borderTopColor",
                                                         "body", "backgroundColor"), 3)

    def label_wraps_whole(self, name):
        """The newest copy's save button, at every width of the list from a phone's down to
        200 px (as names of every length would wrap): "(zone ID 11" and "act ID 02)" each stay
        on one line."""
        found = self.copies(name)
        label, selector = found[-1]
        head = copy_head(name, len(found))
        parts = label[len(head) + 1:].split(" %s " % WORDS["copy"]["button"]["and"])
        self.assertEqual(self.measure("wrapped-at", selector, parts, list(range(200, 331))), [],
                         "%r wraps inside %r at those widths" % (label, parts))

    def test_the_version_shown(self):
        # At the page's foot, from the build's own version.
        self.load(self.file_url)
        self.assertIn(say(WORDS["shell"]["version"], version=RUN.version), self.script(
            "return document.querySelector('main').innerText").splitlines())

    def test_accessibility_audit(self):
        if RUN.axe is None:
            self.skipTest("no axe-core script was given")
        for scheme in ("light", "dark"):
            with self.subTest(scheme):
                self.page = browser(scheme)
                self.page.window(1280, 800)
                self.load(self.file_url)
                self.assertEqual(self.script("return document.getElementById('screen')"
                                             ".getAttribute('role')"), "log")
                self.assertEqual(self.script("return document.getElementById('status')"
                                             ".getAttribute('role')"), "status")
                self.audit("at load")
                self.drop("image.bin", make_image())
                self.at_prompt(ZONE_PROMPT)
                # The field is named by the prompt it answers.
                label = self.script("return document.getElementById('answer')"
                                    ".getAttribute('aria-labelledby')")
                self.assertEqual(self.text(label).encode().strip(), ZONE_PROMPT.strip())
                self.audit("mid-dialogue")
                self.answer(b"05\nzz\n\n")
                self.assertIn(NO_HEX.strip().decode(), self.screen().decode())
                self.audit("at the end")
                # A console box that scrolls, once its answer field has gone.
                self.drop("image.bin", make_image())
                self.at_prompt(ZONE_PROMPT)
                self.paste("z" * 5000 + "\n")
                self.at_prompt(END)
                self.answer(b"\n")
                self.audit("at the end of a long answer")

    def test_no_network_request(self):
        # The page works from disk and from the loopback server, and asks for nothing else: no
        # request but the page itself, of any kind, and its policy refuses any connection it
        # might try. The server is also the browser's proxy for every address.
        own = (self.file_url, self.http_url)
        self.page.requests(own)  # what came before is not this case's
        for url in own:
            with self.subTest(url):
                before = len(RUN.server.lines)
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
                                      "() => 'refused');", RUN.server.origin + "/probe")
                self.assertEqual(refused, "refused")
                # The browser tells the refusal, and only it (later, in some engines).
                self.until("the refusal told", lambda: [
                    error for error in self.page.errors() if "/probe" in error])
                lines = [line for line in RUN.server.lines[before:] if "127.0.0.1" in line]
                self.assertEqual(lines, [] if url == self.file_url else
                                 ["GET %s HTTP/1.1" % url])
        # All that the engine saw the page's documents ask for: themselves.
        requested = self.page.requests(own)
        self.assertIn(self.http_url, requested)
        self.assertEqual([url for url in requested if url not in own and not url.startswith(
            ("data:", "blob:", "about:"))], [])

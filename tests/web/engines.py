"""The three browser engines that the page's tests drive, behind one small set of verbs (load,
script, click, set a file, type, keys, window size, screenshot, save a download and read its
bytes, the page's requests and errors), so that one table of cases runs in each: Chromium
(Debian's chromium and chromedriver, headless) and WebKit (Debian's WebKitWebDriver with its
MiniBrowser, under Xvfb: MiniBrowser has no headless mode), both through Debian's Selenium
(WebDriver classic); and Firefox (Debian's firefox-esr) through WebDriver BiDi (bidi.py). Each
engine's browser sends every address, loopback too, through the logging server (proxy.py).

The drivers come from Debian with their browsers, so that their versions always match, and
nothing but axe-core comes from npm: puppeteer-core from npm for Chromium and Firefox would pin
its last line for Debian's Node 20 with a frozen protocol while Debian's security updates move
the browsers, would split the tests over two languages, and would still need a client of its
own for WebKit, whose driver speaks no BiDi.
"""
import base64
import json
import os
import re
import shutil
import socket
import subprocess
import tempfile

import websocket
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.options import ArgOptions
from selenium.webdriver.remote.file_detector import UselessFileDetector

from bidi import BiDi, BiDiError, json_value, local_value
from processes import end_group, until
from proxy import free_port

MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"

# WebDriver's codes for the keys that are not characters.
ENTER, TAB, CONTROL = "\ue007", "\ue004", "\ue009"
END_KEY, LEFT = "\ue010", "\ue012"  # the End key, the left arrow

# Two animation frames have passed: what the page's script did is painted (WebKit under Xvfb
# may otherwise hand out the frame before).
FRAMES = ("await new Promise((painted) => "
          "requestAnimationFrame(() => requestAnimationFrame(painted)));")


class Engine:
    """What every engine offers the cases. `script` takes the body of an async function that
    sees its arguments in `arguments`; the value it returns comes back as JSON values. `limit`
    is the time any one step may take, `start_limit` the time the browser may take to start.
    What only some engines offer is said below, each a capability that the cases that need it
    ask for by name (offering())."""
    name = None
    # Whether the browser gives a page files it may write in place (the file picker API and
    # handles from a drop); elsewhere the page patches a copy to save.
    writes_in_place = False
    # Whether the browser has a save picker, which tells the page when a copy's file is
    # written; elsewhere a copy is handed to the browser's downloads.
    save_picker = False
    # Whether text copied reaches a paste as it was copied: WebKitGTK's clipboard turns CR and
    # CR LF into LF.
    clipboard_keeps_line_ends = True
    # Whether the page's colour scheme can be switched while it is open (switch_scheme); other
    # browsers take it only as they start.
    switches_scheme = False
    # Whether the page's script memory can be counted after a full collection (script_memory).
    counts_memory = False

    def __init__(self, server, scheme, limit, start_limit):
        self.server = server
        self.limit = limit
        self.tmp = tempfile.mkdtemp(prefix="rurarove-%s-" % self.name)
        self.downloads = os.path.join(self.tmp, "downloads")
        os.mkdir(self.downloads)

    def until(self, what, condition):
        return until(condition, self.limit, 0.02, what)

    def load(self, url):
        self.navigate(url)
        self.until("the page", lambda: self.script("return document.readyState") == "complete")

    def screenshot(self, path):
        self.script(FRAMES)
        with open(path, "wb") as f:
            f.write(self.png())

    def save(self, name, act):
        """The bytes that the browser saves as a download of that name once act() has begun
        it, waited for."""
        path = os.path.join(self.downloads, name)
        if os.path.exists(path):
            os.remove(path)
        self.forget_download(path)
        act()
        self.until("the download of " + name, lambda: self.download_done(path))
        with open(path, "rb") as f:
            return f.read()

    def forget_download(self, path):
        pass

    def quit(self):
        shutil.rmtree(self.tmp, ignore_errors=True)


# --- Chromium and WebKit: WebDriver classic, through Debian's Selenium -----------------------

class Classic(Engine):
    driver = None

    def connected(self):
        self.driver.set_script_timeout(self.limit)
        self.driver.set_page_load_timeout(self.limit)

    def navigate(self, url):
        self.driver.get(url)

    def script(self, body, *arguments):
        outcome = self.driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            (async function () { %s }).apply(null, [...arguments].slice(0, -1)).then(
                (value) => done({value}), (error) => done({error: String(error)}));
            """ % body, *arguments)
        if "error" in outcome:
            raise RuntimeError(outcome["error"])
        return outcome.get("value")

    def element(self, selector):
        return self.driver.find_element(By.CSS_SELECTOR, selector)

    def click(self, selector):
        self.element(selector).click()

    def set_file(self, selector, path):
        self.element(selector).send_keys(path)

    def type_line(self, selector, line):
        # U+E007, the Enter key: "\n" is not typed at all by WebKit's driver.
        self.element(selector).send_keys(line + ENTER)

    def keys(self, text):
        ActionChains(self.driver).send_keys(text).perform()

    def control(self, key):
        ActionChains(self.driver).key_down(CONTROL).send_keys(key).key_up(CONTROL).perform()

    def window(self, width, height):
        # The viewport is what a page sees; the window around it may be larger.
        inner = self.resize(width, height)
        if inner != [width, height]:
            self.resize(2 * width - inner[0], 2 * height - inner[1])

    def resize(self, width, height):
        """Sizes the window, and returns the page's viewport once the page has seen the change
        (WebKit's page sees it a moment later)."""
        self.script("window.resizes = 0;"
                    "addEventListener('resize', () => { window.resizes += 1; }, {once: true});")
        before = self.driver.get_window_size()
        self.driver.set_window_size(width, height)
        after = self.driver.get_window_size()
        if after != before:
            self.until("the page resized from %s to %s" % (before, after),
                       lambda: self.script("return window.resizes"))
        return self.script("return [innerWidth, innerHeight]")

    def png(self):
        return self.driver.get_screenshot_as_png()

    def quit(self):
        try:
            if self.driver is not None:
                self.driver.quit()
        finally:
            super().quit()


class Chromium(Classic):
    name = "chromium"
    writes_in_place = True
    save_picker = True
    switches_scheme = True
    counts_memory = True

    def __init__(self, server, scheme, limit, start_limit):
        super().__init__(server, scheme, limit, start_limit)
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        # As root Chromium needs --no-sandbox; the rest keeps the browser itself off the network,
        # and sends every address, loopback too, through the logging proxy.
        for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic",
                         "--no-first-run", "--disable-background-networking",
                         "--disable-component-update", "--disable-sync",
                         "--proxy-server=" + server.origin, "--proxy-bypass-list=<-loopback>",
                         "--window-size=1280,800", "--user-data-dir=" + self.tmp + "/profile"):
            options.add_argument(argument)
        options.add_experimental_option("prefs", {"download.default_directory": self.downloads,
                                                  "download.prompt_for_download": False})
        options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
        # A page left with a patched copy not saved asks first: the next page loads anyway.
        options.set_capability("unhandledPromptBehavior", "accept")
        try:
            # The driver is named, so that Selenium never looks for one to download.
            self.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"),
                                           options=options)
            self.connected()
            self.switch_scheme(scheme)
        except BaseException:
            self.quit()
            raise

    def switch_scheme(self, scheme):
        self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
            "features": [{"name": "prefers-color-scheme", "value": scheme}]})

    def script_memory(self):
        """The bytes that the page's script holds after a full collection: its heap and its
        ArrayBuffers (those of a Blob are the browser's, outside the script)."""
        self.driver.execute_cdp_cmd("HeapProfiler.collectGarbage", {})
        usage = self.driver.execute_cdp_cmd("Runtime.getHeapUsage", {})
        return usage["usedSize"] + usage["backingStorageSize"]

    def download_done(self, path):
        # The name is reserved with an empty file at once; the bytes go into a .crdownload
        # file that takes the name when complete.
        return os.path.exists(path) and not any(
            entry.endswith(".crdownload") for entry in os.listdir(self.downloads))

    def requests(self, own):
        # The browser's own traffic (the new tab page, for one) is not the page's.
        found = []
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if (message["method"] == "Network.requestWillBeSent"
                    and message["params"].get("documentURL") in own):
                found.append(message["params"]["request"]["url"])
        return found

    def errors(self):
        return [entry["message"] for entry in self.driver.get_log("browser")
                if entry["level"] == "SEVERE"]


class WebKit(Classic):
    name = "webkit"
    clipboard_keeps_line_ends = False

    def __init__(self, server, scheme, limit, start_limit):
        super().__init__(server, scheme, limit, start_limit)
        # Downloads go to the user's download folder, which GLib reads from user-dirs.dirs.
        config = os.path.join(self.tmp, "config")
        os.makedirs(os.path.join(config, "gtk-3.0"))
        with open(os.path.join(config, "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="%s"\n' % self.downloads)
        # MiniBrowser's toolbar keeps its window at least 447 px wide; shrunk to nothing, the
        # window (and so the page's viewport) can be as narrow as a phone's. Its bar of
        # downloads, which gains a row with each and would take all the page's height, gets none.
        with open(os.path.join(config, "gtk-3.0", "gtk.css"), "w") as f:
            f.write("window * { font-size: 1px; min-width: 0; min-height: 0; padding: 0;"
                    " margin: 0; border-width: 0; }\n"
                    "infobar { margin-top: -10000px; }\n")
        home = os.path.join(self.tmp, "home")
        os.mkdir(home)
        self.seen = 0  # the proxy's lines that requests() has told
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=config,
                   XDG_CACHE_HOME=os.path.join(self.tmp, "cache"),
                   XDG_DATA_HOME=os.path.join(self.tmp, "data"))
        port = free_port()
        self.log = open(os.path.join(self.tmp, "driver.log"), "wb")
        # MiniBrowser has no headless mode: it runs on a virtual X server. A session of its own
        # lets the whole group (xvfb-run, Xvfb, the driver, the browser) be ended at once.
        self.process = subprocess.Popen(
            ["xvfb-run", "-a", "-s", "-screen 0 1600x1200x24", "WebKitWebDriver",
             "--port=%d" % port], stdout=self.log, stderr=subprocess.STDOUT, env=env,
            start_new_session=True)
        try:
            until(lambda: self.listening(port), start_limit, 0.02, "WebKit's driver")
            options = ArgOptions()
            options.set_capability("browserName", "MiniBrowser")
            # As for Chromium; only this form of the capability is taken here (not the map of
            # prompt kinds).
            options.set_capability("unhandledPromptBehavior", "accept")
            arguments = ["--automation", "--proxy=" + server.origin, "--ignore-host="]
            if scheme == "dark":
                arguments.append("--dark-mode")
            options.set_capability("webkitgtk:browserOptions", {"binary": MINIBROWSER,
                                                                "args": arguments})
            self.driver = webdriver.Remote("http://127.0.0.1:%d" % port, options=options)
            # Paths name files on this machine, not ones to upload to a remote grid.
            self.driver.file_detector = UselessFileDetector()
            self.connected()
        except BaseException:
            self.quit()
            raise

    def listening(self, port):
        if self.process.poll() is not None:
            raise RuntimeError("WebKit's driver exited with %s" % self.process.returncode)
        try:
            socket.create_connection(("127.0.0.1", port), 0.1).close()
            return True
        except OSError:
            return False

    def load(self, url):
        super().load(url)
        # No console or network log reaches a WebDriver client here: errors are caught by
        # listeners set once the page has loaded (so not those of its start).
        self.script("""
            window.pageErrors = [];
            addEventListener('error', (e) => pageErrors.push(String(e.message)));
            addEventListener('unhandledrejection', (e) => pageErrors.push(String(e.reason)));
            addEventListener('securitypolicyviolation', (e) => pageErrors.push(
                'refused by the policy: ' + e.blockedURI));
            const error = console.error;
            console.error = (...args) => { pageErrors.push(args.join(' ')); error(...args); };""")

    def download_done(self, path):
        # WebKit writes the bytes under the final name and tells no client when it is done:
        # the download is complete once no process of this browser holds the file open.
        return os.path.exists(path) and not self.held_open(path)

    def held_open(self, path):
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                if os.getsid(int(pid)) != self.process.pid:
                    continue
                folder = "/proc/%s/fd" % pid
                if any(os.readlink(os.path.join(folder, fd)) == path
                       for fd in os.listdir(folder)):
                    return True
            except OSError:  # gone meanwhile, or one of its descriptors was closed
                continue
        return False

    def requests(self, own):
        # No network log reaches a WebDriver client: the logging proxy's lines are the record,
        # whole because this browser asks for nothing of its own.
        found = []
        for line in self.server.lines[self.seen:]:
            method, target = line.split()[:2]
            found.append("https://%s/" % target if method == "CONNECT" else target)
        self.seen = len(self.server.lines)
        return found

    def errors(self):
        return self.script("const found = window.pageErrors || []; window.pageErrors = [];"
                           "return found;")

    def quit(self):
        try:
            super().quit()
        finally:
            end_group(self.process, self.limit)
            self.log.close()


# --- Firefox: WebDriver BiDi, straight to the browser --------------------------------------

class Firefox(Engine):
    name = "firefox"

    def __init__(self, server, scheme, limit, start_limit):
        super().__init__(server, scheme, limit, start_limit)
        profile = os.path.join(self.tmp, "profile")
        os.mkdir(profile)
        host, port = "127.0.0.1", server.port
        prefs = {
            # Every address, loopback too, goes through the logging proxy.
            "network.proxy.type": 1, "network.proxy.http": host, "network.proxy.http_port": port,
            "network.proxy.ssl": host, "network.proxy.ssl_port": port,
            "network.proxy.no_proxies_on": "", "network.proxy.allow_hijacking_localhost": True,
            # No colour scheme can be asked for over BiDi: the profile's override does it.
            "layout.css.prefers-color-scheme.content-override": 0 if scheme == "dark" else 1,
            "browser.shell.checkDefaultBrowser": False,
            "browser.startup.homepage_override.mstone": "ignore",
            "datareporting.policy.dataSubmissionEnabled": False,
            "browser.aboutwelcome.enabled": False,
            # Firefox opens its downloads panel as a download begins, and the panel keeps the
            # focus until a person closes it: the keys sent to the page would go nowhere.
            "browser.download.alwaysOpenPanel": False,
        }
        with open(os.path.join(profile, "user.js"), "w") as f:
            for name, value in prefs.items():
                f.write("user_pref(%s, %s);\n" % (json.dumps(name), json.dumps(value)))
        # Opened on a page, as a person opens one, the window's focus is in the page. Opened
        # empty, it is in the address bar: then the page's focused button is not the browser's
        # focused element, and Enter or Space on it does nothing.
        opened = os.path.join(self.tmp, "opened.html")
        with open(opened, "w") as f:
            f.write("<!doctype html><title>Opened</title>\n")
        self.log = open(os.path.join(self.tmp, "firefox.log"), "wb+")
        # As root, headless Firefox needs no flag; no crash report is ever sent.
        env = dict(os.environ, MOZ_CRASHREPORTER_DISABLE="1")
        self.process = subprocess.Popen(
            ["/usr/bin/firefox-esr", "--headless", "--no-remote", "--profile", profile,
             "--remote-debugging-port=0", "--width=1280", "--height=800", "file://" + opened],
            stdout=self.log, stderr=subprocess.STDOUT, env=env, start_new_session=True)
        self.bidi = None
        self.downloads_ended = []
        try:
            url = until(self.bidi_address, start_limit, 0.02, "Firefox's BiDi address")
            self.bidi = BiDi(url + "/session", start_limit)
            self.bidi.send("session.new", capabilities={"alwaysMatch": {
                "acceptInsecureCerts": False,
                # A page left with a patched copy not saved asks first: it is left anyway.
                "unhandledPromptBehavior": {"beforeUnload": "accept"}}})
            self.bidi.socket.settimeout(limit)
            self.bidi.send("session.subscribe", events=[
                "log.entryAdded", "network.beforeRequestSent", "browsingContext.downloadEnd"])
            self.bidi.send("browser.setDownloadBehavior", downloadBehavior={
                "type": "allowed", "destinationFolder": self.downloads})
            tree = self.bidi.send("browsingContext.getTree", maxDepth=0)
            self.context = tree["contexts"][0]["context"]
        except BaseException:
            self.quit()
            raise

    def bidi_address(self):
        if self.process.poll() is not None:
            raise RuntimeError("Firefox exited with %s" % self.process.returncode)
        self.log.seek(0)
        found = re.search(rb"WebDriver BiDi listening on (ws://\S+)", self.log.read())
        return found and found.group(1).decode()

    def navigate(self, url):
        self.bidi.send("browsingContext.navigate", context=self.context, url=url, wait="complete")

    def script(self, body, *arguments):
        result = self.bidi.send(
            "script.callFunction", functionDeclaration="async function () { %s }" % body,
            arguments=[local_value(a) for a in arguments], awaitPromise=True,
            target={"context": self.context}, resultOwnership="none")
        if result["type"] == "exception":
            raise RuntimeError(result["exceptionDetails"]["text"])
        return json_value(result["result"])

    def element(self, selector):
        node = self.script("return document.querySelector(arguments[0])", selector)
        if node is None:
            raise LookupError(selector)
        return node

    def actions(self, *sources):
        self.bidi.send("input.performActions", context=self.context, actions=list(sources))

    def click(self, selector):
        # A real click at the element's centre (the page sees a person's action).
        self.script("document.querySelector(arguments[0]).scrollIntoView({block: 'nearest'})",
                    selector)
        self.actions({"type": "pointer", "id": "mouse", "actions": [
            {"type": "pointerMove", "x": 0, "y": 0,
             "origin": {"type": "element", "element": self.element(selector)}},
            {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]})

    def set_file(self, selector, path):
        self.bidi.send("input.setFiles", context=self.context, element=self.element(selector),
                       files=[path])

    def type_line(self, selector, line):
        # As WebDriver classic types into an element: it is focused first.
        self.script("document.querySelector(arguments[0]).focus()", selector)
        self.keys(line + ENTER)

    def keys(self, text):
        actions = []
        for key in text:
            actions += [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]
        self.actions({"type": "key", "id": "keyboard", "actions": actions})

    def control(self, key):
        self.actions({"type": "key", "id": "keyboard", "actions": [
            {"type": "keyDown", "value": CONTROL}, {"type": "keyDown", "value": key},
            {"type": "keyUp", "value": key}, {"type": "keyUp", "value": CONTROL}]})

    def window(self, width, height):
        self.bidi.send("browsingContext.setViewport", context=self.context,
                       viewport={"width": width, "height": height})

    def png(self):
        data = self.bidi.send("browsingContext.captureScreenshot", context=self.context)["data"]
        return base64.b64decode(data)

    def forget_download(self, path):
        self.downloads_ended = [e for e in self.downloads_ended + self.bidi.take(
            "browsingContext.downloadEnd") if e.get("filepath") != path]

    def download_done(self, path):
        self.downloads_ended += self.bidi.take("browsingContext.downloadEnd")
        return any(e.get("status") == "complete" and e.get("filepath") == path
                   for e in self.downloads_ended)

    def requests(self, own):
        return [e["request"]["url"] for e in self.bidi.take("network.beforeRequestSent")
                if e["context"] == self.context]

    def errors(self):
        return [e.get("text") for e in self.bidi.take("log.entryAdded")
                if e.get("level") == "error" and e["source"].get("context") == self.context]

    def quit(self):
        try:
            if self.bidi is not None:
                try:
                    self.bidi.send("browser.close")
                except (OSError, BiDiError, websocket.WebSocketException):
                    pass  # already gone: the group is ended below all the same
                self.bidi.close()
        finally:
            end_group(self.process, self.limit)
            self.log.close()
            super().quit()


ENGINES = {engine.name: engine for engine in (Chromium, Firefox, WebKit)}


def offering(*capabilities):
    """The names of the engines that offer every one of those capabilities (see Engine)."""
    return tuple(name for name, engine in ENGINES.items()
                 if all(getattr(engine, capability) for capability in capabilities))

"""One logging server on 127.0.0.1 that is both the page's http origin and every engine's proxy
for every address, so that whatever the page asks for reaches one log in every engine."""
import functools
import http.server
import socket
import threading
import urllib.parse


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class LogServer:
    """Serves one folder at http://127.0.0.1:PORT/, and as a proxy refuses every other
    address. Every request line is kept, in `lines`."""

    def __init__(self, folder):
        self.lines = []
        lines = self.lines

        class Handler(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def parse_request(self):
                if not super().parse_request():
                    return False
                lines.append(self.requestline)
                url = urllib.parse.urlsplit(self.path)
                if url.scheme:  # asked as a proxy
                    if url.netloc != self.server.origin_netloc:
                        self.send_error(404)
                        return False
                    self.path = url.path
                return True

            def end_headers(self):
                # Each load of the page is a request that the log shows.
                self.send_header("Cache-Control", "no-store")
                super().end_headers()

            def do_CONNECT(self):
                self.send_error(404)

        self.port = free_port()
        self.httpd = http.server.ThreadingHTTPServer(
            ("127.0.0.1", self.port), functools.partial(Handler, directory=folder))
        self.httpd.origin_netloc = "127.0.0.1:%d" % self.port
        # A browser may drop its own requests (to other addresses) half way: not the page's.
        self.httpd.handle_error = lambda request, address: None
        self.origin = "http://" + self.httpd.origin_netloc
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()

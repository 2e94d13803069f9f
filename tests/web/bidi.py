"""A small WebDriver BiDi client, over Debian's python3-websocket, for Firefox, which speaks BiDi
itself: Debian packages no geckodriver, and npm's geckodriver downloads a binary."""
import itertools
import json

import websocket


class BiDiError(Exception):
    pass


class BiDi:
    """A WebDriver BiDi connection: commands are answered in order; events are kept."""

    def __init__(self, url, limit):
        # Firefox refuses a handshake that names an origin, as a web page's would.
        self.socket = websocket.create_connection(url, timeout=limit, suppress_origin=True)
        self.ids = itertools.count(1)
        self.events = []

    def send(self, method, **params):
        command_id = next(self.ids)
        self.socket.send(json.dumps({"id": command_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("type") == "event":
                self.events.append(message)
            elif message.get("id") == command_id:
                if message["type"] == "error":
                    raise BiDiError("%s: %s %s" % (method, message["error"],
                                                   message.get("message")))
                return message["result"]

    def take(self, method):
        """The events of that kind received so far, taken out of the list."""
        self.send("session.status")  # receives the events sent before its answer
        found = [e["params"] for e in self.events if e["method"] == method]
        self.events = [e for e in self.events if e["method"] != method]
        return found

    def close(self):
        self.socket.close()


def local_value(value):
    """A JSON value as a BiDi argument."""
    if value is None:
        return {"type": "null"}
    if isinstance(value, bool):
        return {"type": "boolean", "value": value}
    if isinstance(value, (int, float)):
        return {"type": "number", "value": value}
    if isinstance(value, str):
        return {"type": "string", "value": value}
    if isinstance(value, (list, tuple)):
        return {"type": "array", "value": [local_value(v) for v in value]}
    if isinstance(value, dict):
        return {"type": "object", "value": [[k, local_value(v)] for k, v in value.items()]}
    raise TypeError(type(value))


def json_value(remote):
    """A BiDi result as a JSON value; a node comes back as its reference."""
    kind = remote["type"]
    if kind in ("undefined", "null"):
        return None
    if kind == "array":
        return [json_value(v) for v in remote.get("value", [])]
    if kind == "object":
        return {k: json_value(v) for k, v in remote.get("value", [])}
    if kind == "node":
        return {"sharedId": remote["sharedId"]}
    return remote.get("value")

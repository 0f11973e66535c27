"""A small client of WebKit's remote inspector, which the program serves when WEBKIT_INSPECTOR_HTTP_SERVER names an
address. It finds the window's socket on the server's page of windows and sends each command for the page inside a
message to the page's target. It uses Python alone: the few lines that pack and unpack the socket's messages are
below."""
import base64
import http.client
import json
import os
import re
import struct
import time
import urllib.request

# The message kinds this client uses: it sends text and answers pings; the inspector closing ends the session.
TEXT, CLOSE, PING, PONG = 1, 8, 9, 10


def page_socket(port, window="main", seconds=60):
    """The socket path of the program's window `window`, once the server lists it."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            html = urllib.request.urlopen(f"http://127.0.0.1:{port}/", timeout=2).read().decode()
            for m in re.finditer(r"targeturl\">([^<]*)</div>.*?ws=' \+ window.location.host \+ '([^']*)'", html):
                if f"win={window}" in m.group(1):
                    return m.group(2)
        except OSError:
            pass
        time.sleep(0.3)
    raise RuntimeError(f"the inspector server on port {port} lists no window {window}")


class Inspector:
    def __init__(self, port, path):
        # Python's HTTP client writes the request that turns the connection into a socket; its answer is read here a
        # byte at a time, so that no message the inspector sends right after it ends up in another reader's buffer.
        upgrade = http.client.HTTPConnection("127.0.0.1", port)
        upgrade.putrequest("GET", path, skip_accept_encoding=True)
        headers = {"Upgrade": "websocket", "Connection": "Upgrade", "Sec-WebSocket-Key": base64.b64encode(os.urandom(16)).decode(), "Sec-WebSocket-Version": "13"}
        for name, value in headers.items():
            upgrade.putheader(name, value)
        upgrade.endheaders()
        self.sock = upgrade.sock
        head = b""
        while b"\r\n\r\n" not in head:
            byte = self.sock.recv(1)
            if not byte:
                raise EOFError("the inspector closed the connection")
            head += byte
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            raise RuntimeError(head.decode(errors="replace"))
        self.buffer = b""
        self.last_id = 0
        self.events = []
        self.target = None

    def _read(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise EOFError("the inspector closed the connection")
            self.buffer += chunk
        out, self.buffer = self.buffer[:n], self.buffer[n:]
        return out

    def _message(self):
        data = b""
        while True:
            first, second = self._read(2)
            # A short length fits the second byte; a longer one follows it in two or eight bytes.
            size = second & 0x7F
            if size == 126:
                size = struct.unpack(">H", self._read(2))[0]
            elif size == 127:
                size = struct.unpack(">Q", self._read(8))[0]
            payload = self._read(size)
            opcode = first & 0x0F
            if opcode == CLOSE:
                raise EOFError("the inspector closed the connection")
            if opcode == PING:
                self._send(payload, PONG)
                continue
            data += payload
            if first & 0x80:
                return json.loads(data)

    def _send(self, payload, opcode=TEXT):
        mask = os.urandom(4)
        size = len(payload)
        head = bytes([0x80 | opcode])
        if size < 126:
            head += bytes([0x80 | size])
        elif size < 65536:
            head += bytes([0x80 | 126]) + struct.pack(">H", size)
        else:
            head += bytes([0x80 | 127]) + struct.pack(">Q", size)
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def _from_target(self):
        """The next message the page's target sends (an answer or an event)."""
        while True:
            message = self._message()
            if message.get("method") == "Target.targetCreated" and message["params"]["targetInfo"]["type"] == "page":
                self.target = message["params"]["targetInfo"]["targetId"]
            elif message.get("method") == "Target.dispatchMessageFromTarget":
                return json.loads(message["params"]["message"])

    def call(self, method, params=None):
        """Sends a command to the page and answers its result; events that arrive meanwhile are kept."""
        while self.target is None:
            message = self._message()
            if message.get("method") == "Target.targetCreated" and message["params"]["targetInfo"]["type"] == "page":
                self.target = message["params"]["targetInfo"]["targetId"]
        self.last_id += 1
        wanted = self.last_id
        inner = json.dumps({"id": wanted, "method": method, "params": params or {}})
        self.last_id += 1
        self._send(json.dumps({"id": self.last_id, "method": "Target.sendMessageToTarget",
                               "params": {"targetId": self.target, "message": inner}}).encode())
        while True:
            message = self._from_target()
            if message.get("id") == wanted:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message.get("result", {})
            self.events.append(message)

    def event(self, name):
        """The first kept or coming event named `name` (removed from those kept)."""
        for i, message in enumerate(self.events):
            if message.get("method") == name:
                return self.events.pop(i)
        while True:
            message = self._from_target()
            if message.get("method") == name:
                return message
            self.events.append(message)

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        if result.get("wasThrown"):
            raise RuntimeError(str(result["result"])[:500])
        return result["result"].get("value")

    def run_async(self, script, *args):
        """Runs one of the benchmarks' asynchronous page scripts, `args` first among its `arguments` and the callback
        that ends it last, and answers the value it handed that callback. What the inspector evaluates is not held to
        the page's own rule against evaluated code."""
        expression = (
            "new Promise((done) => { (function () {" + script + "\n}).apply(null, [..." + json.dumps(list(args))
            + ", (value) => done(JSON.stringify(value ?? null))]); })"
        )
        promise = self.call("Runtime.evaluate", {"expression": expression})
        result = self.call("Runtime.awaitPromise", {"promiseObjectId": promise["result"]["objectId"], "returnByValue": True})
        if result.get("wasThrown"):
            raise RuntimeError(str(result["result"])[:500])
        return json.loads(result["result"]["value"])
